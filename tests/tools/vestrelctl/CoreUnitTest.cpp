// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of vestrelctl's framework below the commands: the field
// conversions and messages shared with the data exchange, and the base (what
// reads of the real store found) through its text and back.
#include "config/Administration.h"
#include "platform/FieldText.h"
#include "platform/registry/Registry.h"
#include "tools/vestrelctl/BaseSettingsStore.h"
#include "tools/vestrelctl/CtlBase.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Checks two layers of the tool without running a command. Field texts go through the unsigned and
// the signed parser, and the message and length helpers are compared with fixed results. The store
// tests then make reads through a recording store, turn the records into base text and decode it
// again. A BaseSettingsStore built on those records must repeat the old answers although the store
// has changed since. Reads the records don't cover fall through to the live store.
struct DecimalCase {
    const char* text;
    std::optional<unsigned int> asUnsigned;
    // Empty where the text must be refused. Zero would not do as the mark, since it is a number a
    // field can hold.
    std::optional<int> asInteger;
};

// The limits come in pairs: 4294967295 is the largest unsigned value taken and one more is
// refused, and INT_MIN is taken while one less is refused. "+5" shows that only the signed parser
// accepts a sign.
const DecimalCase kDecimalCases[] = {
    {"15", 15u, 15},
    {" 15 ", 15u, 15},
    {"\t7\t", 7u, 7},
    {"", std::nullopt, std::nullopt},
    {"   ", std::nullopt, std::nullopt},
    {"-5", std::nullopt, -5},
    {"+5", std::nullopt, 5},
    {"-", std::nullopt, std::nullopt},
    {"12a", std::nullopt, std::nullopt},
    {"1 2", std::nullopt, std::nullopt},
    {"4294967295", 4294967295u, std::nullopt},
    {"4294967296", std::nullopt, std::nullopt},
    {"2147483647", 2147483647u, INT_MAX},
    {"-2147483648", std::nullopt, INT_MIN},
    {"-2147483649", std::nullopt, std::nullopt},
    {"\xef\xbc\x91", std::nullopt, std::nullopt},  // a full-width digit one
};

TEST(FieldTextTest, DecimalFieldsAsTheDataExchangeTakesThem) {
    for (const DecimalCase& c : kDecimalCases) {
        EXPECT_EQ(platform::ParseUnsignedField(c.text), c.asUnsigned) << '"' << c.text << '"';
        EXPECT_EQ(platform::ParseIntegerField(c.text), c.asInteger) << '"' << c.text << '"';
    }
}

TEST(FieldTextTest, TheStandardMessages) {
    EXPECT_EQ(platform::PositiveIntegerText(), "Please enter a positive integer.");
    EXPECT_EQ(platform::IntegerText(), "Please enter an integer.");
    EXPECT_EQ(platform::RangeText(1, 100000), "Please enter an integer between 1 and 100000.");
    EXPECT_EQ(platform::RangeText(-5, 0), "Please enter an integer between -5 and 0.");
    EXPECT_EQ(platform::MaxCharsText(255), "Please enter no more than 255 characters.");
    // Lengths are counted in UTF-16 units, not bytes: the five bytes of the next text count 2, and
    // the four bytes of the last one also 2, for its surrogate pair.
    EXPECT_EQ(platform::FieldLength("abc"), 3u);
    EXPECT_EQ(platform::FieldLength("\xc3\xa4\xe2\x82\xac"), 2u);  // two characters of two and three bytes
    EXPECT_EQ(platform::FieldLength("\xf0\x9f\x98\x80"), 2u);      // outside the basic plane: two units
}

