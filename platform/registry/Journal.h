// SPDX-License-Identifier: GPL-3.0-or-later
// The change journal of the local hives: what one entry records, how a
// process groups its changes into change sets, the bound read from
// vestrel.conf and which values are journaled without their data. Every
// hive keeps its journal in its own file, written in the transaction of the
// change itself.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/Sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Data longer than the journal keeps: its length and SHA-256.
struct DataDigest {
    std::uint64_t size = 0;
    Sha256Digest sha256{};
    bool operator==(const DataDigest&) const = default;
};

struct JournalEntry {
    enum class Action { SetValue, DeleteValue, CreateKey, DeleteKey };
    std::int64_t sequence = 0;  // grows with every entry of the hive
    std::string changeSet;
    std::int64_t time = 0;      // seconds since 1970, UTC
    std::string user;
    std::string program;
    std::string key;            // path below the hive root, as stored
    Action action = Action::SetValue;
    std::string valueName;      // empty for key actions
    std::optional<std::uint32_t> oldType;  // none: the value did not exist
    std::vector<std::uint8_t> oldData;
    std::optional<std::uint32_t> newType;  // none: the value is gone
    std::vector<std::uint8_t> newData;
    // Some data is not kept: all of it for a credential or an ODBC
    // attribute; for data over the journal's limit, the sides with a digest.
    bool withoutData = false;
    std::optional<DataDigest> oldDigest;
    std::optional<DataDigest> newDigest;

    // Whether oldData (newData) is the whole old (new) data.
    bool OldDataKept() const { return !withoutData || (newDigest && !oldDigest); }
    bool NewDataKept() const { return !withoutData || (oldDigest && !newDigest); }
};

// Which entries to read, newest first. key is relative to the key the query
// is made on; subtree takes the keys below it too.
struct JournalQuery {
    std::string key;
    bool subtree = false;
    std::int64_t since = 0;  // entries at or after this time
    std::string user;        // only this user's entries; empty for all
    std::string changeSet;   // only this change set; empty for all
    std::int64_t before = 0; // only entries older than this sequence; 0 for all
    std::size_t limit = 0;   // 0 for all
};

// While a scope lives, every change this process makes joins one change set
// (the outermost scope's). Outside any scope each call and each batch is a
// change set of its own.
class ChangeSetScope {
public:
    ChangeSetScope();
    // Joins the change set id (the remote helper takes its client's id).
    explicit ChangeSetScope(std::string id);
    ~ChangeSetScope();
    ChangeSetScope(const ChangeSetScope&) = delete;
    ChangeSetScope& operator=(const ChangeSetScope&) = delete;
    const std::string& Id() const { return m_id; }

private:
    std::string m_id;
};

// The change set of the open scope; empty when none is open.
std::string CurrentChangeSet();
// A new id: twelve lower-case hexadecimal digits.
std::string NewChangeSetId();
// Whether text may be a change set id (1 to 64 letters, digits or '-').
bool IsChangeSetId(std::string_view text);

// The program named in entries; by default the running program's file name.
void SetJournalProgram(std::string name);
std::string JournalProgram();
// The operating system user named in entries (the effective user's name).
std::string JournalUser();

// Settings of vestrel.conf [Settings]: JournalEntries (default 100000),
// JournalDays (default 366) and JournalBytes (the entries' size, default
// 64 MiB), 0 lifting that bound; JournalValueBytes (default 64 KiB): data
// longer than this is journaled by its length and SHA-256 only (0: all data
// is kept). A value that is no whole number in range gives the default and a
// line on standard error.
inline constexpr std::string_view kJournalEntriesSetting = "JournalEntries";
inline constexpr std::string_view kJournalDaysSetting = "JournalDays";
inline constexpr std::string_view kJournalBytesSetting = "JournalBytes";
inline constexpr std::string_view kJournalValueBytesSetting = "JournalValueBytes";
inline constexpr std::int64_t kDefaultJournalEntries = 100000;
inline constexpr std::int64_t kDefaultJournalDays = 366;
inline constexpr std::int64_t kDefaultJournalBytes = 64 << 20;
inline constexpr std::int64_t kDefaultJournalValueBytes = 64 << 10;
struct JournalBound {
    std::int64_t entries = kDefaultJournalEntries;
    std::int64_t days = kDefaultJournalDays;
    std::int64_t bytes = kDefaultJournalBytes;
    std::int64_t valueBytes = kDefaultJournalValueBytes;
};
JournalBound ReadJournalBound();

// Whether a value holds a credential (UserID and Password of a data source
// key of the configuration tree): journaled as changed, without data.
bool IsCredentialValue(std::string_view keyPath, std::string_view valueName);

std::string_view ActionName(JournalEntry::Action action);
std::optional<JournalEntry::Action> ActionFromName(std::string_view name);

}  // namespace platform

// Reads journal entries of key's hive (50 for a key whose hive keeps no
// journal, such as a remote helper that predates it).
long RegReadJournal(HKEY key, const platform::JournalQuery& query, std::vector<platform::JournalEntry>& entries);

// Journals a change the store's transactions do not cover (the ODBC
// subtrees, after their file was replaced): one entry without data per
// attribute name below keyPath, or one key entry when names is empty.
long RegJournalExternalChange(HKEY predefinedHive, std::string_view keyPath, platform::JournalEntry::Action action,
                              const std::vector<std::string>& names);
