// SPDX-License-Identifier: GPL-3.0-or-later
// SqliteHive: the SQLite store of one local hive.
//
// Schema (application_id kApplicationId, user_version kSchemaVersion):
//   keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent, name, folded,
//        UNIQUE(parent, folded))           -- the root is id 0, not stored
//   vals(key, folded, name, seq, type, data BLOB, PRIMARY KEY(key, folded))
//        WITHOUT ROWID, UNIQUE(key, seq)   -- seq keeps insertion order
//   journal(seq INTEGER PRIMARY KEY, changeset, time, user,
//        program, key, folded, action, name, old_type, old_data, new_type,
//        new_data, nodata, old_size, old_sha, new_size, new_sha,
//        entry_size, bytes_through)       -- one row per change, oldest first
// Ids are never reused (AUTOINCREMENT), so a handle to a deleted key cannot
// find a later key of the same name: it gets 1018.
//
// Journal: every write transaction records its changes in the journal in
// the same transaction, so the two never disagree after a crash, and prunes
// it to the bound of vestrel.conf. A store made before the journal has no
// such table (its schema version stays 1, so older programs still open
// newer stores); the first write transaction creates it. An unchanged value
// written again is no change and is not recorded. Data longer than
// JournalValueBytes is kept as its length and SHA-256 only (nodata 2, the
// size and sha columns of that side set; nodata 1 keeps no data at all, so
// older programs, which read any nodata as "not kept", never take the
// missing data for empty). entry_size is what an entry counts towards
// JournalBytes and bytes_through the sum of entry_size up to it, so pruning
// by size finds its cut without adding the journal up. A journal from before
// those columns gains them (filled in for its entries) in the first write
// transaction. seq needs no AUTOINCREMENT
// (which would write one more page per transaction): pruning removes the
// oldest entries and never the one just written, so seq keeps growing.
//
// Creation: a new store is built complete (schema, WAL mode, initial keys) in
// a temporary file beside it and moved into place with RENAME_NOREPLACE, so
// the hive file is either missing or a whole store, and of several first
// writers exactly one store wins. Any file at the hive path that is not a
// whole store (a zero-length file included) is corrupt (1009) and is checked
// read-only before anything writes to it.
//
// Read-only access with WAL. A process that may read the hive file but not
// write it (nor its directory) can only read a WAL database when the -wal and
// -shm files already exist and are readable: it cannot create them, and it
// maps the -shm read-only (SQLite 3.22 and later; with no writer alive it
// reads the WAL itself through heap memory). So every writable connection
// sets SQLITE_FCNTL_PERSIST_WAL: the side files stay when the last
// connection closes. SQLite creates them with the database file's mode and
// owner; MatchSideFileModes restores that after a chmod of the database, so
// the side files never grant more or less than the database itself. A reader
// that still finds them missing in a directory it cannot write gets 5.
//
// Rights come from the file: the database is opened read-write and SQLite
// falls back to read-only when the file does not allow writing; an
// unreadable file (or directory) gives 5 for everything.
#include "platform/registry/SqliteHive.h"

#include "platform/SystemError.h"
#include "platform/registry/ContentCondition.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kApplicationId = 0x56535247;  // "VSRG"
constexpr int kSchemaVersion = 1;
constexpr auto kBusyTimeout = std::chrono::seconds(10);
constexpr long kEmptyStore = -1;  // reads see an empty hive
constexpr std::uint64_t kUnknownStamp = 1ull << 63;

// Every writer: durable commits; deleted content overwritten with zeros
// (freed pages included), so removed data leaves no copy in the pages; and a
// WAL file cut back to 4 MiB whenever it starts over.
constexpr const char* kWriterPragmas =
    "PRAGMA synchronous=FULL; PRAGMA secure_delete=ON; PRAGMA journal_size_limit=4194304;";

constexpr const char* kSchemaSql =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE vals("
    " key INTEGER NOT NULL,"
    " folded TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " seq INTEGER NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, folded),"
    " UNIQUE(key, seq)) WITHOUT ROWID;";

// The levels from a key up to the root; stops past the limit (and at a cycle
// a damaged file might hold).
constexpr const char* kKeyDepthSql =
    "WITH RECURSIVE up(id,d) AS (SELECT ?1,0 UNION ALL "
    "SELECT k.parent,up.d+1 FROM keys k JOIN up ON k.id=up.id WHERE up.id<>0 AND up.d<=?2) "
    "SELECT max(d) FROM up";

// One statement, so the three answers come from one snapshot even while
// another process commits.
constexpr const char* kValidateSql =
    "SELECT (SELECT application_id FROM pragma_application_id),"
    " (SELECT user_version FROM pragma_user_version),"
    " (SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')),"
    " (SELECT count(*) FROM sqlite_master WHERE type='table' AND name='journal'),"
    " (SELECT count(*) FROM pragma_table_info('journal') WHERE name='bytes_through')";

constexpr const char* kJournalSql =
    "CREATE TABLE IF NOT EXISTS journal("
    " seq INTEGER PRIMARY KEY,"
    " changeset TEXT NOT NULL,"
    " time INTEGER NOT NULL,"
    " user TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " key TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " name TEXT,"
    " old_type INTEGER,"
    " old_data BLOB,"
    " new_type INTEGER,"
    " new_data BLOB,"
    " nodata INTEGER NOT NULL DEFAULT 0,"
    " old_size INTEGER, old_sha BLOB, new_size INTEGER, new_sha BLOB,"
    " entry_size INTEGER, bytes_through INTEGER)";

// Adds the columns of sizes and digests to a journal made without them; the
// sizes of its entries are counted as InsertEntry counts an entry that keeps
// its data.
constexpr const char* kSizeJournalSql =
    "ALTER TABLE journal ADD COLUMN old_size INTEGER;"
    "ALTER TABLE journal ADD COLUMN old_sha BLOB;"
    "ALTER TABLE journal ADD COLUMN new_size INTEGER;"
    "ALTER TABLE journal ADD COLUMN new_sha BLOB;"
    "ALTER TABLE journal ADD COLUMN entry_size INTEGER;"
    "ALTER TABLE journal ADD COLUMN bytes_through INTEGER;"
    "UPDATE journal SET entry_size=64+length(CAST(key AS BLOB))+coalesce(length(CAST(name AS BLOB)),0)"
    "+coalesce(length(old_data),0)+coalesce(length(new_data),0);"
    "UPDATE journal SET bytes_through=r.t FROM "
    "(SELECT seq AS s, sum(entry_size) OVER (ORDER BY seq) AS t FROM journal) AS r WHERE journal.seq=r.s;";

// The digest columns go between the two; a journal without them reads NULL there.
constexpr const char* kReadJournalDigests = "old_size,old_sha,new_size,new_sha";
constexpr const char* kReadJournalNoDigests = "NULL,NULL,NULL,NULL";
constexpr const char* kReadJournalSql =
    "SELECT seq,changeset,time,user,program,key,action,name,old_type,old_data,new_type,new_data,nodata,"
    " FROM journal WHERE ((?1='' AND ?2) OR folded=?1 OR (?2 AND substr(folded,1,length(?1)+1)=?1||'\\')) "
    "AND time>=?3 AND (?4='' OR user=?4) AND (?5='' OR changeset=?5) AND seq<?7 ORDER BY seq DESC LIMIT ?6";

constexpr const char* kTreeCte =
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL "
    "SELECT k.id FROM keys k JOIN t ON k.parent=t.id) ";

}  // namespace

