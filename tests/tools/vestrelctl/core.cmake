# SPDX-License-Identifier: GPL-3.0-or-later
# The framework of vestrelctl through real processes: exit statuses, JSON
# errors, show and set of the Server page here and through the stand-in ssh,
# the base round trip with --force and --keep-theirs, --dry-run and writes
# that change nothing.
add_test(NAME vestrelctl_core
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/core.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>
          ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh)
set_tests_properties(vestrelctl_core PROPERTIES TIMEOUT 300)

# A user who may read the machine hive reads it with the commands that only
# read; writing needs write access (status 5), reading needs read access, and
# the failure names the groups (root plays both users).
add_test(NAME vestrelctl_core_unprivileged
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/core-unprivileged.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>)
set_tests_properties(vestrelctl_core_unprivileged PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

# The field conversions and the base, without processes.
add_executable(vestrelctl_core_unit_tests CoreUnitTest.cpp)
target_link_libraries(vestrelctl_core_unit_tests PRIVATE vs_vestrelctl_lib GTest::gtest_main)
gtest_discover_tests(vestrelctl_core_unit_tests TEST_PREFIX "vestrelctl.core.")

# The bash completion in an interactive bash (tests/package/complete.py).
add_test(NAME vestrelctl_core_completion
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/package/complete.py
          ${CMAKE_SOURCE_DIR}/tools/vestrelctl/vestrelctl.bash-completion $<TARGET_FILE_DIR:vestrelctl>
          ${CMAKE_CURRENT_SOURCE_DIR}/completion-cases.txt)
set_tests_properties(vestrelctl_core_completion PROPERTIES TIMEOUT 60)

# Every command, subcommand and page of --help in the man page and the completion.
add_test(NAME vestrelctl_core_listed
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/listed.sh $<TARGET_FILE:vestrelctl>
          ${CMAKE_SOURCE_DIR}/docs/man/vestrelctl.1.md ${CMAKE_SOURCE_DIR}/tools/vestrelctl/vestrelctl.bash-completion)
set_tests_properties(vestrelctl_core_listed PROPERTIES TIMEOUT 60)
