// SPDX-License-Identifier: GPL-3.0-or-later
// The hive files: where they are, how they are created, what is refused as
// not a store (1009, the file left untouched), WAL with lasting side files.
#include "TempHives.h"

#include "platform/SystemError.h"

#include <sqlite3.h>

#include <fstream>
#include <iterator>

namespace {

// Gives the bytes unchanged, or an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the caller goes on. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // Creates the database if the path has none. ASSERT_EQ returns from the function on failure,
    // which is why it has to return void.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// Gives the first column of the first row as text; a statement that cannot be prepared or yields
// no row gives "<error>", so the comparison fails with a readable message.
std::string QuerySql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // Opened read-only so that asking about a missing store does not create one.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string result = "<error>";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        // The text belongs to the statement, so it has to be copied before the statement is
        // finalized.
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // The statement goes before the connection: sqlite3_close refuses to close while one is still
    // open. A null statement is allowed here.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// A missing file gives 0, which differs from every mode the tests expect.
unsigned Mode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    // Drops the file type but keeps setuid, setgid and sticky next to the nine permission bits, so
    // an unexpected special bit would show as well.
    return st.st_mode & 07777;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Every kind of operation on the machine hive, with its code.
std::vector<long> EveryOperation() {
    std::vector<long> codes;
    Key key;
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    codes.push_back(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_READ, key.out()));
    codes.push_back(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, key.out()));
    codes.push_back(RegEnumKeyEx(HKEY_LOCAL_MACHINE, 0, name, kUnlimitedRoom));
    codes.push_back(RegEnumValue(HKEY_LOCAL_MACHINE, 0, name, kUnlimitedRoom, type, data, kUnlimitedRoom));
    codes.push_back(RegQueryValueEx(HKEY_LOCAL_MACHINE, "V", type, data, kUnlimitedRoom));
    // Nothing stops at a failure: each call runs whatever the ones before it returned, and its
    // code is kept in call order. On a usable hive these steps would change it.
    codes.push_back(SetText(HKEY_LOCAL_MACHINE, "V", "1"));
    codes.push_back(RegDeleteValue(HKEY_LOCAL_MACHINE, "V"));
    codes.push_back(RegCreateKey(HKEY_LOCAL_MACHINE, "Software", key.out()));
    codes.push_back(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software"));
    // The batch holds one step, so that applying it has something to write.
    platform::RegistryBatch batch;
    batch.CreateKey("Software");
    codes.push_back(RegApplyBatch(HKEY_LOCAL_MACHINE, batch));
    return codes;
}

class RegistryStoreTest : public TempHives {};

}  // namespace

