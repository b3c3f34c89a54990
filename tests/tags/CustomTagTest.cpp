// SPDX-License-Identifier: GPL-3.0-or-later
// The custom tag store on a temporary machine's real store: listing, loading
// with defaults, saving new, unchanged and renamed tags, deleting, and the
// look-up that ignores letter case.
#include "TestAdministration.h"

#include "config/AdminContext.h"
#include "config/CRegistryException.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "tags/CustomTag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Checks the custom tag store against a TestAdministration made anew for each test. Tests write
// raw values through m_admin and read them with the store's functions, or save through the store
// and look at the raw values, so both directions are held to the stored form. The store's
// functions mostly take no store argument and work on the current administration context, which is
// why m_admin has to stay alive during a test. The CustomTags key must exist before a save, so
// nearly all tests begin with CreateTagsKey. Failures are compared as numbers through CodeOf.
class CustomTagTest : public ::testing::Test {
protected:
    void SetUp() override { m_admin = std::make_unique<TestAdministration>(); }

    void CreateTagsKey() { EnsureKey(Hive(), Path("CustomTags")); }
    static HKEY Hive() { return GetAdminContext().Connection().Handle(); }
    static std::string Path(const std::string& section) { return std::string(kConfigurationRoot) + "\\" + section; }
    static bool Exists(const std::string& section) { return KeyExists(Hive(), Path(section)); }

    // The code a call raises; 0 when it raises nothing.
    static long CodeOf(const std::function<void()>& call) {
        // An exception of another type is not caught here and fails the test instead of passing as
        // a code.
        try {
            call();
        } catch (const CRegistryException& e) {
            return e.Code();
        }
        return 0;
    }

    // The fixed order lets a test compare all four values with one ElementsAre; a value that is
    // not stored shows as "<missing>".
    std::vector<std::string> Values(const std::string& tag) {
        std::vector<std::string> values;
        for (const char* name : {"Description", "LibraryPath", "ProcedureName", "CacheLibrary"})
            values.push_back(m_admin->Value("CustomTags\\" + tag, name));
        return values;
    }

    // Procedure and cache flag differ from the defaults ProcessTagRequest and 1, so a field that
    // was not saved cannot pass for one that was.
    static CustomTag Tag(const std::string& name, const std::string& library = "/opt/tags/libmy.so") {
        CustomTag tag;
        tag.name = name;
        tag.description = "First line\r\nSecond line";
        tag.libraryPath = library;
        tag.procedureName = "MyProcedure";
        tag.cacheLibrary = 0;
        return tag;
    }

    std::unique_ptr<TestAdministration> m_admin;
};

TEST_F(CustomTagTest, WithoutTheCustomTagsKeyNothingCanBeListedAddedOrDeleted) {
    EXPECT_EQ(CodeOf([] { ListCustomTags(); }), 2);
    EXPECT_EQ(CodeOf([] { SaveCustomTag("", Tag("VSX_NEW")); }), 2);
    EXPECT_EQ(CodeOf([] { DeleteCustomTag("VSX_NEW"); }), 2);
    EXPECT_FALSE(CustomTagExists("VSX_NEW"));
    EXPECT_FALSE(Exists("CustomTags"));  // the store does not create it
    // An empty name asks for a fresh tag: the defaults come back without an exception, even though
    // the key is absent.
    const CustomTag fresh = LoadCustomTag("");
    EXPECT_EQ(fresh.description, "");
    EXPECT_EQ(fresh.libraryPath, "");
    EXPECT_EQ(fresh.procedureName, "ProcessTagRequest");
    EXPECT_EQ(fresh.cacheLibrary, 1);
}

