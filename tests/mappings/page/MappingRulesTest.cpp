// SPDX-License-Identifier: GPL-3.0-or-later
// The mappings' rules without the page: the comparison and the list's form
// against what the list's Qt text does, the entry check, the commands' edits and
// the store.
#include "TestAdministration.h"

#include "mappings/LogicalPath.h"
#include "mappings/MappingList.h"
#include "mappings/MappingRules.h"
#include "mappings/MappingStore.h"

#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;

// The test library finds this by argument-dependent look-up, so it has to be in the namespace of
// Mapping, outside the unnamed one below. Otherwise failures would not print mappings in this
// readable form.
void PrintTo(const Mapping& m, std::ostream* out) { *out << m.logicalPath << " -> " << m.directoryName; }

namespace {

// The cases carry no verdict of their own: Qt's case-insensitive comparison supplies it, so
// SameLogicalPath is held to whatever the list does, including letters whose upper and lower case
// differ in length. Both orders are tried, because the comparison must be symmetric.
TEST(MappingRulesTest, TheComparisonFoldsLetterCaseAsTheListDoes) {
    struct Case {
        std::string a, b;
    };
    // The literal with the sharp s is split in two because a hex escape takes in all hex digits
    // that follow, and the "e" would become part of it.
    const std::vector<Case> cases = {
        {"/Images/", "/images/"}, {"/images/", "/images"},        {"/\xC3\x84pfel/", "/\xC3\xA4pfel/"},
        {"/\xCE\xA3/", "/\xCF\x82/"}, {"/\xCF\x83/", "/\xCF\x82/"}, {"/stra\xC3\x9F" "e/", "/STRASSE/"},
        {"/k/", "/\xE2\x84\xAA/"}, {"/i/", "/\xC4\xB0/"}, {"/I/", "/\xC4\xB1/"},          {"/a\\b/", "/A\\B/"},
        {"/a b/", "/a  b/"},      {"", ""},                       {"/\xF0\x90\x90\x80/", "/\xF0\x90\x90\xA8/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " ~ " + c.b);
        const bool qt = QString::fromStdString(c.a).compare(QString::fromStdString(c.b), Qt::CaseInsensitive) == 0;
        EXPECT_EQ(SameLogicalPath(c.a, c.b), qt);
        EXPECT_EQ(SameLogicalPath(c.b, c.a), qt);
    }
    // Bytes that are not UTF-8 compare as they are.
    EXPECT_TRUE(SameLogicalPath("/caf\xe9/", "/CAF\xe9/"));
    // The bytes differ and are not folded as if they were Latin-1 letters, while the ASCII letters
    // around such a byte still fold, as the line above shows.
    EXPECT_FALSE(SameLogicalPath("/caf\xe9/", "/caf\xc9/"));
}

// The expected value is again worked out by Qt: a text can be held if converting it to QString and
// back gives the same bytes. Invalid UTF-8 is replaced during the conversion and so does not come
// back. Each text is tried as path and as directory, since either one can spoil the entry.
TEST(MappingRulesTest, TheListHoldsWhatItsTextGivesBackUnchanged) {
    const std::vector<std::string> texts = {
        "/plain/", "/caf\xC3\xA9/", "/caf\xe9/",        "\xEF\xBB\xBF/bom/", "/mid\xEF\xBB\xBF/", "\xED\xA0\x80",
        "\xC0\xAF", "\xF4\x90\x80\x80", "\xF0\x9F\x98\x80", "\xEF\xBF\xBE",   "/cut\xE2\x82",      "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const bool kept = QString::fromStdString(text).toStdString() == text;
        EXPECT_EQ(ListCanHold({text, "/srv/x"}), kept);
        EXPECT_EQ(ListCanHold({"/x/", text}), kept);
    }
    // A list entry is one text with a tab between path and directory. Split at its first tab, this
    // one would come back as the path "/a" and a directory beginning with "b/", so a tab is
    // refused in the path but does no harm in the directory.
    EXPECT_FALSE(ListCanHold({"/a\tb/", "/srv/ab"}));
    EXPECT_TRUE(ListCanHold({"/ab/", "/srv/a\tb"}));  // split at the first tab
}

TEST(MappingRulesTest, MatchingANormalisedPathWithoutRegardToCase) {
    struct Case {
        const char* typed;
        LogicalPathMatch::Kind kind;
        std::size_t index;
    };
    using K = LogicalPathMatch::Kind;
    // The list holds both "/shop" and "/shop/". Typed text is normalised to "/shop/" before it is
    // compared, so "shop" and "/shop" both find index 2 and never index 1. "ima" is new because
    // whole paths are compared, not beginnings.
    const std::vector<Mapping> shown = {{"/Images/", "a"}, {"/shop", "b"}, {"/shop/", "c"}, {"/", "d"}};
    const std::vector<Case> cases = {
        {"images", K::Matched, 0}, {" /IMAGES ", K::Matched, 0}, {"shop", K::Matched, 2}, {"/shop", K::Matched, 2},
        {"/", K::Matched, 3},      {"", K::Empty, 0},            {" \t", K::Empty, 0},   {"ima", K::New, 0},
        {"images/x", K::New, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const LogicalPathMatch match = MatchLogicalPath(shown, c.typed);
        EXPECT_EQ(match.kind, c.kind);
        // The index has a meaning only for a match.
        if (c.kind == K::Matched) {
            EXPECT_EQ(match.index, c.index);
        }
    }
}

// The entry check looks at the file system, so each test gets a scratch directory of its own with
// a real directory and a plain file in it.
class MappingListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vs-mapping-rules.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_scratch = pattern;
        std::filesystem::create_directories(m_scratch + "/site");
        std::fclose(std::fopen((m_scratch + "/file").c_str(), "w"));
    }
    void TearDown() override { std::filesystem::remove_all(m_scratch); }
    std::string Site() const { return m_scratch + "/site"; }
    std::string m_scratch;
};

// ValidateMappingEntry changes the entry in place and does so even when it refuses it: "docs" with
// a missing directory is refused, yet has become "/docs/". For a remote machine the directory
// can't be looked up here, so " /no/such " is accepted, as is an empty one, but the blanks are
// still removed.
TEST_F(MappingListTest, TheEntryCheckInItsOrder) {
    struct Case {
        std::string logicalPath, directory;
        bool remote, accepted;
        std::string storedPath, storedDirectory;
    };
    const std::vector<Case> cases = {
        {" docs ", Site(), false, true, "/docs/", Site()},
        {"docs", " \t" + Site() + " ", false, true, "/docs/", Site()},
        {"/a/b", Site() + "/", false, true, "/a/b/", Site() + "/"},
        {"docs", "", false, false, "/docs/", ""},
        {"docs", m_scratch + "/missing", false, false, "/docs/", m_scratch + "/missing"},
        {"docs", m_scratch + "/file", false, false, "/docs/", m_scratch + "/file"},
        {"docs", " /no/such ", true, true, "/docs/", "/no/such"},
        {"docs", "", true, true, "/docs/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logicalPath + " '" + c.directory + "'" + (c.remote ? " remote" : ""));
        Mapping entry{c.logicalPath, c.directory};
        const std::optional<MappingRefusal> refusal = ValidateMappingEntry(entry, c.remote);
        EXPECT_EQ(!refusal, c.accepted);
        EXPECT_EQ(entry, (Mapping{c.storedPath, c.storedDirectory}));  // normalised either way
        if (refusal) {
            EXPECT_EQ(refusal->message, "The path you have specified is not a valid directory name.");
            EXPECT_EQ(refusal->caption, "Invalid Directory");
        }
    }
}

TEST_F(MappingListTest, TheCommandsEditsAndTheirRefusals) {
    struct Case {
        const char* what;
        // An edit returns no value when it was done and the reason when it was refused.
        std::function<std::optional<MappingRefusal>(MappingList&)> edit;
        std::string refusal;  // empty: done
        std::vector<Mapping> shown;
    };
    const std::string site = Site();
    // "/shop" and "/shop/" show the order of the search. A path written exactly as listed wins, so
    // "/shop" reaches the second entry; only otherwise is it normalised and matched, so "shop"
    // reaches the third. Replace stores the normalised path, which turns the second entry into
    // another "/shop/".
    const std::vector<Mapping> before = {{"/Images/", "/srv/i"}, {"/shop", "/srv/s"}, {"/shop/", "/srv/s2"}};
    // The cases of setting all entries show that an entry equal to a shown one is taken over
    // without a check, while any other is normalised and checked. "images" counts as given twice
    // beside "/Images/", because the repeat is looked for without regard to case.
    const std::vector<Case> cases = {
        {"add", [&](MappingList& l) { return l.Add({" docs", site + " "}, false); }, "",
         {before[0], before[1], before[2], {"/docs/", site}}},
        {"add what matches", [&](MappingList& l) { return l.Add({"IMAGES", site}, false); },
         "A mapping for the logical path /IMAGES/ already exists; replace it instead.", before},
        {"add a blank path", [&](MappingList& l) { return l.Add({"  ", site}, false); },
         "The logical path is empty.", before},
        {"add a tab", [&](MappingList& l) { return l.Add({"/a\tb/", site}, false); },
         "A logical path may hold no tab, and both texts must be UTF-8.", before},
        {"add a missing directory", [&](MappingList& l) { return l.Add({"new", "/no/such"}, false); },
         "The path you have specified is not a valid directory name.", before},
        {"add remotely", [&](MappingList& l) { return l.Add({"new", "/no/such"}, true); }, "",
         {before[0], before[1], before[2], {"/new/", "/no/such"}}},
        {"replace by match", [&](MappingList& l) { return l.Replace({"images", site}, false); }, "",
         {{"/images/", site}, before[1], before[2]}},
        {"replace as listed", [&](MappingList& l) { return l.Replace({"/shop", site}, false); }, "",
         {before[0], {"/shop/", site}, before[2]}},
        {"replace by match of shop", [&](MappingList& l) { return l.Replace({"shop", site}, false); }, "",
         {before[0], before[1], {"/shop/", site}}},
        {"replace nothing", [&](MappingList& l) { return l.Replace({"docs", site}, false); },
         "No mapping has the logical path /docs/.", before},
        {"replace with a missing directory", [&](MappingList& l) { return l.Replace({"images", ""}, false); },
         "The path you have specified is not a valid directory name.", before},
        {"delete", [&](MappingList& l) { return l.Delete("IMAGES/"); }, "", {before[1], before[2]}},
        {"delete as listed", [&](MappingList& l) { return l.Delete("/shop"); }, "", {before[0], before[2]}},
        {"delete nothing", [&](MappingList& l) { return l.Delete("/docs"); }, "No mapping has the logical path /docs/.",
         before},
        {"set all: kept as shown unchecked, new checked",
         [&](MappingList& l) { return l.SetShownChecked({before[2], {"docs ", " " + site}, before[0]}, false); }, "",
         {before[2], {"/docs/", site}, before[0]}},
        {"set all: a new path given twice",
         [&](MappingList& l) { return l.SetShownChecked({before[0], {"images", site}}, false); },
         "The logical path /images/ is given more than once.", before},
        {"set all: a missing directory",
         [&](MappingList& l) { return l.SetShownChecked({{"x", "/no/such"}}, false); },
         "The path you have specified is not a valid directory name.", before},
        {"set all: nothing", [&](MappingList& l) { return l.SetShownChecked({}, false); }, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every edit gets a fresh copy of the list. The refused ones expect it back unchanged, so
        // an edit must do all its checks before it alters anything.
        MappingList list(before);
        const std::optional<MappingRefusal> refusal = c.edit(list);
        EXPECT_EQ(refusal ? refusal->message : "", c.refusal);
        EXPECT_EQ(list.Shown(), c.shown);
    }
}

// Two of the four stored mappings can't be shown: one has a tab in its path, the other is not
// UTF-8. They must survive edits of the rest. Deleting /first/ moves /last/ into the front place,
// the two hidden ones stay behind it, and the new /docs/ comes last.
TEST_F(MappingListTest, WhatTheListCannotShowStaysInPlaceThroughTheStore) {
    TestAdministration machine;
    machine.SetValue("Templates", "/first/", "/srv/first");
    machine.SetValue("Templates", "/a\tb/", "/srv/ab");
    machine.SetValue("Templates", "/caf\xe9/", "/srv/cafe");
    machine.SetValue("Templates", "/last/", "/srv/last");
    MappingList list(LoadMappings(machine.Settings()));
    EXPECT_THAT(list.Shown(), ElementsAre(Mapping{"/first/", "/srv/first"}, Mapping{"/last/", "/srv/last"}));
    ASSERT_FALSE(list.Delete("/first/"));  // the places of the others move up with it
    // The edits return a refusal or nothing, so false means that the edit was done.
    ASSERT_FALSE(list.Add({"docs", Site()}, false));
    EXPECT_TRUE(list.Delete("/caf\xe9/").has_value());  // found by nothing: only what is shown is edited
    // All() includes the hidden mappings. Saving Shown() instead would delete them from the store
    // without a word.
    SaveMappings(machine.Settings(), list.All());
    EXPECT_THAT(LoadMappings(machine.Settings()),
                ElementsAre(Mapping{"/last/", "/srv/last"}, Mapping{"/a\tb/", "/srv/ab"},
                            Mapping{"/caf\xe9/", "/srv/cafe"}, Mapping{"/docs/", Site()}));
    // None left: the section goes.
    SaveMappings(machine.Settings(), {});
    // An empty list must remove the section itself and not leave an empty one behind.
    EXPECT_FALSE(machine.HasSection("Templates"));
}

}  // namespace
