# SPDX-License-Identifier: GPL-3.0-or-later
# The remote registry benchmark (included from bench/CMakeLists.txt); run it
# with bench/remote-bench.sh, which provides the sshd and the slow link.
add_executable(remote_bench remote_bench.cpp)
target_link_libraries(remote_bench PRIVATE vs_remote vs_config benchmark::benchmark)
