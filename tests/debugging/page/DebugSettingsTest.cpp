// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page's rules without the page: the read with its defaults and
// the save in the store, the kept forms of typed texts, the address list and
// the log directory's checks.
#include "TestAdministration.h"

#include "config/ListedSection.h"
#include "debugging/DebugSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Exercises DebugSettings on its own, from stored values to typed ones. The first three tests each
// build their own TestAdministration, run Read or Write against it, then look at the fields or at
// the stored text, so no state passes between tests. The later tests call static functions that
// take their whole input as arguments, and the last of them needs real paths on disk. The length
// and directory checks answer with an optional text, where nullopt means the path is accepted.
constexpr char kTooLong[] = "Please enter no more than 255 characters.";
constexpr char kInvalid[] = "The path specified for the log file directory is not a valid directory name";

TEST(DebugSettingsTest, AFreshConfigurationReadsTheDefaultsAndLeavesTheAddressSection) {
    TestAdministration admin;
    DebugSettings settings;
    // Both fields start with values other than the defaults, so a Read that merely skipped missing
    // values would fail here: 7 has to become 1 and the stale address has to go.
    settings.writeSqlInfo = 7;
    settings.debugAddresses = {"stale"};
    settings.Read(admin.Settings());
    EXPECT_EQ(settings.writeDebugInfo, 0);
    EXPECT_EQ(settings.writeBenchmarkingInfo, 0);
    EXPECT_EQ(settings.writeQueryInfo, 0);
    EXPECT_EQ(settings.writeSqlInfo, 1);
    EXPECT_EQ(settings.logFilePath, "");
    EXPECT_EQ(settings.adminEMail, "");
    EXPECT_THAT(settings.debugAddresses, IsEmpty());
    // Read created this section itself, as nothing was written before. The next test shows that
    // MissingSection::Leave turns this off.
    EXPECT_TRUE(admin.HasSection("Debug\\DebugIPList"));
}

TEST(DebugSettingsTest, AReadThatLeavesAMissingAddressSectionCreatesNothing) {
    TestAdministration admin;
    DebugSettings settings;
    settings.Read(admin.Settings(), MissingSection::Leave);
    EXPECT_THAT(settings.debugAddresses, IsEmpty());
    EXPECT_FALSE(admin.HasSection("Debug\\DebugIPList"));
    // The parent is checked too, so a Read that made Debug but not the list below it would also
    // fail.
    EXPECT_FALSE(admin.HasSection("Debug"));
}

TEST(DebugSettingsTest, WriteStoresDecimalTextAndRebuildsTheAddresses) {
    TestAdministration admin;
    // This address is stored but absent from the list saved below, so its disappearance shows that
    // Write replaces the section instead of adding to it.
    admin.SetValue("Debug\\DebugIPList", "10.0.0.8", "");
    admin.SetValue("Debug", "WriteQueryInfo", "yes");  // no digits: read as 0
    DebugSettings settings;
    settings.Read(admin.Settings());
    EXPECT_EQ(settings.writeQueryInfo, 0);
    settings.writeDebugInfo = 1;
    settings.logFilePath = "/var/log/vestrel";
    settings.adminEMail = "root@example.org";
    // Addresses are stored as value names, so the repeated one yields a single entry. The order of
    // first appearance is kept, not sorted: .2, .1, .2 is stored as .2, .1.
    settings.debugAddresses = {"10.0.0.2", "10.0.0.1", "10.0.0.2"};
    settings.Write(admin.Settings());
    std::vector<std::string> stored;
    // The order of these names has to match the ElementsAre below. WriteQueryInfo, stored as "yes"
    // before, is now "0", because Write saves the number that Read made of it.
    for (const char* name : {"WriteDebugInfo", "WriteBenchmarkingInfo", "WriteQueryInfo", "WriteSQLInfo"})
        stored.push_back(admin.Value("Debug", name));
    stored.push_back(admin.Value("Logging", "LogFilePath"));
    stored.push_back(admin.Value("Logging", "AdminEMail"));
    EXPECT_THAT(stored, ElementsAre("1", "0", "0", "1", "/var/log/vestrel", "root@example.org"));
    EXPECT_THAT(ReadListedNames(admin.Settings(), "Debug\\DebugIPList"), ElementsAre("10.0.0.2", "10.0.0.1"));
    // A second object, so that the addresses come from the store and not from the list assigned
    // above.
    DebugSettings again;
    again.Read(admin.Settings());
    EXPECT_THAT(again.debugAddresses, ElementsAre("10.0.0.2", "10.0.0.1"));
}

