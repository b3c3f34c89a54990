// SPDX-License-Identifier: GPL-3.0-or-later
// Load and save of the data source settings record and the credential moves.
#include "datasources/DataSourceSettings.h"

#include "config/AdminContext.h"
#include "config/CRegistryException.h"
#include "config/FileFunctions.h"
#include "config/PasswordScrambler.h"
#include "config/RegistrySettingsStore.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Keeps the record of one data source in two stores: switches in the configuration tree,
// credentials in the local ini file. A credential read prefers the ini entry and turns to the tree
// only when there is none, carrying the value across in Move mode. The load takes the switches in
// one read and keeps it in the record as seen; the save hands it back as its condition, so a
// record to be saved should come from a load. Passwords are scrambled in both stores and plain in
// the record.
constexpr const char* kUserIdEntry = "DBUserID";
constexpr const char* kPasswordEntry = "DBPassword";
constexpr const char* kUserIdValue = "UserID";
constexpr const char* kPasswordValue = "Password";

// Relative to the settings store's root; "Sales" gives DataSources\Sales. Batches and ReadSeen
// need TreePathOf, which puts the configuration root in front.
std::string SectionOf(const std::string& dsn) { return std::string(kDataSourcesSection) + "\\" + dsn; }

// The section below the hive.
std::string TreePathOf(const std::string& dsn) { return std::string(kConfigurationRoot) + "\\" + SectionOf(dsn); }

// The room of the settings store's number reads.
constexpr std::size_t kNumberRoom = 4096;

SettingsStore& Store() { return GetAdminContext().Settings(); }

// Empty when the settings yield no usable key. Password reads and writes both stop on that before
// they touch either store.
std::optional<PasswordScrambler> Scrambler() {
    std::string error;
    std::optional<PasswordScrambler> scrambler = PasswordScrambler::FromSettings(&error);
    if (!scrambler) std::fprintf(stderr, "%s: data source password: %s\n", program_invocation_short_name, error.c_str());
    return scrambler;
}

bool WriteKorinEntry(const std::string& dsn, const char* key, const std::string& text) {
    if (WriteIniText(dsn, key, text, kKorinIniFileName)) return true;
    // The message names the entry but leaves out its text, which may be a password.
    std::fprintf(stderr, "%s: %s of [%s] not written to %s: %s\n", program_invocation_short_name, key, dsn.c_str(),
                 IniFilePath(kKorinIniFileName).c_str(), platform::ErrorMeaning(platform::GetLastError()).c_str());
    return false;
}

}  // namespace

std::string ReadDataSourceUserID(const std::string& dsn, CredentialRead read) {
    std::string entry = ReadIniText(dsn, kUserIdEntry, kAbsentEntryMarker, kKorinIniFileName);
    // An entry that is present but empty is returned as it is, and the tree is not consulted.
    if (entry != kAbsentEntryMarker) return entry;
    std::string userId = Store().ReadText(SectionOf(dsn), kUserIdValue, std::string());
    // The order of the && matters: the tree's value is emptied only after the ini write succeeded,
    // so a failed write leaves the one stored copy.
    if (read == CredentialRead::Move && WriteDataSourceUserID(dsn, userId)) Store().WriteText(SectionOf(dsn), kUserIdValue, std::string());
    return userId;
}

std::string ReadDataSourcePassword(const std::string& dsn, CredentialRead read) {
    std::optional<PasswordScrambler> scrambler = Scrambler();
    // The caller gets the same empty text as for an empty password. A later save cannot put it
    // over the stored one, since the write needs the same key.
    if (!scrambler) return std::string();
    std::string entry = ReadIniText(dsn, kPasswordEntry, kAbsentEntryMarker, kKorinIniFileName);
    if (entry != kAbsentEntryMarker) return scrambler->Unscramble(entry);
    std::string password = scrambler->Unscramble(Store().ReadText(SectionOf(dsn), kPasswordValue, std::string()));
    // The write scrambles the plain text again; what moves is not the tree's stored text.
    if (read == CredentialRead::Move && WriteDataSourcePassword(dsn, password)) Store().WriteText(SectionOf(dsn), kPasswordValue, std::string());
    return password;
}

bool WriteDataSourceUserID(const std::string& dsn, const std::string& userId) {
    return WriteKorinEntry(dsn, kUserIdEntry, userId);
}

