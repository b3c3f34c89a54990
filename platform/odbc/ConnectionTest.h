// SPDX-License-Identifier: GPL-3.0-or-later
// A connection attempt through the driver manager, made in a short-lived
// child process (vestrel-odbc-connect) so that it sees the odbc.ini files as
// they are now: unixODBC caches their values inside a process with no way to
// clear them. The credentials travel on the child's standard input, never on
// its command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct OdbcDiagnostic {
    std::string sqlState;
    long nativeError = 0;
    std::string message;
};

struct ConnectionResult {
    // SQLConnect's return code: 0 SQL_SUCCESS, 1 SQL_SUCCESS_WITH_INFO,
    // -1 SQL_ERROR (also when the attempt could not be made at all).
    int returnCode = -1;
    // The records SQLError gave after SQL_ERROR, in its order.
    std::vector<OdbcDiagnostic> diagnostics;
    // Why no attempt was made (helper missing, crashed); empty otherwise.
    std::string failure;
};

// The helper beside the running program, else the installed one.
std::string ConnectionHelperPath();
// Runs the helper at helperPath for one SQLConnect with the three texts.
ConnectionResult TestConnection(const std::string& helperPath, const std::string& dsn, const std::string& userId,
                                const std::string& password);

// The helper's report: a line "R <code>", then one line
// "D <sqlstate>\t<native>\t<message>" per record, texts escaped
// (\\ \n \r \t). False for anything else; *result then holds what was read.
bool ParseConnectionReport(std::string_view report, ConnectionResult* result);
std::string FormatConnectionReport(const ConnectionResult& result);

}  // namespace platform
