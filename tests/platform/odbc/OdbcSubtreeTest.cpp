// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC subtrees over real odbc.ini files: what is read, what a write
// keeps, and that unixODBC's own tools and these keys see the same files.
#include "OdbcSandbox.h"

#include "../registry/RegistryHelpers.h"
#include "platform/registry/BatchConflict.h"
#include "platform/registry/Journal.h"

#include <sys/stat.h>

#include <map>

namespace {

using Values = std::map<std::string, std::string>;

// Collects the text values of a key by counting the index up until the call returns a code other
// than 0, so an error on the way looks like the end of the list. The map sorts by name:
// comparisons made with it say nothing about the order in the file.
Values AllValues(HKEY key) {
    Values values;
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom) == 0; ++i) {
        // Text data carries a closing NUL, which is dropped here: "SQLite3" arrives as 8 bytes and
        // gives 7 characters. The data must hold at least one byte, as it does for an empty text.
        values[name] = std::string(data.begin(), data.end() - 1);
    }
    return values;
}

mode_t ModeOf(const std::string& path) {
    // Starts zeroed, so that a file that is not there gives mode 0 and fails the comparison.
    struct stat info {};
    stat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    return info.st_mode & 07777;
}

class OdbcSubtreeTest : public OdbcSandbox {};

}  // namespace

// The unreadable line is passed over without losing what follows it. The list key is built from
// the Driver entry of each section and not from the file's own section of that name, so
// "Sales=ignored" does not appear, while Empty is listed with an empty text because it has no
// Driver.
TEST_F(OdbcSubtreeTest, FileIsShownAsFarAsItCanBeRead) {
    // Longer than the 1024 bytes of room offered at the end of the test, so one value shows both
    // an uncut read and a refused one.
    const std::string longValue(5000, 'x');
    WriteFile(SystemIni(),
              "; made by hand\n"
              "[Sales]\n"
              "Driver = SQLite3\n"
              "Database=\"/srv/sales db\"\n"
              "this line is broken\n"
              "Long=" + longValue + "\n"
              "[Empty]\n"
              "[Sales]\n"
              "Database=/second/section\n"
              "Extra=1\n"
              "[ODBC Data Sources]\n"
              "Sales=ignored\n");
    Key root, list, sales;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, platform::kOdbcIniKeyPath, KEY_READ, root.out()), 0);
    // The list key comes first, then the sections in file order, with the repeated Sales named
    // once.
    EXPECT_EQ(Subkeys(root), (std::vector<std::string>{"ODBC Data Sources", "Sales", "Empty"}));
    // Key names are matched without regard to case, here in lower case and below in upper case.
    ASSERT_EQ(RegOpenKeyEx(root, "odbc data sources", KEY_READ, list.out()), 0);
    EXPECT_EQ(AllValues(list), (Values{{"Sales", "SQLite3"}, {"Empty", ""}}));
    ASSERT_EQ(RegOpenKeyEx(root, "SALES", KEY_READ, sales.out()), 0);
    // Raw values: quotes kept, no length cut; the first of duplicate sections counts.
    EXPECT_EQ(AllValues(sales), (Values{{"Driver", "SQLite3"}, {"Database", "\"/srv/sales db\""}, {"Long", longValue}}));
    Key missing;
    EXPECT_EQ(RegOpenKeyEx(root, "Nobody", KEY_READ, missing.out()), 2);
    // A section has no keys below it, so this path gives the same code as a section that does not
    // exist.
    EXPECT_EQ(RegOpenKeyEx(root, "Sales\\Below", KEY_READ, missing.out()), 2);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // The value needs 5001 bytes with its NUL; 234 tells the caller that the room was too small.
    EXPECT_EQ(RegQueryValueEx(sales, "Long", type, data, 1024), 234);
}

