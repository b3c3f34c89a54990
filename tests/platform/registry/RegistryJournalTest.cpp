// SPDX-License-Identifier: GPL-3.0-or-later
// The change journal of a hive: which entries each kind of write leaves,
// in one change set per call or batch (or per open scope), credentials
// without data, unchanged writes and failed batches leaving nothing, and
// changes made outside the store.
#include "TempHives.h"

#include "platform/registry/Journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Action = platform::JournalEntry::Action;

// One entry as "action key name old->new", data as text, "-" for none,
// "?" for data not kept.
std::string Describe(const platform::JournalEntry& e) {
    // A side without a type did not exist, so it prints "-" even in an entry that keeps no data.
    // That is why deleting a password reads "?->-". Trailing NULs are dropped to let text stored
    // with its terminator compare with a plain literal.
    auto data = [&](const std::optional<std::uint32_t>& type, const std::vector<std::uint8_t>& bytes) {
        if (!type) return std::string("-");
        if (e.withoutData) return std::string("?");
        std::string text(bytes.begin(), bytes.end());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    };
    std::string line = std::string(platform::ActionName(e.action)) + " " + e.key;
    // Key entries end after the path. For a value that is new, the old side "-" meets the arrow,
    // so "v -->1" means nothing before and "1" after.
    if (e.action == Action::SetValue || e.action == Action::DeleteValue)
        line += " " + e.valueName + " " + data(e.oldType, e.oldData) + "->" + data(e.newType, e.newData);
    return line;
}

// Works on the temporary hives of TempHives and adds two things: a way to write journal settings,
// and readers that return the journal of the whole machine hive.
class RegistryJournalTest : public TempHives {
protected:
    // vestrel.conf with these [Settings] lines, read when the hives open next.
    void Settings(const std::string& lines) {
        std::string dir = m_dir + "/system";
        mkdir(dir.c_str(), 0755);
        // The environment variable belongs to the process, so it would outlive the test; TearDown
        // removes it.
        setenv("VESTREL_SYSTEM_DIR", dir.c_str(), 1);
        std::ofstream(dir + "/vestrel.conf") << "[Settings]\n" << lines;
        // Settings take effect when the hives open, so the store is reset here. Without this,
        // hives that are already open would keep the bounds they started with.
        platform::ResetLocalRegistry();
    }
    void TearDown() override {
        unsetenv("VESTREL_SYSTEM_DIR");
        TempHives::TearDown();
    }

    // An empty key together with subtree selects the entire hive. Entries come newest first, which
    // the tests that index into the result rely on.
    std::vector<platform::JournalEntry> AllEntries() {
        platform::JournalQuery query;
        query.subtree = true;
        std::vector<platform::JournalEntry> entries;
        EXPECT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        return entries;
    }

    // Every entry oldest first, and how many change sets they fall in.
    std::vector<std::string> Entries(std::size_t* sets = nullptr) {
        platform::JournalQuery query;
        query.subtree = true;
        std::vector<platform::JournalEntry> entries;
        EXPECT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        std::vector<std::string> lines;
        std::set<std::string> ids;
        // The journal is read newest first, so walking it backwards gives the lines in the order
        // the writes happened.
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            lines.push_back(Describe(*e));
            // Entries of one change set share its id and fall together in the set, so its size is
            // the number of distinct change sets.
            ids.insert(e->changeSet);
        }
        if (sets) *sets = ids.size();
        return lines;
    }
};

