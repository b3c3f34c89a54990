// SPDX-License-Identifier: GPL-3.0-or-later
// Type names, query's readable data and the /d conversion.
#include "tools/vsreg/ValueData.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

namespace vsreg {
namespace {

// Tests the conversions between a value's stored bytes and the text a user sees or types. Type
// names go both ways, DisplayData turns bytes into query output, and ParseData turns the /d text
// into bytes or gives a reason for refusing it. The tables hold plain inputs and results, with no
// registry behind them.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(ValueDataTest, TypeNames) {
    EXPECT_EQ(TypeName(REG_SZ), "REG_SZ");
    EXPECT_EQ(TypeName(REG_QWORD), "REG_QWORD");
    EXPECT_EQ(TypeName(REG_NONE), "REG_NONE");
    // A type without a name is shown by number, but that form is not accepted back as a name, as
    // the check on the same text below shows. Names are matched without regard to case and must be
    // complete.
    EXPECT_EQ(TypeName(5), "REG_UNKNOWN(5)");
    EXPECT_EQ(TypeFromName("reg_expand_sz"), REG_EXPAND_SZ);
    EXPECT_EQ(TypeFromName("REG_MULTI_SZ"), REG_MULTI_SZ);
    EXPECT_FALSE(TypeFromName("REG_UNKNOWN(5)"));
    EXPECT_FALSE(TypeFromName("REG_S"));
}

TEST(ValueDataTest, DisplayData) {
    struct Case {
        std::uint32_t type;
        Bytes data;
        std::string shown;
    } cases[] = {
        {REG_SZ, B(std::string("text\0", 5)), "text"},
        {REG_SZ, {}, ""},
        {REG_EXPAND_SZ, B(std::string("%A%\0", 4)), "%A%"},
        {REG_MULTI_SZ, B(std::string("a\0bc\0\0", 6)), "a\\0bc"},
        {REG_DWORD, {0x2a, 0, 0, 0}, "0x2a"},
        {REG_DWORD, {1, 2}, "0102"},
        {REG_QWORD, {0, 0, 0, 0, 1, 0, 0, 0}, "0x100000000"},
        {REG_BINARY, {0xde, 0xad, 0x01}, "DEAD01"},
        {REG_NONE, {}, ""},
        {9, {0xab}, "AB"},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayData(c.type, c.data), c.shown) << c.shown;
}

TEST(ValueDataTest, ParseGoodData) {
    struct Case {
        std::uint32_t type;
        std::string text;
        Bytes data;
    } cases[] = {
        {REG_SZ, "hello", B(std::string("hello\0", 6))},
        {REG_SZ, "", B(std::string("\0", 1))},
        {REG_EXPAND_SZ, "%PATH%", B(std::string("%PATH%\0", 7))},
        {REG_MULTI_SZ, "a\\0bc", B(std::string("a\0bc\0\0", 6))},
        {REG_MULTI_SZ, "one", B(std::string("one\0\0", 5))},
        {REG_MULTI_SZ, "", B(std::string("\0", 1))},
        {REG_DWORD, "42", {42, 0, 0, 0}},
        {REG_DWORD, "0x2A", {42, 0, 0, 0}},
        {REG_DWORD, "4294967295", {0xff, 0xff, 0xff, 0xff}},
        {REG_DWORD, "", {0, 0, 0, 0}},
        {REG_QWORD, "0xFFFFFFFFFFFFFFFF", Bytes(8, 0xff)},
        {REG_QWORD, "4294967296", {0, 0, 0, 0, 1, 0, 0, 0}},
        {REG_BINARY, "00aBFf", {0, 0xab, 0xff}},
        {REG_BINARY, "", {}},
        {REG_NONE, "01", {1}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto data = ParseData(c.type, c.text, &error);
        ASSERT_TRUE(data) << c.text << ": " << error;
        EXPECT_EQ(*data, c.data) << c.text;
    }
}

TEST(ValueDataTest, ParseBadData) {
    struct Case {
        std::uint32_t type;
        std::string text;
        std::string reason;
    } cases[] = {
        {REG_DWORD, "4294967296", "out of range"},
        {REG_DWORD, "-1", "not a decimal"},
        {REG_DWORD, "12a", "not a decimal"},
        {REG_DWORD, "0x", "not a decimal"},
        {REG_DWORD, " 1", "not a decimal"},
        {REG_QWORD, "18446744073709551616", "out of range"},
        {REG_QWORD, "0x1FFFFFFFFFFFFFFFF", "out of range"},
        {REG_BINARY, "abc", "even number"},
        {REG_BINARY, "zz", "hex digits"},
        {REG_MULTI_SZ, "a\\0\\0b", "empty item"},
        {REG_MULTI_SZ, "a\\0", "empty item"},
        {REG_MULTI_SZ, "\\0a", "empty item"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseData(c.type, c.text, &error)) << c.text;
        // Just a fragment of the message is compared, so its wording may change around the reason.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

}  // namespace
}  // namespace vsreg
