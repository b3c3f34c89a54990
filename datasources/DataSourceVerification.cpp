// SPDX-License-Identifier: GPL-3.0-or-later
// The connection attempt of Verify and its verdict texts.
#include "datasources/DataSourceVerification.h"

#include "datasources/DataSourceSettings.h"

// Turns a data source name into a connection attempt, and an attempt's result into a verdict and
// message text. The user ID and password are read with the same read mode and handed to the
// attempt together with the helper's path. The verdicts depend on the return code alone.
std::unique_ptr<platform::ConnectionAttempt> StartVerification(const std::string& dsn, CredentialRead read) {
    const std::string userId = ReadDataSourceUserID(dsn, read);
    const std::string password = ReadDataSourcePassword(dsn, read);
    return std::make_unique<platform::ConnectionAttempt>(platform::ConnectionHelperPath(), dsn, userId, password);
}

bool IsVerified(const platform::ConnectionResult& result) { return result.returnCode == 0 || result.returnCode == 1; }

// The two verdicts leave a gap: 100, for instance, is neither verified nor a reason to show
// diagnostics, so a caller can't treat one as the opposite of the other.
bool ShowsDiagnostics(const platform::ConnectionResult& result) { return result.returnCode == -1; }

std::string VerifiedText(const std::string& dsn) {
    return "A connection to '" + dsn + "' was successfully made by the ODBC Driver Manager.\n\n" +
           "This data source is correctly configured as a system data source for use under \n" +
           "the current user account. If Vestrel fails to access this data source, \n" +
           "please check to see that the Vestrel service is running under this account.";
}

std::string FailedText(const std::string& dsn) {
    return "The ODBC Driver Manager was unable to connect to data\nsource '" + dsn + "'.\n\n" +
           "This data source is not properly configured for use with\n" + "Vestrel under the current user account.";
}
