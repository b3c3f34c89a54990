// SPDX-License-Identifier: GPL-3.0-or-later
// The server's settings for one data source: the permission and connection
// switches in the configuration tree (DataSources\ and the name, through the
// administration context's settings store) and the credentials in KORIN.INI
// on the machine where the administrator runs. A credential that KORIN.INI
// lacks is moved there from the tree's UserID / Password on its first read,
// unless the read is one that must write nothing.
#pragma once

#include "config/CheckedChange.h"

#include <cstdint>
#include <optional>
#include <string>

struct DataSourceSettings {
    std::string userId;
    std::string password;  // plain
    std::int32_t selectAllowed = 0;
    std::int32_t insertAllowed = 0;
    std::int32_t updateAllowed = 0;
    std::int32_t deleteAllowed = 0;
    std::int32_t storedProceduresAllowed = 0;
    std::int32_t sqlRestriction = 0;  // 0 permit all, 1 permit only selected
    std::int32_t allowInsertUpdateActions = 0;
    std::int32_t maintainConnections = 0;
    // The tree's section as the load found it (the key and its switches),
    // the conditions of the save.
    SeenConditions seen;
};

// The five DISABLE_ values in the dialog's order, each the negation of its
// member (stored 1 where the operation is not allowed).
struct DataSourceSwitch {
    const char* name;
    std::int32_t DataSourceSettings::*allowed;
};
inline constexpr DataSourceSwitch kPermissionSwitches[] = {
    {"DISABLE_SELECT", &DataSourceSettings::selectAllowed},
    {"DISABLE_INSERT", &DataSourceSettings::insertAllowed},
    {"DISABLE_UPDATE", &DataSourceSettings::updateAllowed},
    {"DISABLE_DELETE", &DataSourceSettings::deleteAllowed},
    {"DISABLE_{CALL", &DataSourceSettings::storedProceduresAllowed},
};
// The stored names of sqlRestriction (negated: 1 permits all),
// allowInsertUpdateActions and maintainConnections.
inline constexpr const char* kAllowAllSql = "AllowAllSQL";
inline constexpr const char* kAllowActions = "AllowIUActions";
inline constexpr const char* kMaintainConnect = "MaintainConnect";

inline constexpr const char* kKorinIniFileName = "KORIN.INI";
inline constexpr const char* kDataSourcesSection = "DataSources";
// The default of every KORIN.INI read: a read that gives it back found no entry.
inline constexpr const char* kAbsentEntryMarker = "VESTREL_KORIN_ENTRY_ABSENT_7F3C9A1E5B2D8064C1A9E7F35B0D";

// The settings dialog's one check: the password and its confirmation agree
// exactly (letter case counts). The message when they do not, shown with
// kPasswordPairCaption.
std::optional<std::string> CheckPasswordPair(const std::string& password, const std::string& confirmation);

// Why a password cannot be stored (no valid ScrambleKey), or nothing when it
// can: the settings record takes a password only with the scrambler's key.
std::optional<std::string> CheckPasswordStorable();
inline constexpr const char* kPasswordPairCaption = "Invalid Password Data";

// What a credential read does with a credential that only the tree holds:
// Move writes it to KORIN.INI and empties the tree's value (the page's
// reads); Leave gives it as the tree holds it and writes nothing (the reads
// of a command that only shows or checks).
enum class CredentialRead { Move, Leave };

// Registry reads fall back to their defaults.
DataSourceSettings LoadDataSourceSettings(const std::string& dsn, CredentialRead read = CredentialRead::Move);
// The switches in one all-or-nothing step that takes effect only where the
// tree still holds settings.seen, then the credentials (and what the tree
// still holds of them emptied once KORIN.INI took them). A failure raises
// CRegistryException with nothing written (1306 with the detail naming what
// another program changed meanwhile).
void SaveDataSourceSettings(const std::string& dsn, const DataSourceSettings& settings);

// The credential reads (none of them reports an error); a move from the tree empties the tree's value only
// after the KORIN.INI entry was written.
std::string ReadDataSourceUserID(const std::string& dsn, CredentialRead read = CredentialRead::Move);
std::string ReadDataSourcePassword(const std::string& dsn, CredentialRead read = CredentialRead::Move);
// False when KORIN.INI could not be written, or, for the password, when no
// scramble key is configured (nothing is written then; the reason goes to
// standard error).
bool WriteDataSourceUserID(const std::string& dsn, const std::string& userId);
bool WriteDataSourcePassword(const std::string& dsn, const std::string& password);