const char* SqliteHive::Sql(Statement which) {
    static const std::string deleteTreeValues = std::string(kTreeCte) + "DELETE FROM vals WHERE key IN t";
    static const std::string deleteTreeKeys =
        std::string(kTreeCte) + "DELETE FROM keys WHERE id IN t AND id<>?2";
    switch (which) {
    case kFindChild: return "SELECT id FROM keys WHERE parent=?1 AND folded=?2";
    case kKeyExists: return "SELECT 1 FROM keys WHERE id=?1";
    case kListChildren: return "SELECT name FROM keys WHERE parent=?1 ORDER BY folded";
    case kHasChildren: return "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1";
    case kInsertKey: return "INSERT INTO keys(parent,name,folded) VALUES(?1,?2,?3)";
    case kDeleteKeyValues: return "DELETE FROM vals WHERE key=?1";
    case kDeleteKeyRow: return "DELETE FROM keys WHERE id=?1";
    case kDeleteTreeValues: return deleteTreeValues.c_str();
    case kDeleteTreeKeys: return deleteTreeKeys.c_str();
    case kListValues: return "SELECT name,type,data FROM vals WHERE key=?1 ORDER BY seq";
    case kGetValue: return "SELECT type,data,name FROM vals WHERE key=?1 AND folded=?2";
    case kUpsertValue:
        return "INSERT INTO vals(key,folded,name,seq,type,data) "
               "SELECT ?1,?2,?3,COALESCE((SELECT max(seq) FROM vals WHERE key=?1),0)+1,?4,?5 "
               "WHERE ?1=0 OR EXISTS(SELECT 1 FROM keys WHERE id=?1) "
               "ON CONFLICT(key,folded) DO UPDATE SET type=excluded.type,data=excluded.data";
    case kUpdateValue: return "UPDATE vals SET type=?3,data=?4 WHERE key=?1 AND folded=?2";
    case kDeleteValue: return "DELETE FROM vals WHERE key=?1 AND folded=?2";
    case kBegin: return "BEGIN IMMEDIATE";
    case kCommit: return "COMMIT";
    case kRollback: return "ROLLBACK";
    case kDataVersion: return "PRAGMA data_version";
    case kKeyDepth: return kKeyDepthSql;
    case kKeyRow: return "SELECT parent,name FROM keys WHERE id=?1";
    case kTreeWithDepth:
        return "WITH RECURSIVE t(id,d) AS (SELECT ?1,0 UNION ALL "
               "SELECT k.id,t.d+1 FROM keys k JOIN t ON k.parent=t.id) SELECT id,d FROM t";
    case kInsertJournal:
        return "INSERT INTO journal(changeset,time,user,program,key,folded,action,name,"
               "old_type,old_data,new_type,new_data,nodata,old_size,old_sha,new_size,new_sha,entry_size,bytes_through) "
               "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19)";
    case kOldestEntry: return "SELECT seq,time,coalesce(bytes_through-entry_size,0) FROM journal ORDER BY seq LIMIT 1";
    case kLastThrough:
        return "SELECT bytes_through FROM journal WHERE bytes_through IS NOT NULL ORDER BY seq DESC LIMIT 1";
    case kPruneEntries: return "DELETE FROM journal WHERE seq<=?1";
    case kPruneBytes:
        return "DELETE FROM journal WHERE seq<coalesce((SELECT seq FROM journal "
               "WHERE bytes_through-entry_size>=?1 ORDER BY seq LIMIT 1),?2)";
    case kPruneDays:
        return "DELETE FROM journal WHERE seq IN (SELECT seq FROM journal ORDER BY seq LIMIT ?2) AND time<?1";
    case kStatementCount: break;
    }
    return "";
}

namespace {

std::string JoinKeyPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty()) path += '\\';
        path += part;
    }
    return path;
}

std::string ParentDirectory(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates dir and its missing parents with mode (exactly, whatever the umask).
long MakeDirectories(const std::string& dir, unsigned mode) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorPathNotFound;
    if (errno != ENOENT) return ErrorFromErrno(errno);
    std::string parent = ParentDirectory(dir);
    if (parent != dir) {
        long rc = MakeDirectories(parent, mode);
        if (rc != kErrorSuccess) return rc;
    }
    if (mkdir(dir.c_str(), mode) != 0) {
        if (errno == EEXIST) return kErrorSuccess;
        return ErrorFromErrno(errno);
    }
    chmod(dir.c_str(), mode);
    return kErrorSuccess;
}

// Whether a file could be created at path: its nearest existing directory is
// writable and searchable by this process.
bool CanCreate(const std::string& path) {
    std::string dir = ParentDirectory(path);
    struct stat st;
    while (stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        std::string parent = ParentDirectory(dir);
        if (parent == dir) return false;
        dir = parent;
    }
    return S_ISDIR(st.st_mode) && faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Waits for a lock held by another connection, up to kBusyTimeout. SQLite's
// own handler backs off to 100 ms sleeps, so a process that writes again and
// again can starve a waiting one; short random sleeps keep its chances fair.
int WaitWhileBusy(void* start, int count) {
    auto& since = *static_cast<std::chrono::steady_clock::time_point*>(start);
    auto now = std::chrono::steady_clock::now();
    if (count == 0) since = now;
    if (now - since > kBusyTimeout) return 0;
    thread_local std::minstd_rand random(static_cast<unsigned>(getpid()));
    usleep(50 + random() % 500);
    return 1;
}

void BindText(sqlite3_stmt* s, int index, std::string_view text) {
    sqlite3_bind_text64(s, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void BindBlob(sqlite3_stmt* s, int index, const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        sqlite3_bind_zeroblob(s, index, 0);
        return;
    }
    sqlite3_bind_blob64(s, index, data, size, SQLITE_STATIC);
}

std::string ColumnText(sqlite3_stmt* s, int column) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    if (!text) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

void ColumnBlob(sqlite3_stmt* s, int column, std::vector<std::uint8_t>& out) {
    auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, column));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, column));
    if (!data || size == 0) {
        out.clear();
        return;
    }
    out.assign(data, data + size);
}

}  // namespace

