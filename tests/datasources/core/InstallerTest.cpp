// SPDX-License-Identifier: GPL-3.0-or-later
// The installer on the odbc.ini files with the real drivers: what add,
// configure and remove write, when they refuse, and that what they make
// connects through unixODBC (isql).
#include "DataSourceFixture.h"

#include "datasources/CDataSourceCatalog.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/odbc/OdbcInstaller.h"

#include <sys/stat.h>

using platform::ConfigDataSource;
using platform::OdbcRequest;

namespace {

// Builds the double-zero-ended list that ConfigDataSource takes. BuildAttributeList does not count
// the final zero, so one byte is added to keep it: {DSN, Mine} gives 9 bytes and a string of 10.
// Entries that do not fit are silently missing.
std::string List(const AttributeMap& map) {
    std::string buffer(kAttributeListCapacity, '\0');
    buffer.resize(BuildAttributeList(map, buffer.data(), buffer.size()) + 1);
    return buffer;
}

class InstallerTest : public DataSourceFixture {};

}  // namespace

TEST_F(InstallerTest, AddWritesADataSourceThatConnects) {
    // Makes sure the add below has to create the file, so that the mode checked later is the one
    // the installer gave it.
    ASSERT_FALSE(std::filesystem::exists(SystemIni()));
    // The driver is found despite its small letters and written as it is installed. A Driver entry
    // in the list is ignored in favour of the argument.
    ASSERT_TRUE(ConfigDataSource(OdbcRequest::AddSystemDsn, "sqlite3",
                                 List({{"DSN", "Made Here"}, {"Database", Dir() + "/made.db"}, {"Driver", "ignored"}})));
    EXPECT_EQ(ReadFile(SystemIni()), "[Made Here]\nDriver=SQLite3\nDatabase=" + Dir() + "/made.db\n");
    struct stat info {};
    stat(SystemIni().c_str(), &info);
    // The mask strips the file type and keeps the permission bits: readable by everyone, writable
    // by the owner.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    int status = -1;
    // The name holds a space, so it needs quotes in the shell. The computed 42 proves that the
    // statement ran in the database.
    std::string answer = Run("echo 'select 6*7;' | isql -b 'Made Here'", &status);
    EXPECT_EQ(status, 0) << answer;
    EXPECT_NE(answer.find("42"), std::string::npos) << answer;

    // AddDsn goes to the user's file, where AddSystemDsn went to the system one.
    ASSERT_TRUE(ConfigDataSource(OdbcRequest::AddDsn, "SQLite3", List({{"DSN", "Mine"}, {"Timeout", "5"}})));
    EXPECT_EQ(ReadFile(UserIni()), "[Mine]\nDriver=SQLite3\nTimeout=5\n");
}

TEST_F(InstallerTest, RequestsThatCannotBeCarriedOutChangeNothing) {
    // Compared whole after each request, so a refusal must also leave the comment line and the
    // existing section as they were.
    const std::string system = "; hand-made\n" + SqliteSection("Sales");
    WriteFile(SystemIni(), system);
    struct Case {
        const char* name;
        OdbcRequest request;
        const char* driver;
        AttributeMap attributes;
    };
    // Most cases differ from a valid request in one point. A line break in a value would split it
    // into two lines of the ini file. In the last case Sales does exist, so it is the driver name
    // that causes the refusal.
    const std::vector<Case> cases = {
        {"unknown driver", OdbcRequest::AddSystemDsn, "No Such Driver", {{"DSN", "New"}}},
        {"driver library missing", OdbcRequest::AddSystemDsn, "Gone", {{"DSN", "New"}}},
        {"no DSN", OdbcRequest::AddSystemDsn, "SQLite3", {{"Database", "/x"}}},
        {"line break in a value", OdbcRequest::AddSystemDsn, "SQLite3", {{"DSN", "New"}, {"Database", "a\nb"}}},
        {"configure a missing one", OdbcRequest::ConfigSystemDsn, "SQLite3", {{"DSN", "Nobody"}}},
        {"remove a missing one", OdbcRequest::RemoveSystemDsn, "SQLite3", {{"DSN", "Nobody"}}},
        {"remove through an uninstalled driver", OdbcRequest::RemoveSystemDsn, "Uninstalled", {{"DSN", "Sales"}}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ConfigDataSource(c.request, c.driver, List(c.attributes))) << c.name;
        EXPECT_EQ(ReadFile(SystemIni()), system) << c.name;
    }
}

TEST_F(InstallerTest, ConfigureAndRemoveKeepTheRestOfTheFile) {
    // Custom follows the section text and so belongs to Sales: a key that the later request does
    // not name.
    WriteFile(SystemIni(), "; hand-made\n" + SqliteSection("Sales") + "Custom=kept\n" + SqliteSection("Other"));
    // Configuring replaces the named value in place and keeps keys missing from the list, so it
    // does not rewrite the section from scratch.
    ASSERT_TRUE(ConfigDataSource(OdbcRequest::ConfigSystemDsn, "SQLite3",
                                 List({{"DSN", "Sales"}, {"Database", "/srv/new.db"}})));
    EXPECT_EQ(ReadFile(SystemIni()), "; hand-made\n[Sales]\nDriver=SQLite3\nDatabase=/srv/new.db\nCustom=kept\n" +
                                         SqliteSection("Other"));
    ASSERT_TRUE(ConfigDataSource(OdbcRequest::RemoveSystemDsn, "SQLite3", DataSourceNameAttributeList("Sales")));
    // Removal takes the section with its Custom key, while the comment above it and the next
    // section stay.
    EXPECT_EQ(ReadFile(SystemIni()), "; hand-made\n" + SqliteSection("Other"));
}

TEST_F(InstallerTest, DriversListTheirLibraries) {
    std::vector<platform::OdbcDriver> drivers = platform::InstalledDrivers();
    // Guards the indexes below. The expected order is not alphabetical, so the result must not be
    // sorted by name.
    ASSERT_EQ(drivers.size(), 3u);
    EXPECT_EQ(drivers[0].name, "SQLite3");
    EXPECT_TRUE(drivers[0].libraryExists);
    EXPECT_EQ(drivers[1].name, "PostgreSQL Unicode");
    EXPECT_TRUE(drivers[1].libraryExists);
    // A driver whose library is missing is still listed, so callers have to look at libraryExists
    // before they use it.
    EXPECT_EQ(drivers[2].name, "Gone");
    EXPECT_FALSE(drivers[2].libraryExists);
}
