// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions on real odbc.ini files: published and partial data
// sources become complete system data sources, and no definition is lost
// when the system one cannot be created.
#include "DataSourceFixture.h"

#include "datasources/CDataSourceCatalog.h"
#include "datasources/DataSourceConversion.h"

namespace {

// Keeps just the message texts of reported failures. The tests judge a conversion mainly by the
// files, since its return value can be true even if a data source stayed where it was.
class ConversionTest : public DataSourceFixture {
protected:
    CatalogErrorSink Sink() {
        return [this](const CatalogError& error) { m_reported.push_back(error.message); };
    }
    std::vector<std::string> m_reported;
};

}  // namespace

TEST_F(ConversionTest, PublishedDataSourcesBecomeSystemOnes) {
    WriteFile(SystemIni(), "; system\n[Both]\nDriver=SQLite3\nDatabase=/system/both.db\n");
    // Timeout follows directly after the section text and so belongs to Published; it shows that
    // attributes beyond Database are carried over.
    WriteFile(DefaultIni(), SqliteSection("Published") + "Timeout=9\n" +
                                "[Both]\nDriver=SQLite3\nDatabase=/published/both.db\n" +
                                SqliteSection("Orphan", "Gone"));
    WriteFile(UserIni(), "[Published]\nDriver=SQLite3\nDatabase=/user/shadow.db\n");
    ASSERT_TRUE(ConvertPublishedDataSources(Sink()));
    // Both exists in the two scopes: the system definition wins unchanged, and the published one
    // is dropped. Published is appended behind it.
    EXPECT_EQ(ReadFile(SystemIni()), "; system\n[Both]\nDriver=SQLite3\nDatabase=/system/both.db\n" +
                                         SqliteSection("Published") + "Timeout=9\n");
    // The driver of Orphan is not installed: it stays where it was.
    EXPECT_EQ(ReadFile(DefaultIni()), SqliteSection("Orphan", "Gone"));
    EXPECT_EQ(ReadFile(UserIni()), "") << "the user's one of the same name would hide the new system one";
    // Starts as a failure, so a status that was never set cannot pass for success.
    int status = -1;
    std::string answer = Run("echo 'select 1+1;' | isql -b Published", &status);
    EXPECT_EQ(status, 0) << answer;
}

TEST_F(ConversionTest, PartialSystemDataSourcesAreRebuiltFromTheUsersOnes) {
    // Partial has a driver and no attributes, which is what makes it a candidate. Full has a
    // Database and must not be touched. Stuck is partial too, but its driver cannot be used.
    WriteFile(SystemIni(), "[Partial]\nDriver=SQLite3\n[Full]\nDriver=SQLite3\nDatabase=/full.db\n"
                           "[Stuck]\nDriver=Gone\n");
    WriteFile(UserIni(), SqliteSection("Partial") + "[Full]\nDriver=SQLite3\nDatabase=/user-full.db\n" +
                             SqliteSection("Stuck", "Gone"));
    CDataSourceCatalog catalog("", Sink());
    ASSERT_TRUE(CleanupPartialDataSources(catalog));
    EXPECT_EQ(ReadFile(SystemIni()), SqliteSection("Partial") + "[Full]\nDriver=SQLite3\nDatabase=/full.db\n" +
                                         "[Stuck]\nDriver=Gone\n")
        << "the repaired one keeps its place";
    EXPECT_EQ(ReadFile(UserIni()), "[Full]\nDriver=SQLite3\nDatabase=/user-full.db\n" + SqliteSection("Stuck", "Gone"))
        << "a system data source with attributes stays; one that could not be moved stays the user's";
    // Stuck stayed unrepaired, yet that is not reported as a failure.
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(ConversionTest, MoveOfAUserDataSourceKeepsBothWhenTheDriverIsGone) {
    WriteFile(UserIni(), SqliteSection("Mine", "Gone"));
    CDataSourceCatalog catalog("", Sink());
    // True although nothing moved, so the files have to be checked to learn the outcome.
    EXPECT_TRUE(MoveUserDataSourceToSystem(catalog, "Mine"));
    EXPECT_EQ(ReadFile(UserIni()), SqliteSection("Mine", "Gone"));
    // Accepts a system file that does not exist as well as one without the section; the existence
    // test comes first so that a missing file is not read.
    EXPECT_FALSE(std::filesystem::exists(SystemIni()) && ReadFile(SystemIni()).find("[Mine]") != std::string::npos);

    // The same name with a usable driver: now the user's entry goes and the system one appears.
    WriteFile(UserIni(), SqliteSection("Mine"));
    EXPECT_TRUE(MoveUserDataSourceToSystem(catalog, "Mine"));
    EXPECT_EQ(ReadFile(UserIni()), "");
    EXPECT_EQ(ReadFile(SystemIni()), SqliteSection("Mine"));
}

TEST_F(ConversionTest, AttributesThatDoNotFitAreLeftOutAndWithoutTheNameNothingIsMade) {
    // One value of this size fits into the attribute list and two do not. DSN, Database and Ybig
    // take 8 + 17 + 5006 = 5031 bytes; Zbig would raise that to 10037.
    const std::string big(5000, 'b');
    // Map order: DSN, Database, Ybig, Zbig; Zbig does not fit.
    WriteFile(DefaultIni(), "[Big]\nDriver=SQLite3\nZbig=" + big + "\nYbig=" + big + "\nDatabase=/big.db\n");
    ASSERT_TRUE(ConvertPublishedDataSources(Sink()));
    // The attributes stand in map order, not in the order of the published file, because they pass
    // through the list.
    EXPECT_EQ(ReadFile(SystemIni()), "[Big]\nDriver=SQLite3\nDatabase=/big.db\nYbig=" + big + "\n");
    // The published definition is removed even though Zbig was left out of the new one.
    EXPECT_EQ(ReadFile(DefaultIni()), "");
    EXPECT_TRUE(m_reported.empty()) << "no user data source to remove is no failure: " << m_reported[0];

    // A and B come before DSN: the list cannot name the data source, so it stays published.
    const std::string published = "[Huge]\nDriver=SQLite3\nA=" + big + "\nB=" + big + "\n";
    WriteFile(DefaultIni(), published);
    ASSERT_TRUE(ConvertPublishedDataSources(Sink()));
    EXPECT_EQ(ReadFile(DefaultIni()), published);
}
