// SPDX-License-Identifier: GPL-3.0-or-later
// The data source settings record: defaults, the number forms, the
// credentials in KORIN.INI and their move out of the configuration tree.
#include "DataSourceFixture.h"

#include "config/PasswordScrambler.h"
#include "datasources/DataSourceSettings.h"

#include <sys/stat.h>

namespace {

// Checks how a data source's settings are loaded and saved across two stores: sections of the
// configuration tree under DataSources, reached through m_admin, and the credentials file
// KORIN.INI. The tests seed one store, call the load, save or single-credential functions, then
// look at both stores to see what was moved, written or left. A plain load is not free of side
// effects: it moves credentials, so the order of seeding and reading matters. Scrambled builds the
// stored form of a password with a fixed key, and the expected texts hold only while the functions
// under test scramble with that same key.
class SettingsRecordTest : public DataSourceFixture {
protected:
    std::string Tree(const std::string& dsn, const std::string& name) const {
        return m_admin->Value("DataSources\\" + dsn, name);
    }
    void SetTree(const std::string& dsn, const std::string& name, const std::string& text) {
        m_admin->SetValue("DataSources\\" + dsn, name, text);
    }
    static std::string Scrambled(const std::string& plain) { return PasswordScrambler("1A2B3C4D").Scramble(plain); }
    static mode_t ModeOf(const std::string& path) {
        // Zeroed first, so a failed stat gives mode 0 and the comparison with 0600 or 0640 fails
        // instead of reading garbage.
        struct stat info {};
        stat(path.c_str(), &info);
        // Drops the file type bits: a regular file's 0100600 becomes 0600.
        return info.st_mode & 07777;
    }
};

}  // namespace

TEST_F(SettingsRecordTest, NeverConfiguredDataSourceReadsItsDefaultsAndIsMoved) {
    DataSourceSettings settings = LoadDataSourceSettings("Sales");
    EXPECT_EQ(settings.userId, "");
    EXPECT_EQ(settings.password, "");
    // With switches that are 0 or 1, a sum of 5 means that all five are on.
    EXPECT_EQ(settings.selectAllowed + settings.insertAllowed + settings.updateAllowed + settings.deleteAllowed +
                  settings.storedProceduresAllowed,
              5);
    EXPECT_EQ(settings.sqlRestriction, 0);
    EXPECT_EQ(settings.allowInsertUpdateActions, 0);
    EXPECT_EQ(settings.maintainConnections, 1);
    // The load itself writes the two empty entries. From then on they count as existing values, so
    // a later read stops at them.
    EXPECT_EQ(ReadFile(KorinIni()), "[Sales]\nDBUserID=\nDBPassword=\n");
    EXPECT_EQ(ModeOf(KorinIni()), 0600);
    // An absent entry would read as "<missing>"; the empty text shows that the move blanks the
    // tree's entry and does not delete it.
    EXPECT_EQ(Tree("Sales", "UserID"), "");
    EXPECT_EQ(Tree("Sales", "Password"), "");
}

TEST_F(SettingsRecordTest, CredentialsMoveFromTheTreeOnceAndOnlyWhenWritten) {
    SetTree("Sales", "UserID", "scott");
    SetTree("Sales", "Password", Scrambled("tiger"));
    EXPECT_EQ(ReadDataSourceUserID("Sales"), "scott");
    EXPECT_EQ(ReadDataSourcePassword("Sales"), "tiger");
    EXPECT_EQ(ReadFile(KorinIni()), "[Sales]\nDBUserID=scott\nDBPassword=" + Scrambled("tiger") + "\n");
    EXPECT_EQ(Tree("Sales", "UserID"), "");
    EXPECT_EQ(Tree("Sales", "Password"), "");
    // The second read takes KORIN.INI's entries; the tree is not looked at.
    SetTree("Sales", "UserID", "other");
    EXPECT_EQ(ReadDataSourceUserID("Sales"), "scott");
    EXPECT_EQ(ReadDataSourcePassword("Sales"), "tiger");

    // An existing empty entry is a value like any other.
    WriteFile(KorinIni(), "[Empty]\nDBUserID=\n");
    SetTree("Empty", "UserID", "kept");
    EXPECT_EQ(ReadDataSourceUserID("Empty"), "");
    EXPECT_EQ(Tree("Empty", "UserID"), "kept");

    // A KORIN.INI that cannot be written (here: a directory) leaves the tree's values.
    std::filesystem::remove(KorinIni());
    std::filesystem::create_directory(KorinIni());
    SetTree("Locked", "UserID", "scott");
    SetTree("Locked", "Password", Scrambled("tiger"));
    EXPECT_EQ(ReadDataSourceUserID("Locked"), "scott");
    EXPECT_EQ(ReadDataSourcePassword("Locked"), "tiger");
    EXPECT_EQ(Tree("Locked", "UserID"), "scott");
    EXPECT_EQ(Tree("Locked", "Password"), Scrambled("tiger"));
}

