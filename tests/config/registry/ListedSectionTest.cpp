// SPDX-License-Identifier: GPL-3.0-or-later
// List sections (Templates, Debug\DebugIPList): the listing reads past values too
// long to list, and the rewrite keeps them while values of other types go.
#include "RegistryFixture.h"
#include "config/ListedSection.h"
#include "config/RegistryTree.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kLongText(1024, 'd');   // 1025 bytes with its zero: too long
const std::string kFullText(1023, 'f');   // 1024 bytes: fits
const std::string kLongName(1024, 'n');   // too long a name
const std::string kFullName(1023, 'm');   // fits

class ListedSectionTest : public RegistryFixture {
protected:
    // Every value of the key as "name=text" (text values) or "name:type", read
    // with unlimited room, in listing order; names and texts cut to 12 characters.
    std::vector<std::string> Contents(const std::string& path) {
        std::vector<std::string> contents;
        HKEY key = nullptr;
        if (RegOpenKeyEx(m_root->Handle(), path, KEY_READ, &key) != 0) return {"<no section>"};
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        for (std::uint32_t i = 0; RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom) == 0; ++i) {
            const std::string shortName = name.substr(0, 12);
            if (type == REG_SZ) contents.push_back(shortName + "=" + TextOfData(data).substr(0, 12));
            else contents.push_back(shortName + ":" + std::to_string(type));
        }
        RegCloseKey(key);
        return contents;
    }

    // /a, a long text, a long name, a number, a full text, a full name, /b.
    void FillMixedSection() {
        SetString("Templates", "/a", "/srv/a");
        SetString("Templates", "/long", kLongText);
        SetString("Templates", kLongName, "/srv/n");
        SetRaw("Templates", "/dword", REG_DWORD, {1, 0, 0, 0});
        SetString("Templates", "/full", kFullText);
        SetString("Templates", kFullName, "/srv/m");
        SetString("Templates", "/b", "/srv/b");
        SetString("Templates\\Sub", "x", "1");
    }
};

TEST_F(ListedSectionTest, TheListingReadsPastValuesTooLongToList) {
    FillMixedSection();
    EXPECT_THAT(ReadListedNames(*m_store, "Templates"), ElementsAre("/a", "/full", kFullName, "/b"));

    std::vector<std::string> names;
    SectionValues unlisted;
    EXPECT_TRUE(m_store->ListTextValues("Templates", names, unlisted));
    EXPECT_THAT(names, ElementsAre("/a", "/full", kFullName, "/b"));
    EXPECT_EQ(unlisted, (SectionValues{{"/long", kLongText}, {kLongName, "/srv/n"}}));

    // A missing section is created, as by the plain listing.
    EXPECT_THAT(ReadListedNames(*m_store, "Debug\\DebugIPList"), IsEmpty());
    EXPECT_TRUE(Exists("Debug\\DebugIPList"));
}

TEST_F(ListedSectionTest, TheRewriteKeepsWhatCouldNotBeListedAndDropsOtherTypes) {
    struct Case {
        const char* what;
        SectionValues values;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"new values after the kept ones",
         {{"/c", "/srv/c"}, {"/a", "/srv/a2"}},
         {"/long=dddddddddddd", "nnnnnnnnnnnn=/srv/n", "/c=/srv/c", "/a=/srv/a2"}},
        {"a name given twice is stored once with the later text",
         {{"1.2.3.4", ""}, {"1.2.3.4", ""}},
         {"/long=dddddddddddd", "nnnnnnnnnnnn=/srv/n", "1.2.3.4="}},
        {"an entry named like a kept value wins",
         {{"/LONG", "/srv/short"}},
         {"/long=/srv/short", "nnnnnnnnnnnn=/srv/n"}},
        {"no values: only the kept ones stay", {}, {"/long=dddddddddddd", "nnnnnnnnnnnn=/srv/n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_store->DeleteSection("Templates");
        FillMixedSection();
        RewriteListedSection(*m_store, "Templates", c.values);
        EXPECT_EQ(Contents("Templates"), c.expected);
        EXPECT_FALSE(Exists("Templates\\Sub"));
    }
}

TEST_F(ListedSectionTest, AnEmptyRewriteOfAPlainSectionRemovesIt) {
    SetString("Templates", "/a", "/srv/a");
    SetRaw("Templates", "/dword", REG_DWORD, {1, 0, 0, 0});
    RewriteListedSection(*m_store, "Templates", {});
    EXPECT_FALSE(Exists("Templates"));
}

TEST_F(ListedSectionTest, AnUnreadableSectionIsLeftAsItWas) {
    // A store whose root was deleted under it lists nothing: nothing is written.
    m_store->WriteText("Gone\\Templates", "/a", "/srv/a");
    RegistryKey gone(*m_root, "Gone", KEY_ALL_ACCESS);
    RegistrySettingsStore store(gone);
    DeleteKeyTree(*m_root, "Gone");
    std::vector<std::string> names{"stale"};
    SectionValues unlisted{{"stale", ""}};
    EXPECT_FALSE(store.ListTextValues("Templates", names, unlisted));
    EXPECT_THAT(names, IsEmpty());
    EXPECT_THAT(unlisted, IsEmpty());
    RewriteListedSection(store, "Templates", {{"/b", "/srv/b"}});
    EXPECT_FALSE(Exists("Gone"));
}

}  // namespace