TEST_F(CustomTagTest, ANewTagIsStoredInCapitalsAndReadBack) {
    CreateTagsKey();
    EXPECT_TRUE(ListCustomTags().empty());
    // An empty previous name means a new tag, and the result is true. The name is put into
    // capitals on the way in, vsx_Order becoming VSX_ORDER.
    EXPECT_TRUE(SaveCustomTag("", Tag("vsx_Order")));
    EXPECT_THAT(ListCustomTags(), ElementsAre("VSX_ORDER"));
    EXPECT_THAT(Values("VSX_ORDER"), ElementsAre("First line\r\nSecond line", "/opt/tags/libmy.so", "MyProcedure", "0"));
    const CustomTag read = LoadCustomTag("VSX_ORDER");
    EXPECT_EQ(read.name, "VSX_ORDER");
    EXPECT_EQ(read.description, "First line\r\nSecond line");
    EXPECT_EQ(read.libraryPath, "/opt/tags/libmy.so");
    EXPECT_EQ(read.procedureName, "MyProcedure");
    EXPECT_EQ(read.cacheLibrary, 0);
    for (const char* name : {"VSX_ORDER", "vsx_order", "Vsx_OrDeR"}) EXPECT_TRUE(CustomTagExists(name)) << name;
    // The whole name has to match. The empty name and the one ending in a backslash matter
    // because, joined to the path, they could otherwise lead to CustomTags itself or to the tag
    // without the backslash.
    for (const char* name : {"VSX_ORDERS", "VSX_", "", "VSX_ORDER\\"}) EXPECT_FALSE(CustomTagExists(name)) << name;
}

TEST_F(CustomTagTest, TheLongestDescriptionThatReadsBackIs4094Bytes) {
    CreateTagsKey();
    // The save accepts both lengths and the limit shows on reading: at 4095 bytes the load gives
    // the empty default, not a shortened text.
    for (std::size_t size : {4094u, 4095u}) {
        SCOPED_TRACE(size);
        CustomTag tag = Tag("VSX_LONG");
        tag.description = std::string(size, 'd');
        SaveCustomTag("VSX_LONG", tag);
        EXPECT_EQ(LoadCustomTag("VSX_LONG").description, size == 4094 ? tag.description : "");
    }
}

