// SPDX-License-Identifier: GPL-3.0-or-later
// Verify, for the page and vestrelctl alike: the attempt with the server's
// credentials in the connection helper (never in this process: unixODBC
// caches odbc.ini inside a process), the verdict and its texts.
#pragma once

#include "datasources/DataSourceSettings.h"
#include "platform/odbc/ConnectionAttempt.h"

#include <memory>
#include <string>

inline constexpr const char* kVerifiedCaption = "Connection Verified";
inline constexpr const char* kFailedCaption = "Connection Failed";
inline constexpr const char* kCancelledDetail = "The connection attempt was cancelled.";

// Reads the data source's user ID and password (with CredentialRead::Move
// either read may first move an older credential from the configuration
// tree into KORIN.INI) and starts the helper found beside the program, else
// the installed one.
std::unique_ptr<platform::ConnectionAttempt> StartVerification(const std::string& dsn,
                                                               CredentialRead read = CredentialRead::Move);

// SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
bool IsVerified(const platform::ConnectionResult& result);
// Whether the driver's diagnostic records are shown: after SQL_ERROR only.
bool ShowsDiagnostics(const platform::ConnectionResult& result);

std::string VerifiedText(const std::string& dsn);
std::string FailedText(const std::string& dsn);
