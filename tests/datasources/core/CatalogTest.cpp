// SPDX-License-Identifier: GPL-3.0-or-later
// CDataSourceCatalog over real odbc.ini files in the three scopes, and the
// attribute list.
#include "DataSourceFixture.h"

#include "datasources/CDataSourceCatalog.h"
#include "platform/remote/RemoteRegistry.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

namespace {

// Collects what the catalogue reports, so a test can check the number of reports as well as their
// content. The message box recorder of the base fixture shows that nothing was displayed besides.
class CatalogTest : public DataSourceFixture {
protected:
    // A catalogue whose failures are kept here, in order.
    CatalogErrorSink Sink() {
        // The lambda holds this, so a catalogue made with it must not outlive the fixture. The
        // tests keep theirs as local variables.
        return [this](const CatalogError& error) { m_reported.push_back(error); };
    }
    std::vector<CatalogError> m_reported;
};

// Compared as a prefix, because the message may go on after it; the number in it is the code the
// cases expect.
constexpr const char* kNotFound =
    "A problem was encountered trying to access the system registry. Error number 2 occurred";

}  // namespace

TEST_F(CatalogTest, ListsLooksUpAndReadsEachScope) {
    // OnlyDriver has nothing but its driver, which makes it the case of a data source without
    // attributes.
    WriteFile(SystemIni(), SqliteSection("Zeta") + SqliteSection("alpha") + "[OnlyDriver]\nDriver=SQLite3\n");
    WriteFile(UserIni(), SqliteSection("Mine"));
    WriteFile(DefaultIni(), SqliteSection("Published", "PostgreSQL Unicode"));
    CDataSourceCatalog catalog("", Sink());
    Strings system, user, published;
    ASSERT_TRUE(catalog.ListSystemDataSources(system));
    ASSERT_TRUE(catalog.ListUserDataSources(user));
    ASSERT_TRUE(catalog.ListDefaultUserDataSources(published));
    // Byte order, not file order: capitals sort before small letters, so "alpha" comes last
    // although it stands second in the file.
    EXPECT_THAT(system, ElementsAre("OnlyDriver", "Zeta", "alpha"));
    EXPECT_THAT(user, ElementsAre("Mine"));
    EXPECT_THAT(published, ElementsAre("Published"));

    std::string driver;
    EXPECT_TRUE(catalog.GetDefaultUserDriver("Published", driver));
    EXPECT_EQ(driver, "PostgreSQL Unicode");
    // Lookup ignores letter case, and the next line shows that it stays within its scope: Zeta is
    // a system data source and not a user one.
    EXPECT_TRUE(catalog.SystemDataSourceExists("ZETA"));
    EXPECT_FALSE(catalog.UserDataSourceExists("Zeta"));

    AttributeMap attributes;
    ASSERT_TRUE(catalog.ReadUserAttributes("Mine", attributes));
    // DSN is added from the section name, while Driver is left out because it is not treated as an
    // attribute.
    EXPECT_EQ(attributes, (AttributeMap{{"DSN", "Mine"}, {"Database", Dir() + "/Mine.db"}}));
    // The map still holds the entries of Mine. The result without Database shows that a read
    // replaces the contents and does not merge into them.
    ASSERT_TRUE(catalog.ReadSystemAttributes("OnlyDriver", attributes));
    EXPECT_EQ(attributes, (AttributeMap{{"DSN", "OnlyDriver"}}));
    EXPECT_TRUE(m_reported.empty());
    EXPECT_TRUE(m_boxes->Calls().empty()) << "the catalogue shows nothing itself";
}