bool WriteDataSourcePassword(const std::string& dsn, const std::string& password) {
    std::optional<PasswordScrambler> scrambler = Scrambler();
    if (!scrambler) return false;
    return WriteKorinEntry(dsn, kPasswordEntry, scrambler->Scramble(password));
}

std::optional<std::string> CheckPasswordStorable() {
    std::string error;
    // The same test that WriteDataSourcePassword makes, but with the reason returned for display.
    if (PasswordScrambler::FromSettings(&error)) return std::nullopt;
    return "The password cannot be stored: " + error;
}

std::optional<std::string> CheckPasswordPair(const std::string& password, const std::string& confirmation) {
    if (password == confirmation) return std::nullopt;
    return std::string("Password fields are not the same. ") + "Please try typing them again";
}

DataSourceSettings LoadDataSourceSettings(const std::string& dsn, CredentialRead read) {
    DataSourceSettings settings;
    // Credentials come before the snapshot below because a move can write to the same tree
    // section.
    settings.userId = ReadDataSourceUserID(dsn, read);
    settings.password = ReadDataSourcePassword(dsn, read);
    const std::string path = TreePathOf(dsn);
    std::vector<std::string> names;
    for (const DataSourceSwitch& permission : kPermissionSwitches) names.push_back(permission.name);
    names.insert(names.end(), {kAllowAllSql, kAllowActions, kMaintainConnect});
    try {
        settings.seen = ReadSeen(GetAdminContext().Connection(), path, names);
    } catch (const CRegistryException&) {
        // With nothing seen, each number takes its fallback: all five operations allowed, SQL
        // unrestricted, actions 0, connections maintained.
        settings.seen.clear();
    }
    // As the settings store reads a number: its room, either form, else the default.
    const auto number = [&](const char* name, long fallback) {
        const platform::RegistryBatch::Seen* seen = FindSeen(settings.seen, path, name);
        // Exactly 4096 bytes still counts; anything longer is treated like an absent value.
        if (!seen || !seen->present || seen->data.size() > kNumberRoom) return fallback;
        return NumberOfData(seen->type, seen->data);
    };
    for (const DataSourceSwitch& permission : kPermissionSwitches) {
        // Stored 0 or an absent value gives 1; any other number, such as 1 or 5, gives 0.
        settings.*permission.allowed = number(permission.name, 0) == 0 ? 1 : 0;
    }
    // The fallback is 1 here, so an absent value means no restriction (0).
    settings.sqlRestriction = number(kAllowAllSql, 1) == 0 ? 1 : 0;
    settings.allowInsertUpdateActions = static_cast<std::int32_t>(number(kAllowActions, 0));
    settings.maintainConnections = static_cast<std::int32_t>(number(kMaintainConnect, 1));
    return settings;
}

void SaveDataSourceSettings(const std::string& dsn, const DataSourceSettings& settings) {
    const std::string path = TreePathOf(dsn);
    platform::RegistryBatch batch;
    batch.CreateKey(path);
    for (const DataSourceSwitch& permission : kPermissionSwitches) {
        // The reverse of the load: 0 is stored as "1", any other member value as "0".
        batch.SetText(path, permission.name, settings.*permission.allowed == 0 ? "1" : "0");
    }
    batch.SetText(path, kAllowAllSql, settings.sqlRestriction == 0 ? "1" : "0");
    batch.SetText(path, kAllowActions, std::to_string(settings.allowInsertUpdateActions));
    batch.SetText(path, kMaintainConnect, std::to_string(settings.maintainConnections));
    // A failure raises here, before any credential is touched. The record's seen is not renewed,
    // so load again before saving a second time.
    ApplyCheckedBatch(GetAdminContext().Connection(), std::move(batch), settings.seen, std::string());
    // The credentials go to the local file only once the tree took the switches;
    // what the tree still holds of them is then emptied, as a move does.
    if (WriteDataSourceUserID(dsn, settings.userId) && !Store().ReadText(SectionOf(dsn), kUserIdValue, "").empty())
        Store().WriteText(SectionOf(dsn), kUserIdValue, std::string());
    // Runs whether or not the user ID was written. If this write fails, the tree keeps its
    // password.
    if (WriteDataSourcePassword(dsn, settings.password) &&
        !Store().ReadText(SectionOf(dsn), kPasswordValue, "").empty())
        Store().WriteText(SectionOf(dsn), kPasswordValue, std::string());
}
