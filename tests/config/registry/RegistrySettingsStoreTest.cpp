// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: defaults on failure, created sections, deletions.
#include "RegistryFixture.h"
#include "config/RegistryTree.h"
#include "platform/registry/KeyTree.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the settings store on the fixture's root key: reads that fall back to the caller's
// default, writes that create sections, listing, deletion and reads answered from a snapshot. The
// store passes no registry error on to these tests, so a failure shows only as a default, a short
// list or an unchanged hive. Changes are made both through the store and around it, with SetString
// or DeleteKeyTree, so that a value remembered from an earlier read would be caught as stale.
class SettingsStoreTest : public RegistryFixture {};

TEST_F(SettingsStoreTest, ReadNumberDefaultsOnlyOnFailure) {
    EXPECT_EQ(m_store->ReadNumber("Server", "MaxRequests", 15), 15);  // no section
    m_store->WriteText("Server", "Other", "1");
    EXPECT_EQ(m_store->ReadNumber("Server", "MaxRequests", 15), 15);  // no value
    struct Case { const char* text; long expected; };
    // Text that holds no number is not a failure: "abc" and the empty text give 0 and not the
    // default of 15.
    for (const Case& c : {Case{"abc", 0}, Case{"250", 250}, Case{"  -3x", -3}, Case{"", 0}}) {
        m_store->WriteText("Server", "MaxRequests", c.text);
        EXPECT_EQ(m_store->ReadNumber("Server", "MaxRequests", 15), c.expected) << c.text;
    }
}

TEST_F(SettingsStoreTest, ReadTextDefaults) {
    EXPECT_EQ(m_store->ReadText("Logging", "LogFilePath", "dflt"), "dflt");
    // With its closing zero this is 4096 bytes, more than a text read takes. The result is the
    // default and not a shortened path.
    m_store->WriteText("Logging", "LogFilePath", std::string(4095, 'x'));
    EXPECT_EQ(m_store->ReadText("Logging", "LogFilePath", "dflt"), "dflt");
    m_store->WriteText("Logging", "LogFilePath", "/var/log/vestrel");
    // Section and value names are both found in other letter case.
    EXPECT_EQ(m_store->ReadText("logging", "logfilepath", "dflt"), "/var/log/vestrel");
    m_store->WriteText("Logging", "Empty", "");
    // A stored empty text is a value of its own, so the default is not used.
    EXPECT_EQ(m_store->ReadText("Logging", "Empty", "dflt"), "");
}

TEST_F(SettingsStoreTest, ListTextValuesCreatesMissingSection) {
    std::vector<std::string> names{"stale"};
    m_store->ListTextValues("Debug\\DebugIPList", names);
    EXPECT_THAT(names, IsEmpty());
    // Listing has a side effect: a section that was not there, with its parent, exists afterwards.
    EXPECT_TRUE(Exists("Debug\\DebugIPList"));
}

TEST_F(SettingsStoreTest, ListTextValuesKeepsNamesBeforeAFailure) {
    m_store->WriteText("Templates", "/a", "/srv/a");
    // A name of 1024 characters ends the enumeration with 234. The store absorbs the error and
    // keeps "/a", but "/b" lies behind the failing value and is not listed.
    m_store->WriteText("Templates", std::string(1024, 'n'), "/srv/long");
    m_store->WriteText("Templates", "/b", "/srv/b");
    std::vector<std::string> names;
    m_store->ListTextValues("Templates", names);
    EXPECT_THAT(names, ElementsAre("/a"));
}

TEST_F(SettingsStoreTest, EveryFailureIsAbsorbed) {
    // A store whose root key was deleted under it: every operation fails (1018).
    m_store->WriteText("Gone\\Server", "MaxRequests", "250");
    // Opened before the deletion, so the handle outlives the key it stands for.
    RegistryKey gone(*m_root, "Gone", KEY_ALL_ACCESS);
    RegistrySettingsStore store(gone);
    DeleteKeyTree(*m_root, "Gone");

    EXPECT_EQ(store.ReadNumber("Server", "MaxRequests", 15), 15);
    EXPECT_EQ(store.ReadText("Server", "MaxRequests", "dflt"), "dflt");
    store.WriteText("Server", "MaxRequests", "7");
    store.DeleteSection("Server");
    // Neither write may bring the deleted key back, which the last check of this test confirms.
    store.ReplaceSection("Server", {{"MaxRequests", "7"}});
    std::vector<std::string> names{"stale"};
    store.ListTextValues("Server", names);
    EXPECT_THAT(names, IsEmpty()) << "no names were found before the failure";
    EXPECT_FALSE(Exists("Gone"));
}