TEST_F(CatalogTest, FailuresAreHandedToTheSinkOnceEachAndGiveFalse) {
    WriteFile(SystemIni(), SqliteSection("Sales"));
    CDataSourceCatalog catalog("", Sink());
    struct Case {
        const char* name;
        // The calls write to the driver and attributes shared by the cases, so the checks after
        // the loop notice a failed call that touched its output.
        std::function<bool()> call;
        std::string detail;
    };
    std::string driver = "unchanged";
    AttributeMap attributes;
    // Sales exists as a system data source, so asking for it as a user one fails on the scope and
    // not on the name. Reading attributes gives the same code and message start, but no detail
    // text.
    const std::vector<Case> cases = {
        {"driver of a missing name", [&] { return catalog.GetSystemDriver("Nobody", driver); },
         "The data source 'Nobody' does not exist (any more): another program may have removed it."},
        {"driver of a missing user name", [&] { return catalog.GetUserDriver("Sales", driver); },
         "The data source 'Sales' does not exist (any more): another program may have removed it."},
        {"attributes of a missing name", [&] { return catalog.ReadSystemAttributes("Nobody", attributes); }, ""},
    };
    for (const Case& c : cases) {
        // Without this the count below would add up over the cases and could not show one report
        // per failure.
        m_reported.clear();
        EXPECT_FALSE(c.call()) << c.name;
        // Has to stop the test, since the next line takes the first element.
        ASSERT_EQ(m_reported.size(), 1u) << c.name;
        const CatalogError& error = m_reported[0];
        EXPECT_THAT(error.message, ::testing::StartsWith(kNotFound)) << c.name;
        EXPECT_EQ(error.detail, c.detail) << c.name;
        EXPECT_EQ(error.code, 2) << c.name;
        // The failure is kept in the catalogue as well as handed to the sink, and both carry the
        // same text.
        EXPECT_EQ(catalog.LastError().message, error.message);
        EXPECT_EQ(catalog.LastError().code, 2) << c.name;
    }
    EXPECT_EQ(driver, "unchanged");
    EXPECT_TRUE(attributes.find("DSN") == attributes.end());
    EXPECT_TRUE(m_boxes->Calls().empty());

    // Without a sink the failure is only kept.
    CDataSourceCatalog quiet("");
    EXPECT_FALSE(quiet.GetUserDriver("Nobody", driver));
    EXPECT_THAT(quiet.LastError().message, ::testing::StartsWith(kNotFound));
}

