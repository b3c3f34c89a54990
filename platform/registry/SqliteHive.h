// SPDX-License-Identifier: GPL-3.0-or-later
// SqliteHive: one hive of the local registry, stored in one SQLite database.
// Keys are rows of `keys` (case-preserving name, ASCII-folded name for
// lookups and order), values are rows of `vals` in insertion order. Every
// function returns a system error code; the store is opened on first use and
// created (whole, in one step) on first write, and the rights on its file
// decide what may be done.
#pragma once

#include "platform/registry/BatchConflict.h"
#include "platform/registry/Journal.h"
#include "platform/registry/KeyTree.h"
#include "platform/registry/Registry.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class SqliteHive {
public:
    // The hive's root key; it always exists and is never stored.
    static constexpr std::int64_t kRootId = 0;

    struct Options {
        unsigned fileMode = 0644;       // mode of a newly created store
        unsigned directoryMode = 0755;  // mode of directories created for it
        std::vector<std::string> initialKeys;  // created with the store (".DEFAULT")
    };

    struct Value {
        std::string name;
        std::uint32_t type = REG_NONE;
        std::vector<std::uint8_t> data;
    };

    SqliteHive(std::string path, Options options);
    ~SqliteHive();
    SqliteHive(const SqliteHive&) = delete;
    SqliteHive& operator=(const SqliteHive&) = delete;

    const std::string& Path() const { return m_path; }
    const std::vector<std::string>& InitialKeys() const { return m_options.initialKeys; }

    // 0 when the hive may be written (a missing store counts when it could
    // be created), 5 when not, 1009 for a file that is no store of ours.
    long CheckWritable();

    // Finds the key at parts below start (no parts: start itself). 2 when
    // missing, 1018 when start was deleted.
    long FindKey(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id);
    // Creates every missing level in one transaction, or finds the key. 87
    // for a key deeper than kMaxKeyDepth or a name holding a NUL.
    long CreateKey(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id);
    // Deletes the key at parts below start: 2 missing, 5 when it has subkeys
    // or is the root.
    long DeleteKey(std::int64_t start, const std::vector<std::string>& parts);

    // Subkey names in case-insensitive order; values in insertion order.
    long ListSubkeys(std::int64_t id, std::vector<std::string>& names);
    long ListValues(std::int64_t id, std::vector<Value>& values);
    // The key with every key below it, in one read transaction; 8 past
    // budget (RegReadTree).
    long ReadTree(std::int64_t id, KeyTree& tree, std::size_t budget);
    long GetValue(std::int64_t id, std::string_view name, std::uint32_t& type,
                  std::vector<std::uint8_t>& data, std::uint32_t dataRoom);
    long SetValue(std::int64_t id, std::string_view name, std::uint32_t type,
                  const std::uint8_t* data, std::size_t size);
    long DeleteValue(std::int64_t id, std::string_view name);
    // The batch's conditions are checked in its transaction; when one fails
    // nothing is done, conflicts (when given) name every one that failed, and
    // the code is kErrorChangedMeanwhile.
    long ApplyBatch(std::int64_t id, const RegistryBatch& batch, std::vector<BatchConflict>* conflicts = nullptr);

    // Changes whenever the hive's content may have changed, by this process
    // or another; for caches of enumerations.
    std::uint64_t ChangeStamp();

    // Journal entries matching query (its key from the hive root), newest
    // first; none for a hive that has no journal yet.
    long ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries);
    // Entries without data for a change made outside the store.
    long JournalExternal(std::string_view keyPath, JournalEntry::Action action, const std::vector<std::string>& names);

