// SPDX-License-Identifier: GPL-3.0-or-later
// Where unixODBC keeps its files, found as the driver manager finds them:
// the system directory from $ODBCSYSINI (else /etc), the user's file from
// $ODBCINI (else .odbc.ini in the home directory of the user's passwd entry,
// not $HOME).
#pragma once

#include <string>

namespace platform {

// $ODBCSYSINI/odbc.ini, or /etc/odbc.ini.
std::string SystemOdbcIniPath();
// $ODBCSYSINI/ and $ODBCINSTINI (default "odbcinst.ini"), /etc when
// $ODBCSYSINI is unset.
std::string OdbcInstIniPath();
// $ODBCINI, or the passwd home directory's .odbc.ini; empty when neither is
// known.
std::string UserOdbcIniPath();

}  // namespace platform
