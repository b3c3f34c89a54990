# SPDX-License-Identifier: GPL-3.0-or-later
# The commands that only read, and the dry runs, write nothing: neither the store (its journal,
# its file on an empty machine) nor KORIN.INI, also where a data source's
# credentials are still in the configuration tree; on real odbc.ini files with
# the real SQLite driver.
add_test(NAME vestrelctl_reading
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/reading.sh $<TARGET_FILE:vestrelctl> $<TARGET_FILE:vsreg>
          $<TARGET_FILE:vestrel-odbc-connect>)
set_tests_properties(vestrelctl_reading PROPERTIES TIMEOUT 120)
