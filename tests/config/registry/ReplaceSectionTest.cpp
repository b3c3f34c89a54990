// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a whole section: the same result as a deletion and writes, all or
// nothing after a failure, and never an empty or partial section for a reader
// in another process.
#include "RegistryFixture.h"
#include "config/RegistryTree.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// The subtree at path, values and keys in stored order; "absent" when missing.
std::string Dump(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, KEY_READ, &key) != 0) return "absent";
    std::string out;
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        if (RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom) != 0) break;
        out += name + "=" + std::to_string(type) + ":" + std::string(data.begin(), data.end()) + ";";
    }
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        if (RegEnumKeyEx(key, i, name, kUnlimitedRoom) != 0) break;
        out += "[" + name + "]{" + Dump(key, name) + "}";
    }
    RegCloseKey(key);
    return out;
}

class ReplaceSectionTest : public RegistryFixture {
protected:
    std::string Section(const std::string& section) { return Dump(m_root->Handle(), section); }
};

TEST_F(ReplaceSectionTest, LeavesWhatADeletionAndTheWritesLeave) {
    struct Written { const char* path; const char* name; const char* text; };
    struct Case {
        const char* what;
        std::vector<Written> before;  // below the section
        SectionValues values;
    };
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
    ASSERT_EQ(sqlite3_open((m_dir + "/registry/machine.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name='boom' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    m_store->ReplaceSection("Templates", {{"/x", "/srv/x"}, {"boom", "1"}, {"/y", "/srv/y"}});
    EXPECT_EQ(Section("Templates"), before);
    m_store->ReplaceSection("Templates", {{"/x", "/srv/x"}});
    EXPECT_EQ(Section("Templates"), "/x=1:/srv/x" + std::string(1, '\0') + ";");
}

TEST_F(ReplaceSectionTest, AReaderInAnotherProcessSeesTheOldOrTheNewSection) {
    const SectionValues oldValues{{"/a", "/srv/a"}, {"/b", "/srv/b"}, {"/c", "/srv/c"}};
    const SectionValues newValues{{"/x", "/srv/x"}, {"/y", "/srv/y"}};
    m_store->ReplaceSection("Templates", oldValues);

    const std::string ready = m_dir + "/ready", stop = m_dir + "/stop", output = m_dir + "/reads";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {SECTION_READER, "Templates", ready.c_str(), stop.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SECTION_READER, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    for (int i = 0; i < 200; ++i) m_store->ReplaceSection("Templates", i % 2 == 0 ? newValues : oldValues);
    std::ofstream(stop).put('\n');
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(output);
    std::map<std::string, int> seen;
    for (std::string line; std::getline(in, line);) ++seen[line];
    const std::string oldLine = "/a=/srv/a|/b=/srv/b|/c=/srv/c", newLine = "/x=/srv/x|/y=/srv/y";
    for (const auto& [line, count] : seen) {
        EXPECT_TRUE(line == oldLine || line == newLine) << count << " reads saw: " << line;
    }
    EXPECT_GT(seen[oldLine] + seen[newLine], 0);
}

}  // namespace
