# SPDX-License-Identifier: GPL-3.0-or-later
# The datasource commands and show datasources through real processes: a
# sandbox of unixODBC's locations with the real SQLite and PostgreSQL drivers
# (with-postgres.sh starts the server), a temporary store, odbcinst and vsreg
# as the other programs, and a second machine through the stand-in ssh.
add_test(NAME vestrelctl_datasource
  COMMAND ${CMAKE_SOURCE_DIR}/tests/datasources/with-postgres.sh
          bash ${CMAKE_CURRENT_SOURCE_DIR}/datasource.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>
          ${CMAKE_SOURCE_DIR}/tests/fakes/ssh/standin-ssh $<TARGET_FILE:vestrel-odbc-connect>)
set_tests_properties(vestrelctl_datasource PROPERTIES TIMEOUT 300)