TEST_F(OdbcSubtreeTest, WritesChangeOnlyWhatTheyName) {
    // Mixed line endings, a line without an equals sign and a second Sales section: everything
    // that rewriting the file from parsed data would lose.
    const std::string before =
        "# odbc.ini of this machine\n"
        "[Sales]\r\n"
        "Driver=SQLite3\r\n"
        "Database=/srv/sales.db ; kept\r\n"
        "garbage without equals\r\n"
        "\r\n"
        "[Sales]\r\n"
        "Database=/shadowed\r\n";
    WriteFile(SystemIni(), before);
    Key sales;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\Sales", KEY_ALL_ACCESS, sales.out()), 0);
    // The new attribute goes to the end of the first Sales section, after the broken line but
    // before the blank one that separates the sections.
    ASSERT_EQ(SetText(sales, "Timeout", "30"), 0);
    // "driver" finds the existing entry, and the file keeps its own spelling "Driver"; just the
    // text after the equals sign is replaced.
    ASSERT_EQ(SetText(sales, "driver", "SQLite3 Other"), 0);
    EXPECT_EQ(ReadFile(SystemIni()),
              "# odbc.ini of this machine\n"
              "[Sales]\r\n"
              "Driver=SQLite3 Other\r\n"
              "Database=/srv/sales.db ; kept\r\n"
              "garbage without equals\r\n"
              "Timeout=30\n"
              "\r\n"
              "[Sales]\r\n"
              "Database=/shadowed\r\n");
    EXPECT_EQ(RegDeleteValue(sales, "Timeout"), 0);
    EXPECT_EQ(RegDeleteValue(sales, "Timeout"), 2);
    // A line break would split the entry into two lines of the file, so the value is refused with
    // 87, invalid parameter.
    EXPECT_EQ(SetText(sales, "Bad", "two\nlines"), 87);

    // The list value is the Driver entry: deleting it keeps the section.
    Key list;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", KEY_ALL_ACCESS,
                           list.out()),
              0);
    EXPECT_EQ(RegDeleteValue(list, "Sales"), 0);
    // The section still exists and therefore stays in the list, now with an empty text as it has
    // no Driver.
    EXPECT_EQ(GetText(list, "Sales"), "");
    // The text after the semicolon is part of the value; on a line with an entry it does not start
    // a comment.
    EXPECT_EQ(GetText(sales, "Database"), "/srv/sales.db ; kept");
    EXPECT_EQ(RegDeleteValue(list, "Nobody"), 2);

    // Deleting the key removes every section of the name; a handle on it then
    // sees a deleted key.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\Sales"), 0);
    EXPECT_EQ(ReadFile(SystemIni()), "# odbc.ini of this machine\n");
    // GetText gives a failure as its code in angle brackets. 1018 means that the key was deleted
    // while this handle was open, which is different from a value that is not there.
    EXPECT_EQ(GetText(sales, "Database"), "<1018>");
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\Sales"), 2);
    // The list key is derived from the sections and has no section of its own to remove, so
    // deleting it is denied.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources"), 5);
}

TEST_F(OdbcSubtreeTest, MissingFilesAreCreatedOnFirstWrite) {
    // The three places differ in the mode a new file gets: the user's own file is closed to
    // others, while the system file and the default for new users can be read by all.
    struct Case {
        HKEY hive;
        const char* path;
        std::string file;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {HKEY_LOCAL_MACHINE, platform::kOdbcIniKeyPath, SystemIni(), 0644},
        {HKEY_CURRENT_USER, platform::kOdbcIniKeyPath, UserIni(), 0600},
        {HKEY_USERS, platform::kDefaultOdbcIniKeyPath, DefaultIni(), 0644},
    };
    for (const Case& c : cases) {
        Key root, list, dsn;
        // Opening the root works before the file exists and shows the list key alone; reading does
        // not need the file.
        ASSERT_EQ(RegOpenKeyEx(c.hive, c.path, KEY_READ, root.out()), 0) << c.file;
        EXPECT_EQ(Subkeys(root), std::vector<std::string>{"ODBC Data Sources"});
        ASSERT_EQ(RegCreateKey(c.hive, std::string(c.path) + "\\New One", dsn.out()), 0) << c.file;
        ASSERT_EQ(SetText(dsn, "Database", "/tmp/new.db"), 0);
        ASSERT_EQ(RegCreateKey(c.hive, std::string(c.path) + "\\ODBC Data Sources", list.out()), 0);
        // The list entry and the section are two views of one thing: this write lands as the
        // Driver line of [New One], after the Database line already there.
        ASSERT_EQ(SetText(list, "New One", "SQLite3"), 0);
        EXPECT_EQ(ReadFile(c.file), "[New One]\nDatabase=/tmp/new.db\nDriver=SQLite3\n") << c.file;
        EXPECT_EQ(ModeOf(c.file), c.mode) << c.file;
    }
    // The store holds the journal of these writes, never their keys or values.
    platform::UnmountOdbcSubtrees();
    for (const Case& c : cases) {
        Key software;
        // Cuts the path in front of "\\ODBC\\", so "Software\\ODBC\\ODBC.INI" becomes "Software".
        // Even that parent key must not have been created in the store.
        EXPECT_EQ(RegOpenKeyEx(c.hive, std::string(c.path).substr(0, std::string(c.path).rfind("\\ODBC\\")),
                               KEY_READ, software.out()),
                  2)
            << c.file;
    }
}