// A cached statement in use; reset when the use ends.
class SqliteHive::Use {
public:
    explicit Use(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Use() {
        if (m_statement) sqlite3_reset(m_statement);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* operator*() const { return m_statement; }
    int Step() { return sqlite3_step(m_statement); }

private:
    sqlite3_stmt* m_statement;
};

// A write transaction (BEGIN IMMEDIATE) rolled back unless committed.
class SqliteHive::Transaction {
public:
    // A journaled transaction records its changes; the store's creation is not.
    explicit Transaction(SqliteHive& hive, bool journaled = true) : m_hive(hive), m_journaled(journaled) {}
    ~Transaction() {
        if (!m_open) return;
        Use rollback(m_hive.Get(kRollback));
        if (rollback) rollback.Step();
        m_hive.EndJournal(false);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    long Begin() {
        long rc = Run(kBegin, true);
        if (rc == kErrorSuccess && m_journaled) rc = m_hive.StartJournal();
        return rc;
    }
    long Commit() {
        long rc = m_hive.PruneJournal();
        if (rc == kErrorSuccess) rc = Run(kCommit, false);
        if (rc == kErrorSuccess) {
            ++m_hive.m_localWrites;
            m_hive.EndJournal(true);
            m_hive.ScrubWal();
        }
        return rc;
    }

private:
    long Run(Statement which, bool opens) {
        Use use(m_hive.Get(which));
        if (!use) return m_hive.Code(sqlite3_errcode(m_hive.m_db));
        int rc = use.Step();
        if (rc != SQLITE_DONE) return m_hive.Code(rc);
        m_open = opens;
        return kErrorSuccess;
    }

    SqliteHive& m_hive;
    bool m_journaled;
    bool m_open = false;
};

SqliteHive::SqliteHive(std::string path, Options options)
    : m_path(std::move(path)), m_options(std::move(options)) {}

SqliteHive::~SqliteHive() { Close(); }

void SqliteHive::Close() {
    ScrubWal();
    for (auto& statement : m_statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_hasSchema = false;
    m_hasJournal = false;
    m_journalSized = false;
    m_readOnly = false;
    m_keyPaths.clear();
    m_keyDepths.clear();
}

long SqliteHive::Code(int sqliteCode) const {
    switch (sqliteCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kErrorSuccess;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return kErrorAccessDenied;
    case SQLITE_CANTOPEN: {
        int e = m_db ? sqlite3_system_errno(m_db) : 0;
        return ErrorFromErrno(e) == kErrorAccessDenied ? kErrorAccessDenied : kErrorRegistryIoFailed;
    }
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_MISMATCH:
    case SQLITE_ERROR: return kErrorBadDatabase;
    case SQLITE_NOMEM: return kErrorNotEnoughMemory;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kErrorBusy;
    default: return kErrorRegistryIoFailed;
    }
}

sqlite3_stmt* SqliteHive::Get(Statement which) {
    sqlite3_stmt*& statement = m_statements[which];
    if (!statement) {
        sqlite3_prepare_v3(m_db, Sql(which), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    }
    return statement;
}

namespace {

// What the first bytes of an existing hive file say before SQLite opens it.
enum class FileCheck { Store, StoreWal, NotAStore };

// Reads the file's header without writing anything: a zero-length or short
// file, or one without the SQLite signature, is no store.
long CheckStoreFile(const std::string& path, FileCheck& check) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    unsigned char header[100];
    std::size_t got = 0;
    while (got < sizeof header) {
        ssize_t n = read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            close(fd);
            return ErrorFromErrno(e);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    static constexpr char kSignature[] = "SQLite format 3";  // with its zero: 16 bytes
    if (got < sizeof header || std::memcmp(header, kSignature, sizeof kSignature) != 0) {
        check = FileCheck::NotAStore;
    } else {
        check = header[18] == 2 && header[19] == 2 ? FileCheck::StoreWal : FileCheck::Store;
    }
    return kErrorSuccess;
}

// Runs sql, retrying while SQLite reports busy without calling the busy
// handler (a journal mode change does), for as long as the handler waits.
int ExecWhileBusy(sqlite3* db, const char* sql) {
    auto start = std::chrono::steady_clock::now();
    while (true) {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() - start > kBusyTimeout) return rc;
        usleep(1000);
    }
}

void SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

long SqliteHive::OpenDatabase() {
    FileCheck check = FileCheck::NotAStore;
    long code = CheckStoreFile(m_path, check);
    if (code == kErrorFileNotFound) return kEmptyStore;
    if (code != kErrorSuccess) return code;
    if (check == FileCheck::NotAStore) return kErrorBadDatabase;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        int e = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close_v2(db);
        if (e == ENOENT) return kEmptyStore;
        if (ErrorFromErrno(e) == kErrorAccessDenied) return kErrorAccessDenied;
        return Code(rc);
    }
    m_db = db;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, WaitWhileBusy, &m_busySince);
    m_readOnly = sqlite3_db_readonly(db, "main") == 1;
    code = Validate();
    if (code != kErrorSuccess) {
        Close();
        return code;
    }
    if (m_readOnly) return kErrorSuccess;
    std::string pragmas = std::string(check == FileCheck::StoreWal ? "" : "PRAGMA journal_mode=WAL;") + kWriterPragmas;
    rc = ExecWhileBusy(db, pragmas.c_str());
    if (rc != SQLITE_OK) {
        code = Code(rc);
        Close();
        return code;
    }
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    MatchSideFileModes();
    return kErrorSuccess;
}

void SqliteHive::MatchSideFileModes() {
    struct stat db;
    if (stat(m_path.c_str(), &db) != 0) return;
    for (const char* suffix : {"-wal", "-shm"}) {
        std::string side = m_path + suffix;
        struct stat st;
        if (stat(side.c_str(), &st) != 0) continue;
        if ((st.st_mode & 0777) == (db.st_mode & 0777) || st.st_uid != geteuid()) continue;
        chmod(side.c_str(), db.st_mode & 0777);
    }
}

// Sets m_hasSchema; 1009 for a database that does not hold our whole schema.
long SqliteHive::Validate() {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(m_db, kValidateSql, -1, &s, nullptr);
    std::int64_t applicationId = 0, version = 0, tables = 0, journal = 0, sized = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            applicationId = sqlite3_column_int64(s, 0);
            version = sqlite3_column_int64(s, 1);
            tables = sqlite3_column_int64(s, 2);
            journal = sqlite3_column_int64(s, 3);
            sized = sqlite3_column_int64(s, 4);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return Code(rc);
    if (applicationId != kApplicationId || version < 1 || version > kSchemaVersion || tables != 2)
        return kErrorBadDatabase;
    m_hasSchema = true;
    m_hasJournal = journal == 1;
    m_journalSized = sized == 1;
    if (!m_readOnly) {
        m_bound = ReadJournalBound();
        m_user = JournalUser();
        m_program = JournalProgram();
    }
    return kErrorSuccess;
}

// Builds the schema and the initial keys in the fresh database m_db.
long SqliteHive::CreateSchema() {
    std::string pragmas = std::string("PRAGMA journal_mode=WAL;") + kWriterPragmas;
    int sqliteRc = sqlite3_exec(m_db, pragmas.c_str(), nullptr, nullptr, nullptr);
    if (sqliteRc != SQLITE_OK) return Code(sqliteRc);
    Transaction transaction(*this, false);
    long rc = transaction.Begin();
    if (rc != kErrorSuccess) return rc;
    std::string sql = std::string(kSchemaSql) + kJournalSql + ";PRAGMA application_id=" + std::to_string(kApplicationId) +
                      ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    sqliteRc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    if (sqliteRc != SQLITE_OK) return Code(sqliteRc);
    for (const std::string& key : m_options.initialKeys) {
        std::int64_t id = 0;
        rc = CreateIn(kRootId, SplitKeyPath(key), id);
        if (rc != kErrorSuccess) return rc;
    }
    return transaction.Commit();
}

// Builds a whole store in a temporary file beside the hive file and moves it
// into place unless another process got there first (then theirs is used).
long SqliteHive::CreateStoreFile() {
    std::string dir = ParentDirectory(m_path);
    long rc = MakeDirectories(dir, m_options.directoryMode);
    if (rc != kErrorSuccess) return rc;
    // A directory that its group administers (setgid and group-writable, as
    // the installation's) keeps a new store to that group: nothing for others.
    unsigned mode = m_options.fileMode;
    struct stat dirStat;
    if (stat(dir.c_str(), &dirStat) == 0 && (dirStat.st_mode & S_ISGID) && (dirStat.st_mode & S_IWGRP)) mode = 0660;
    std::string temporary = m_path + ".new-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    fchmod(fd, mode);
    close(fd);
    std::string hivePath = m_path;
    m_path = temporary;
    sqlite3* db = nullptr;
    int sqliteRc = sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (sqliteRc == SQLITE_OK) {
        m_db = db;
        sqlite3_extended_result_codes(db, 1);
        rc = CreateSchema();
    } else {
        sqlite3_close_v2(db);
        rc = Code(sqliteRc);
    }
    Close();  // checkpoints and removes the temporary file's -wal and -shm
    m_path = hivePath;
    if (rc == kErrorSuccess) {
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) != 0) {
            int e = errno;
            if (e == EINVAL || e == ENOSYS) {  // a file system without it: link fails just as well
                e = link(temporary.c_str(), m_path.c_str()) == 0 ? 0 : errno;
            }
            if (e != 0 && e != EEXIST) rc = ErrorFromErrno(e);
        } else {
            SyncDirectory(dir);
        }
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((temporary + suffix).c_str());
    return rc;
}

long SqliteHive::PrepareRead() {
    if (!m_db) {
        long rc = OpenDatabase();
        if (rc != kErrorSuccess) return rc;
    }
    return kErrorSuccess;
}

long SqliteHive::PrepareWrite() {
    if (!m_db) {
        long rc = OpenDatabase();
        if (rc == kEmptyStore) {
            rc = CreateStoreFile();
            if (rc == kErrorSuccess) rc = OpenDatabase();
            if (rc == kEmptyStore) rc = kErrorRegistryIoFailed;  // moved away at once
        }
        if (rc != kErrorSuccess) return rc;
    }
    return m_readOnly ? kErrorAccessDenied : kErrorSuccess;
}

long SqliteHive::CheckWritable() {
    std::lock_guard lock(m_mutex);
    if (!m_db) {
        long rc = OpenDatabase();
        if (rc == kEmptyStore) return CanCreate(m_path) ? kErrorSuccess : kErrorAccessDenied;
        if (rc != kErrorSuccess) return rc;
    }
    return m_readOnly ? kErrorAccessDenied : kErrorSuccess;
}

long SqliteHive::Exists(std::int64_t id) {
    if (id == kRootId) return kErrorSuccess;
    Use use(Get(kKeyExists));
    if (!use) return Code(sqlite3_errcode(m_db));
    sqlite3_bind_int64(*use, 1, id);
    int rc = use.Step();
    if (rc == SQLITE_ROW) return kErrorSuccess;
    if (rc == SQLITE_DONE) return kErrorKeyDeleted;
    return Code(rc);
}

long SqliteHive::FindChild(std::int64_t parent, std::string_view name, std::int64_t& id) {
    Use use(Get(kFindChild));
    if (!use) return Code(sqlite3_errcode(m_db));
    std::string folded = FoldName(name);
    sqlite3_bind_int64(*use, 1, parent);
    BindText(*use, 2, folded);
    int rc = use.Step();
    if (rc == SQLITE_ROW) {
        id = sqlite3_column_int64(*use, 0);
        return kErrorSuccess;
    }
    return rc == SQLITE_DONE ? kErrorFileNotFound : Code(rc);
}

// The key-deleted check runs only when a lookup misses.
long SqliteHive::Walk(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id) {
    if (parts.empty()) {
        long rc = Exists(start);
        if (rc == kErrorSuccess) id = start;
        return rc;
    }
    std::int64_t current = start;
    for (const std::string& part : parts) {
        long rc = FindChild(current, part, current);
        if (rc == kErrorFileNotFound) {
            long exists = Exists(start);
            return exists == kErrorSuccess ? kErrorFileNotFound : exists;
        }
        if (rc != kErrorSuccess) return rc;
    }
    id = current;
    return kErrorSuccess;
}

long SqliteHive::Depth(std::int64_t id, std::size_t& depth) {
    Use use(Get(kKeyDepth));
    if (!use) return Code(sqlite3_errcode(m_db));
    sqlite3_bind_int64(*use, 1, id);
    sqlite3_bind_int64(*use, 2, static_cast<std::int64_t>(kMaxKeyDepth));
    int rc = use.Step();
    if (rc != SQLITE_ROW) return Code(rc);
    depth = static_cast<std::size_t>(sqlite3_column_int64(*use, 0));
    return kErrorSuccess;
}

// The depth of start is looked up only when a level has to be inserted, so
// opening existing keys costs nothing more.
long SqliteHive::CreateIn(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id) {
    if (parts.size() > kMaxKeyDepth) return kErrorInvalidParameter;
    for (const std::string& part : parts)
        if (part.find('\0') != std::string::npos) return kErrorInvalidParameter;
    long rc = Exists(start);
    if (rc != kErrorSuccess) return rc;
    std::int64_t current = start;
    std::size_t startDepth = 0;
    bool knowDepth = start == kRootId;
    for (std::size_t level = 0; level < parts.size(); ++level) {
        const std::string& part = parts[level];
        std::int64_t child = 0;
        rc = FindChild(current, part, child);
        if (rc == kErrorFileNotFound) {
            if (!knowDepth) {
                rc = Depth(start, startDepth);
                if (rc != kErrorSuccess) return rc;
                knowDepth = true;
            }
            if (startDepth + level + 1 > kMaxKeyDepth) return kErrorInvalidParameter;
            Use insert(Get(kInsertKey));
            if (!insert) return Code(sqlite3_errcode(m_db));
            std::string folded = FoldName(part);
            sqlite3_bind_int64(*insert, 1, current);
            BindText(*insert, 2, part);
            BindText(*insert, 3, folded);
            int step = insert.Step();
            if (step != SQLITE_DONE) return Code(step);
            child = sqlite3_last_insert_rowid(m_db);
            rc = Record(child, JournalEntry::Action::CreateKey, {}, {}, {});
            if (rc != kErrorSuccess) return rc;
        } else if (rc != kErrorSuccess) {
            return rc;
        }
        current = child;
    }
    id = current;
    return kErrorSuccess;
}

long SqliteHive::FindKey(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id) {
    std::lock_guard lock(m_mutex);
    long rc = PrepareRead();
    if (rc == kEmptyStore) {
        if (start != kRootId) return kErrorKeyDeleted;
        if (!parts.empty()) return kErrorFileNotFound;
        id = kRootId;
        return kErrorSuccess;
    }
    if (rc != kErrorSuccess) return rc;
    return Walk(start, parts, id);
}

long SqliteHive::CreateKey(std::int64_t start, const std::vector<std::string>& parts, std::int64_t& id) {
    std::lock_guard lock(m_mutex);
    long rc = PrepareWrite();
    if (rc != kErrorSuccess) return rc;
    Transaction transaction(*this);
    rc = transaction.Begin();
    if (rc == kErrorSuccess) rc = CreateIn(start, parts, id);
    if (rc == kErrorSuccess) rc = transaction.Commit();
    return rc;
}

long SqliteHive::DeleteKey(std::int64_t start, const std::vector<std::string>& parts) {
    std::lock_guard lock(m_mutex);
    long rc = PrepareRead();
    if (rc == kEmptyStore) {
        if (!m_db && !CanCreate(m_path)) return kErrorAccessDenied;
        if (m_db && m_readOnly) return kErrorAccessDenied;
        return start == kRootId ? kErrorFileNotFound : kErrorKeyDeleted;
    }
    if (rc != kErrorSuccess) return rc;
    if (m_readOnly) return kErrorAccessDenied;
    Transaction transaction(*this);
    rc = transaction.Begin();
    std::int64_t id = 0;
    if (rc == kErrorSuccess) rc = Walk(start, parts, id);
    if (rc != kErrorSuccess) return rc;
    if (id == kRootId) return kErrorAccessDenied;
    {
        Use children(Get(kHasChildren));
        if (!children) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*children, 1, id);
        int step = children.Step();
        if (step == SQLITE_ROW) return kErrorAccessDenied;
        if (step != SQLITE_DONE) return Code(step);
    }
    rc = RecordTreeDeletion(id, false);
    if (rc != kErrorSuccess) return rc;
    for (Statement which : {kDeleteKeyValues, kDeleteKeyRow}) {
        Use use(Get(which));
        if (!use) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*use, 1, id);
        int step = use.Step();
        if (step != SQLITE_DONE) return Code(step);
    }
    return transaction.Commit();
}

