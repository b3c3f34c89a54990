# SPDX-License-Identifier: GPL-3.0-or-later
# The Data Sources page benchmark (included from bench/CMakeLists.txt): the
# list of 1,000 system data sources beside odbcinst, and remote round trips.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(datasources_bench ${CMAKE_CURRENT_LIST_DIR}/datasources_bench.cpp)
target_link_libraries(datasources_bench PRIVATE vs_datasources_page vs_remote vs_config Qt6::Widgets)
target_compile_definitions(datasources_bench PRIVATE
  VESTREL_STANDIN_SSH="${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh"
  VESTREL_VSREG="$<TARGET_FILE:vsreg>")
add_dependencies(datasources_bench vsreg)