TEST_F(OdbcSubtreeTest, UnixOdbcToolsAndTheseKeysSeeTheSameFiles) {
    WriteFile(Dir() + "/template.ini", "[Made By Odbcinst]\nDriver=SQLite3\nDatabase=" + Dir() + "/a.db\n");
    // The system file starts out empty, so that whatever the list shows next was put there by
    // odbcinst.
    WriteFile(SystemIni(), "");
    int status = -1;
    Run("odbcinst -i -s -l -f " + Dir() + "/template.ini", &status);
    ASSERT_EQ(status, 0);
    Key list;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", KEY_ALL_ACCESS,
                           list.out()),
              0);
    EXPECT_EQ(AllValues(list), (Values{{"Made By Odbcinst", "SQLite3"}}));

    // No section named Made Here exists yet; setting its list value creates it, which is why it
    // can be opened as a key right after.
    ASSERT_EQ(SetText(list, "Made Here", "SQLite3"), 0);
    Key made;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\Made Here", KEY_ALL_ACCESS, made.out()),
              0);
    ASSERT_EQ(SetText(made, "Database", Dir() + "/made.db"), 0);
    EXPECT_EQ(Run("odbcinst -q -s -l"), "[Made By Odbcinst]\n[Made Here]\n");
    // The statement does not contain 42 itself, so finding it shows that the driver was loaded
    // through the new entry and ran the query rather than echoing it.
    const std::string answer = Run("echo 'select 40+2;' | isql -b -v 'Made Here'", &status);
    EXPECT_NE(answer.find("42"), std::string::npos) << answer;
    EXPECT_EQ(status, 0) << answer;
}