long SqliteHive::ListSubkeys(std::int64_t id, std::vector<std::string>& names) {
    std::lock_guard lock(m_mutex);
    names.clear();
    long rc = PrepareRead();
    if (rc == kEmptyStore) return id == kRootId ? kErrorSuccess : kErrorKeyDeleted;
    if (rc != kErrorSuccess) return rc;
    if (long code = ReadChildNames(id, names)) return code;
    return names.empty() ? Exists(id) : kErrorSuccess;
}

long SqliteHive::ListValues(std::int64_t id, std::vector<Value>& values) {
    std::lock_guard lock(m_mutex);
    values.clear();
    long rc = PrepareRead();
    if (rc == kEmptyStore) return id == kRootId ? kErrorSuccess : kErrorKeyDeleted;
    if (rc != kErrorSuccess) return rc;
    if (long code = ReadValueRows(id, values)) return code;
    return values.empty() ? Exists(id) : kErrorSuccess;
}

long SqliteHive::ReadTree(std::int64_t id, KeyTree& tree, std::size_t budget) {
    std::lock_guard lock(m_mutex);
    tree = KeyTree{};
    long rc = PrepareRead();
    if (rc == kEmptyStore) return id == kRootId ? kErrorSuccess : kErrorKeyDeleted;
    if (rc != kErrorSuccess) return rc;
    // A deferred transaction: every read below sees one state of the store.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return Code(sqlite3_errcode(m_db));
    rc = Exists(id);
    if (rc == kErrorSuccess) rc = ReadTreeRows(id, tree, budget);
    Use end(Get(kRollback));
    if (end) end.Step();
    return rc;
}

