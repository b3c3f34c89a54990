# SPDX-License-Identifier: GPL-3.0-or-later
# The framework of vestrelctl through real processes: exit statuses, JSON
# errors, show and set of the Server page here and through the stand-in ssh,
# the base round trip with --force and --keep-theirs, --dry-run and writes
# that change nothing.
add_test(NAME vestrelctl_core
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/core.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>
          ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh)
set_tests_properties(vestrelctl_core PROPERTIES TIMEOUT 300)
