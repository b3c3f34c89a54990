# SPDX-License-Identifier: GPL-3.0-or-later
# show/set debugging and debug address through real processes, here and
# through the stand-in ssh: the page's checks and messages, the list form,
# each change one conditional change set.
add_test(NAME vestrelctl_debug
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/debug.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>
          ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh)
set_tests_properties(vestrelctl_debug PROPERTIES TIMEOUT 300)
