// SPDX-License-Identifier: GPL-3.0-or-later
// Password scrambling with a fixed test key, and the key from vestrel.conf.
#include "config/PasswordScrambler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "ScopedSystemDir.h"

namespace {

// Pins down the stored form of passwords: each byte is XORed with the key character at its place,
// the eight key characters repeating, and written as two capital hexadecimal digits. One scrambler
// with a fixed key serves the table tests in both directions. The FromSettings tests read the key
// from a vestrel.conf in a temporary system directory instead, and check what the error text says
// when no usable key is found.
const PasswordScrambler kScrambler("1A2B3C4D");

TEST(PasswordScrambler, ScramblesToCapitalHexPairs) {
    struct Case {
        std::string plain;
        std::string stored;
    };
    // For "secret" the first byte is 0x73 ('s') XOR 0x31 ('1') = 0x42, the second 0x65 XOR 0x41 =
    // 0x24. In "password1234" the ninth character '1' meets the key's '1' again and gives 00.
    const Case cases[] = {
        {"", ""},
        {"secret", "422451305637"},
        {"password1234", "41204131442C462000730176"},  // characters 9 to 12 meet key characters 1 to 4
        {"1A2B", "00000000"},                          // each the key's character at its place
        {"\xE9t\xE9", "D835DB"},                       // bytes of 128 and more
        {"\xFF\x80", "CEC1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kScrambler.Scramble(c.plain), c.stored) << c.plain;
        EXPECT_EQ(kScrambler.Unscramble(c.stored), c.plain) << c.stored;
    }
}

TEST(PasswordScrambler, UnscrambleReadsPairsLeniently) {
    struct Case {
        std::string stored;
        std::string plain;
    };
    // Lower-case digits are accepted: 3a meets the sixth key character 'C' (0x43) and gives 0x79,
    // 'y'. A blank may come before a digit but not after it, and one bad pair, as in "42ZZ51",
    // discards the whole password and not just that character.
    const Case cases[] = {
        {"422451305637", "secret"},
        {"42245130563a", std::string("secre") + static_cast<char>(0x3A ^ 'C')},
        {"4224513056377", "secret"},  // the odd last character is ignored
        {"4", ""},
        {" 3", std::string(1, static_cast<char>(0x03 ^ '1'))},  // leading blank skipped
        {"\t3", std::string(1, static_cast<char>(0x03 ^ '1'))},
        {"ZZ", ""},          // not a hexadecimal number: no password at all
        {"42ZZ51", ""},
        {"4 ", ""},
        {"+3", ""},
        {"  ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kScrambler.Unscramble(c.stored), c.plain) << "'" << c.stored << "'";
    EXPECT_EQ(kScrambler.Unscramble("abcdef"), kScrambler.Unscramble("ABCDEF"));
}

TEST(PasswordScrambler, EveryByteValueRoundTrips) {
    std::string plain;
    // Appending byte by byte keeps the zero byte, which would end a C string; stored, the 256
    // bytes take 512 digits.
    for (int i = 0; i < 256; ++i) plain += static_cast<char>(i);
    std::string stored = kScrambler.Scramble(plain);
    EXPECT_EQ(stored.size(), 512u);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(kScrambler.Unscramble(stored), plain);
}

TEST(PasswordScrambler, KeyValidity) {
    for (const char* key : {"1A2B3C4D", "00000000", "FFFFFFFF", "9876ABCD"}) EXPECT_TRUE(PasswordScrambler::IsValidKey(key)) << key;
    // One character too few or too many, lower case, a letter past F and a blank at any place each
    // make the key invalid.
    for (const char* key : {"", "1A2B3C4", "1A2B3C4D5", "1a2b3c4d", "1A2B3C4G", "1A2B 3C4", " 1A2B3C4"})
        EXPECT_FALSE(PasswordScrambler::IsValidKey(key)) << key;
}

TEST(PasswordScrambler, FromSettingsGivesTheConfiguredKey) {
    ScopedSystemDir system;
    // The blanks around the equals sign must not become part of the key, which Key() confirms
    // below.
    system.WriteSettings("[Settings]\nScrambleKey = 1A2B3C4D\n");
    std::string error = "untouched";
    std::optional<PasswordScrambler> scrambler = PasswordScrambler::FromSettings(&error);
    ASSERT_TRUE(scrambler.has_value()) << error;
    EXPECT_EQ(scrambler->Key(), "1A2B3C4D");
    EXPECT_EQ(scrambler->Scramble("secret"), "422451305637");
}

TEST(PasswordScrambler, FromSettingsExplainsAMissingOrBadKey) {
    struct Case {
        const char* name;
        const char* settings;  // nullptr: no file
        const char* expectedPart;
    };
    // A missing section, a missing key and an empty value are all reported as a missing key; a
    // value of the wrong form gets the rule it breaks.
    const Case cases[] = {
        {"NoFile", nullptr, "does not exist"},
        {"NoSection", "[Other]\nScrambleKey=1A2B3C4D\n", "ScrambleKey in section [Settings] of"},
        {"NoKey", "[Settings]\nServiceUnit=x\n", "is missing"},
        {"EmptyKey", "[Settings]\nScrambleKey=\n", "is missing"},
        {"Short", "[Settings]\nScrambleKey=1A2B3C\n", "must be exactly eight characters, each 0-9 or A-F"},
        {"LowerCase", "[Settings]\nScrambleKey=1a2b3c4d\n", "must be exactly eight characters"},
        {"NotHex", "[Settings]\nScrambleKey=1A2B3C4X\n", "must be exactly eight characters"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so no settings file is left over from the one before.
        ScopedSystemDir system;
        if (c.settings != nullptr) system.WriteSettings(c.settings);
        std::string error;
        EXPECT_FALSE(PasswordScrambler::FromSettings(&error).has_value()) << c.name;
        EXPECT_NE(error.find(c.expectedPart), std::string::npos) << c.name << ": " << error;
        // The message must name the full path, so that the reader knows which file to correct.
        EXPECT_NE(error.find((system.Path() / "vestrel.conf").string()), std::string::npos) << c.name << ": " << error;
    }
    ScopedSystemDir system;
    // The error pointer may be null when the caller does not want the text.
    EXPECT_FALSE(PasswordScrambler::FromSettings(nullptr).has_value());
}

TEST(PasswordScrambler, FromSettingsReportsAnUnreadableFile) {
    // Mode 0 does not keep root from reading, so the failure could not be provoked.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ScopedSystemDir system;
    system.WriteSettings("[Settings]\nScrambleKey=1A2B3C4D\n");
    ::chmod((system.Path() / "vestrel.conf").c_str(), 0);
    std::string error;
    EXPECT_FALSE(PasswordScrambler::FromSettings(&error).has_value());
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

TEST(PasswordScrambler, WithoutKeyNothingIsProduced) {
    // With an empty key both directions give empty text, so a password is never passed through
    // unscrambled.
    PasswordScrambler none("");
    EXPECT_EQ(none.Scramble("secret"), "");
    EXPECT_EQ(none.Unscramble("4224"), "");
}

}  // namespace