TEST_F(CatalogTest, RemovalDeletesTheListValueThenTheKey) {
    WriteFile(UserIni(), "; mine\n" + SqliteSection("Keep") + SqliteSection("Drop"));
    CDataSourceCatalog catalog("", Sink());
    ASSERT_TRUE(catalog.RemoveUserEntries("Drop"));
    // The whole text is compared, so the comment line and the neighbouring section must survive
    // byte for byte.
    EXPECT_EQ(ReadFile(UserIni()), "; mine\n" + SqliteSection("Keep"));
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(CatalogTest, RemovingEntriesAlreadyGoneSucceedsWithoutABox) {
    struct Case {
        const char* name;
        std::string file;  // empty: the scope has no file
        std::string path;
        std::function<bool(CDataSourceCatalog&)> remove;
    };
    // The ways an entry can be absent: a file with other sections, no file, and a file without a
    // section. Each is paired with a different scope.
    const std::vector<Case> cases = {
        {"system, other sections", SqliteSection("Other"), SystemIni(),
         [](CDataSourceCatalog& c) { return c.RemoveSystemEntries("Sales"); }},
        {"user, no file", "", UserIni(),
         [](CDataSourceCatalog& c) { return c.RemoveUserEntries("Sales"); }},
        {"default profile, empty file", "\n", DefaultIni(),
         [](CDataSourceCatalog& c) { return c.RemoveDefaultUserEntries("Sales"); }},
    };
    // One catalogue serves the cases while their files change beneath it, so it has to work on the
    // current state of each file.
    CDataSourceCatalog catalog("", Sink());
    for (const Case& c : cases) {
        const std::string& path = c.path;
        // A file left by the fixture or an earlier case would hide the "no file" state; removing a
        // missing path is no error.
        std::filesystem::remove(path);
        if (!c.file.empty()) WriteFile(path, c.file);
        m_reported.clear();
        EXPECT_TRUE(c.remove(catalog)) << c.name;
        EXPECT_TRUE(m_reported.empty()) << c.name << ": " << (m_reported.empty() ? "" : m_reported[0].message);
        EXPECT_EQ(std::filesystem::exists(path) ? ReadFile(path) : "", c.file) << c.name;
    }
}

TEST_F(CatalogTest, UnreachableMachineIsReportedOnceAndNeverUsed) {
    platform::EnableRemoteRegistry();
    // /bin/false exits with failure at once, so the connection fails without any network. It is
    // set before the catalogue is made because the constructor already connects.
    setenv("VESTREL_SSH", "/bin/false", 1);
    CDataSourceCatalog catalog("nowhere", Sink());
    ASSERT_EQ(m_reported.size(), 1u);
    EXPECT_EQ(m_reported[0].code, 1722);
    EXPECT_THAT(m_reported[0].message, ::testing::HasSubstr("1722"));
    // A null hive marks the machine as unreachable; the calls below must cope with it.
    EXPECT_EQ(catalog.GetMachineHive(), nullptr);
    Strings names{"before"};
    // Listing returns true, leaves the names as they were and reports nothing more, so true does
    // not mean that a list was read.
    EXPECT_TRUE(catalog.ListSystemDataSources(names));
    EXPECT_THAT(names, ElementsAre("before"));
    EXPECT_EQ(m_reported.size(), 1u);
    std::string driver;
    // A lookup, unlike a listing, does fail and brings a second report.
    EXPECT_FALSE(catalog.GetSystemDriver("Sales", driver));
    EXPECT_EQ(m_reported.size(), 2u);
    unsetenv("VESTREL_SSH");
}

TEST(BuildAttributeList, EntriesThatDoNotFitEndTheList) {
    struct Case {
        const char* name;
        AttributeMap map;
        // The limit covers the final zero and must not be reached. With 8096, "A=" plus 8092
        // characters, its zero and the final zero make 8096 and are refused; one character fewer
        // makes 8095 and fits.
        std::size_t capacity;
        std::string expected;  // without the list's final zero
    };
    // With 47 bytes, A takes 23 and B would bring it to 46, or 47 with the final zero, so B is
    // refused. C would need just 4 more bytes but is dropped too: the list ends at the first entry
    // that does not fit. The explicit length 29 keeps the zeros inside the expected text.
    const std::vector<Case> cases = {
        {"empty map", {}, 8096, ""},
        {"two entries", {{"DSN", "Sales"}, {"Database", "/srv/s.db"}}, 8096, std::string("DSN=Sales\0Database=/srv/s.db\0", 29)},
        {"exactly too long", {{"A", std::string(8096 - 2 - 2, 'x')}}, 8096, ""},
        {"one byte shorter fits", {{"A", std::string(8096 - 2 - 3, 'x')}}, 8096, "A=" + std::string(8096 - 2 - 3, 'x') + '\0'},
        {"a shorter later entry is left out too", {{"A", std::string(20, 'a')}, {"B", std::string(20, 'b')}, {"C", "c"}}, 47,
         "A=" + std::string(20, 'a') + '\0'},
        {"no room at all", {{"A", "1"}}, 1, ""},
    };
    for (const Case& c : cases) {
        // Eight marker bytes lie behind the capacity, so a write past the end changes a '#' and
        // stays within the vector.
        std::vector<char> buffer(c.capacity + 8, '#');
        std::size_t used = BuildAttributeList(c.map, buffer.data(), c.capacity);
        // The returned length counts the zero after each entry but not the final one, which is why
        // buffer[used] is that zero.
        EXPECT_EQ(std::string(buffer.data(), used), c.expected) << c.name;
        EXPECT_EQ(buffer[used], '\0') << c.name << ": the list ends with an empty entry";
        EXPECT_EQ(buffer[c.capacity], '#') << c.name << ": nothing written past the capacity";
    }
}