TEST_F(CustomTagTest, CacheLibraryReadsAsANumberWithDefaultOne) {
    CreateTagsKey();
    struct Case {
        const char* stored;  // nullptr: no value
        int expected;
    };
    // The default 1 stands in for a missing value alone; an empty one counts as 0. Reading skips
    // leading blanks and stops at the first character that is no digit, so " 7x" gives 7.
    const std::vector<Case> cases = {{nullptr, 1}, {"0", 0}, {"", 0}, {"1", 1}, {" 7x", 7}, {"-1", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        // Clears what the previous case stored, or its CacheLibrary would still be there for a
        // case that stores none.
        m_admin->Settings().DeleteSection("CustomTags\\VSX_C");
        // Makes the tag's key exist, so the first case tests a missing value and not a missing
        // tag.
        m_admin->SetValue("CustomTags\\VSX_C", "Description", "d");
        if (c.stored) m_admin->SetValue("CustomTags\\VSX_C", "CacheLibrary", c.stored);
        EXPECT_EQ(LoadCustomTag("VSX_C").cacheLibrary, c.expected);
        EXPECT_EQ(LoadCustomTag("VSX_C").procedureName, "ProcessTagRequest");
    }
}

TEST_F(CustomTagTest, ReadingThroughTheSettingsStoreGivesWhatTheLoadGives) {
    CreateTagsKey();
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> stored;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}},
        {"all four", {{"Description", "a\r\nb"}, {"LibraryPath", "/l.so"}, {"ProcedureName", "P"}, {"CacheLibrary", "0"}}},
        {"empty cache", {{"CacheLibrary", ""}}},
        {"cache with text after", {{"CacheLibrary", " 7x"}}},
        {"longest readable", {{"Description", std::string(4094, 'd')}, {"LibraryPath", std::string(4094, 'l')}}},
        {"too long to read", {{"Description", std::string(4095, 'd')}, {"ProcedureName", std::string(5000, 'p')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_admin->Settings().DeleteSection("CustomTags\\VSX_R");
        // A value outside the four known ones creates the key even for the row that stores
        // nothing.
        m_admin->SetValue("CustomTags\\VSX_R", "Other", "x");
        for (const auto& [name, text] : c.stored) m_admin->SetValue("CustomTags\\VSX_R", name, text);
        const CustomTag loaded = LoadCustomTag("VSX_R");
        // Asked for in small letters while the key was written in capitals, so this read has to
        // ignore letter case as well.
        const CustomTag read = ReadCustomTag(m_admin->Settings(), "vsx_r");
        EXPECT_EQ(read.description, loaded.description);
        EXPECT_EQ(read.libraryPath, loaded.libraryPath);
        EXPECT_EQ(read.procedureName, loaded.procedureName);
        EXPECT_EQ(read.cacheLibrary, loaded.cacheLibrary);
        // A tag read this way carries no record of what was stored, unlike a loaded one, whose
        // seen can go back to a save or delete.
        EXPECT_TRUE(read.seen.empty());
    }
}

TEST_F(CustomTagTest, SavingUnderTheSameNameRewritesTheValuesAndKeepsTheRest) {
    CreateTagsKey();
    // Written directly, because a save through the store would have put the new key's name into
    // capitals.
    m_admin->SetValue("CustomTags\\vsx_kept", "Description", "old");
    m_admin->SetValue("CustomTags\\vsx_kept", "Extra", "fifth");
    m_admin->SetValue("CustomTags\\vsx_kept\\Below", "Deep", "x");
    // False tells the caller that the tag kept its name. The next save gives false too, since
    // vsx_kept in capitals equals the previous name.
    EXPECT_FALSE(SaveCustomTag("VSX_KEPT", Tag("VSX_KEPT")));
    EXPECT_FALSE(SaveCustomTag("VSX_KEPT", Tag("vsx_kept", "/lib2.so")));  // the same name in other letters
    EXPECT_THAT(ListCustomTags(), ElementsAre("vsx_kept"));  // the key keeps its letters
    EXPECT_THAT(Values("VSX_KEPT"), ElementsAre("First line\r\nSecond line", "/lib2.so", "MyProcedure", "0"));
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_KEPT", "Extra"), "fifth");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_KEPT\\Below", "Deep"), "x");
}

TEST_F(CustomTagTest, RenamingMovesOnlyTheFourValues) {
    CreateTagsKey();
    ASSERT_TRUE(SaveCustomTag("", Tag("VSX_OLD")));
    m_admin->SetValue("CustomTags\\VSX_OLD", "Extra", "fifth");
    m_admin->SetValue("CustomTags\\VSX_OLD\\Below", "Deep", "x");
    CustomTag renamed = LoadCustomTag("VSX_OLD");
    renamed.name = "vsx_new";
    // True for a changed name. The four values move to the capitalised key and the old key goes,
    // together with Extra and the subkey Below, which are not carried over.
    EXPECT_TRUE(SaveCustomTag("VSX_OLD", renamed));
    EXPECT_THAT(ListCustomTags(), ElementsAre("VSX_NEW"));
    EXPECT_FALSE(Exists("CustomTags\\VSX_OLD"));
    EXPECT_THAT(Values("VSX_NEW"), ElementsAre("First line\r\nSecond line", "/opt/tags/libmy.so", "MyProcedure", "0"));
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_NEW", "Extra"), "<missing>");
    EXPECT_FALSE(Exists("CustomTags\\VSX_NEW\\Below"));
}