// Every write that replaced a file is journaled in its hive, by key and
// attribute name only; writes that failed or changed nothing are not; the
// hive files never see attribute data, and vsreg undo refuses the set.
TEST_F(OdbcSubtreeTest, WritesAreJournaledWithoutData) {
    struct Hive {
        const char* name;
        HKEY handle;
        std::string mount;
        std::string file;
        std::string store;
    };
    const Hive hives[] = {
        {"HKLM", HKEY_LOCAL_MACHINE, platform::kOdbcIniKeyPath, SystemIni(), Dir() + "/registry/machine.db"},
        {"HKCU", HKEY_CURRENT_USER, platform::kOdbcIniKeyPath, UserIni(), Dir() + "/home/.config/vestrel/user.db"},
        {"HKU", HKEY_USERS, platform::kDefaultOdbcIniKeyPath, DefaultIni(), Dir() + "/registry/users.db"},
    };
    for (const Hive& hive : hives) {
        SCOPED_TRACE(hive.name);
        std::string id;
        {
            // Everything written while the scope lives shares its id, by which the entries are
            // checked and the undo is asked for below. The scope closes before the journal is
            // read.
            platform::ChangeSetScope scope;
            id = scope.Id();
            Key root, sales, list, again, none;
            ASSERT_EQ(RegOpenKeyEx(hive.handle, hive.mount, KEY_ALL_ACCESS, root.out()), 0);
            ASSERT_EQ(RegCreateKey(root, "Sales", sales.out()), 0);
            ASSERT_EQ(RegCreateKey(root, "Sales", again.out()), 0);  // there already: no entry
            // The data written here begins with Zq8, so a single search of the hive files can find
            // any of it.
            ASSERT_EQ(SetText(sales, "Server", "Zq8AttrServer"), 0);
            ASSERT_EQ(SetText(sales, "Password", "Zq8AttrSecret"), 0);
            ASSERT_EQ(RegDeleteValue(sales, "Server"), 0);
            ASSERT_EQ(RegOpenKeyEx(root, "ODBC Data Sources", KEY_ALL_ACCESS, list.out()), 0);
            ASSERT_EQ(SetText(list, "Sales", "Zq8Driver"), 0);
            // One call, two journal entries: the section that had to be added and then the list
            // value.
            ASSERT_EQ(SetText(list, "Stock", "Zq8Driver"), 0);  // adds the section
            ASSERT_EQ(RegDeleteValue(list, "Sales"), 0);
            // The section still has its Driver, so the journal names the deletion of that value
            // before that of the key.
            ASSERT_EQ(RegDeleteKey(root, "Stock"), 0);
            // Failures leave no entry.
            EXPECT_EQ(RegDeleteValue(sales, "Nothing"), 2);
            // The subtree's own key has no section behind it that could hold a value, so the write
            // is denied.
            EXPECT_EQ(SetText(root, "x", "Zq8Root"), 5);
            EXPECT_EQ(RegDeleteKey(root, "Stock"), 2);
            EXPECT_EQ(RegCreateKey(root, "A\\B", none.out()), 5);
        }
        std::vector<platform::JournalEntry> entries;
        platform::JournalQuery query;
        query.key = hive.mount;
        query.subtree = true;
        ASSERT_EQ(RegReadJournal(hive.handle, query, entries), 0);
        std::vector<std::string> lines;
        // The journal returns the newest entry first; walking it backwards gives the order of the
        // writes.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            // The mount path is cut off so that one expected list fits all three hives. Entries
            // about a key have an empty value name and therefore end in a space.
            lines.push_back(std::string(platform::ActionName(entry->action)) + " " +
                            entry->key.substr(hive.mount.size()) + " " + entry->valueName);
            EXPECT_EQ(entry->changeSet, id);
            EXPECT_TRUE(entry->withoutData);
            EXPECT_FALSE(entry->oldType || entry->newType);
            EXPECT_TRUE(entry->oldData.empty() && entry->newData.empty());
        }
        // Eight calls changed something and give ten lines, since adding Stock through the list
        // and deleting it count for two each. The repeated create and the four failures leave
        // nothing.
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "create-key \\Sales ", "set \\Sales Server", "set \\Sales Password",
                             "delete-value \\Sales Server", "set \\ODBC Data Sources Sales",
                             "create-key \\Stock ", "set \\ODBC Data Sources Stock",
                             "delete-value \\ODBC Data Sources Sales", "delete-value \\Stock Driver",
                             "delete-key \\Stock "}));
        // Recent writes may still be in the write-ahead log beside the database, so both files are
        // searched; a log that does not exist reads as empty.
        std::string stored = ReadFile(hive.store) + ReadFile(hive.store + "-wal");
        EXPECT_NE(stored.find("Password"), std::string::npos);  // the names are kept...
        EXPECT_EQ(stored.find("Zq8"), std::string::npos);       // ...never the data

        std::string before = ReadFile(hive.file);
        int status = 0;
        std::string output = Run(std::string(VSREG_BINARY) + " undo " + id, &status);
        // Entries without their old data cannot be reversed, so the whole set is refused: the
        // first value at fault is named and the file stays byte for byte the same.
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("Password\": journaled without its data"), std::string::npos) << output;
        EXPECT_NE(output.find("nothing was changed"), std::string::npos) << output;
        EXPECT_EQ(ReadFile(hive.file), before);
    }
}

