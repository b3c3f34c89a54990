# SPDX-License-Identifier: GPL-3.0-or-later
# vestrelctl tag and show tags through real processes on a temporary store,
# here and through the stand-in ssh, with the demo's tag library and a
# library without the procedure.
add_test(NAME vestrelctl_tag
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tag.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>
          ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh $<TARGET_FILE:vs_hello_tag>
          $<TARGET_FILE:vs_tag_fixture_other>)
set_tests_properties(vestrelctl_tag PROPERTIES TIMEOUT 300)
