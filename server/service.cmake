# SPDX-License-Identifier: GPL-3.0-or-later
# The server's service descriptor and controller; included by server/CMakeLists.txt.
add_library(vs_service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ServiceDescriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceController.cpp
)
vestrel_headers(vs_service HEADERS ServiceController.h ServiceDescriptor.h)
target_link_libraries(vs_service PUBLIC vs_services vs_platform PRIVATE vs_config_files)

# The server-control commands, their status rule and messages (no Qt), used by
# the Server page and vestrelctl.
add_library(vs_server_control STATIC ${CMAKE_CURRENT_LIST_DIR}/ServerControl.cpp)
vestrel_headers(vs_server_control HEADERS ServerControl.h)
target_link_libraries(vs_server_control PUBLIC vs_service PRIVATE vs_services vs_platform)