TEST_F(CustomTagTest, APreviousNameInOtherLettersIsTheSameKey) {
    CreateTagsKey();
    m_admin->SetValue("CustomTags\\vsx_low", "Extra", "fifth");
    // The result is true because the previous name is not in capitals and so differs from the
    // stored form of the new one.
    EXPECT_TRUE(SaveCustomTag("vsx_low", Tag("VSX_LOW")));  // the names differ, the key is one
    EXPECT_THAT(ListCustomTags(), ElementsAre("vsx_low"));
    // Extra is still there, so the save did not treat this as a rename; writing the new key and
    // then removing the old one would have deleted the tag itself.
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_LOW", "Extra"), "fifth");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_LOW", "ProcedureName"), "MyProcedure");
}

TEST_F(CustomTagTest, NamesThatAreNoSingleKeyAreRefused) {
    CreateTagsKey();
    ASSERT_TRUE(SaveCustomTag("", Tag("VSX_A")));
    // Four characters of prefix and 251 more make 255, the longest name the store takes; kTooLong
    // has 256.
    const std::string kLongest = "VSX_" + std::string(251, 'L');
    const std::string kTooLong = kLongest + "L";  // would stop every later listing
    ASSERT_TRUE(SaveCustomTag("", Tag(kLongest)));
    // Removed again so that the listing at the end holds VSX_A alone.
    DeleteCustomTag(kLongest);
    // Written directly, since the store refuses to save this name.
    m_admin->SetValue("CustomTags\\" + kTooLong, "Description", "made by another tool");
    EXPECT_TRUE(CustomTagExists(kTooLong));
    // Has to happen before the listing below, which this key would stop.
    DeleteCustomTag(kTooLong);  // such a tag can still be removed
    struct Case {
        const char* previous;
        const char* name;
    };
    // Refused are empty names, a backslash at the start, in the middle or at the end, and 256
    // bytes, both for a new tag and for a rename of VSX_A.
    const std::vector<Case> cases = {
        {"", ""}, {"", "VSX_A\\B"}, {"", "VSX_B\\"}, {"", "\\VSX_B"}, {"VSX_A", "VSX_A\\B"}, {"VSX_A", ""},
        {"", kTooLong.c_str()}, {"VSX_A", kTooLong.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.previous) + " -> " + c.name);
        EXPECT_EQ(CodeOf([&] { SaveCustomTag(c.previous, Tag(c.name)); }), 87);
    }
    EXPECT_EQ(CodeOf([] { DeleteCustomTag(""); }), 87);
    EXPECT_EQ(CodeOf([] { DeleteCustomTag("VSX_A\\"); }), 87);
    EXPECT_THAT(ListCustomTags(), ElementsAre("VSX_A"));
    // The refused calls must leave no trace: no key nested below VSX_A, no values written into
    // CustomTags itself by the empty name, and VSX_A not removed by a rename that failed.
    EXPECT_FALSE(Exists("CustomTags\\VSX_A\\B"));
    EXPECT_EQ(m_admin->Value("CustomTags", "Description"), "<missing>");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_A", "ProcedureName"), "MyProcedure");
}

TEST_F(CustomTagTest, DeletingRemovesTheTagWithEverythingBelowIt) {
    CreateTagsKey();
    for (const char* name : {"VSX_ONE", "VSX_TWO"}) ASSERT_TRUE(SaveCustomTag("", Tag(name)));
    m_admin->SetValue("CustomTags\\VSX_ONE\\Below\\Deeper", "Deep", "x");
    // Deleting ignores letter case and takes the nested keys along, here two levels of them.
    DeleteCustomTag("vsx_one");
    EXPECT_THAT(ListCustomTags(), ElementsAre("VSX_TWO"));
    EXPECT_FALSE(Exists("CustomTags\\VSX_ONE"));
    // A second delete finds no key and reports that with code 2, so deleting is not silently
    // repeatable.
    EXPECT_EQ(CodeOf([] { DeleteCustomTag("VSX_ONE"); }), 2);
    EXPECT_THAT(ListCustomTags(), UnorderedElementsAre("VSX_TWO"));
}

}  // namespace