private:
    enum Statement {
        kFindChild,
        kKeyExists,
        kListChildren,
        kHasChildren,
        kInsertKey,
        kDeleteKeyValues,
        kDeleteKeyRow,
        kDeleteTreeValues,
        kDeleteTreeKeys,
        kListValues,
        kGetValue,
        kUpsertValue,
        kUpdateValue,
        kDeleteValue,
        kBegin,
        kCommit,
        kRollback,
        kDataVersion,
        kKeyDepth,
        kKeyRow,
        kTreeWithDepth,
        kInsertJournal,
        kOldestEntry,
        kLastThrough,
        kPruneEntries,
        kPruneBytes,
        kPruneDays,
        kStatementCount
    };
    class Use;
    class Transaction;

    // 0 when the store is open and holds our schema, kEmptyStore when reads
    // see an empty hive (no file, an empty file), else a failure code.
    long PrepareRead();
    long PrepareWrite();
    long OpenDatabase();
    long CreateStoreFile();
    long Validate();
    long CreateSchema();
    void MatchSideFileModes();
    void Close();
    static const char* Sql(Statement which);
    sqlite3_stmt* Get(Statement which);
    long Code(int sqliteCode) const;

    long Exists(std::int64_t id);
    // Appends the key's values in stored order, within the caller's read; 0 or the code.
    long ReadValueRows(std::int64_t id, std::vector<Value>& values);
    // Appends the names of the key's subkeys in folded order, within the caller's read.
    long ReadChildNames(std::int64_t id, std::vector<std::string>& names);
    // The rows of ReadTree, within the caller's read.
    long ReadTreeRows(std::int64_t id, KeyTree& tree, std::size_t& budget);
    long Depth(std::int64_t id, std::size_t& depth);
    long FindChild(std::int64_t parent, std::string_view name, std::int64_t& id);
    long Walk(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id);
    long CreateIn(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id);
    long RecordTreeDeletion(std::int64_t id, bool keepRoot);
    long DeleteTree(std::int64_t id, bool keepRoot);
    long Upsert(std::int64_t id, std::string_view name, std::uint32_t type,
                const std::uint8_t* data, std::size_t size);
    // Replaces the type and data of a value known to exist.
    long Update(std::int64_t id, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                std::size_t size);
    long RemoveValue(std::int64_t id, std::string_view name, bool& removed);
    long ApplyOperation(std::int64_t id, const RegistryBatch::Operation& operation);
    long CheckConditions(std::int64_t id, const RegistryBatch& batch, std::vector<BatchConflict>& conflicts);
    // The newest entry for the condition's place, within the open transaction.
    long LastChange(std::int64_t id, BatchConflict& conflict);
    // The rows of ReadJournal, within the caller's read.
    long QueryJournal(const JournalQuery& query, std::vector<JournalEntry>& entries);

    // The journal of the open write transaction.
    struct Recorded {
        const std::optional<std::uint32_t>* type;
        const std::uint8_t* data;
        std::size_t size;
    };
    long StartJournal();
    void EndJournal(bool committed);
    long PruneJournal();
    void ScrubWal();
    long KeyDepthOf(std::int64_t id, std::int64_t& depth);
    long KeyPathOf(std::int64_t id, std::string& path, bool& deep);
    long Record(std::int64_t key, JournalEntry::Action action, std::string_view name, Recorded before,
                Recorded after, bool withoutData = false);
    long InsertEntry(std::string_view path, JournalEntry::Action action, std::string_view name, Recorded before,
                     Recorded after, bool noData);
    // The value's type and data before a change (none when missing) and its
    // stored name.
    long ReadOld(std::int64_t id, std::string_view name, std::optional<std::uint32_t>& type,
                 std::vector<std::uint8_t>& data, std::string& stored);
    long SetRecorded(std::int64_t id, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                     std::size_t size);
    long RemoveRecorded(std::int64_t id, std::string_view name, bool& removed);

    std::string m_path;
    Options m_options;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    bool m_readOnly = false;
    bool m_hasSchema = false;
    bool m_hasJournal = false;
    bool m_journalSized = false;    // the journal has the columns of sizes and digests
    bool m_journalCreated = false;  // by the open transaction
    bool m_journalMigrated = false; // sized by the open transaction
    bool m_journaling = false;      // the open transaction records its changes
    bool m_credentialChanged = false;  // the open transaction replaced or removed a credential
    bool m_scrubPending = false;       // the WAL may still hold an old credential
    std::string m_changeSet;
    std::int64_t m_changeTime = 0;
    std::size_t m_recorded = 0;
    std::int64_t m_lastSeq = 0;  // of the entry written last
    std::int64_t m_journalTotal = 0;  // bytes_through of the entry written last
    bool m_totalKnown = false;        // m_journalTotal was read in the open transaction
    std::string m_user;
    std::string m_program;
    JournalBound m_bound;
    std::unordered_map<std::int64_t, std::string> m_keyPaths;
    std::unordered_map<std::int64_t, std::int64_t> m_keyDepths;
    std::uint64_t m_localWrites = 0;
    std::uint64_t m_unknownStamps = 0;
    std::chrono::steady_clock::time_point m_busySince;
    std::array<sqlite3_stmt*, kStatementCount> m_statements{};
};

}  // namespace platform
