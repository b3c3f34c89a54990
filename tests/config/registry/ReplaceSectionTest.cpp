// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a whole section: the same result as a deletion and writes, all or
// nothing after a failure, and never an empty or partial section for a reader
// in another process.
#include "RecordingKey.h"
#include "RegistryFixture.h"
#include "config/ListedSection.h"
#include "config/RegistryTree.h"
#include "platform/registry/Journal.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Checks that replacing a section leaves the same stored state as deleting it and writing the
// values one by one, that it writes nothing when nothing would change, and that neither a failure
// nor another process meets a half-made section. States are compared as text dumps of a subtree,
// and the number of journal entries tells whether anything was written. A section named "Written"
// is often filled the plain way to serve as the model. One test puts a trigger into the hive's
// database, and another starts a reader process, which gets the fixture's settings through
// environ.
extern char** environ;

namespace {

// The subtree at path, values and keys in stored order; "absent" when missing.
std::string Dump(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, KEY_READ, &key) != 0) return "absent";
    // An existing but empty key gives an empty text, different from "absent", so the tests can
    // tell a removed section from an emptied one.
    std::string out;
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        // The loop has no count to go by: the first index that gives an error ends it.
        if (RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom) != 0) break;
        // The data goes in with its closing zero and its type number, so a missing zero or another
        // type makes two dumps differ.
        out += name + "=" + std::to_string(type) + ":" + std::string(data.begin(), data.end()) + ";";
    }
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        if (RegEnumKeyEx(key, i, name, kUnlimitedRoom) != 0) break;
        // Subkeys are nested: a key Sub holding v adds "[Sub]{v=...}" to the dump of its parent.
        out += "[" + name + "]{" + Dump(key, name) + "}";
    }
    RegCloseKey(key);
    return out;
}

class ReplaceSectionTest : public RegistryFixture {
protected:
    std::string Section(const std::string& section) { return Dump(m_root->Handle(), section); }
    // How many journal entries the hive holds.
    std::size_t JournalSize() {
        platform::JournalQuery query;
        query.subtree = true;
        std::vector<platform::JournalEntry> entries;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        return entries.size();
    }
};

