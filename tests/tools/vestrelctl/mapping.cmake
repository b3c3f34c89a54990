# SPDX-License-Identifier: GPL-3.0-or-later
# The mappings' commands through real processes: show, set, mapping
# list|add|replace|delete with their checks and refusals, here and through the
# stand-in ssh, and a change made with vsreg after show giving a conflict.
add_test(NAME vestrelctl_mapping
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mapping.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>
          ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh)
set_tests_properties(vestrelctl_mapping PROPERTIES TIMEOUT 300)