namespace {

const std::string kOdbcIni = "Software\\ODBC\\ODBC.INI";
// The starting state of each batch case. The two sections both have a Driver, so the list key
// shows Sales and Stock.
const std::string kBeforeBatch =
    "; kept\n"
    "[Sales]\n"
    "Driver=SQLite3\n"
    "Database=/srv/sales.db\n"
    "[Stock]\n"
    "Driver=SQLite3\n";

// Opens path below HKLM with full access for one step of a case.
long Apply(const std::string& path, const std::function<long(HKEY)>& step) {
    Key key;
    long rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, key.out());
    // A key that cannot be opened ends the step with the code of the open, so a case compares a
    // single number wherever the failure happened. An empty path opens the hive's root.
    return rc != 0 ? rc : step(key);
}

}  // namespace

// A batch reaches the file exactly as the same single operations do, from
// the hive's root, the mount point, the list key or a section.
TEST_F(OdbcSubtreeTest, BatchesChangeTheFileAsTheSingleOperationsDo) {
    struct Case {
        const char* name;
        std::string batchKey;  // below HKLM
        platform::RegistryBatch batch;
        // Makes the same change through single calls; the file they leave is the result expected
        // of the batch.
        std::function<long()> singles;
    };
    auto batch = [](std::initializer_list<platform::RegistryBatch::Operation> operations) {
        platform::RegistryBatch b;
        b.operations = operations;
        return b;
    };
    using Kind = platform::RegistryBatch::Kind;
    const std::string list = kOdbcIni + "\\ODBC Data Sources";
    // The operations of a batch build on each other: in the first case the list value adds the
    // section New, and the second operation then writes into it. Paths are relative to the key the
    // batch is applied to, so an empty path means that key itself.
    const std::vector<Case> cases = {
        {"new data source from the hive's root", "",
         batch({{Kind::SetValue, list, "New", REG_SZ, TextData("SQLite3")},
                {Kind::SetValue, kOdbcIni + "\\New", "Database", REG_SZ, TextData("/srv/new.db")}}),
         [&] {
             // The codes are joined with a bitwise or, which runs both calls and gives 0 only if
             // both gave 0.
             return Apply(list, [](HKEY k) { return SetText(k, "New", "SQLite3"); }) |
                    Apply(kOdbcIni + "\\New", [](HKEY k) { return SetText(k, "Database", "/srv/new.db"); });
         }},
        {"key made, value deleted, tree deleted", kOdbcIni,
         batch({{Kind::CreateKey, "Made", "", REG_SZ, {}},
                {Kind::DeleteValue, "Sales", "Database", REG_SZ, {}},
                {Kind::DeleteTree, "Stock", "", REG_SZ, {}}}),
         [&] {
             Key made;
             long rc = RegCreateKey(HKEY_LOCAL_MACHINE, kOdbcIni + "\\Made", made.out());
             return rc | Apply(kOdbcIni + "\\Sales", [](HKEY k) { return RegDeleteValue(k, "Database"); }) |
                    RegDeleteKey(HKEY_LOCAL_MACHINE, kOdbcIni + "\\Stock");
         }},
        {"every value of the list key (the sections stay)", list,
         batch({{Kind::DeleteValue, "", "Sales", REG_SZ, {}}, {Kind::DeleteValue, "", "Stock", REG_SZ, {}}}),
         [&] {
             // These deletions remove the Driver lines and leave the sections, so Sales keeps its
             // Database and Stock remains as an empty section.
             return Apply(list, [](HKEY k) { return RegDeleteValue(k, "Sales") | RegDeleteValue(k, "Stock"); });
         }},
        {"every value of a section, one set", kOdbcIni + "\\Sales",
         batch({{Kind::DeleteValue, "", "Driver", REG_SZ, {}},
                {Kind::DeleteValue, "", "Database", REG_SZ, {}},
                {Kind::SetValue, "", "Timeout", REG_SZ, TextData("30")}}),
         [&] {
             return Apply(kOdbcIni + "\\Sales", [](HKEY k) {
                 // The section loses both of its entries before it gets a new one and must survive
                 // being empty in between.
                 return RegDeleteValue(k, "Driver") | RegDeleteValue(k, "Database") | SetText(k, "Timeout", "30");
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SystemIni(), kBeforeBatch);
        ASSERT_EQ(c.singles(), 0);
        const std::string bySingles = ReadFile(SystemIni());
        // Makes sure the single calls changed the file; otherwise a batch that does nothing would
        // pass the comparison below.
        ASSERT_NE(bySingles, kBeforeBatch);
        // Both ways have to start from the same bytes for their results to be comparable.
        WriteFile(SystemIni(), kBeforeBatch);
        EXPECT_EQ(Apply(c.batchKey, [&](HKEY k) { return RegApplyBatch(k, c.batch); }), 0);
        EXPECT_EQ(ReadFile(SystemIni()), bySingles);
    }
    // None of it went to the store.
    platform::UnmountOdbcSubtrees();
    // A batch carried out in the store instead of the file would have left this key there.
    Key stored;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ODBC", KEY_READ, stored.out()), 2);
}

// A batch that cannot be done whole in one place is refused, and nothing of
// it is done: neither in the file nor in the store.
TEST_F(OdbcSubtreeTest, BatchesThatCannotBeDoneWholeChangeNothing) {
    struct Case {
        const char* name;
        std::string batchKey;
        std::vector<platform::RegistryBatch::Operation> operations;
        long code;
    };
    using Kind = platform::RegistryBatch::Kind;
    const std::string list = kOdbcIni + "\\ODBC Data Sources";
    // Where a case has two operations, the first could be done alone, so a batch that stops
    // halfway would leave a trace. The codes tell the reasons apart: 87 for a store and file mix
    // or a type the file cannot hold, 5 for a key that may not be made or removed, 2 for a section
    // that is missing.
    const std::vector<Case> cases = {
        {"the store and the file", "",
         {{Kind::SetValue, "Software\\App", "X", REG_SZ, TextData("1")},
          {Kind::SetValue, list, "N", REG_SZ, TextData("A")}},
         87},
        {"a tree holding the mount point", "", {{Kind::DeleteTree, "Software\\ODBC", "", REG_SZ, {}}}, 5},
        {"the mount point itself", "Software", {{Kind::DeleteTree, "ODBC\\ODBC.INI", "", REG_SZ, {}}}, 5},
        {"a value of a missing section", "",
         {{Kind::SetValue, list, "N", REG_SZ, TextData("A")},
          {Kind::SetValue, kOdbcIni + "\\Gone", "A", REG_SZ, TextData("1")}},
         2},
        {"a number in the file", kOdbcIni, {{Kind::SetValue, "Sales", "Port", REG_DWORD, {1, 0, 0, 0}}}, 87},
        {"a key below a section", kOdbcIni,
         {{Kind::CreateKey, "New", "", REG_SZ, {}}, {Kind::CreateKey, "Sales\\Below", "", REG_SZ, {}}}, 5},
        {"the list key deleted", kOdbcIni, {{Kind::DeleteTree, "ODBC Data Sources", "", REG_SZ, {}}}, 5},
    };
    WriteFile(SystemIni(), kBeforeBatch);
    {
        // Created beforehand, so that the first case fails for mixing two places and not for a
        // missing key. The block closes the handle before the batches run.
        Key app;  // the store key of the first case exists
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\App", app.out()), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RegistryBatch batch;
        batch.operations = c.operations;
        EXPECT_EQ(Apply(c.batchKey, [&](HKEY k) { return RegApplyBatch(k, batch); }), c.code);
        EXPECT_EQ(ReadFile(SystemIni()), kBeforeBatch);
        Key app;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\App", KEY_READ, app.out()), 0);
        // Value X must still be absent; "<2>" is how GetText gives the code for not found.
        EXPECT_EQ(GetText(app, "X"), "<2>");
    }
}

// Conditions below a mount point are checked against the file as it is when
// the batch changes it: what another program (vsreg, or odbcinst which keeps
// no journal) changed meanwhile stops the whole batch, each difference named
// with the newest journal entry that still tells who made it.
TEST_F(OdbcSubtreeTest, ConditionalBatchesAreCheckedAgainstTheFileAsItIsNow) {
    const std::string vsreg = std::string(VSREG_BINARY) + " ";
    // The single quotes keep the shell from reading the backslashes of the path as escapes.
    const std::string sales = "'HKLM\\" + kOdbcIni + "\\Sales'";
    struct Case {
        const char* name;
        std::string other;  // the other program's command, before the batch
        long code;
        std::size_t conflicts;
        const char* conflict;  // "path|value" of the first conflict
        const char* program;   // of its journal entry; empty for none
    };
    // A removed section breaks two of the three conditions, the key and its Database value, while
    // the absence of Password still holds: hence 2 conflicts, the first without a value name. The
    // odbcinst case follows vsreg entries for the same section, yet names no program, because an
    // older entry must not be blamed for a change that was not journaled.
    const Case cases[] = {
        {"nothing changed", "true", 0, 0, "", ""},
        {"a value changed", vsreg + "add " + sales + " /v Database /d /srv/theirs.db /f", 1306, 1, "Sales|Database",
         "vsreg"},
        {"the section removed", vsreg + "delete " + sales + " /f", 1306, 2, "Sales|", "vsreg"},
        {"a value changed by odbcinst", "sleep 1; odbcinst -u -s -l -n Sales && odbcinst -i -s -l -f " + Dir() +
                                            "/other.ini",
         1306, 1, "Sales|Database", ""},
    };
    WriteFile(Dir() + "/other.ini", "[Sales]\nDriver=SQLite3\nDatabase=/srv/odbcinst.db\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SystemIni(), kBeforeBatch);
        platform::RegistryBatch batch;
        // The conditions describe the file before the other program runs, like a caller who read
        // it earlier and now wants to write on that basis.
        batch.ExpectKey(kOdbcIni + "\\Sales", true);
        batch.ExpectValue(kOdbcIni + "\\Sales", "Database", REG_SZ, TextData("/srv/sales.db"));
        batch.ExpectNoValue(kOdbcIni + "\\Sales", "Password");
        batch.SetText(kOdbcIni + "\\Sales", "Server", "mine");
        int status = -1;
        Run(c.other, &status);
        ASSERT_EQ(status, 0);
        // Taken after the other program's change, so the comparison below shows that the refused
        // batch kept that change and added nothing of its own.
        const std::string before = ReadFile(SystemIni());
        std::vector<platform::BatchConflict> conflicts;
        EXPECT_EQ(Apply("", [&](HKEY k) { return RegApplyBatch(k, batch, &conflicts); }), c.code);
        if (c.code == 0) {
            EXPECT_NE(ReadFile(SystemIni()).find("Server=mine"), std::string::npos);
            continue;
        }
        EXPECT_EQ(ReadFile(SystemIni()), before);
        // Asserted before the first element is used, since a wrong count could mean an empty
        // vector.
        ASSERT_EQ(conflicts.size(), c.conflicts);
        const auto& conflict = conflicts[0];
        EXPECT_EQ(conflict.condition.path + "|" + conflict.condition.valueName, kOdbcIni + "\\" + c.conflict);
        EXPECT_EQ(conflict.lastChange ? conflict.lastChange->program : "", c.program);
    }
    // The store and a subtree in one conditional batch cannot be one step.
    platform::RegistryBatch mixed;
    // The store is touched here by a condition alone and not by a change, and that is enough to
    // refuse the batch.
    mixed.ExpectNoValue("Software\\App", "X");
    mixed.SetText(kOdbcIni + "\\Sales", "Server", "mine");
    std::vector<platform::BatchConflict> conflicts;
    EXPECT_EQ(Apply("", [&](HKEY k) { return RegApplyBatch(k, mixed, &conflicts); }), 87);
}

// A condition on a key's whole content below the subtree is checked against
// the file as it is at the change: a data source section, the list key and
// the subtree's own key, each with what another writer added since.
TEST_F(OdbcSubtreeTest, ContentConditionsAreCheckedAgainstTheFile) {
    const std::string vsreg = std::string(VSREG_BINARY) + " ";
    const std::string sales = kOdbcIni + "\\Sales";
    const std::string list = kOdbcIni + "\\ODBC Data Sources";
    const auto text = [](const char* name, const char* value) {
        return platform::KeyTree::Value{name, REG_SZ, TextData(value)};
    };
    struct Case {
        const char* name;
        std::string other;  // the other program's command, before the batch
        std::function<void(platform::RegistryBatch&)> expect;
        // Tells what was added: a path with a value name for a new value, or a path with nothing
        // after the bar for a new key.
        const char* conflict;  // "path|value" of the one conflict; empty for none
    };
    WriteFile(Dir() + "/other.ini", "[New]\nDriver=SQLite3\nDatabase=/srv/new.db\n");
    // A content condition names all values and all subkeys of a key, so anything extra breaks it.
    // The same odbcinst command serves two cases: the new section shows up as a value of the list
    // key and as a subkey of the subtree's own key. The lower-case "database" in the first case
    // still matches, as names are compared without regard to case.
    const Case cases[] = {
        {"a section as read", "true",
         [&](platform::RegistryBatch& b) {
             b.ExpectContent(sales, {text("Driver", "SQLite3"), text("database", "/srv/sales.db")}, {});
         }, ""},
        {"an attribute added", vsreg + "add 'HKLM\\" + sales + "' /v Timeout /d 5 /f",
         [&](platform::RegistryBatch& b) {
             b.ExpectContent(sales, {text("Driver", "SQLite3"), text("Database", "/srv/sales.db")}, {});
         }, "Sales|Timeout"},
        {"a data source added to the list", "odbcinst -i -s -l -f " + Dir() + "/other.ini",
         [&](platform::RegistryBatch& b) {
             b.ExpectContent(list, {text("Sales", "SQLite3"), text("Stock", "SQLite3")}, {});
         }, "ODBC Data Sources|New"},
        {"a data source key added", "odbcinst -i -s -l -f " + Dir() + "/other.ini",
         [&](platform::RegistryBatch& b) { b.ExpectContent(kOdbcIni, {}, {"ODBC Data Sources", "Sales", "Stock"}); },
         "New|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SystemIni(), kBeforeBatch);
        int status = -1;
        Run(c.other, &status);
        ASSERT_EQ(status, 0);
        platform::RegistryBatch batch;
        c.expect(batch);
        // The change goes to Sales in all cases, even where the condition is on another key; one
        // broken condition stops changes elsewhere in the batch too.
        batch.SetText(sales, "Server", "mine");
        const std::string before = ReadFile(SystemIni());
        std::vector<platform::BatchConflict> conflicts;
        const long code = Apply("", [&](HKEY k) { return RegApplyBatch(k, batch, &conflicts); });
        // An empty text marks the case in which nothing was added, where the batch must go
        // through.
        if (std::string(c.conflict).empty()) {
            EXPECT_EQ(code, 0);
            EXPECT_NE(ReadFile(SystemIni()).find("Server=mine"), std::string::npos);
            continue;
        }
        // 1306 says that a condition no longer holds, unlike the codes for a batch that is invalid
        // in itself.
        EXPECT_EQ(code, 1306);
        EXPECT_EQ(ReadFile(SystemIni()), before);
        ASSERT_EQ(conflicts.size(), 1u);
        EXPECT_EQ(conflicts[0].condition.path + "|" + conflicts[0].condition.valueName, kOdbcIni + "\\" + c.conflict);
        // The conflict is about something the file has and the condition did not list, so the
        // stored side must be marked as present.
        EXPECT_TRUE(conflicts[0].stored.present);
    }
}