class BaseTest : public ::testing::Test {
protected:
    // The environment is set before the registry is reset and before Administration connects, so
    // the connection is made with the test's own directories in force.
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vestrelctl-base.XXXXXX";
        // A failure leaves SetUp at once. GoogleTest then skips the test body but still runs
        // TearDown, with m_admin null.
        ASSERT_TRUE(::mkdtemp(pattern));
        m_directory = pattern;
        ::setenv("VESTREL_REGISTRY_DIR", (m_directory + "/registry").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_directory + "/config").c_str(), 1);
        ::setenv("VESTREL_SYSTEM_DIR", (m_directory + "/etc").c_str(), 1);
        std::filesystem::create_directories(m_directory + "/etc");
        platform::ResetLocalRegistry();
        m_admin = std::make_unique<Administration>(RegistryKey::Connect(std::string()), std::string());
    }
    void TearDown() override {
        // Administration goes first, while the registry and the directory it was connected to
        // still exist.
        m_admin.reset();
        platform::ResetLocalRegistry();
        std::filesystem::remove_all(m_directory);
    }

    std::string m_directory;
    std::unique_ptr<Administration> m_admin;
};

TEST_F(BaseTest, ReadsComeBackFromTheBaseAfterTheStoreChanged) {
    RecordingSettingsStore& store = m_admin->Settings();
    store.WriteText("Server", "MaxRequests", "20");
    store.WriteText("Templates", "/docs", "/srv/docs");
    store.WriteText("Templates", "/img", "/srv/img");
    // What a page's show reads: a number, a missing value, a listed section.
    EXPECT_EQ(store.ReadNumber("Server", "MaxRequests", 15), 20);
    // The value is absent, so the default comes back. The absence is recorded too, which the check
    // after the change to "5" relies on.
    EXPECT_EQ(store.ReadNumber("Server", "MaxSeconds", 60), 60);
    std::vector<std::string> names;
    store.ListTextValues("Templates", names);
    // Taken before the later writes, so the text holds 20, the missing MaxSeconds and the two
    // templates.
    const std::string base = EncodeBase(store.ExportRecords());

    // Another program changes all three places.
    store.WriteText("Server", "MaxRequests", "77");
    store.WriteText("Server", "MaxSeconds", "5");
    store.WriteText("Templates", "/new", "/srv/new");

    RecordingSettingsStore::Records records;
    std::string error;
    ASSERT_TRUE(DecodeBase(base, records, error)) << error;
    // Encoding the decoded records gives the same text again, so nothing is lost or reordered on
    // the way.
    EXPECT_EQ(EncodeBase(records), base);
    // The store is passed along as the source for whatever the records don't hold.
    BaseSettingsStore seen(records, store);
    EXPECT_EQ(seen.ReadNumber("Server", "MaxRequests", 15), 20);
    // Recorded by ReadNumber, yet readable as text: the record serves both kinds of read.
    EXPECT_EQ(seen.ReadText("Server", "MaxRequests", ""), "20");
    EXPECT_EQ(seen.ReadNumber("Server", "MaxSeconds", 60), 60) << "absent when read: the default";
    EXPECT_EQ(seen.ReadNumber("Server", "LimitTime", 1), 1) << "not in the base: read from the store";
    std::vector<std::string> listed;
    seen.ListTextValues("Templates", listed);
    EXPECT_EQ(listed, (std::vector<std::string>{"/docs", "/img"}));
    // The store now holds "/srv/new" for this name. The recorded list lacks it, which counts as
    // absent, so the default wins over the live value.
    EXPECT_EQ(seen.ReadText("Templates", "/new", "none"), "none") << "a listed section names all its values";
}

TEST(BaseTextTest, TextsThatAreNoBaseAreRefused) {
    // The texts fail at different depths: in the encoding, in the shape of the JSON, in the
    // version, and last in a number too large for a value type.
    const char* const texts[] = {
        "",                                      // no JSON
        "!!!!",                                  // no base64
        "e30=",                                  // {}
        "WzFd",                                  // [1]
        "eyJ2IjoyLCJ2YWx1ZXMiOltdLCJzZWN0aW9ucyI6W119",  // version 2
        "eyJ2IjoxLCJ2YWx1ZXMiOltbIjczIiwiNmUiLFsxZTMwLCIwMCJdLCIiXV0sInNlY3Rpb25zIjpbXX0=",  // a type of 1e30
    };
    for (const char* text : texts) {
        RecordingSettingsStore::Records records;
        std::string error;
        EXPECT_FALSE(DecodeBase(text, records, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