// Table of writes with the exact journal each must leave. The count of change sets is checked
// apart from the lines, because the same lines could come from one call or from several.
TEST_F(RegistryJournalTest, EachWriteLeavesItsEntries) {
    const std::string ds = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\DataSources\\Sales";
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> entries;  // after the setup's
        std::size_t sets;
    };
    const std::vector<Case> cases = {
        {"create makes every level",
         [] { Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "A\\B", k.out()), 0); },
         {"create-key A", "create-key A\\B"}, 1},
        {"set, then change, then the same again",
         [] {
             // An empty path opens the hive's root, which exists already and so leaves no create
             // entry. The root's path is empty, hence the two spaces in "set  v".
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "", k.out()), 0);
             // The third write names the same value in another case with the same data. Nothing
             // changes, so three calls leave two entries in two change sets.
             SetText(k, "v", "1"); SetText(k, "v", "2"); SetText(k, "V", "2");
         },
         {"set  v -->1", "set  v 1->2"}, 2},
        {"delete a value, and a missing one",
         [] {
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "A", k.out()), 0);
             SetText(k, "v", "1");
             RegDeleteValue(k, "v");
             // 2 is ERROR_FILE_NOT_FOUND. The failed delete adds neither an entry nor a change
             // set, so the three sets are create, set and the first delete.
             EXPECT_EQ(RegDeleteValue(k, "v"), 2);
         },
         {"create-key A", "set A v -->1", "delete-value A v 1->-"}, 3},
        {"delete a key with its values",
         [] {
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "A", k.out()), 0);
             SetText(k, "v", "1");
             // One call that leaves two entries: the value's deletion with its old data, then the
             // key's. Both share a change set, which makes three with the create and the set.
             ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "A"), 0);
         },
         {"create-key A", "set A v -->1", "delete-value A v 1->-", "delete-key A"}, 3},
        {"a batch is one change set; a deleted tree, values first, deepest key first",
         [] {
             platform::RegistryBatch batch;
             batch.CreateKey("T\\U");
             batch.SetText("T\\U", "x", "1");
             batch.SetText("T", "y", "2");
             // The tree deleted here was built by the same batch, so operations see the results of
             // those before them. The journal keeps all the steps although the hive ends as it
             // began.
             batch.DeleteTree("T");
             ASSERT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, batch), 0);
         },
         {"create-key T", "create-key T\\U", "set T\\U x -->1", "set T y -->2", "delete-value T y 2->-",
          "delete-value T\\U x 1->-", "delete-key T\\U", "delete-key T"}, 1},
        {"a failed batch leaves nothing",
         [] {
             platform::RegistryBatch batch;
             batch.CreateKey("F");
             // Setting a value in a batch does not create its key, so this fails with 2. The
             // creation of F before it is undone, and its journal entry goes with it.
             batch.SetText("Missing", "x", "1");
             EXPECT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, batch), 2);
         },
         {}, 0},
        {"a scope groups several calls",
         [] {
             // The scope must be open before the first call and lasts to the end of the lambda, so
             // the create and both sets share one id.
             platform::ChangeSetScope scope;
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "S", k.out()), 0);
             SetText(k, "a", "1");
             SetText(k, "b", "2");
         },
         {"create-key S", "set S a -->1", "set S b -->2"}, 1},
        {"credentials keep no data",
         [ds] {
             // One call makes all six levels, so the creates count as a single change set; three
             // sets and one delete bring it to five.
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, ds, k.out()), 0);
             SetText(k, "Password", "secret"); SetText(k, "UserID", "sa"); SetText(k, "AllowAllSQL", "1");
             // Deleted as "password" but journaled as "Password": the entry carries the stored
             // spelling. AllowAllSQL in the same key keeps its data, so leaving data out goes by
             // value name, not by key.
             RegDeleteValue(k, "password");
         },
         {"create-key SOFTWARE", "create-key SOFTWARE\\Pellory", "create-key SOFTWARE\\Pellory\\Vestrel",
          "create-key SOFTWARE\\Pellory\\Vestrel\\CurrentVersion",
          "create-key SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\DataSources", "create-key " + ds,
          "set " + ds + " Password -->?", "set " + ds + " UserID -->?", "set " + ds + " AllowAllSQL -->1",
          "delete-value " + ds + " Password ?->-"}, 5},
        {"a change outside the store, by attribute name only",
         [] {
             // The caller passes names without types or data, so both sides print "-". Two names
             // in one call give two entries in one change set.
             ASSERT_EQ(RegJournalExternalChange(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Sales",
                                                Action::SetValue, {"Database", "Server"}), 0);
         },
         {"set SOFTWARE\\ODBC\\ODBC.INI\\Sales Database -->-", "set SOFTWARE\\ODBC\\ODBC.INI\\Sales Server -->-"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once for the whole test. Ending and starting the
        // fixture by hand gives each row empty hives and an empty journal; the last SetUp is
        // matched by the framework's own TearDown.
        TearDown();
        SetUp();
        // A failed ASSERT inside the lambda leaves only the lambda, so the comparisons below still
        // run and report.
        c.change();
        std::size_t sets = 0;
        std::vector<std::string> entries = Entries(&sets);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(sets, c.sets);
    }
}