long SqliteHive::ReadTreeRows(std::int64_t id, KeyTree& tree, std::size_t& budget) {
    std::vector<Value> values;
    if (long code = ReadValueRows(id, values)) return code;
    for (Value& value : values) {
        const std::size_t cost = kTreeItemCost + value.name.size() + value.data.size();
        if (cost > budget) return kErrorNotEnoughMemory;
        budget -= cost;
        tree.values.push_back({std::move(value.name), value.type, std::move(value.data)});
    }
    std::vector<std::string> names;
    if (long code = ReadChildNames(id, names)) return code;
    for (std::string& name : names) {
        const std::size_t cost = kTreeItemCost + name.size();
        if (cost > budget) return kErrorNotEnoughMemory;
        budget -= cost;
        std::int64_t child = 0;
        if (long code = FindChild(id, name, child)) return code;
        tree.keys.emplace_back();
        tree.keys.back().name = std::move(name);
        if (long code = ReadTreeRows(child, tree.keys.back(), budget)) return code;
    }
    return kErrorSuccess;
}

long SqliteHive::ReadChildNames(std::int64_t id, std::vector<std::string>& names) {
    Use use(Get(kListChildren));
    if (!use) return Code(sqlite3_errcode(m_db));
    sqlite3_bind_int64(*use, 1, id);
    int step;
    while ((step = use.Step()) == SQLITE_ROW) names.push_back(ColumnText(*use, 0));
    return step == SQLITE_DONE ? kErrorSuccess : Code(step);
}

long SqliteHive::ReadValueRows(std::int64_t id, std::vector<Value>& values) {
    Use use(Get(kListValues));
    if (!use) return Code(sqlite3_errcode(m_db));
    sqlite3_bind_int64(*use, 1, id);
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
        Value value;
        value.name = ColumnText(*use, 0);
        value.type = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 1));
        ColumnBlob(*use, 2, value.data);
        values.push_back(std::move(value));
    }
    return step == SQLITE_DONE ? kErrorSuccess : Code(step);
}

long SqliteHive::GetValue(std::int64_t id, std::string_view name, std::uint32_t& type,
                          std::vector<std::uint8_t>& data, std::uint32_t dataRoom) {
    std::lock_guard lock(m_mutex);
    long rc = PrepareRead();
    if (rc == kEmptyStore) return id == kRootId ? kErrorFileNotFound : kErrorKeyDeleted;
    if (rc != kErrorSuccess) return rc;
    Use use(Get(kGetValue));
    if (!use) return Code(sqlite3_errcode(m_db));
    std::string folded = FoldName(name);
    sqlite3_bind_int64(*use, 1, id);
    BindText(*use, 2, folded);
    int step = use.Step();
    if (step == SQLITE_DONE) {
        long exists = Exists(id);
        return exists == kErrorSuccess ? kErrorFileNotFound : exists;
    }
    if (step != SQLITE_ROW) return Code(step);
    type = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 0));
    auto size = static_cast<std::uint64_t>(sqlite3_column_bytes(*use, 1));
    if (size > dataRoom) {
        data.clear();
        return kErrorMoreData;
    }
    ColumnBlob(*use, 1, data);
    return kErrorSuccess;
}

long SqliteHive::Upsert(std::int64_t id, std::string_view name, std::uint32_t type,
                        const std::uint8_t* data, std::size_t size) {
    if (name.find('\0') != std::string_view::npos) return kErrorInvalidParameter;
    Use use(Get(kUpsertValue));
    if (!use) return Code(sqlite3_errcode(m_db));
    std::string folded = FoldName(name);
    sqlite3_bind_int64(*use, 1, id);
    BindText(*use, 2, folded);
    BindText(*use, 3, name);
    sqlite3_bind_int64(*use, 4, type);
    BindBlob(*use, 5, data, size);
    int step = use.Step();
    if (step != SQLITE_DONE) return Code(step);
    return sqlite3_changes(m_db) == 0 ? kErrorKeyDeleted : kErrorSuccess;
}

long SqliteHive::Update(std::int64_t id, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                        std::size_t size) {
    Use use(Get(kUpdateValue));
    if (!use) return Code(sqlite3_errcode(m_db));
    std::string folded = FoldName(name);
    sqlite3_bind_int64(*use, 1, id);
    BindText(*use, 2, folded);
    sqlite3_bind_int64(*use, 3, type);
    BindBlob(*use, 4, data, size);
    int step = use.Step();
    return step == SQLITE_DONE ? kErrorSuccess : Code(step);
}

long SqliteHive::SetValue(std::int64_t id, std::string_view name, std::uint32_t type,
                          const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(m_mutex);
    long rc = PrepareWrite();
    if (rc != kErrorSuccess) return rc;
    Transaction transaction(*this);
    rc = transaction.Begin();
    if (rc == kErrorSuccess) rc = SetRecorded(id, name, type, data, size);
    if (rc == kErrorSuccess) rc = transaction.Commit();
    return rc;
}

long SqliteHive::RemoveValue(std::int64_t id, std::string_view name, bool& removed) {
    Use use(Get(kDeleteValue));
    if (!use) return Code(sqlite3_errcode(m_db));
    std::string folded = FoldName(name);
    sqlite3_bind_int64(*use, 1, id);
    BindText(*use, 2, folded);
    int step = use.Step();
    if (step != SQLITE_DONE) return Code(step);
    removed = sqlite3_changes(m_db) > 0;
    return kErrorSuccess;
}

long SqliteHive::DeleteValue(std::int64_t id, std::string_view name) {
    std::lock_guard lock(m_mutex);
    long rc = PrepareRead();
    if (rc == kEmptyStore) {
        if (!m_db && !CanCreate(m_path)) return kErrorAccessDenied;
        if (m_db && m_readOnly) return kErrorAccessDenied;
        return id == kRootId ? kErrorFileNotFound : kErrorKeyDeleted;
    }
    if (rc != kErrorSuccess) return rc;
    if (m_readOnly) return kErrorAccessDenied;
    Transaction transaction(*this);
    rc = transaction.Begin();
    bool removed = false;
    if (rc == kErrorSuccess) rc = RemoveRecorded(id, name, removed);
    if (rc != kErrorSuccess) return rc;
    if (removed) return transaction.Commit();
    long exists = Exists(id);
    return exists == kErrorSuccess ? kErrorFileNotFound : exists;
}

// Records the removal of the tree at id (its values, then its keys deepest
// first) before it happens.
long SqliteHive::RecordTreeDeletion(std::int64_t id, bool keepRoot) {
    if (m_journaling) {
        std::vector<std::pair<std::int64_t, std::int64_t>> keys;  // id, depth
        {
            Use tree(Get(kTreeWithDepth));
            if (!tree) return Code(sqlite3_errcode(m_db));
            sqlite3_bind_int64(*tree, 1, id);
            int step;
            while ((step = tree.Step()) == SQLITE_ROW)
                keys.emplace_back(sqlite3_column_int64(*tree, 0), sqlite3_column_int64(*tree, 1));
            if (step != SQLITE_DONE) return Code(step);
        }
        for (const auto& [key, depth] : keys) {
            std::vector<Value> values;
            if (long code = ReadValueRows(key, values)) return code;
            for (const Value& value : values) {
                std::optional<std::uint32_t> type = value.type;
                long rc = Record(key, JournalEntry::Action::DeleteValue, value.name,
                                 {&type, value.data.data(), value.data.size()}, {});
                if (rc != kErrorSuccess) return rc;
            }
        }
        // Deepest first, so that reading the entries backwards rebuilds parents first.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [key, depth] : keys) {
            if (key == id && keepRoot) continue;
            if (key == kRootId) continue;
            long rc = Record(key, JournalEntry::Action::DeleteKey, {}, {}, {});
            if (rc != kErrorSuccess) return rc;
        }
    }
    return kErrorSuccess;
}

long SqliteHive::DeleteTree(std::int64_t id, bool keepRoot) {
    long rc = RecordTreeDeletion(id, keepRoot);
    if (rc != kErrorSuccess) return rc;
    for (Statement which : {kDeleteTreeValues, kDeleteTreeKeys}) {
        Use use(Get(which));
        if (!use) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*use, 1, id);
        if (which == kDeleteTreeKeys) sqlite3_bind_int64(*use, 2, keepRoot ? id : -1);
        int step = use.Step();
        if (step != SQLITE_DONE) return Code(step);
    }
    return kErrorSuccess;
}

