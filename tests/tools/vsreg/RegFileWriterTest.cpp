// SPDX-License-Identifier: GPL-3.0-or-later
// The .reg writer: the form chosen for each kind of data, hex wrapping, and
// that the reader gives back exactly what was written.
#include "tools/vsreg/RegFileWriter.h"

#include "platform/registry/Registry.h"
#include "tools/vsreg/RegFileReader.h"
#include "tools/vsreg/TextEncoding.h"

#include <gtest/gtest.h>

namespace vsreg {
namespace {

// Checks the writer side of the .reg format from a single value line up to a whole file. The first
// tests call the static FormatValue and compare its UTF-8 line, or its wrapping, with what is
// expected. The later ones drive a writer object, where BeginKey has to come before the AddValue
// calls that belong to that key, and Text returns the finished UTF-16LE bytes. The last test feeds
// those bytes to the reader and compares names, types and data. Stored text is kept here as UTF-8
// bytes with its terminating zero, so the expected hex shows the conversion to UTF-16 code units.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct FormatCase {
    std::string name;
    std::uint32_t type;
    Bytes data;
    std::string line;
};

TEST(RegFileWriterTest, ValueForms) {
    // The string literals are built with an explicit length because they hold zeros, and a plain
    // literal would be cut at the first one. An empty name is written as a bare @, so a value
    // really named @ has to be quoted. Numbers are stored lowest byte first: 2a 00 00 00 becomes
    // dword:0000002a. A REG_DWORD that is not four bytes long falls back to hex(4), and a type
    // without a form of its own puts its number in hex between the brackets.
    const FormatCase cases[] = {
        {"a", REG_SZ, B(std::string("text\0", 5)), R"("a"="text")"},
        {"", REG_SZ, B(std::string("d\0", 2)), R"(@="d")"},
        {"@", REG_SZ, B(std::string("\0", 1)), R"("@"="")"},
        {"q\"\\", REG_SZ, B(std::string("C:\\x \"y\"\0", 9)), R"("q\"\\"="C:\\x \"y\"")"},
        {"ü", REG_SZ, B(std::string("größe\0", 8)), "\"ü\"=\"größe\""},
        // Text a quoted string cannot carry exactly goes as hex(1).
        {"a", REG_SZ, B("no terminator"), "\"a\"=hex(1):6e,00,6f,00,20,00,74,00,65,00,72,00,6d,00,69,00,6e,00,61,00,74,00,\\\n  6f,00,72,00"},
        {"a", REG_SZ, B(std::string("a\0b\0", 4)), "\"a\"=hex(1):61,00,00,00,62,00,00,00"},
        {"a", REG_SZ, B(std::string("a\0\0", 3)), "\"a\"=hex(1):61,00,00,00,00,00"},
        {"a", REG_SZ, B(std::string("l1\nl2\0", 6)), "\"a\"=hex(1):6c,00,31,00,0a,00,6c,00,32,00,00,00"},
        {"a", REG_SZ, B(std::string("\r\0", 2)), "\"a\"=hex(1):0d,00,00,00"},
        {"a", REG_SZ, {}, "\"a\"=hex(1):"},
        {"e", REG_EXPAND_SZ, B(std::string("%P%\0", 4)), "\"e\"=hex(2):25,00,50,00,25,00,00,00"},
        {"m", REG_MULTI_SZ, B(std::string("a\0b\0\0", 5)), "\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        {"n", REG_DWORD, {0x2a, 0, 0, 0}, "\"n\"=dword:0000002a"},
        {"n", REG_DWORD, {0xff, 0xff, 0xff, 0xff}, "\"n\"=dword:ffffffff"},
        {"n", REG_DWORD, {1, 2}, "\"n\"=hex(4):01,02"},
        {"q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80}, "\"q\"=hex(b):01,00,00,00,00,00,00,80"},
        {"b", REG_BINARY, {0, 0xab}, "\"b\"=hex:00,ab"},
        {"b", REG_BINARY, {}, "\"b\"=hex:"},
        {"z", REG_NONE, {7}, "\"z\"=hex(0):07"},
        {"u", 0x100, {7}, "\"u\"=hex(100):07"},
        // Text that is not UTF-8 has no UTF-16 form: its stored bytes in hex of its type.
        {"l", REG_SZ, B(std::string("caf\xe9\0", 5)), "\"l\"=hex(1):63,61,66,e9,00"},
        {"l", REG_EXPAND_SZ, B(std::string("%\xff%\0", 4)), "\"l\"=hex(2):25,ff,25,00"},
        {"l", REG_MULTI_SZ, B(std::string("\xe9\0\0", 3)), "\"l\"=hex(7):e9,00,00"},
    };
    for (const FormatCase& c : cases) {
        auto line = RegFileWriter::FormatValue(c.name, c.type, c.data);
        // The result is optional, so the test must stop here before the next line dereferences it.
        ASSERT_TRUE(line) << c.line;
        EXPECT_EQ(*line, c.line);
    }
    // A line break in a name would split the line and has no escape in a quoted name, so the
    // writer returns no value at all.
    EXPECT_FALSE(RegFileWriter::FormatValue("two\nlines", REG_SZ, B(std::string("\0", 1))));
}

TEST(RegFileWriterTest, LongHexWrapsAtEightyColumns) {
    Bytes data(100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // The prefix "LongBinaryValue"=hex: takes 22 columns. With three columns a byte and one for
    // the backslash, 19 bytes fit on the first line and 25 on an indented one, so 100 bytes need
    // more than the three lines that the final check asks to exceed.
    auto text = RegFileWriter::FormatValue("LongBinaryValue", REG_BINARY, data);
    ASSERT_TRUE(text);
    std::size_t start = 0, lines = 0;
    // The bound includes the size itself, so text ending in a line break would still have its
    // empty last line checked.
    while (start <= text->size()) {
        std::size_t end = text->find('\n', start);
        std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        ++lines;
        EXPECT_LE(line.size(), 80u) << line;
        bool last = end == std::string::npos;
        // Both directions are tested: each line but the last must end in a comma and a backslash,
        // and the last must not, since a reader would then expect more bytes.
        EXPECT_EQ(line.ends_with(",\\"), !last) << line;
        if (lines > 1) {
            EXPECT_TRUE(line.starts_with("  ")) << line;
        }
        if (last) break;
        start = end + 1;
    }
    EXPECT_GT(lines, 3u);
}

TEST(RegFileWriterTest, FileLayout) {
    RegFileWriter writer;
    ASSERT_TRUE(writer.BeginKey("HKEY_LOCAL_MACHINE\\A"));
    ASSERT_TRUE(writer.AddValue("", REG_SZ, B(std::string("x\0", 2))));
    ASSERT_TRUE(writer.BeginKey("HKEY_LOCAL_MACHINE\\A\\B"));
    // The refused key must leave no trace, which the comparison of the complete text below
    // confirms.
    EXPECT_FALSE(writer.BeginKey("HKEY_LOCAL_MACHINE\\bad\nname"));
    // The mark is added outside the conversion because its two bytes are not UTF-8. A blank line
    // stands before each key and after the last one.
    EXPECT_EQ(writer.Text(), "\xFF\xFE" + Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n"
                                                        "\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\A]\r\n"
                                                        "@=\"x\"\r\n"
                                                        "\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\A\\B]\r\n"
                                                        "\r\n")
                                              .value());
}

TEST(RegFileWriterTest, ReaderGivesBackWhatWasWritten) {
    struct Value {
        std::string name;
        std::uint32_t type;
        Bytes data;
    };
    Bytes big(300);
    // The cast keeps the low eight bits, so the pattern runs through the byte range: index 37
    // gives 259, stored as 3.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    // Neighbouring cases that are easily confused are kept apart: "empty" holds one zero byte,
    // while "nothing" holds no bytes at all.
    const Value values[] = {
        {"", REG_SZ, B(std::string("default\0", 8))},
        {"q\"uote\\", REG_SZ, B(std::string("\\\\server\\\"share\"\0", 17))},
        {"ünï", REG_SZ, B(std::string("日本\0", 7))},
        {"empty", REG_SZ, B(std::string("\0", 1))},
        {"nothing", REG_SZ, {}},
        {"inner zero", REG_SZ, B(std::string("a\0b\0", 4))},
        {"lines", REG_SZ, B(std::string("1\r\n2\0", 5))},
        {"expand", REG_EXPAND_SZ, B(std::string("%HOME%/x\0", 9))},
        {"multi", REG_MULTI_SZ, B(std::string("one\0two\0\0", 9))},
        {"dword", REG_DWORD, {1, 2, 3, 4}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"big", REG_BINARY, big},
        {"none", REG_NONE, {}},
        {"odd", 0xABCDEF01u, {9}},
        {"latin-1", REG_SZ, B(std::string("caf\xe9\0", 5))},
    };
    RegFileWriter writer;
    // The closing bracket inside the key name must not be taken for the end of the key line.
    ASSERT_TRUE(writer.BeginKey("HKEY_CURRENT_USER\\Software\\Ö ]x"));
    for (const Value& v : values) ASSERT_TRUE(writer.AddValue(v.name, v.type, v.data));

    RegFileContents contents;
    RegFileError error;
    ASSERT_TRUE(RegFileReader::Read(writer.Text(), contents, error)) << error.line << ":" << error.message;
    // The key line is an operation of its own, hence one more than the values. The count is
    // asserted first because the loop indexes by it.
    ASSERT_EQ(contents.operations.size(), std::size(values) + 1);
    EXPECT_EQ(contents.operations[0].key.subKey, "Software\\Ö ]x");
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const RegFileOperation& op = contents.operations[i + 1];
        SCOPED_TRACE(values[i].name);
        EXPECT_EQ(op.kind, RegFileOperation::Kind::SetValue);
        EXPECT_EQ(op.valueName, values[i].name);
        EXPECT_EQ(op.type, values[i].type);
        EXPECT_EQ(op.data, values[i].data);
    }
}

}  // namespace
}  // namespace vsreg
