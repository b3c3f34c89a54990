// SPDX-License-Identifier: GPL-3.0-or-later
// The INI text rules: lookups, listing, and edits that keep every other byte.
#include "platform/ini/IniDocument.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::IniDocument;

// Checks the INI text rules in memory, without touching a file. Two tables carry most of the work:
// a lookup row parses a text and asks for one value, and an edit row applies one change and
// compares the whole resulting text, so an unwanted change to any byte fails. The plain tests
// after them cover what the tables do not show: listings, return values, refused input and a round
// trip through a second parse.
struct LookupCase {
    // Becomes the end of the generated test's name, so it must be unique within its table and hold
    // no blanks or punctuation.
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    // No value means not found; an empty string means that the key is there with nothing after the
    // equals sign.
    std::optional<std::string> expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class IniLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsTheValue) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(IniDocument(c.text).Value(c.section, c.key), c.expected);
}

// Names match without regard to case, and blanks around names and values are dropped on both
// sides. The first match decides: in "[A] x=1 [B] [A] k=2" the second [A] is not searched, so k is
// not found. A value starts after the first equals sign, so "k=a=b" gives "a=b", and a semicolon
// inside it starts no comment. A header without its closing bracket still opens the section.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookup,
    testing::Values(
        LookupCase{"Plain", "[A]\nkey=value\n", "A", "key", "value"},
        LookupCase{"SectionCase", "[Data Source]\nkey=v\n", "data SOURCE", "key", "v"},
        LookupCase{"KeyCase", "[A]\nDBUserID=u\n", "A", "dbuserid", "u"},
        LookupCase{"BlanksTrimmed", "  [  A  ]  \n \t key \t=  two words \t\n", "A", "key", "two words"},
        LookupCase{"CallerBlanksTrimmed", "[A]\nkey=v\n", " A ", " key ", "v"},
        LookupCase{"EmptyValue", "[A]\nkey=\n", "A", "key", ""},
        LookupCase{"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "a=b"},
        LookupCase{"SemicolonInValueKept", "[A]\nk=a ; b\n", "A", "k", "a ; b"},
        LookupCase{"FirstKeyWins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        LookupCase{"FirstSectionOnly", "[A]\nx=1\n[B]\n[A]\nk=2\n", "A", "k", std::nullopt},
        LookupCase{"OtherSection", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "2"},
        LookupCase{"MissingSection", "[A]\nk=1\n", "B", "k", std::nullopt},
        LookupCase{"MissingKey", "[A]\nk=1\n", "A", "j", std::nullopt},
        LookupCase{"EntryBeforeAnySection", "k=0\n[A]\n", "A", "k", std::nullopt},
        LookupCase{"CommentedOut", "[A]\n;k=1\n#k=2\n", "A", "k", std::nullopt},
        LookupCase{"CrLf", "[A]\r\nk=v\r\n", "A", "k", "v"},
        LookupCase{"NoFinalNewline", "[A]\nk=v", "A", "k", "v"},
        LookupCase{"HeaderWithoutBracket", "[A\nk=v\n", "A", "k", "v"},
        LookupCase{"ByteOrderMark", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
        LookupCase{"Utf8Bytes", "[Caf\xC3\xA9]\nk=\xC3\xBC\n", "Caf\xC3\xA9", "k", "\xC3\xBC"},
        LookupCase{"Empty", "", "A", "k", std::nullopt}),
    [](const testing::TestParamInfo<LookupCase>& test) { return std::string(test.param.name); });

TEST(IniListing, SectionsAndKeysInFileOrderOncePerName) {
    // B=3 repeats b and the second [odbc] repeats ODBC, so neither adds a name. The key z under
    // that repeated header is not listed either, in line with the lookups. The spelling reported
    // is the first one.
    IniDocument document("; head\n[ODBC]\nTrace=No\n[second]\nb=1\na=2\nB=3\n[odbc]\nz=1\n");
    EXPECT_EQ(document.SectionNames(), (std::vector<std::string>{"ODBC", "second"}));
    EXPECT_EQ(document.KeyNames("SECOND"), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(document.KeyNames("odbc"), (std::vector<std::string>{"Trace"}));
    EXPECT_TRUE(document.KeyNames("missing").empty());
    EXPECT_TRUE(document.HasSection("Second"));
    EXPECT_FALSE(document.HasSection("third"));
}

struct EditCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;  // nullptr: delete the key; key nullptr too: delete the section
    const char* after;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class IniEdit : public testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, ChangesOnlyWhatItMust) {
    const EditCase& c = GetParam();
    IniDocument document(c.before);
    if (c.value != nullptr) {
        EXPECT_TRUE(document.SetValue(c.section, c.key, c.value));
    } else if (c.key != nullptr) {
        // The result is ignored because the table also holds a missing key; IniEditResult checks
        // the return values.
        document.DeleteKey(c.section, c.key);
    } else {
        document.DeleteSection(c.section);
    }
    EXPECT_EQ(document.Text(), c.after);
}

// Replacing touches the first matching key and keeps its spelling, indent and the blanks around
// the equals sign, but not blanks after the old value: "k = old   " becomes "k = new". A new key
// goes after the section's last entry, before blank lines and the next section's comment, and
// copies the spacing "Driver = x" uses. A new section is set off by one blank line unless one is
// there or the text is empty. Added lines take the file's own line ending.
INSTANTIATE_TEST_SUITE_P(
    Set, IniEdit,
    testing::Values(
        EditCase{"IntoEmptyText", "", "A", "k", "v", "[A]\nk=v\n"},
        EditCase{"ReplaceInPlaceKeepsComments",
                 "; top comment\n[A]\n; about k\nk = old   \nj=1\n\n# other\n[B]\nk=b\n", "a", "K", "new",
                 "; top comment\n[A]\n; about k\nk = new\nj=1\n\n# other\n[B]\nk=b\n"},
        EditCase{"ReplaceFirstOfDuplicates", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
        EditCase{"ReplaceKeepsNameSpelling", "[A]\n  DBUserID=x\n", "A", "dbuserid", "y", "[A]\n  DBUserID=y\n"},
        EditCase{"AppendBeforeTrailingBlankLines", "[A]\nk=1\n\n\n[B]\nx=1\n", "A", "j", "2",
                 "[A]\nk=1\nj=2\n\n\n[B]\nx=1\n"},
        EditCase{"AppendBeforeNextSectionsComment", "[A]\nk=1\n\n; about B\n[B]\n", "A", "j", "2",
                 "[A]\nk=1\nj=2\n\n; about B\n[B]\n"},
        EditCase{"AppendFollowsSpacing", "[ODBC]\nDriver = x\n", "ODBC", "Trace", "No",
                 "[ODBC]\nDriver = x\nTrace = No\n"},
        EditCase{"AppendToEmptySection", "[A]\n[B]\nx=1\n", "A", "k", "v", "[A]\nk=v\n[B]\nx=1\n"},
        EditCase{"AppendAtEndWithoutNewline", "[A]\nk=1", "A", "j", "2", "[A]\nk=1\nj=2\n"},
        EditCase{"ReplaceLastLineWithoutNewline", "[A]\nk=1", "A", "k", "2", "[A]\nk=2"},
        EditCase{"NewSectionAfterBlankLine", "[A]\nk=1\n", "B", "k", "2", "[A]\nk=1\n\n[B]\nk=2\n"},
        EditCase{"NewSectionNoFinalNewline", "[A]\nk=1", "B", "k", "2", "[A]\nk=1\n\n[B]\nk=2\n"},
        EditCase{"NewSectionAfterExistingBlank", "[A]\nk=1\n\n", "B", "k", "2", "[A]\nk=1\n\n[B]\nk=2\n"},
        EditCase{"CrLfKept", "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n", "A", "j", "2",
                 "[A]\r\nk=1\r\nj=2\r\n\r\n[B]\r\nx=1\r\n"},
        EditCase{"CrLfNewSection", "[A]\r\nk=1\r\n", "B", "k", "2", "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n"},
        EditCase{"CrLfReplace", "[A]\r\nk=1\r\n", "A", "k", "2", "[A]\r\nk=2\r\n"},
        EditCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2", "\xEF\xBB\xBF[A]\nk=2\n"},
        EditCase{"OddLinesKept", "junk line\n[A]\nno equals here\nk=1\n", "A", "j", "2",
                 "junk line\n[A]\nno equals here\nk=1\nj=2\n"}),
    [](const testing::TestParamInfo<EditCase>& test) { return std::string(test.param.name); });

// Deleting removes all duplicates, unlike setting, which changes only the first: k=1 and K=2 both
// go, while the comment between them stays. A section takes the blank lines after it along but
// leaves the comment that belongs to the next header. Blank lines before the deleted section stay,
// as SectionLast shows.
INSTANTIATE_TEST_SUITE_P(
    Delete, IniEdit,
    testing::Values(
        EditCase{"KeyEveryDuplicate", "[A]\nk=1\n;c\nK=2\nj=3\n[B]\nk=4\n", "a", "k", nullptr,
                 "[A]\n;c\nj=3\n[B]\nk=4\n"},
        EditCase{"KeyMissing", "[A]\nj=3\n", "A", "k", nullptr, "[A]\nj=3\n"},
        EditCase{"KeyLastLineWithoutNewline", "[A]\nj=3\nk=1", "A", "k", nullptr, "[A]\nj=3\n"},
        EditCase{"SectionWithItsBlankLines", "; top\n[A]\nk=1\n\n[B]\nx=1\n", "a", nullptr, nullptr,
                 "; top\n[B]\nx=1\n"},
        EditCase{"SectionKeepsNextSectionsComment", "[A]\nk=1\n\n; about B\n[B]\nx=1\n", "A", nullptr, nullptr,
                 "; about B\n[B]\nx=1\n"},
        EditCase{"SectionEveryDuplicate", "[A]\nk=1\n[B]\nx=1\n[a]\nk=2\n", "A", nullptr, nullptr, "[B]\nx=1\n"},
        EditCase{"SectionLast", "[B]\nx=1\n\n[A]\nk=1\n", "A", nullptr, nullptr, "[B]\nx=1\n\n"},
        EditCase{"SectionMissing", "[B]\nx=1\n", "A", nullptr, nullptr, "[B]\nx=1\n"}),
    [](const testing::TestParamInfo<EditCase>& test) { return std::string(test.param.name); });

TEST(IniEditResult, DeleteTellsWhetherALineWent) {
    IniDocument document("[A]\nk=1\n");
    EXPECT_FALSE(document.DeleteKey("A", "j"));
    EXPECT_FALSE(document.DeleteKey("B", "k"));
    EXPECT_TRUE(document.DeleteKey("A", "k"));
    EXPECT_FALSE(document.DeleteSection("B"));
    // The section is only a header by now, and still counts as present.
    EXPECT_TRUE(document.DeleteSection("A"));
    EXPECT_EQ(document.Text(), "");
}

TEST(IniEditResult, InvalidNamesAndValuesChangeNothing) {
    const char* text = "[A]\nk=1\n";
    struct Invalid {
        const char* section;
        const char* key;
        // A std::string rather than a C string, so that one value can carry a NUL byte.
        std::string value;
    };
    // Each of these would read back as something else: "A]" ends the header early, "k=j" splits at
    // the wrong equals sign, "[k" looks like a header, ";k" and "#k" like comments, and a line
    // break starts a new line. The length 3 is given because "a\0b" would otherwise stop at "a",
    // which is valid.
    const Invalid cases[] = {
        {"", "k", "v"},        {"  ", "k", "v"},      {"A]", "k", "v"},    {"A\nB", "k", "v"},
        {"A", "", "v"},        {"A", "k=j", "v"},     {"A", "[k", "v"},    {"A", ";k", "v"},
        {"A", "#k", "v"},      {"A", "k\n", "v"},     {"A", "k", "a\nb"},  {"A", "k", "a\rb"},
        {"A", "k", std::string("a\0b", 3)},
    };
    for (const Invalid& c : cases) {
        IniDocument document(text);
        EXPECT_FALSE(document.SetValue(c.section, c.key, c.value)) << c.section << "/" << c.key;
        EXPECT_EQ(document.Text(), text);
    }
}

TEST(IniEditResult, ValueWithSpecialBytesRoundTrips) {
    IniDocument document;
    ASSERT_TRUE(document.SetValue("A", "k", "x;y#z=[w] \xFF\x80"));
    // A second document parses the text, so the value must survive being written out and read
    // again, including bytes that are not valid UTF-8.
    EXPECT_EQ(IniDocument(document.Text()).Value("A", "k"), "x;y#z=[w] \xFF\x80");
}

}  // namespace