long SqliteHive::ApplyOperation(std::int64_t id, const RegistryBatch::Operation& operation) {
    std::vector<std::string> parts = SplitKeyPath(operation.path);
    std::int64_t target = 0;
    switch (operation.kind) {
    case RegistryBatch::Kind::CreateKey: return CreateIn(id, parts, target);
    case RegistryBatch::Kind::DeleteTree: {
        long rc = Walk(id, parts, target);
        if (rc == kErrorFileNotFound) return kErrorSuccess;
        return rc == kErrorSuccess ? DeleteTree(target, parts.empty()) : rc;
    }
    case RegistryBatch::Kind::SetValue: {
        long rc = Walk(id, parts, target);
        if (rc != kErrorSuccess) return rc;
        return SetRecorded(target, operation.valueName, operation.type, operation.data.data(), operation.data.size());
    }
    case RegistryBatch::Kind::DeleteValue: {
        long rc = Walk(id, parts, target);
        if (rc == kErrorFileNotFound) return kErrorSuccess;
        bool removed = false;
        return rc == kErrorSuccess ? RemoveRecorded(target, operation.valueName, removed) : rc;
    }
    }
    return kErrorInvalidParameter;
}

long SqliteHive::ApplyBatch(std::int64_t id, const RegistryBatch& batch, std::vector<BatchConflict>* conflicts) {
    if (conflicts) conflicts->clear();
    if (batch.operations.empty() && batch.conditions.empty()) return CheckWritable();
    std::lock_guard lock(m_mutex);
    long rc = PrepareWrite();
    if (rc != kErrorSuccess) return rc;
    Transaction transaction(*this);
    rc = transaction.Begin();
    if (rc == kErrorSuccess) rc = Exists(id);
    if (rc == kErrorSuccess && !batch.conditions.empty()) {
        std::vector<BatchConflict> found;
        rc = CheckConditions(id, batch, conflicts ? *conflicts : found);
    }
    for (std::size_t i = 0; rc == kErrorSuccess && i < batch.operations.size(); ++i) {
        rc = ApplyOperation(id, batch.operations[i]);
    }
    if (rc == kErrorSuccess) rc = transaction.Commit();
    return rc;
}

// Within the batch's transaction, so nothing can change between the check
// and the writes.
long SqliteHive::CheckConditions(std::int64_t id, const RegistryBatch& batch, std::vector<BatchConflict>& conflicts) {
    RegistryBatch expanded;
    long read = ExpandContentConditions(batch, expanded, [&](const std::string& path, bool& present, KeyTree& now) -> long {
        std::int64_t target = 0;
        long rc = Walk(id, SplitKeyPath(path), target);
        present = rc == kErrorSuccess;
        if (rc == kErrorFileNotFound) return kErrorSuccess;
        if (rc != kErrorSuccess) return rc;
        std::vector<Value> values;
        std::vector<std::string> names;
        if ((rc = ReadValueRows(target, values)) || (rc = ReadChildNames(target, names))) return rc;
        for (Value& value : values) now.values.push_back({std::move(value.name), value.type, std::move(value.data)});
        for (std::string& name : names) now.keys.emplace_back().name = std::move(name);
        return kErrorSuccess;
    });
    if (read != kErrorSuccess) return read;
    for (const RegistryBatch::Condition& condition : expanded.conditions) {
        RegistryBatch::Seen stored;
        std::int64_t target = 0;
        long rc = Walk(id, SplitKeyPath(condition.path), target);
        if (rc != kErrorSuccess && rc != kErrorFileNotFound) return rc;
        if (rc == kErrorSuccess && condition.key) {
            stored.present = true;
        } else if (rc == kErrorSuccess) {
            std::optional<std::uint32_t> type;
            std::string name;
            rc = ReadOld(target, condition.valueName, type, stored.data, name);
            if (rc != kErrorSuccess) return rc;
            stored.present = type.has_value();
            stored.type = type.value_or(REG_NONE);
        }
        if (stored == condition.seen) continue;
        conflicts.push_back(BatchConflict{condition, std::move(stored), std::nullopt});
        rc = LastChange(id, conflicts.back());
        if (rc != kErrorSuccess) return rc;
    }
    return conflicts.empty() ? kErrorSuccess : kErrorChangedMeanwhile;
}

// A value's newest entry is one of its own or the removal of its key; a
// key's, its creation or removal.
long SqliteHive::LastChange(std::int64_t id, BatchConflict& conflict) {
    if (!m_hasJournal) return kErrorSuccess;
    std::string base;
    bool deep = false;
    long rc = KeyPathOf(id, base, deep);
    if (rc != kErrorSuccess || deep) return rc;
    std::vector<std::string> parts = SplitKeyPath(base);
    for (std::string& part : SplitKeyPath(conflict.condition.path)) parts.push_back(std::move(part));
    JournalQuery query;
    query.key = JoinKeyPath(parts);
    query.limit = 64;  // a page at a time, newest first
    const std::string folded = FoldName(conflict.condition.valueName);
    std::vector<JournalEntry> entries;
    do {
        rc = QueryJournal(query, entries);
        if (rc != kErrorSuccess) return rc;
        for (JournalEntry& entry : entries) {
            bool keyAction =
                entry.action == JournalEntry::Action::CreateKey || entry.action == JournalEntry::Action::DeleteKey;
            bool mine = keyAction ? (conflict.condition.key || entry.action == JournalEntry::Action::DeleteKey)
                                  : (!conflict.condition.key && FoldName(entry.valueName) == folded);
            if (!mine) continue;
            conflict.lastChange = std::move(entry);
            return kErrorSuccess;
        }
        if (!entries.empty()) query.before = entries.back().sequence;
    } while (entries.size() == query.limit);
    return kErrorSuccess;
}

std::uint64_t SqliteHive::ChangeStamp() {
    std::lock_guard lock(m_mutex);
    if (!m_db || !m_hasSchema) return kUnknownStamp | ++m_unknownStamps;
    Use use(Get(kDataVersion));
    if (!use || use.Step() != SQLITE_ROW) return kUnknownStamp | ++m_unknownStamps;
    auto version = static_cast<std::uint64_t>(sqlite3_column_int64(*use, 0));
    return (version << 32) | (m_localWrites & 0xFFFFFFFFu);
}

