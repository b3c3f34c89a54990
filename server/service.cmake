# The server's service descriptor and controller; included by server/CMakeLists.txt.
add_library(vs_service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ServiceDescriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceController.cpp
)
target_link_libraries(vs_service PUBLIC vs_services vs_platform)