TEST_F(ReplaceSectionTest, WhatIsAlreadyStoredIsNotWrittenAgain) {
    struct Case {
        const char* what;
        std::function<void()> before;
        SectionValues values;
        bool writes;
    };
    auto stored = [this](std::vector<std::pair<const char*, const char*>> values) {
        // The values are captured by copy, because the step runs after this call's parameter is
        // gone.
        return [this, values] {
            for (const auto& [name, text] : values) m_store->WriteText("Templates", name, text);
        };
    };
    // No write is expected only where the stored section already equals the result in names,
    // letter case, order, types and bytes, with no subkey beside it. A name given twice counts
    // once, with the first spelling and the later text: "/a" = 1 followed by "/A" = 2 is satisfied
    // by a stored "/a" = 2.
    const std::vector<Case> cases = {
        {"the same values in the same order", stored({{"/a", "/srv/a"}, {"/b", ""}}),
         {{"/a", "/srv/a"}, {"/b", ""}}, false},
        {"no values and no section", [] {}, {}, false},
        {"a name given twice, the later text stored", stored({{"/a", "2"}}), {{"/a", "1"}, {"/a", "2"}}, false},
        {"a name given twice in other letter case", stored({{"/a", "2"}}), {{"/a", "1"}, {"/A", "2"}}, false},
        {"no values and an empty section: it goes", [this] { EnsureKey(m_root->Handle(), "Templates"); },
         {}, true},
        {"no values and a section with values", stored({{"/a", "/srv/a"}}), {}, true},
        {"a missing section", [] {}, {{"/a", "/srv/a"}}, true},
        {"another order", stored({{"/a", "1"}, {"/b", "2"}}), {{"/b", "2"}, {"/a", "1"}}, true},
        {"another text", stored({{"/a", "1"}}), {{"/a", "1 "}}, true},
        {"a name in other letter case", stored({{"/a", "1"}}), {{"/A", "1"}}, true},
        {"one more value stored", stored({{"/a", "1"}, {"/b", "2"}}), {{"/a", "1"}}, true},
        {"one value less stored", stored({{"/a", "1"}}), {{"/a", "1"}, {"/b", "2"}}, true},
        {"a number of the same name", [this] { SetRaw("Templates", "/a", REG_DWORD, {1, 0, 0, 0}); },
         {{"/a", "1"}}, true},
        {"text data without its zero", [this] { SetRaw("Templates", "/a", REG_SZ, {'1'}); }, {{"/a", "1"}}, true},
        {"a subkey", [this] { SetString("Templates\\Sub", "v", "1"); }, {}, true},
        {"a subkey beside the same values", [this] {
             m_store->WriteText("Templates", "/a", "1");
             SetString("Templates\\Sub", "v", "1");
         }, {{"/a", "1"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* section : {"Templates", "Written"}) m_store->DeleteSection(section);
        c.before();
        const std::string before = Section("Templates");
        // Counted after the preparing step, so a difference can only come from the replace.
        const std::size_t entries = JournalSize();
        m_store->ReplaceSection("Templates", c.values);
        EXPECT_EQ(JournalSize() != entries, c.writes);
        if (!c.writes) {
            EXPECT_EQ(Section("Templates"), before);
        }
        // With no values this loop writes nothing and "Written" stays absent, so the replaced
        // section has to be absent too and not merely empty.
        for (const auto& [name, text] : c.values) m_store->WriteText("Written", name, text);
        EXPECT_EQ(Section("Templates"), Section("Written"));
    }
}

// Another program writes between the replace's check and its batch: the
// batch changes nothing, the check is made again, and a section that then
// holds the new values is not written a second time.
TEST_F(ReplaceSectionTest, AWriteBetweenTheCheckAndTheBatchIsSeen) {
    struct Case {
        const char* what;
        SectionValues meanwhile;  // what the other program leaves in the section
        bool replacedAgain;       // the replace then writes the section itself
    };
    const SectionValues wanted{{"/a", "/srv/a"}, {"/b", "/srv/b"}};
    const Case cases[] = {
        {"the other program leaves the same values", wanted, false},
        {"the other program leaves other values", {{"/a", "/other"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_store->DeleteSection("Templates");
        // Differs from the wanted values, so the first check finds something to write and a batch
        // is started.
        m_store->WriteText("Templates", "/a", "/old");
        std::vector<std::string> log;
        bool destroyed = false;
        RecordingKey recorder(m_root->Handle(), log, destroyed);
        // Not owned: the recorder lives on the stack and must not be destroyed by the wrapper.
        RegistryKey wrapped(&recorder, false);
        RegistrySettingsStore store(wrapped);
        int batches = 0;
        std::size_t afterOther = 0;
        // Called ahead of each batch but acts only on the first, playing the other program through
        // the fixture's own store. The count taken here includes that program's entries, so later
        // growth comes from the replace itself.
        recorder.beforeBatch = [&] {
            if (batches++ != 0) return;
            m_store->ReplaceSection("Templates", c.meanwhile);
            afterOther = JournalSize();
        };
        store.ReplaceSection("Templates", wanted);
        // When the other program leaves the wanted values, the second check finds nothing to do
        // and the count stays at one batch. With other values a second batch is needed.
        EXPECT_EQ(batches, c.replacedAgain ? 2 : 1);
        EXPECT_EQ(JournalSize() != afterOther, c.replacedAgain);
        for (const auto& [name, text] : wanted) m_store->WriteText("Written", name, text);
        EXPECT_EQ(Section("Templates"), Section("Written"));
        // Cleared so that the next case builds its model from nothing.
        m_store->DeleteSection("Written");
    }
}

TEST_F(ReplaceSectionTest, ARewriteOfAListedSectionThatChangesNothingWritesNothing) {
    // Saved once as the page saves; the second save (the sheet's after OK)
    // leaves the journal as it was, also when the save removed the section.
    for (const SectionValues& values : {SectionValues{{"/a", "/srv/a"}, {"/b", "/srv/b"}}, SectionValues{}}) {
        SCOPED_TRACE(values.size());
        // 1500 characters are more than the 1024 bytes at which listing text values stops, so
        // neither this value nor "/old" behind it can be found by listing.
        SetString("Templates", "/long", std::string(1500, 'd'));
        SetString("Templates", "/old", "/srv/old");
        // This first rewrite may change the section. Its result is the baseline for the second.
        RewriteListedSection(*m_store, "Templates", values);
        const std::string after = Section("Templates");
        const std::size_t entries = JournalSize();
        RewriteListedSection(*m_store, "Templates", values);
        EXPECT_EQ(JournalSize(), entries);
        EXPECT_EQ(Section("Templates"), after);
        m_store->DeleteSection("Templates");
        // With the section gone, a rewrite without values must neither create it nor log another
        // deletion.
        const std::size_t gone = JournalSize();
        RewriteListedSection(*m_store, "Templates", {});
        EXPECT_EQ(Section("Templates"), "absent");
        EXPECT_EQ(JournalSize(), gone);
    }
}

TEST_F(ReplaceSectionTest, LeavesWhatADeletionAndTheWritesLeave) {
    struct Written { const char* path; const char* name; const char* text; };
    struct Case {
        const char* what;
        std::vector<Written> before;  // below the section
        SectionValues values;
    };
    // In the case with a repeated name, the old "/DUP" goes with the deletion, then "/Dup" = 1 and
    // "/dup" = 3 fall on one value, which keeps the spelling "/Dup" and the text 3.
    const Case cases[] = {
        {"values and subkeys replaced",
         {{"", "/a", "/srv/a"}, {"", "/b", "/srv/b"}, {"\\Sub\\Deeper", "v", "1"}},
         {{"/x", "/srv/x"}, {"/y", "/srv/y"}}},
        {"no values: no section", {{"", "/a", "/srv/a"}, {"\\Sub", "v", "1"}}, {}},
        {"a missing section is created", {}, {{"/x", "/srv/x"}}},
        {"a name given twice, in other letter case: the later text",
         {{"", "/DUP", "old"}},
         {{"/Dup", "1"}, {"/z", "2"}, {"/dup", "3"}}},
        {"empty name and empty text", {}, {{"", ""}, {"/e", ""}}},
    };
    for (const Case& c : cases) {
        // Both sections start with the same content, so the two ways of replacing it can be
        // compared. A path such as "\Sub" is appended to the section's name.
        for (const char* section : {"Replaced", "Written"}) {
            m_store->DeleteSection(section);
            for (const Written& w : c.before) m_store->WriteText(section + std::string(w.path), w.name, w.text);
        }
        m_store->ReplaceSection("Replaced", c.values);
        m_store->DeleteSection("Written");
        for (const auto& [name, text] : c.values) m_store->WriteText("Written", name, text);
        EXPECT_EQ(Section("Replaced"), Section("Written")) << c.what;
    }
}

TEST_F(ReplaceSectionTest, AFailureInTheMiddleLeavesTheOldSection) {
    m_store->WriteText("Templates", "/a", "/srv/a");
    m_store->WriteText("Templates\\Sub", "v", "1");
    const std::string before = Section("Templates");
    // The store itself refuses one value; the deletion and the first write
    // have already been done inside the transaction when it does.
    sqlite3* db = nullptr;
    // A second connection to the same database file that the registry under test uses.
    ASSERT_EQ(sqlite3_open((m_dir + "/registry/machine.db").c_str(), &db), SQLITE_OK);
    // The trigger is kept in the database itself, so it still applies to the store's own
    // connection after this one is closed. It refuses only a value named "boom".
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name='boom' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    // "/x" is accepted before "boom" is refused, so the old values and the subkey survive only if
    // the whole replacement is undone.
    m_store->ReplaceSection("Templates", {{"/x", "/srv/x"}, {"boom", "1"}, {"/y", "/srv/y"}});
    EXPECT_EQ(Section("Templates"), before);
    // The same store has to work again after the failure, and this time the subkey goes as well.
    m_store->ReplaceSection("Templates", {{"/x", "/srv/x"}});
    // The zero is added as a separate string because a literal would end at it.
    EXPECT_EQ(Section("Templates"), "/x=1:/srv/x" + std::string(1, '\0') + ";");
}

TEST_F(ReplaceSectionTest, AReaderInAnotherProcessSeesTheOldOrTheNewSection) {
    // The two sets share no name, so a mixture of them cannot be taken for either.
    const SectionValues oldValues{{"/a", "/srv/a"}, {"/b", "/srv/b"}, {"/c", "/srv/c"}};
    const SectionValues newValues{{"/x", "/srv/x"}, {"/y", "/srv/y"}};
    m_store->ReplaceSection("Templates", oldValues);

    // The processes signal each other through files: the writer waits for "ready", and creating
    // "stop" tells the reader to end.
    const std::string ready = m_dir + "/ready", stop = m_dir + "/stop", output = m_dir + "/reads";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output, so what it prints lands in a file that can be
    // read once it has ended.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {SECTION_READER, "Templates", ready.c_str(), stop.c_str(), nullptr};
    pid_t pid = 0;
    // Passing environ hands on the registry directory set by the fixture, which leads the child to
    // the same hive.
    ASSERT_EQ(posix_spawn(&pid, SECTION_READER, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // New and old values alternate, starting with the new ones over the stored old ones, so each
    // of the 200 rounds differs from what is stored and really writes.
    for (int i = 0; i < 200; ++i) m_store->ReplaceSection("Templates", i % 2 == 0 ? newValues : oldValues);
    // The temporary stream is closed at the end of this statement, which leaves the file on disk
    // for the reader to find.
    std::ofstream(stop).put('\n');
    int status = 0;
    // Waiting for the child first ensures that its output is complete before it is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(output);
    std::map<std::string, int> seen;
    // Equal lines are counted together, so a wrong reading is reported once with its number of
    // occurrences.
    for (std::string line; std::getline(in, line);) ++seen[line];
    const std::string oldLine = "/a=/srv/a|/b=/srv/b|/c=/srv/c", newLine = "/x=/srv/x|/y=/srv/y";
    for (const auto& [line, count] : seen) {
        // An empty or mixed line matches neither text and fails here.
        EXPECT_TRUE(line == oldLine || line == newLine) << count << " reads saw: " << line;
    }
    // A reader that printed nothing would pass the loop above, so at least one good reading is
    // required.
    EXPECT_GT(seen[oldLine] + seen[newLine], 0);
}

}  // namespace