TEST_F(RegistryJournalTest, QueriesFilterByKeySubtreeSetAndTime) {
    Key a, b;
    // Five entries in all: A, A\B, AB and the two values. AB is there because it begins with the
    // same letter as A without lying below it, which a plain prefix match would get wrong.
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "A\\B", b.out()), 0);
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "AB", a.out()), 0);
    SetText(b, "v", "1");
    SetText(a, "w", "1");
    struct Case {
        const char* key;
        bool subtree;
        std::int64_t since;
        std::size_t count;
    };
    // Keys match in any case, as "a" shows. Without subtree a key gives its own creation and its
    // values, so A\B counts 2, while A counts 1 because B's entries belong to B.
    const Case cases[] = {
        {"A", false, 0, 1},      // its creation only
        {"a", true, 0, 3},       // A, A\B, v: not AB
        {"A\\B", false, 0, 2},
        {"", true, 0, 5},
        {"", true, 4102444800, 0},  // 2100-01-01
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        platform::JournalQuery query;
        query.key = c.key;
        query.subtree = c.subtree;
        query.since = c.since;
        std::vector<platform::JournalEntry> entries;
        ASSERT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        EXPECT_EQ(entries.size(), c.count);
    }
    // Through a key opened below the root, paths are relative to it.
    platform::JournalQuery query;
    query.key = "B";
    std::vector<platform::JournalEntry> entries;
    Key opened;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", KEY_READ, opened.out()), 0);
    ASSERT_EQ(RegReadJournal(opened, query, entries), 0);
    // "B" below the opened A is A\B in the hive: its creation and the value v, with the newer one
    // in front.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().valueName, "v");
    // One change set, by its id.
    query = {};
    query.subtree = true;
    query.changeSet = entries.front().changeSet;
    ASSERT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
    // The vector still held two entries before this read, so a count of 1 also shows that results
    // replace what was there. Setting v was a call of its own, hence a set of one entry.
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(RegistryJournalTest, BadBoundsGiveTheDefaultsAndSaySo) {
    // A sign, letters, an exponent, a number above the signed 64-bit maximum of
    // 9223372036854775807, and digits followed by text. None may be taken in part, such as 1 from
    // "1e9" or 7 from "7 days".
    for (const char* text : {"-5", "abc", "1e9", "12345678901234567890", "7 days"}) {
        SCOPED_TRACE(text);
        std::string lines;
        for (const char* name : {"JournalEntries", "JournalDays", "JournalBytes", "JournalValueBytes"})
            lines += std::string(name) + "=" + text + "\n";
        Settings(lines);
        testing::internal::CaptureStderr();
        platform::JournalBound bound = platform::ReadJournalBound();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bound.entries, platform::kDefaultJournalEntries);
        EXPECT_EQ(bound.days, platform::kDefaultJournalDays);
        EXPECT_EQ(bound.bytes, platform::kDefaultJournalBytes);
        EXPECT_EQ(bound.valueBytes, platform::kDefaultJournalValueBytes);
        // All four settings are bad at once, so this also checks that a complaint about one does
        // not hide the others.
        for (const char* name : {"JournalEntries=", "JournalDays=", "JournalBytes=", "JournalValueBytes="})
            EXPECT_NE(said.find(name + std::string(text) + " is not a whole number"), std::string::npos) << said;
    }
    // Zero is a value of its own here and is kept, not treated as unset and replaced by the
    // default.
    Settings("JournalEntries=0\nJournalDays=30\nJournalBytes=4096\nJournalValueBytes=100\n");
    platform::JournalBound bound = platform::ReadJournalBound();
    EXPECT_EQ(bound.entries, 0);
    EXPECT_EQ(bound.days, 30);
    EXPECT_EQ(bound.bytes, 4096);
    EXPECT_EQ(bound.valueBytes, 100);
}

