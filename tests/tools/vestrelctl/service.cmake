# SPDX-License-Identifier: GPL-3.0-or-later
# service status|start|stop|restart through real processes beside the fake
# systemd; refused for another machine (the stand-in ssh never started).
add_test(NAME vestrelctl_service
  COMMAND ${VESTREL_WITH_FAKE_SYSTEMD} bash ${CMAKE_CURRENT_SOURCE_DIR}/service.sh $<TARGET_FILE:vestrelctl>
          $<TARGET_FILE:vsreg> ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh)
set_tests_properties(vestrelctl_service PROPERTIES TIMEOUT 300)
