# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of vestrel-admin beside a minimal six-tab Qt dialog (minimal_sheet);
# bench/app_startup.sh runs both as whole processes. Included by bench/CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(minimal_sheet ${CMAKE_CURRENT_LIST_DIR}/minimal_sheet.cpp)
target_link_libraries(minimal_sheet PRIVATE Qt6::Widgets)