long SqliteHive::StartJournal() {
    m_journaling = true;
    m_recorded = 0;
    m_changeSet = CurrentChangeSet();
    if (m_changeSet.empty()) m_changeSet = NewChangeSetId();
    m_changeTime = static_cast<std::int64_t>(std::time(nullptr));
    m_totalKnown = false;
    if (m_hasJournal && m_journalSized) return kErrorSuccess;
    if (!m_hasJournal) {
        int rc = sqlite3_exec(m_db, kJournalSql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Code(rc);
        m_hasJournal = true;
        m_journalSized = true;
        m_journalCreated = true;
        return kErrorSuccess;
    }
    // Within the write lock: another process may have added the columns since.
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT count(*) FROM pragma_table_info('journal') WHERE name='bytes_through'",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    bool sized = rc == SQLITE_ROW && sqlite3_column_int64(s, 0) == 1;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) return Code(rc);
    if (!sized) {
        rc = sqlite3_exec(m_db, kSizeJournalSql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Code(rc);
        m_journalMigrated = true;
    }
    m_journalSized = true;
    return kErrorSuccess;
}

void SqliteHive::EndJournal(bool committed) {
    if (committed && m_credentialChanged) m_scrubPending = true;
    m_credentialChanged = false;
    if (!committed) {
        if (m_journalCreated) m_hasJournal = false;
        if (m_journalCreated || m_journalMigrated) m_journalSized = false;
        m_keyPaths.clear();  // ids of keys rolled back may be handed out again
        m_keyDepths.clear();
    }
    m_journalCreated = false;
    m_journalMigrated = false;
    m_journaling = false;
}

// The bound: entries beyond the newest m_bound.entries go, and entries older
// than m_bound.days among the oldest (as many as were just added, and some),
// so that pruning keeps up without scanning the journal. The oldest entry
// alone tells whether either has anything to remove, so a commit within the
// bound reads one row and deletes nothing.
long SqliteHive::PruneJournal() {
    if (!m_journaling || m_recorded == 0) return kErrorSuccess;
    if (m_bound.entries <= 0 && m_bound.days <= 0 && m_bound.bytes <= 0) return kErrorSuccess;
    std::int64_t cutoff = m_changeTime - m_bound.days * 86400;
    std::int64_t keepFrom = m_journalTotal - m_bound.bytes;  // entries starting before it go
    bool pruneEntries = false;
    bool pruneDays = false;
    bool pruneBytes = false;
    {
        Use oldest(Get(kOldestEntry));
        if (!oldest) return Code(sqlite3_errcode(m_db));
        int step = oldest.Step();
        if (step == SQLITE_DONE) return kErrorSuccess;
        if (step != SQLITE_ROW) return Code(step);
        std::int64_t seq = sqlite3_column_int64(*oldest, 0);
        std::int64_t time = sqlite3_column_int64(*oldest, 1);
        pruneEntries = m_bound.entries > 0 && seq <= m_lastSeq - m_bound.entries;
        pruneDays = m_bound.days > 0 && time < cutoff;
        pruneBytes = m_bound.bytes > 0 && m_totalKnown && sqlite3_column_int64(*oldest, 2) < keepFrom;
    }
    if (pruneBytes) {
        Use use(Get(kPruneBytes));
        if (!use) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*use, 1, keepFrom);
        sqlite3_bind_int64(*use, 2, m_lastSeq);
        int step = use.Step();
        if (step != SQLITE_DONE) return Code(step);
    }
    if (pruneEntries) {
        Use use(Get(kPruneEntries));
        if (!use) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*use, 1, m_lastSeq - m_bound.entries);
        int step = use.Step();
        if (step != SQLITE_DONE) return Code(step);
    }
    if (pruneDays) {
        Use use(Get(kPruneDays));
        if (!use) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*use, 1, cutoff);
        sqlite3_bind_int64(*use, 2, static_cast<std::int64_t>(m_recorded) + 16);
        int step = use.Step();
        if (step != SQLITE_DONE) return Code(step);
    }
    return kErrorSuccess;
}

// After a commit that replaced, emptied or deleted a credential: the pages
// that held the old data (zeroed in the database by secure_delete) also live
// in the WAL's earlier frames, so the WAL is checkpointed into the database
// and cut to nothing. While a reader keeps an older snapshot this cannot
// finish; it is tried again after the next commit and on closing.
void SqliteHive::ScrubWal() {
    if (!m_scrubPending || !m_db || m_readOnly) return;
    int rc = sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc == SQLITE_OK) m_scrubPending = false;
}

// The depth of id, walking up until the root or a key of known depth; every
// key passed is remembered, so removing a long chain from the bottom up stays
// linear. A cycle in a damaged file ends at kMaxWalk.
long SqliteHive::KeyDepthOf(std::int64_t id, std::int64_t& depth) {
    constexpr std::size_t kMaxWalk = 1u << 24;
    std::vector<std::int64_t> passed;
    std::int64_t current = id;
    std::int64_t base = 0;
    while (current != kRootId) {
        if (auto found = m_keyDepths.find(current); found != m_keyDepths.end()) {
            base = found->second;
            break;
        }
        if (passed.size() > kMaxWalk) return kErrorBadDatabase;
        passed.push_back(current);
        Use use(Get(kKeyRow));
        if (!use) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*use, 1, current);
        int step = use.Step();
        if (step == SQLITE_DONE) return kErrorKeyDeleted;
        if (step != SQLITE_ROW) return Code(step);
        current = sqlite3_column_int64(*use, 0);
    }
    if (m_keyDepths.size() + passed.size() > (1u << 20)) m_keyDepths.clear();
    for (std::size_t i = 0; i < passed.size(); ++i)
        m_keyDepths[passed[i]] = base + static_cast<std::int64_t>(passed.size() - i);
    depth = base + static_cast<std::int64_t>(passed.size());
    return kErrorSuccess;
}

// The stored path of id; deep is set for a key deeper than a key may be made
// (only a damaged or foreign file holds one), whose path is not built.
long SqliteHive::KeyPathOf(std::int64_t id, std::string& path, bool& deep) {
    path.clear();
    deep = false;
    if (id == kRootId) return kErrorSuccess;
    if (auto found = m_keyPaths.find(id); found != m_keyPaths.end()) {
        path = found->second;
        return kErrorSuccess;
    }
    std::int64_t depth = 0;
    long rc = KeyDepthOf(id, depth);
    if (rc != kErrorSuccess) return rc;
    if (depth > static_cast<std::int64_t>(kMaxKeyDepth)) {
        deep = true;
        path = "(a key " + std::to_string(depth) + " levels deep)";
        return kErrorSuccess;
    }
    std::vector<std::string> names;
    std::int64_t current = id;
    std::string above;
    while (current != kRootId) {
        if (auto found = m_keyPaths.find(current); found != m_keyPaths.end()) {
            above = found->second;
            break;
        }
        Use use(Get(kKeyRow));
        if (!use) return Code(sqlite3_errcode(m_db));
        sqlite3_bind_int64(*use, 1, current);
        int step = use.Step();
        if (step == SQLITE_DONE) return kErrorKeyDeleted;
        if (step != SQLITE_ROW) return Code(step);
        names.push_back(ColumnText(*use, 1));
        current = sqlite3_column_int64(*use, 0);
    }
    path = above;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty()) path += '\\';
        path += *name;
    }
    if (m_keyPaths.size() > 4096) m_keyPaths.clear();
    m_keyPaths.emplace(id, path);
    return kErrorSuccess;
}

long SqliteHive::Record(std::int64_t key, JournalEntry::Action action, std::string_view name, Recorded before,
                        Recorded after, bool withoutData) {
    if (!m_journaling) return kErrorSuccess;
    std::string path;
    bool deep = false;
    long rc = KeyPathOf(key, path, deep);
    if (rc != kErrorSuccess) return rc;
    bool credential = (action == JournalEntry::Action::SetValue || action == JournalEntry::Action::DeleteValue) &&
                      IsCredentialValue(path, name);
    if (credential && before.type && *before.type) m_credentialChanged = true;
    return InsertEntry(path, action, name, before, after, withoutData || deep || credential);
}

long SqliteHive::InsertEntry(std::string_view path, JournalEntry::Action action, std::string_view name,
                             Recorded before, Recorded after, bool noData) {
    if (!m_totalKnown) {
        Use last(Get(kLastThrough));
        if (!last) return Code(sqlite3_errcode(m_db));
        int step = last.Step();
        if (step != SQLITE_ROW && step != SQLITE_DONE) return Code(step);
        m_journalTotal = step == SQLITE_ROW ? sqlite3_column_int64(*last, 0) : 0;
        m_totalKnown = true;
    }
    auto exists = [](Recorded side) { return side.type && *side.type; };
    auto digested = [&](Recorded side) {
        return !noData && m_bound.valueBytes > 0 && exists(side) &&
               side.size > static_cast<std::uint64_t>(m_bound.valueBytes);
    };
    bool digestOld = digested(before);
    bool digestNew = digested(after);
    std::int64_t size = static_cast<std::int64_t>(64 + path.size() + name.size());
    Use use(Get(kInsertJournal));
    if (!use) return Code(sqlite3_errcode(m_db));
    sqlite3_clear_bindings(*use);  // an absent old or new value stays NULL
    std::string folded = FoldName(path);
    BindText(*use, 1, m_changeSet);
    sqlite3_bind_int64(*use, 2, m_changeTime);
    BindText(*use, 3, m_user);
    BindText(*use, 4, m_program);
    BindText(*use, 5, path);
    BindText(*use, 6, folded);
    BindText(*use, 7, ActionName(action));
    if (action == JournalEntry::Action::SetValue || action == JournalEntry::Action::DeleteValue)
        BindText(*use, 8, name);
    Sha256Digest digests[2];
    for (int side = 0; side < 2; ++side) {
        Recorded recorded = side == 0 ? before : after;
        bool digest = side == 0 ? digestOld : digestNew;
        if (!exists(recorded)) continue;  // NULL: no value
        int column = side == 0 ? 9 : 11;
        sqlite3_bind_int64(*use, column, **recorded.type);
        if (noData) continue;
        if (!digest) {
            BindBlob(*use, column + 1, recorded.data, recorded.size);
            size += static_cast<std::int64_t>(recorded.size);
            continue;
        }
        digests[side] = Sha256(recorded.data, recorded.size);
        sqlite3_bind_int64(*use, 14 + 2 * side, static_cast<std::int64_t>(recorded.size));
        sqlite3_bind_blob(*use, 15 + 2 * side, digests[side].data(), static_cast<int>(digests[side].size()),
                          SQLITE_STATIC);
        size += 40;
    }
    sqlite3_bind_int(*use, 13, noData ? 1 : (digestOld || digestNew) ? 2 : 0);
    sqlite3_bind_int64(*use, 18, size);
    sqlite3_bind_int64(*use, 19, m_journalTotal + size);
    int step = use.Step();
    if (step != SQLITE_DONE) return Code(step);
    m_lastSeq = sqlite3_last_insert_rowid(m_db);
    m_journalTotal += size;
    ++m_recorded;
    return kErrorSuccess;
}