TEST_F(SettingsRecordTest, AReadThatLeavesCredentialsGivesTheTreesAndWritesNothing) {
    SetTree("Sales", "UserID", "scott");
    SetTree("Sales", "Password", Scrambled("tiger"));
    const DataSourceSettings settings = LoadDataSourceSettings("Sales", CredentialRead::Leave);
    EXPECT_EQ(settings.userId, "scott");
    EXPECT_EQ(settings.password, "tiger");
    EXPECT_FALSE(std::filesystem::exists(KorinIni()));
    EXPECT_EQ(Tree("Sales", "UserID"), "scott");
    EXPECT_EQ(Tree("Sales", "Password"), Scrambled("tiger"));
    // The page's read then moves them, as before.
    EXPECT_EQ(LoadDataSourceSettings("Sales").userId, "scott");
    EXPECT_EQ(Tree("Sales", "UserID"), "");
}

TEST_F(SettingsRecordTest, WithoutAScrambleKeyNoPasswordIsMovedOrWritten) {
    WriteFile(KorinDir() + "/vestrel.conf", "[Settings]\n");
    SetTree("Sales", "Password", "0A0B");
    // Without a key the stored digits cannot be turned back, so the read gives an empty password
    // but must not blank the tree's copy, which would lose it.
    EXPECT_EQ(ReadDataSourcePassword("Sales"), "");
    EXPECT_EQ(Tree("Sales", "Password"), "0A0B");
    EXPECT_FALSE(WriteDataSourcePassword("Sales", "tiger"));
    EXPECT_FALSE(std::filesystem::exists(KorinIni()));
}

TEST_F(SettingsRecordTest, NumbersReadAndSaveInTheirForms) {
    struct Case {
        const char* value;
        const char* stored;
        // A pointer to member lets one loop check different fields through settings.*c.field.
        std::int32_t DataSourceSettings::*field;
        std::int32_t loaded;
        const char* saved;
    };
    // The DISABLE_ entries are inverted: "2" is nonzero, so updateAllowed loads as 0 and is saved
    // as "1", while "junk" counts as 0 and leaves SELECT allowed. AllowAllSQL is inverted too: "5"
    // gives restriction 0, saved as "1". The last two numbers pass through unchanged, negative
    // ones included.
    const std::vector<Case> cases = {
        {"DISABLE_UPDATE", "2", &DataSourceSettings::updateAllowed, 0, "1"},
        {"DISABLE_{CALL", "0", &DataSourceSettings::storedProceduresAllowed, 1, "0"},
        {"DISABLE_SELECT", "junk", &DataSourceSettings::selectAllowed, 1, "0"},
        {"AllowAllSQL", "5", &DataSourceSettings::sqlRestriction, 0, "1"},
        {"AllowAllSQL", "0", &DataSourceSettings::sqlRestriction, 1, "0"},
        {"AllowIUActions", "7", &DataSourceSettings::allowInsertUpdateActions, 7, "7"},
        {"MaintainConnect", "-3", &DataSourceSettings::maintainConnections, -3, "-3"},
    };
    for (const Case& c : cases) {
        SetTree("Sales", c.value, c.stored);
        DataSourceSettings settings = LoadDataSourceSettings("Sales");
        EXPECT_EQ(settings.*c.field, c.loaded) << c.value << "=" << c.stored;
        SaveDataSourceSettings("Sales", settings);
        EXPECT_EQ(Tree("Sales", c.value), c.saved) << c.value << "=" << c.stored;
    }
    SetTree("Sales", "Other", "kept");
    SaveDataSourceSettings("Sales", LoadDataSourceSettings("Sales"));
    EXPECT_EQ(Tree("Sales", "Other"), "kept");
}

TEST_F(SettingsRecordTest, SavedCredentialsComeBackAsKorinIniHoldsThem) {
    // This load also creates KORIN.INI, with mode 0600, so the chmod below has a file to act on.
    DataSourceSettings settings = LoadDataSourceSettings("Sales");
    settings.userId = "scott";
    // Each character is stored as two hexadecimal digits: 130 characters make 260 digits, and the
    // 254 that are read back give 127 characters.
    settings.password = std::string(130, 'p');
    chmod(KorinIni().c_str(), 0640);
    SaveDataSourceSettings("Sales", settings);
    EXPECT_EQ(ModeOf(KorinIni()), 0640) << "an existing file's mode is kept";
    DataSourceSettings back = LoadDataSourceSettings("Sales");
    EXPECT_EQ(back.userId, "scott");
    EXPECT_EQ(back.password, std::string(127, 'p')) << "a read gives at most 254 hexadecimal digits";
    EXPECT_EQ(Tree("Sales", "UserID"), "") << "saving leaves the tree's credentials alone";
}