// Data over JournalValueBytes is journaled by its length and SHA-256; the
// other side of the entry keeps its data.
TEST_F(RegistryJournalTest, DataOverTheLimitIsJournaledByLengthAndDigest) {
    Settings("JournalValueBytes=100\n");
    // The sizes sit on both sides of the limit: 100 bytes are still kept whole, 101 are not.
    std::vector<std::uint8_t> big(101, 7), small(100, 9);
    Key k;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "K", k.out()), 0);
    ASSERT_EQ(RegSetValueEx(k, "v", REG_BINARY, small.data(), small.size()), 0);
    ASSERT_EQ(RegSetValueEx(k, "v", REG_BINARY, big.data(), big.size()), 0);
    ASSERT_EQ(RegSetValueEx(k, "v", REG_BINARY, small.data(), small.size()), 0);
    ASSERT_EQ(RegDeleteValue(k, "v"), 0);
    std::vector<platform::JournalEntry> entries = AllEntries();  // newest first
    ASSERT_EQ(entries.size(), 5u);
    // The digest holds the full length and the hash, so a dropped value can still be compared with
    // a known one.
    const platform::DataDigest digest{big.size(), platform::Sha256(big.data(), big.size())};
    struct Case {
        const char* what;
        // References into the vector above, which must not be changed while the table is in use.
        const platform::JournalEntry& entry;
        bool withoutData;
        std::optional<platform::DataDigest> oldDigest, newDigest;
        std::vector<std::uint8_t> oldData, newData;  // as kept
    };
    // Creating K is entries[4] and is left out. The flag withoutData is set once either side was
    // dropped, so it alone does not tell which side is missing; the digests do.
    const Case cases[] = {
        {"delete of small data", entries[0], false, {}, {}, small, {}},
        {"big replaced by small", entries[1], true, digest, {}, {}, small},
        {"small replaced by big", entries[2], true, {}, digest, small, {}},
        {"small set", entries[3], false, {}, {}, {}, small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.entry.withoutData, c.withoutData);
        EXPECT_EQ(c.entry.oldDigest, c.oldDigest);
        EXPECT_EQ(c.entry.newDigest, c.newDigest);
        // Exactly one of the two holds for a side: its data is as it was, or it has a digest. A
        // side that did not exist counts as kept.
        EXPECT_TRUE(c.entry.OldDataKept() == !c.oldDigest && c.entry.NewDataKept() == !c.newDigest);
        EXPECT_EQ(c.entry.oldData, c.oldData);
        EXPECT_EQ(c.entry.newData, c.newData);
    }
}