long SqliteHive::ReadOld(std::int64_t id, std::string_view name, std::optional<std::uint32_t>& type,
                         std::vector<std::uint8_t>& data, std::string& stored) {
    type.reset();
    data.clear();
    stored = std::string(name);
    Use use(Get(kGetValue));
    if (!use) return Code(sqlite3_errcode(m_db));
    std::string folded = FoldName(name);
    sqlite3_bind_int64(*use, 1, id);
    BindText(*use, 2, folded);
    int step = use.Step();
    if (step == SQLITE_DONE) return kErrorSuccess;
    if (step != SQLITE_ROW) return Code(step);
    type = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 0));
    ColumnBlob(*use, 1, data);
    stored = ColumnText(*use, 2);
    return kErrorSuccess;
}

// An existing value is updated in place (its row found by the lookup of the
// old value, so neither its order nor its key needs looking up again); an
// unchanged one is not written at all.
long SqliteHive::SetRecorded(std::int64_t id, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                             std::size_t size) {
    if (!m_journaling) return Upsert(id, name, type, data, size);
    std::optional<std::uint32_t> oldType;
    std::vector<std::uint8_t> oldData;
    std::string stored;
    long rc = ReadOld(id, name, oldType, oldData, stored);
    if (rc != kErrorSuccess) return rc;
    if (!oldType) {
        rc = Upsert(id, name, type, data, size);
    } else {
        bool same = *oldType == type && oldData.size() == size &&
                    (size == 0 || std::memcmp(oldData.data(), data, size) == 0);
        if (same) return kErrorSuccess;
        rc = Update(id, name, type, data, size);
    }
    if (rc != kErrorSuccess) return rc;
    std::optional<std::uint32_t> newType = type;
    return Record(id, JournalEntry::Action::SetValue, stored, {&oldType, oldData.data(), oldData.size()},
                  {&newType, data, size});
}

long SqliteHive::RemoveRecorded(std::int64_t id, std::string_view name, bool& removed) {
    std::optional<std::uint32_t> oldType;
    std::vector<std::uint8_t> oldData;
    std::string stored;
    if (m_journaling) {
        long rc = ReadOld(id, name, oldType, oldData, stored);
        if (rc != kErrorSuccess) return rc;
    }
    long rc = RemoveValue(id, name, removed);
    if (rc != kErrorSuccess || !removed || !m_journaling) return rc;
    return Record(id, JournalEntry::Action::DeleteValue, stored, {&oldType, oldData.data(), oldData.size()}, {});
}

long SqliteHive::ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries) {
    std::lock_guard lock(m_mutex);
    entries.clear();
    long rc = PrepareRead();
    if (rc == kEmptyStore) return kErrorSuccess;
    if (rc != kErrorSuccess) return rc;
    if (!m_hasJournal) {
        // Another process may have added it since this store was opened.
        Close();
        rc = PrepareRead();
        if (rc != kErrorSuccess) return rc == kEmptyStore ? kErrorSuccess : rc;
        if (!m_hasJournal) return kErrorSuccess;
    }
    return QueryJournal(query, entries);
}

long SqliteHive::QueryJournal(const JournalQuery& query, std::vector<JournalEntry>& entries) {
    entries.clear();
    std::string sql = kReadJournalSql;
    sql.insert(sql.find(" FROM journal"), m_journalSized ? kReadJournalDigests : kReadJournalNoDigests);
    sqlite3_stmt* s = nullptr;
    int step = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr);
    if (step != SQLITE_OK) return Code(step);
    std::string folded = FoldName(JoinKeyPath(SplitKeyPath(query.key)));
    BindText(s, 1, folded);
    sqlite3_bind_int(s, 2, query.subtree ? 1 : 0);
    sqlite3_bind_int64(s, 3, query.since);
    BindText(s, 4, query.user);
    BindText(s, 5, query.changeSet);
    sqlite3_bind_int64(s, 6, query.limit == 0 ? -1 : static_cast<std::int64_t>(query.limit));
    sqlite3_bind_int64(s, 7, query.before > 0 ? query.before : INT64_MAX);
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        JournalEntry entry;
        entry.sequence = sqlite3_column_int64(s, 0);
        entry.changeSet = ColumnText(s, 1);
        entry.time = sqlite3_column_int64(s, 2);
        entry.user = ColumnText(s, 3);
        entry.program = ColumnText(s, 4);
        entry.key = ColumnText(s, 5);
        entry.action = ActionFromName(ColumnText(s, 6)).value_or(JournalEntry::Action::SetValue);
        entry.valueName = ColumnText(s, 7);
        if (sqlite3_column_type(s, 8) != SQLITE_NULL) {
            entry.oldType = static_cast<std::uint32_t>(sqlite3_column_int64(s, 8));
            ColumnBlob(s, 9, entry.oldData);
        }
        if (sqlite3_column_type(s, 10) != SQLITE_NULL) {
            entry.newType = static_cast<std::uint32_t>(sqlite3_column_int64(s, 10));
            ColumnBlob(s, 11, entry.newData);
        }
        entry.withoutData = sqlite3_column_int(s, 12) != 0;
        for (int side = 0; side < 2; ++side) {
            int column = 13 + 2 * side;
            if (sqlite3_column_type(s, column) == SQLITE_NULL) continue;
            DataDigest digest;
            digest.size = static_cast<std::uint64_t>(sqlite3_column_int64(s, column));
            std::vector<std::uint8_t> sha;
            ColumnBlob(s, column + 1, sha);
            if (sha.size() == digest.sha256.size()) std::copy(sha.begin(), sha.end(), digest.sha256.begin());
            (side == 0 ? entry.oldDigest : entry.newDigest) = digest;
        }
        entries.push_back(std::move(entry));
    }
    sqlite3_finalize(s);
    if (step != SQLITE_DONE) {
        entries.clear();
        return Code(step);
    }
    return kErrorSuccess;
}

long SqliteHive::JournalExternal(std::string_view keyPath, JournalEntry::Action action,
                                 const std::vector<std::string>& names) {
    std::lock_guard lock(m_mutex);
    long rc = PrepareWrite();
    if (rc != kErrorSuccess) return rc;
    Transaction transaction(*this);
    rc = transaction.Begin();
    if (rc != kErrorSuccess) return rc;
    std::string path = JoinKeyPath(SplitKeyPath(keyPath));
    bool valueAction = action == JournalEntry::Action::SetValue || action == JournalEntry::Action::DeleteValue;
    std::vector<std::string> rows = valueAction ? names : std::vector<std::string>{std::string()};
    for (const std::string& name : rows) {
        rc = InsertEntry(path, action, name, {}, {}, true);
        if (rc != kErrorSuccess) return rc;
    }
    return transaction.Commit();
}

}  // namespace platform