// What other programs do to a section between two reads of it is seen by
// the second.
TEST_F(SettingsStoreTest, ReadsInARowSeeChangesMadeBetweenThem) {
    struct Case {
        const char* what;
        std::function<void()> change;
        long expected;
    };
    // Each change runs later, inside the loop. An expected 15 is the default, used when the value
    // or its section is gone.
    const Case cases[] = {
        {"value changed", [this] { SetString("Server", "MaxRequests", "7"); }, 7},
        {"value deleted",
         [this] {
             RegistryKey key(*m_root, "Server", KEY_ALL_ACCESS);
             key.DeleteValue("MaxRequests");
         },
         15},
        {"section deleted", [this] { DeleteKeyTree(*m_root, "Server"); }, 15},
        {"section deleted and made again",
         [this] {
             DeleteKeyTree(*m_root, "Server");
             SetString("Server", "MaxRequests", "9");
         },
         9},
        {"written through the store", [this] { m_store->WriteText("Server", "MaxRequests", "3"); },
         3},
    };
    for (const Case& c : cases) {
        // Puts back the starting state, whatever the case before left behind.
        SetString("Server", "MaxRequests", "250");
        SetString("Server", "Other", "1");
        // Reads a different value of the same section first. If the store kept the section from
        // this read, the next one would still give 250.
        EXPECT_EQ(m_store->ReadNumber("Server", "Other", 0), 1) << c.what;
        c.change();
        EXPECT_EQ(m_store->ReadNumber("Server", "MaxRequests", 15), c.expected) << c.what;
    }
}

// Reads answered from a read of the whole root give way to the store as soon
// as anything is written, through the store or around it.
TEST_F(SettingsStoreTest, ReadsFromASnapshotSeeEveryWriteAfterIt) {
    struct Case {
        const char* what;
        std::function<void()> change;
        long expected;
    };
    const Case cases[] = {
        {"value changed around the store", [this] { SetString("Server", "MaxRequests", "7"); }, 7},
        {"section deleted around the store", [this] { DeleteKeyTree(*m_root, "Server"); }, 15},
        {"written through the store", [this] { m_store->WriteText("Server", "MaxRequests", "3"); }, 3},
        {"written elsewhere in the hive",
         [this] {
             // Wraps the predefined hive without owning it and writes outside the root. The write
             // to the section that follows must still be seen.
             RegistryKey other(HKEY_LOCAL_MACHINE, false);
             other.CreateSubKey("SOFTWARE\\Other")->SetText("X", "1");
             SetString("Server", "MaxRequests", "4");
         },
         4},
    };
    for (const Case& c : cases) {
        SetString("Server", "MaxRequests", "250");
        platform::KeyTree tree;
        // The stamp has to belong to the state the tree was read in. Nothing writes between these
        // two calls, so they match here; a write in between would give an old tree a new stamp.
        ASSERT_EQ(RegReadTree(m_root->Handle(), {}, tree), 0);
        m_store->UseSnapshot(tree, RegChangeStamp(m_root->Handle()));
        EXPECT_EQ(m_store->ReadNumber("Server", "MaxRequests", 15), 250) << c.what;
        c.change();
        EXPECT_EQ(m_store->ReadNumber("Server", "MaxRequests", 15), c.expected) << c.what;
        // The next case must not start with the tree of this one.
        m_store->ForgetSnapshot();
    }
}

TEST_F(SettingsStoreTest, WriteTextCreatesNestedSection) {
    // Neither CustomTags nor the key below it exists yet, so the write has to create both.
    m_store->WriteText("CustomTags\\VSX_NEW", "Description", "new tag");
    EXPECT_TRUE(Exists("CustomTags\\VSX_NEW"));
    EXPECT_EQ(m_store->ReadText("CustomTags\\VSX_NEW", "Description", ""), "new tag");
}

TEST_F(SettingsStoreTest, DeleteSectionRemovesSubtreeAndMayBeWrittenAgain) {
    m_store->WriteText("Templates", "/x", "/srv/x");
    // Gives the section a subtree of two levels, which the deletion must take along with the
    // values.
    m_store->WriteText("Templates\\Sub\\Deeper", "v", "1");
    m_store->DeleteSection("Templates");
    EXPECT_FALSE(Exists("Templates"));
    m_store->DeleteSection("Templates");  // missing: nothing seen
    m_store->WriteText("Templates", "/y", "/srv/y");
    std::vector<std::string> names;
    m_store->ListTextValues("Templates", names);
    // "/x" must not come back when the section is created again.
    EXPECT_THAT(names, ElementsAre("/y"));
}

}  // namespace