TEST(DebugSettingsTest, TypedTextsAreKeptWithoutTheBlanksAround) {
    // Only the outer blanks go, line ends included; the path's own trailing slash stays.
    EXPECT_EQ(DebugSettings::TypedLogFilePath(" \t/var/log/ \r\n"), "/var/log/");
    EXPECT_EQ(DebugSettings::TypedAdminEMail("  web@example.org\t"), "web@example.org");
    EXPECT_EQ(DebugSettings::TypedAddress(" 10.0.0.1 "), "10.0.0.1");

    std::vector<std::string> addresses;
    struct Step {
        const char* typed;
        bool added;
    };
    for (const Step& step : {Step{"10.0.0.9", true}, Step{" 10.0.0.1\t", true}, Step{"   ", false}, Step{"", false},
                             Step{"10.0.0.9", true}, Step{"Host.Example", true}}) {
        SCOPED_TRACE(step.typed);
        EXPECT_EQ(DebugSettings::AddAddress(addresses, step.typed), step.added);
    }
    EXPECT_THAT(addresses, ElementsAre("10.0.0.9", "10.0.0.1", "10.0.0.9", "Host.Example"));
    EXPECT_FALSE(DebugSettings::RemoveAddress(addresses, "host.example"));  // exact comparison
    EXPECT_FALSE(DebugSettings::RemoveAddress(addresses, "10.0.0.7"));
    EXPECT_TRUE(DebugSettings::RemoveAddress(addresses, "10.0.0.9"));  // the first of two
    EXPECT_THAT(addresses, ElementsAre("10.0.0.1", "10.0.0.9", "Host.Example"));
}

TEST(DebugSettingsTest, TheLogDirectoryLengthCountsCharactersAndKeepsALongerStoredOne) {
    const std::string limit(255, 'x');
    // The two texts together fix the unit of measure. Counting bytes would refuse the accents at
    // 510, and counting code points would accept the wide text at 128.
    std::string accents;
    for (int i = 0; i < 255; ++i) accents += "\xC3\xA9";  // 255 characters in 510 bytes
    std::string wide;
    for (int i = 0; i < 128; ++i) wide += "\xF0\x9F\x93\x81";  // two UTF-16 units each: 256
    struct Case {
        std::string path, read;
        std::optional<std::string> message;
    };
    // A path equal to the one read passes at any length, so an old 256-character value does not
    // block a save. The comparison uses the untrimmed text: one leading blank makes it a new
    // entry, which is then measured at 256 and refused.
    const std::vector<Case> cases = {
        {"", "", std::nullopt},
        {limit, "", std::nullopt},
        {limit + "y", "", kTooLong},
        {accents, "", std::nullopt},
        {wide, "", kTooLong},
        {limit + " \t", "", std::nullopt},           // measured without the blanks
        {limit + "y", limit + "y", std::nullopt},  // what was read, left alone
        {limit + "yz", limit + "y", kTooLong},
        {" " + limit + "y", limit + "y", kTooLong},  // no longer exactly what was read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.path.size()) + " bytes, read " + std::to_string(c.read.size()));
        EXPECT_EQ(DebugSettings::CheckLogFilePathLength(c.path, c.read), c.message);
    }
}

TEST(DebugSettingsTest, ALocalLogDirectoryMustExist) {
    char pattern[] = "/tmp/vs-debug-rules.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    const std::string file = scratch + "/plain-file";
    // An empty regular file: its path exists, so refusing it shows that the check wants a
    // directory and not mere existence.
    std::fclose(std::fopen(file.c_str(), "w"));
    struct Case {
        std::string path;
        bool remote;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"", false, std::nullopt},
        {scratch, false, std::nullopt},
        {scratch + "/", false, std::nullopt},
        {scratch + "  ", false, std::nullopt},
        {scratch + "/missing", false, kInvalid},
        {file, false, kInvalid},
        {scratch + "/missing", true, std::nullopt},  // another machine's: not tested
        {file, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.remote ? " (remote)" : ""));
        EXPECT_EQ(DebugSettings::CheckLogDirectory(c.path, c.remote), c.message);
    }
    EXPECT_STREQ(DebugSettings::kInvalidDirectoryCaption, "Invalid Directory");
    // A failed EXPECT does not end the test, so the directory is removed even when a case above
    // fails.
    std::filesystem::remove_all(scratch);
}

}  // namespace