TEST_F(RegistryStoreTest, LocationsComeFromTheEnvironment) {
    EXPECT_EQ(platform::MachineHivePath(), RegistryDir() + "/machine.db");
    EXPECT_EQ(platform::UsersHivePath(), RegistryDir() + "/users.db");
    EXPECT_EQ(platform::CurrentUserHivePath(), m_dir + "/config/vestrel/user.db");

    // HOME belongs to the whole test process, so it is kept here and put back at the end.
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    // A relative XDG_CONFIG_HOME does not count, as the XDG base directory rules demand; the path
    // falls back to .config below HOME, just as when the variable is unset.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(platform::CurrentUserHivePath(), "/home/someone/.config/vestrel/user.db");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::CurrentUserHivePath(), "/home/someone/.config/vestrel/user.db");
    // Without the override the machine hive has a fixed system path. Only the path is asked for
    // here; nothing is opened there.
    unsetenv("VESTREL_REGISTRY_DIR");
    EXPECT_EQ(platform::MachineHivePath(), "/var/lib/vestrel/registry/machine.db");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(RegistryStoreTest, FilesThatAreNotOurStoreGive1009AndStayUntouched) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing; each gets
        // the path as its argument.
        void (*make)(const std::string& path);
    };
    const std::vector<Case> cases = {
        {"text file", [](const std::string& p) { WriteFile(p, "[Settings]\nthis is not a database\n"); }},
        {"random bytes", [](const std::string& p) {
             std::string bytes(8192, '\0');
             // Fixed arithmetic, so the bytes are the same in each run. They begin 0, 138, 25,
             // which is not how a SQLite file begins.
             for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
             WriteFile(p, bytes);
         }},
        {"another program's database", [](const std::string& p) { RunSql(p, "CREATE TABLE t(x); INSERT INTO t VALUES(1);"); }},
        {"a database with another application id", [](const std::string& p) { RunSql(p, "PRAGMA application_id=42;"); }},
        {"a zero-length file", [](const std::string& p) { WriteFile(p, ""); }},
        {"our id without the tables", [](const std::string& p) { RunSql(p, "PRAGMA application_id=1448301127;"); }},
        {"our id and version, one table missing", [](const std::string& p) {
             // Id and version are right here, so the refusal has to come from looking for the
             // tables themselves.
             RunSql(p, "PRAGMA application_id=1448301127; PRAGMA user_version=1; CREATE TABLE keys(x);");
         }},
        {"our id with an unknown schema version", [](const std::string& p) {
             // A known id must not be enough: a store with a schema version this code does not
             // know is refused, not converted or rebuilt.
             RunSql(p, "PRAGMA application_id=1448301127; PRAGMA user_version=99; CREATE TABLE keys(x);");
         }},
    };
    for (const Case& c : cases) {
        // Lets go of the previous case's store before its directory is removed, so that this case
        // is judged by its own file.
        platform::ResetLocalRegistry();
        std::filesystem::remove_all(RegistryDir());
        std::filesystem::create_directories(RegistryDir());
        c.make(MachineFile());
        // Read back after the file was made, because for the SQL cases SQLite decides the bytes.
        std::string before = ReadFile(MachineFile());

        // Reads, opens, writes and deletes must all agree: none may report an empty hive (2 or
        // 259) for a file that is refused.
        for (long code : EveryOperation()) EXPECT_EQ(code, 1009) << c.what;

        // Reset before the comparison, so that anything written while the store is let go would
        // also be noticed.
        platform::ResetLocalRegistry();
        EXPECT_EQ(ReadFile(MachineFile()), before) << c.what;
        // A SQLite connection can leave side files without touching the database itself, so the
        // three possible ones are checked separately.
        EXPECT_FALSE(Exists(MachineFile() + "-wal")) << c.what;
        EXPECT_FALSE(Exists(MachineFile() + "-shm")) << c.what;
        EXPECT_FALSE(Exists(MachineFile() + "-journal")) << c.what;
    }
}

TEST_F(RegistryStoreTest, MissingStoreReadsEmptyAndIsCreatedOnFirstWrite) {
    Key root;
    std::string name;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_READ, root.out()), 0);
    // Asking for all access to the root is not a write yet and must not create the store.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_ALL_ACCESS, root.out()), 0);
    EXPECT_EQ(RegEnumKeyEx(root, 0, name, kUnlimitedRoom), 259);
    EXPECT_EQ(GetText(root, "V"), "<2>");
    // Deleting what is not there gives 2, the same answer an existing but empty hive would give.
    EXPECT_EQ(RegDeleteValue(root, "V"), 2);
    EXPECT_EQ(RegDeleteKey(root, "Software"), 2);
    Key sub;
    EXPECT_EQ(RegOpenKeyEx(root, "Software", KEY_READ, sub.out()), 2);
    EXPECT_FALSE(Exists(RegistryDir())) << "reads and failed deletes create nothing";

    // A strict umask would cut 0755 to 0700 and 0644 to 0600. The modes expected below show that
    // the store sets them itself whatever the caller's umask.
    mode_t old = umask(077);
    ASSERT_EQ(RegCreateKey(root, "Software\\Made", sub.out()), 0);
    // Put back right after the one call it is meant for, since the umask applies to the whole
    // process.
    umask(old);
    EXPECT_EQ(Mode(RegistryDir()), 0755u);
    EXPECT_EQ(Mode(MachineFile()), 0644u);
    EXPECT_EQ(QuerySql(MachineFile(), "PRAGMA application_id"), "1448301127");
    // WAL mode is recorded in the database file, so this separate connection sees it too.
    EXPECT_EQ(QuerySql(MachineFile(), "PRAGMA journal_mode"), "wal");
}

// In a directory that its group administers (setgid, group-writable), a
// store made afresh, and its side files, are the group's alone.
TEST_F(RegistryStoreTest, AStoreMadeWhereAGroupAdministersIsThatGroupsAlone) {
    ASSERT_EQ(mkdir(RegistryDir().c_str(), 0755), 0);
    // The mode given to mkdir is cut by the umask; chmod sets setgid and group write exactly.
    ASSERT_EQ(chmod(RegistryDir().c_str(), 02770), 0);
    Key made;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Made", made.out()), 0);
    // The key is still open, so the side files exist. 0660 gives the group write access and others
    // nothing, unlike the 0644 of a store in an ordinary directory.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(Mode(MachineFile() + suffix), 0660u) << suffix;
}

