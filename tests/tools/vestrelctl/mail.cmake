# SPDX-License-Identifier: GPL-3.0-or-later
# show/set mail and the mail commands through real processes on a temporary
# store, here and through the stand-in ssh: the page's checks, the mailer
# check with the project's mailer and a fixture library against the SMTP
# listeners, viewing and clearing the logs (links refused, nothing made,
# the question on a terminal, refused for another machine).
add_test(NAME vestrelctl_mail
  COMMAND ${VESTREL_WITH_SMTP_LISTENERS} bash ${CMAKE_CURRENT_SOURCE_DIR}/mail.sh
          $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg> ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh
          $<TARGET_FILE:vs_smtp_mailer> $<TARGET_FILE:vs_fixture_mailer_3>)
set_tests_properties(vestrelctl_mail PROPERTIES TIMEOUT 300)
