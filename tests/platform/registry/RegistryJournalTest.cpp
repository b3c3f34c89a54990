// SPDX-License-Identifier: GPL-3.0-or-later
// The change journal of a hive: which entries each kind of write leaves,
// in one change set per call or batch (or per open scope), credentials
// without data, unchanged writes and failed batches leaving nothing, and
// changes made outside the store.
#include "TempHives.h"

#include "platform/registry/Journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Action = platform::JournalEntry::Action;

// One entry as "action key name old->new", data as text, "-" for none,
// "?" for data not kept.
std::string Describe(const platform::JournalEntry& e) {
    auto data = [&](const std::optional<std::uint32_t>& type, const std::vector<std::uint8_t>& bytes) {
        if (!type) return std::string("-");
        if (e.withoutData) return std::string("?");
        std::string text(bytes.begin(), bytes.end());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    };
    std::string line = std::string(platform::ActionName(e.action)) + " " + e.key;
    if (e.action == Action::SetValue || e.action == Action::DeleteValue)
        line += " " + e.valueName + " " + data(e.oldType, e.oldData) + "->" + data(e.newType, e.newData);
    return line;
}

class RegistryJournalTest : public TempHives {
protected:
    // Every entry oldest first, and how many change sets they fall in.
    std::vector<std::string> Entries(std::size_t* sets = nullptr) {
        platform::JournalQuery query;
        query.subtree = true;
        std::vector<platform::JournalEntry> entries;
        EXPECT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        std::vector<std::string> lines;
        std::set<std::string> ids;
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            lines.push_back(Describe(*e));
            ids.insert(e->changeSet);
        }
        if (sets) *sets = ids.size();
        return lines;
    }
};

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
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "", k.out()), 0);
             SetText(k, "v", "1"); SetText(k, "v", "2"); SetText(k, "V", "2");
         },
         {"set  v -->1", "set  v 1->2"}, 2},
        {"delete a value, and a missing one",
         [] {
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "A", k.out()), 0);
             SetText(k, "v", "1");
             RegDeleteValue(k, "v");
             EXPECT_EQ(RegDeleteValue(k, "v"), 2);
         },
         {"create-key A", "set A v -->1", "delete-value A v 1->-"}, 3},
        {"delete a key with its values",
         [] {
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "A", k.out()), 0);
             SetText(k, "v", "1");
             ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "A"), 0);
         },
         {"create-key A", "set A v -->1", "delete-value A v 1->-", "delete-key A"}, 3},
        {"a batch is one change set; a deleted tree, values first, deepest key first",
         [] {
             platform::RegistryBatch batch;
             batch.CreateKey("T\\U");
             batch.SetText("T\\U", "x", "1");
             batch.SetText("T", "y", "2");
             batch.DeleteTree("T");
             ASSERT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, batch), 0);
         },
         {"create-key T", "create-key T\\U", "set T\\U x -->1", "set T y -->2", "delete-value T y 2->-",
          "delete-value T\\U x 1->-", "delete-key T\\U", "delete-key T"}, 1},
        {"a failed batch leaves nothing",
         [] {
             platform::RegistryBatch batch;
             batch.CreateKey("F");
             batch.SetText("Missing", "x", "1");
             EXPECT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, batch), 2);
         },
         {}, 0},
        {"a scope groups several calls",
         [] {
             platform::ChangeSetScope scope;
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "S", k.out()), 0);
             SetText(k, "a", "1");
             SetText(k, "b", "2");
         },
         {"create-key S", "set S a -->1", "set S b -->2"}, 1},
        {"credentials keep no data",
         [ds] {
             Key k; ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, ds, k.out()), 0);
             SetText(k, "Password", "secret"); SetText(k, "UserID", "sa"); SetText(k, "AllowAllSQL", "1");
             RegDeleteValue(k, "password");
         },
         {"create-key SOFTWARE", "create-key SOFTWARE\\Pellory", "create-key SOFTWARE\\Pellory\\Vestrel",
          "create-key SOFTWARE\\Pellory\\Vestrel\\CurrentVersion",
          "create-key SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\DataSources", "create-key " + ds,
          "set " + ds + " Password -->?", "set " + ds + " UserID -->?", "set " + ds + " AllowAllSQL -->1",
          "delete-value " + ds + " Password ?->-"}, 5},
        {"a change outside the store, by attribute name only",
         [] {
             ASSERT_EQ(RegJournalExternalChange(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Sales",
                                                Action::SetValue, {"Database", "Server"}), 0);
         },
         {"set SOFTWARE\\ODBC\\ODBC.INI\\Sales Database -->-", "set SOFTWARE\\ODBC\\ODBC.INI\\Sales Server -->-"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.change();
        std::size_t sets = 0;
        std::vector<std::string> entries = Entries(&sets);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(sets, c.sets);
    }
}

TEST_F(RegistryJournalTest, QueriesFilterByKeySubtreeSetAndTime) {
    Key a, b;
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
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().valueName, "v");
    // One change set, by its id.
    query = {};
    query.subtree = true;
    query.changeSet = entries.front().changeSet;
    ASSERT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
    EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