TEST_F(RegistryStoreTest, UsersHiveHoldsDefaultBeforeAnythingIsWritten) {
    // The name is supplied although no file exists yet.
    EXPECT_EQ(Subkeys(HKEY_USERS), std::vector<std::string>{".DEFAULT"});
    Key defaults, lower;
    ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, ".DEFAULT", KEY_READ, defaults.out()), 0);
    EXPECT_EQ(Subkeys(defaults), std::vector<std::string>{});
    EXPECT_EQ(GetText(defaults, "V"), "<2>");
    EXPECT_EQ(RegOpenKeyEx(HKEY_USERS, ".default", KEY_READ, lower.out()), 0) << "any letter case";
    // Only the key .DEFAULT itself is supplied; what lies below it has to be stored to be found.
    EXPECT_EQ(RegOpenKeyEx(HKEY_USERS, ".DEFAULT\\Software", KEY_READ, lower.out()), 2);
    EXPECT_FALSE(Exists(RegistryDir())) << "reading it writes nothing";

    // Opened again because the first handle was for reading only.
    ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, ".DEFAULT", KEY_ALL_ACCESS, defaults.out()), 0);
    ASSERT_EQ(SetText(defaults, "V", "1"), 0);
    EXPECT_EQ(GetText(defaults, "V"), "1");
    EXPECT_EQ(Subkeys(HKEY_USERS), std::vector<std::string>{".DEFAULT"}) << "shown once when stored";
}

TEST_F(RegistryStoreTest, CurrentUserHiveIsPrivateAndUsersHiveHoldsDefault) {
    Key user, users;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software", user.out()), 0);
    // The directory and the file are closed to group and others, where the machine hive's are 0755
    // and 0644.
    EXPECT_EQ(Mode(m_dir + "/config/vestrel"), 0700u);
    EXPECT_EQ(Mode(m_dir + "/config/vestrel/user.db"), 0600u);

    ASSERT_EQ(RegCreateKey(HKEY_USERS, "S-1-5-18", users.out()), 0);
    // .DEFAULT is listed here too, though only S-1-5-18 was written.
    EXPECT_EQ(Subkeys(HKEY_USERS), (std::vector<std::string>{".DEFAULT", "S-1-5-18"}));
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), std::vector<std::string>{}) << "hives are separate";
}

TEST_F(RegistryStoreTest, SideFilesOutliveTheConnectionWithTheDatabasesMode) {
    Key key;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software", key.out()), 0);
    ASSERT_EQ(SetText(key, "V", "1"), 0);
    RegCloseKey(key.handle);
    // The handle is closed already, so the holder must not keep referring to it.
    key.handle = nullptr;
    // Ends this process's connection. SQLite normally deletes both side files when the last
    // connection closes, so finding them afterwards shows that they are kept on purpose.
    platform::ResetLocalRegistry();
    EXPECT_TRUE(Exists(MachineFile() + "-wal"));
    EXPECT_TRUE(Exists(MachineFile() + "-shm"));

    // After a chmod of the database the next writer brings the side files in line.
    chmod(MachineFile().c_str(), 0600);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, key.out()), 0);
    // Opening the key is not enough for the check; it takes a write to adjust the side files.
    ASSERT_EQ(SetText(key, "V", "2"), 0);
    EXPECT_EQ(Mode(MachineFile() + "-wal"), 0600u);
    EXPECT_EQ(Mode(MachineFile() + "-shm"), 0600u);
}

// A hive that another writer keeps locked past the wait (ten seconds) is
// busy, not an I/O failure; the next write after the lock goes succeeds.
TEST_F(RegistryStoreTest, WriterLockedOutPastTheWaitIsBusy) {
    Key key;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software", key.out()), 0);
    sqlite3* other = nullptr;
    // A second connection next to the registry's own, playing the part of another program.
    ASSERT_EQ(sqlite3_open(MachineFile().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, before anything is written, and holds it until the
    // rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // This call sits out the whole wait, which makes the test slow by design.
    EXPECT_EQ(SetText(key, "V", "1"), platform::kErrorBusy);
    EXPECT_NE(platform::ErrorMeaning(platform::kErrorBusy).find("in use"), std::string::npos);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same handle and the same write as before: the earlier failure must not have spoiled the
    // connection.
    EXPECT_EQ(SetText(key, "V", "1"), 0);
}
