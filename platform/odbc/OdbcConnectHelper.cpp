// SPDX-License-Identifier: GPL-3.0-or-later
// vestrel-odbc-connect: one SQLConnect through the driver manager for the
// administrator's Verify. Reads the data source name, user ID and password,
// each ended by a zero byte, from standard input and writes the report of
// ConnectionTest.h to standard output. Exits 0 when a report was written.
#include "platform/odbc/ConnectionTest.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Reads until end of input. A read error ends the loop in the same way, so main relies on the
// three zero bytes to tell whether the input is complete.
std::string ReadInput() {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Each SQLError call takes the next record off the handle's queue, so the loop drains it until no
// record is left. The bound of 64 keeps a driver that never reports the end from holding the
// helper here.
void CollectDiagnostics(SQLHENV env, SQLHDBC dbc, platform::ConnectionResult& result) {
    for (int i = 0; i < 64; ++i) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {0};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, message, sizeof message, &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
        result.diagnostics.push_back({reinterpret_cast<char*>(state), static_cast<long>(native),
                                      reinterpret_cast<char*>(message)});
    }
}

}  // namespace

int main() {
    std::string input = ReadInput();
    std::string fields[3];
    std::size_t pos = 0;
    for (std::string& field : fields) {
        std::size_t end = input.find('\0', pos);
        // Leaves before any ODBC call and without a report. An empty field is accepted: "dsn", ""
        // and "pw" end at 3, 4 and 7, so pos moves from 0 to 4, 5 and 8.
        if (end == std::string::npos) return 2;
        field = input.substr(pos, end - pos);
        pos = end + 1;
    }
    platform::ConnectionResult result;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocEnv(&env) != SQL_SUCCESS) env = SQL_NULL_HENV;
    // The order matters: without an environment the second test is skipped and no connection is
    // allocated.
    if (env == SQL_NULL_HENV || SQLAllocConnect(env, &dbc) != SQL_SUCCESS) {
        result.returnCode = SQL_ERROR;
        dbc = SQL_NULL_HDBC;
    } else {
        auto text = [](std::string& field) { return reinterpret_cast<SQLCHAR*>(field.data()); };
        // SQL_NTS works because std::string keeps a terminator and the split at zero bytes leaves
        // none inside a field.
        SQLRETURN rc = SQLConnect(dbc, text(fields[0]), SQL_NTS, text(fields[1]), SQL_NTS, text(fields[2]), SQL_NTS);
        result.returnCode = rc;
        // Must come before the handles are freed, as the records belong to them.
        if (rc == SQL_ERROR) CollectDiagnostics(env, dbc, result);
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) SQLDisconnect(dbc);
    }
    // The connection goes before the environment that owns it.
    if (dbc != SQL_NULL_HDBC) SQLFreeConnect(dbc);
    if (env != SQL_NULL_HENV) SQLFreeEnv(env);
    std::string report = platform::FormatConnectionReport(result);
    return std::fwrite(report.data(), 1, report.size(), stdout) == report.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