// JournalBytes bounds the journal's size, also for a journal written before
// the bound (its entries counted when it gains the bound's columns), and
// with it the hive file.
TEST_F(RegistryJournalTest, TheJournalIsBoundBySize) {
    const std::vector<std::uint8_t> data(60000, 1);  // under JournalValueBytes: kept whole
    auto write = [&](int count) {
        Key k;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "K", k.out()), 0);
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> value = data;
            // Writing the same bytes again would leave no entry, so the first byte changes each
            // time. It also tells later which write an entry came from.
            value[0] = static_cast<std::uint8_t>(i);
            ASSERT_EQ(RegSetValueEx(k, "v", REG_BINARY, value.data(), value.size()), 0);
        }
    };
    struct stat file{};
    write(200);  // under the default bound: every entry keeps old and new data
    // One create and 200 sets. The first set has no old data and the other 199 hold 60,000 bytes
    // on each side, about 23.9 MB, which is why the file must exceed 20 MB.
    ASSERT_EQ(AllEntries().size(), 201u);
    ASSERT_EQ(stat(MachineFile().c_str(), &file), 0);
    EXPECT_GT(file.st_size, 20000000);
    // As a journal from before the bound: without its columns.
    {
        // The store is reset before the file is altered through a connection of its own, and that
        // connection is closed before the store reads the hive again.
        platform::ResetLocalRegistry();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(MachineFile().c_str(), &db), SQLITE_OK);
        for (const char* column : {"old_size", "old_sha", "new_size", "new_sha", "entry_size", "bytes_through"})
            EXPECT_EQ(sqlite3_exec(db, (std::string("ALTER TABLE journal DROP COLUMN ") + column).c_str(), nullptr,
                                   nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_EQ(AllEntries().size(), 201u);  // read as it is
    Settings("JournalBytes=1000000\n");
    // A single write has to bring the old journal under the new bound. At 120,000 bytes an entry,
    // 1,000,000 leaves room for 8, so the checks accept 6 to 9.
    write(1);
    std::vector<platform::JournalEntry> entries = AllEntries();
    EXPECT_LT(entries.size(), 10u);
    EXPECT_GT(entries.size(), 5u);  // 120 kB an entry
    std::size_t total = 0;
    for (const auto& e : entries) total += e.oldData.size() + e.newData.size();
    EXPECT_LE(total, 1000000u);
    ASSERT_EQ(stat(MachineFile().c_str(), &file), 0);
    // Taken after the first pruning as the mark for the next 100 writes: the file must reuse its
    // free pages and not grow past this.
    const off_t bounded = file.st_size;
    write(100);  // 12 MB more data, in the pages the pruned entries left
    entries = AllEntries();
    EXPECT_LT(entries.size(), 10u);
    // The last of the 100 writes had i = 99, so the front entry proves that pruning removes from
    // the old end.
    EXPECT_EQ(entries.front().newData[0], 99);  // the newest stay
    ASSERT_EQ(stat(MachineFile().c_str(), &file), 0);
    EXPECT_LE(file.st_size, bounded);
}

// A credential that was replaced, emptied or deleted leaves no copy in the
// hive's files, even after the pages that held it were written many times.
TEST_F(RegistryJournalTest, OldCredentialsLeaveNoCopyInTheHiveFiles) {
    const std::string sources = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\DataSources\\";
    struct Case {
        const char* name;
        std::function<void(const std::string& ds)> change;  // of the source's Password and UserID
    };
    // A failed ASSERT here returns from this lambda only and leaves k without a key.
    auto open = [](const std::string& ds, Key& k) { ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, ds, KEY_ALL_ACCESS, k.out()), 0); };
    const std::vector<Case> cases = {
        {"emptied", [&](const std::string& ds) { Key k; open(ds, k); SetText(k, "Password", ""); SetText(k, "UserID", ""); }},
        {"replaced", [&](const std::string& ds) { Key k; open(ds, k); SetText(k, "Password", "x"); SetText(k, "UserID", "y"); }},
        {"values deleted", [&](const std::string& ds) {
             Key k; open(ds, k);
             EXPECT_EQ(RegDeleteValue(k, "Password"), 0);
             EXPECT_EQ(RegDeleteValue(k, "UserID"), 0);
         }},
        {"key deleted", [&](const std::string& ds) { EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ds), 0); }},
        {"tree deleted by a batch", [&](const std::string& ds) {
             platform::RegistryBatch batch;
             batch.DeleteTree(ds);
             batch.SetText(std::string(), "After", "1");
             EXPECT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, batch), 0);
         }},
    };
    // Each case has its own texts, such as Zq8Password0 and Zq8User0, so a find cannot be due to
    // another case whose credentials are still stored.
    auto secrets = [](std::size_t i) {
        return std::vector<std::string>{"Zq8Password" + std::to_string(i), "Zq8User" + std::to_string(i)};
    };
    auto filesHold = [&](const std::string& text) {
        std::string found;
        // SQLite may hold pages in the write-ahead log beside the database, so the database file
        // alone would not prove a text is gone. A file that does not exist reads as empty.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::ifstream in(MachineFile() + suffix, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (bytes.find(text) != std::string::npos) found += std::string(" machine.db") + suffix;
        }
        return found;
    };
    // Key cannot be copied, so the vector is made at its full size and filled through out().
    std::vector<Key> keys(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, sources + "S" + std::to_string(i), keys[i].out()), 0);
        SetText(keys[i], "Password", secrets(i)[0]);
        SetText(keys[i], "UserID", secrets(i)[1]);
    }
    // Later writes beside them rewrite their pages again and again.
    for (int n = 0; n < 1050; ++n) SetText(keys[n % keys.size()], "Count" + std::to_string(n % 7), std::to_string(n));
    // Closes the handles before the cases delete their keys.
    keys.clear();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Without this check the test would pass if the credentials had never reached the files.
        for (const std::string& secret : secrets(i)) ASSERT_NE(filesHold(secret), "");  // what the change must remove
        cases[i].change(sources + "S" + std::to_string(i));
        // The files are read while the store is still in use, so the text must be gone when the
        // call returns, not only after the hives close.
        for (const std::string& secret : secrets(i)) EXPECT_EQ(filesHold(secret), "") << secret;
    }
}

}  // namespace
