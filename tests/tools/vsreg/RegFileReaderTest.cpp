// SPDX-License-Identifier: GPL-3.0-or-later
// The .reg parser: good files give the expected operations, each bad line
// gives its line and column.
#include "tools/vsreg/RegFileReader.h"
#include "tools/vsreg/TextEncoding.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

namespace vsreg {
namespace {

using Kind = RegFileOperation::Kind;

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Takes the length from the view, so NULs inside the text are kept. Callers pass
// std::string("text\0", 5) because a bare literal would end at its first NUL.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Uses EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
// a value. After a failed read the caller still gets the contents, so tests check the number of
// operations before indexing.
RegFileContents ReadGood(const std::string& text) {
    RegFileContents contents;
    RegFileError error;
    EXPECT_TRUE(RegFileReader::Read(text, contents, error))
        << error.line << ":" << error.column << ": " << error.message;
    return contents;
}

// The single value operation of a file that holds one key and one value line.
RegFileOperation OneValue(const std::string& valueLine) {
    // The key line gives operation 0, a CreateKey, and the value line gives operation 1.
    RegFileContents contents = ReadGood(kHeader + "[HKLM\\A]\n" + valueLine + "\n");
    EXPECT_EQ(contents.operations.size(), 2u);
    // With any other count an empty operation is returned, so the test fails on its comparisons
    // instead of reading past the end.
    return contents.operations.size() == 2 ? contents.operations[1] : RegFileOperation{};
}

struct ValueCase {
    std::string line;
    Kind kind;
    // Empty for the key's default value, which the file writes as @.
    std::string name;
    std::uint32_t type;
    Bytes data;
};

TEST(RegFileReaderTest, ValueLines) {
    // Text gains a closing NUL, so even "" holds one byte, while "hex:" with nothing after it
    // gives no bytes. A dword is stored little-endian and may have fewer than eight digits:
    // 0000002a becomes 2a 00 00 00. A type number without a name, such as 12345678, is kept as it
    // stands.
    const ValueCase cases[] = {
        {R"("a"="text")", Kind::SetValue, "a", REG_SZ, B(std::string("text\0", 5))},
        {R"(@="default")", Kind::SetValue, "", REG_SZ, B(std::string("default\0", 8))},
        {R"("a"="")", Kind::SetValue, "a", REG_SZ, B(std::string("\0", 1))},
        {R"("q\"uo\\te"="C:\\dir\\\"x\"")", Kind::SetValue, "q\"uo\\te", REG_SZ,
         B(std::string("C:\\dir\\\"x\"\0", 11))},
        {R"("ü"="grüße ;not a comment")", Kind::SetValue, "ü", REG_SZ,
         B(std::string("grüße ;not a comment\0", 23))},
        {R"("n"=dword:0000002a)", Kind::SetValue, "n", REG_DWORD, {0x2a, 0, 0, 0}},
        {R"("n"=DWORD:FFFFFFFF)", Kind::SetValue, "n", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {R"("n"=dword:1)", Kind::SetValue, "n", REG_DWORD, {1, 0, 0, 0}},
        {R"("b"=hex:01,ab,FF)", Kind::SetValue, "b", REG_BINARY, {1, 0xab, 0xff}},
        {R"("b"=hex:)", Kind::SetValue, "b", REG_BINARY, {}},
        {R"("b"=hex: 1 , 2 )", Kind::SetValue, "b", REG_BINARY, {1, 2}},
        {R"("q"=hex(b):01,00,00,00,00,00,00,00)", Kind::SetValue, "q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
        {R"("m"=hex(7):61,00,62,00,00)", Kind::SetValue, "m", REG_MULTI_SZ, B(std::string("a\0b\0\0", 5))},
        {R"("n"=hex(0):)", Kind::SetValue, "n", REG_NONE, {}},
        {R"("u"=hex(12345678):ff)", Kind::SetValue, "u", 0x12345678u, {0xff}},
        {R"("a"=-)", Kind::DeleteValue, "a", 0, {}},
        {R"(@=-)", Kind::DeleteValue, "", 0, {}},
        {"  \"a\" = \"x\"  ; trailing comment", Kind::SetValue, "a", REG_SZ, B(std::string("x\0", 2))},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.line);
        RegFileOperation op = OneValue(c.line);
        EXPECT_EQ(op.kind, c.kind);
        EXPECT_EQ(op.valueName, c.name);
        EXPECT_EQ(op.key.subKey, "A");
        // A deletion carries no type or data, so those are compared for set operations only.
        if (c.kind == Kind::SetValue) {
            EXPECT_EQ(op.type, c.type);
            EXPECT_EQ(op.data, c.data);
        }
    }
}

TEST(RegFileReaderTest, KeyLinesAndOrder) {
    RegFileContents contents = ReadGood(kHeader +
                                        "; comment\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\X]\n"
                                        "\"a\"=\"1\"\n"
                                        "\n"
                                        "[-hkcu\\Old\\Tree]\n"
                                        "[HKEY_USERS\\.DEFAULT\\Odd]Name]\n");
    ASSERT_EQ(contents.operations.size(), 4u);
    EXPECT_EQ(contents.operations[0].kind, Kind::CreateKey);
    EXPECT_EQ(contents.operations[0].key.root, RootKey::LocalMachine);
    EXPECT_EQ(contents.operations[0].key.subKey, "Software\\X");
    EXPECT_EQ(contents.operations[0].line, 4);
    EXPECT_EQ(contents.operations[1].kind, Kind::SetValue);
    EXPECT_EQ(contents.operations[1].line, 5);
    EXPECT_EQ(contents.operations[2].kind, Kind::DeleteTree);
    EXPECT_EQ(contents.operations[2].key.root, RootKey::CurrentUser);
    EXPECT_EQ(contents.operations[2].key.subKey, "Old\\Tree");
    EXPECT_EQ(contents.operations[3].key.root, RootKey::Users);
    // The key ends at the last ] of the line, so a ] inside a name stays part of it.
    EXPECT_EQ(contents.operations[3].key.subKey, ".DEFAULT\\Odd]Name");
}

// A backslash after the comma carries the byte list on to the next line. Blanks after the
// backslash and leading blanks or tabs are skipped.
TEST(RegFileReaderTest, HexContinuationsOverSeveralLines) {
    RegFileContents contents = ReadGood(kHeader +
                                        "[HKLM\\A]\r\n"
                                        "\"b\"=hex:01,02,\\\r\n"
                                        "  03,04,\\  \r\n"
                                        "\t05\r\n"
                                        "\"after\"=dword:00000007\r\n");
    ASSERT_EQ(contents.operations.size(), 3u);
    EXPECT_EQ(contents.operations[1].data, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(contents.operations[1].line, 4);
    EXPECT_EQ(contents.operations[2].line, 7);
    EXPECT_EQ(contents.operations[2].data, (Bytes{7, 0, 0, 0}));
}

TEST(RegFileReaderTest, HeadersAndEncodings) {
    RegFileContents v4 = ReadGood("REGEDIT4\r\n\r\n[HKLM\\A]\r\n\"a\"=\"x\"\r\n");
    EXPECT_EQ(v4.version, RegFileVersion::Regedit4);
    EXPECT_EQ(v4.operations.size(), 2u);

    // The UTF-8 byte order mark is skipped before the header is matched, and no blank line is
    // needed after the header.
    RegFileContents bom = ReadGood("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[HKLM\\A]\n");
    EXPECT_EQ(bom.version, RegFileVersion::Version5);
    EXPECT_FALSE(bom.utf16);
    EXPECT_EQ(bom.operations.size(), 1u);
}

// Builds UTF-16LE bytes with a byte order mark from ASCII text and one é.
std::string Utf16File(std::string_view text) {
    // The bytes FF FE are the little-endian byte order mark.
    std::string bytes = "\xFF\xFE";
    // Each character becomes its own byte and a zero high byte, which is correct for ASCII only.
    // That is why the é needs a placeholder.
    for (char c : text) {
        if (c == '~') {  // stands for U+00E9
            bytes += "\xE9";
            bytes += '\0';
            continue;
        }
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// In a version 5.00 file in UTF-16, hex data of the text types is UTF-16 too and is converted to
// UTF-8. For hex(2), 25,00,41,00,25,00,00,00 shrinks from eight bytes to the four of "%A%" and its
// NUL.
TEST(RegFileReaderTest, Utf16LeFileWithTextTypedHexData) {
    RegFileContents contents = ReadGood(Utf16File(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\Caf~]\r\n\"n~\"=\"v~\"\r\n"
        "\"e\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        "\"m\"=hex(7):61,00,00,00,e9,00,00,00,00,00\r\n"
        "\"b\"=hex:61,00\r\n"));
    EXPECT_TRUE(contents.utf16);
    ASSERT_EQ(contents.operations.size(), 5u);
    EXPECT_EQ(contents.operations[0].key.subKey, "Caf\xC3\xA9");
    EXPECT_EQ(contents.operations[1].valueName, "n\xC3\xA9");
    EXPECT_EQ(contents.operations[1].data, B(std::string("v\xC3\xA9\0", 4)));
    EXPECT_EQ(contents.operations[2].data, B(std::string("%A%\0", 4)));
    // The é grows from one 16-bit unit to two bytes, so the five units of the list become six
    // bytes.
    EXPECT_EQ(contents.operations[3].data, B(std::string("a\0\xC3\xA9\0\0", 6)));
    EXPECT_EQ(contents.operations[4].data, (Bytes{0x61, 0}));  // binary stays as it is
}

struct BadCase {
    std::string text;  // after the 5.00 header line and a blank line (lines 1 and 2)
    int line;
    // Counted from 1 in characters, not bytes: in the case with "ü" the stray y is at column 9,
    // though it is the tenth byte of its line.
    int column;
    std::string message;  // a part of the message
};

// Builds a subkey path of the given depth, one "\k" for each level. 513 levels is the first depth
// over the limit of 512.
std::string DeepChain(int levels) {
    std::string chain;
    for (int i = 0; i < levels; ++i) chain += "\\k";
    return chain;
}

TEST(RegFileReaderTest, Utf16DecodingErrorsPointToTheirPlace) {
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\\\A]\r\n\"a\"=\"x";
    std::string bytes = "\xFF\xFE" + Utf8ToUtf16Le(head).value();
    // The bytes 00 D8 are the unit D800 in little-endian order. The length is given because the
    // first byte is a NUL, and the quote added next is no low surrogate.
    bytes += std::string("\x00\xD8", 2);  // a high surrogate without its low half
    bytes += Utf8ToUtf16Le("\"\r\n").value();
    RegFileContents contents;
    RegFileError error;
    EXPECT_FALSE(RegFileReader::Read(bytes, contents, error));
    EXPECT_EQ(std::make_pair(error.line, error.column), std::make_pair(4, 7)) << error.message;
    EXPECT_EQ(error.message, "the file is not valid UTF-16LE text");
}

TEST(RegFileReaderTest, BadLinesGiveLineAndColumn) {
    // The column points at the first character that doesn't fit: in "a"=dword:12x the digits are
    // at 11 and 12 and the x at 13. For something missing at the end it is the place just after
    // the last character, as with the unclosed quote at 7. Errors in a continued value name the
    // line they are on, but a file that ends during a continuation is reported at its last
    // backslash.
    const BadCase cases[] = {
        {"\"a\"=\"x\"\n", 3, 1, "needs a [KEY]"},
        {"[HKLM\\A]\nnonsense\n", 4, 1, "expected [KEY]"},
        {"[HKLM\\A\n", 3, 8, "missing ]"},
        {"[HKLM\\A] x\n", 3, 10, "after ]"},
        {"[HKXX\\A]\n", 3, 2, "unknown root key"},
        {"[-HKLM]\n", 3, 3, "root key cannot be deleted"},
        {"[\\\\box\\HKLM\\Remote]\n", 3, 2, "cannot name a machine"},
        {"[-\\\\box\\HKLM\\Remote]\n", 3, 3, "cannot name a machine"},
        {"[-HKLM\\A]\n\"a\"=\"x\"\n", 4, 1, "deleted"},
        {"[HKLM\\A]\n\"a\"=\"x\n", 4, 7, "missing closing quote"},
        {"[HKLM\\A]\n\"a\"=\"x\\ty\"\n", 4, 7, "unknown escape"},
        {"[HKLM\\A]\n\"a\\0\"=\"x\"\n", 4, 3, "unknown escape"},
        {"[HKLM\\A]\n\"a\"=\"x\\N\"\n", 4, 7, "unknown escape"},
        {"[HKLM\\A]\n\"a\" \"x\"\n", 4, 5, "expected ="},
        {"[HKLM\\A]\n\"a\"=\n", 4, 5, "expected \"text\""},
        {"[HKLM\\A]\n\"a\"=word:1\n", 4, 5, "expected \"text\""},
        {"[HKLM\\A]\n\"a\"=dword:\n", 4, 11, "hex digits after \"dword:\""},
        {"[HKLM\\A]\n\"a\"=dword:123456789\n", 4, 11, "hex digits after \"dword:\""},
        {"[HKLM\\A]\n\"a\"=dword:12x\n", 4, 13, "after the value"},
        {"[HKLM\\A]\n\"a\"=hex:0g\n", 4, 10, "expected , between"},
        {"[HKLM\\A]\n\"a\"=hex:123\n", 4, 11, "at most two digits"},
        {"[HKLM\\A]\n\"a\"=hex:01 02\n", 4, 12, "expected , between"},
        {"[HKLM\\A]\n\"a\"=hex:01,,02\n", 4, 12, "expected a hex byte"},
        {"[HKLM\\A]\n\"a\"=hex(zz):01\n", 4, 9, "hex(N)"},
        {"[HKLM\\A]\n\"a\"=hex(2:01\n", 4, 10, "expected \"):\""},
        {"[HKLM\\A]\n\"c\"=hex:01,02,\\\n", 4, 15, "at the end of the file"},
        {"[HKLM\\A]\n\"c\"=hex:01,02,\\", 4, 15, "at the end of the file"},
        {"[HKLM\\A]\n\"c\"=hex:01,\\\n   \n\"d\"=\"x\"\n", 6, 1, "expected a hex byte"},
        {"[HKLM\\A]\n\"c\"=hex:01,\\\n; only comments follow\n\n", 4, 12, "at the end of the file"},
        {std::string("[HKLM\\A\0B]\n", 12), 3, 8, "NUL"},
        {std::string("[HKLM\\A]\n\"a\0\"=\"x\"\n", 19), 4, 3, "NUL"},
        {"[HKLM" + DeepChain(513) + "]\n", 3, 2, "deeper than 512"},
        {"[HKLM\\A]\n\"a\"=hex:01,\\\n  02,\\\n  zz\n", 6, 3, "expected a hex byte"},
        {"[HKLM\\A]\n\"a\"=hex:01,\\", 4, 12, "end of the file"},
        {"[HKLM\\A]\n\"ü\"=\"x\" y\n", 4, 9, "after the value"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        RegFileContents contents;
        RegFileError error;
        EXPECT_FALSE(RegFileReader::Read(kHeader + c.text, contents, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        // Only a part is looked for, so the rest of the wording can change without breaking the
        // case.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

// An operation as "create KEY", "delete KEY", "set KEY|NAME|TYPE|hex bytes"
// or "unset KEY|NAME".
std::string Describe(const RegFileOperation& op) {
    // The kinds without data return straight away. SetValue leaves the switch and is put together
    // below it.
    switch (op.kind) {
    case Kind::CreateKey: return "create " + op.key.subKey;
    case Kind::DeleteTree: return "delete " + op.key.subKey;
    case Kind::DeleteValue: return "unset " + op.key.subKey + "|" + op.valueName;
    case Kind::SetValue: break;
    }
    std::string text = "set " + op.key.subKey + "|" + op.valueName + "|" + std::to_string(op.type) + "|";
    static constexpr char kHex[] = "0123456789abcdef";
    // Two digits for each byte, high half first, with a comma before all but the first: 31 and 00
    // give "31,00". Empty data leaves the text ending in "|".
    for (std::size_t i = 0; i < op.data.size(); ++i) {
        if (i) text += ',';
        text += kHex[op.data[i] >> 4];
        text += kHex[op.data[i] & 15];
    }
    return text;
}

struct FixtureCase {
    std::string construct;
    std::string bytes;  // the whole file
    // In the form Describe gives, with the type as a decimal number, so 1 is REG_SZ and 4 is
    // REG_DWORD.
    std::vector<std::string> operations;
};

// Files as other programs and hands write them, one construct each.
TEST(RegFileReaderTest, ConstructsOfOtherWriters) {
    // In a REGEDIT4 file hex text is 8 bits wide even when the file itself is UTF-16, so
    // 25,41,25,00 stays four bytes. Bytes that are not valid UTF-8 are read as Windows-1252: e9
    // becomes c3,a9 and 80 becomes e2,82,ac. Bytes that already form UTF-8, such as c3,a9, are
    // kept.
    const FixtureCase cases[] = {
        {"# starts a comment line",
         "REGEDIT4\r\n\r\n# a note\r\n  # indented\r\n[HKEY_LOCAL_MACHINE\\A]\r\n#\"x\"=\"no\"\r\n\"a\"=\"1\"\r\n",
         {"create A", "set A|a|1|31,00"}},
        {"blanks before the header",
         "\r\n \t\r\n\r\n  Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"1\"\r\n",
         {"create A", "set A|a|1|31,00"}},
        {"REGEDIT4 in UTF-16LE: text from the UTF-16, hex text 8 bits wide",
         Utf16File("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Caf~]\r\n\"n\"=\"~\"\r\n\"e\"=hex(2):25,41,25,00\r\n"),
         {"create Caf\xC3\xA9", "set Caf\xC3\xA9|n|1|c3,a9,00", "set Caf\xC3\xA9|e|2|25,41,25,00"}},
        {"CR alone ends a line",
         "REGEDIT4\r\r[HKEY_LOCAL_MACHINE\\A]\r\"a\"=\"1\"\r\"b\"=hex:01,\\\r  02\r",
         {"create A", "set A|a|1|31,00", "set A|b|3|01,02"}},
        {"a comment after the continuation backslash",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"b\"=hex:01,44,\\;note\r\n  45,\\ ; more\r\n  46\r\n",
         {"create A", "set A|b|3|01,44,45,46"}},
        {"comment and blank lines inside a continuation",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"b\"=hex:01,\\\r\n\r\n; c\r\n  # d\r\n  02\r\n\"c\"=\"x\"\r\n",
         {"create A", "set A|b|3|01,02", "set A|c|1|78,00"}},
        {"blanks after dword:",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"d\"=dword: 00000008\r\n\"t\"=dword:\t1f\r\n",
         {"create A", "set A|d|4|08,00,00,00", "set A|t|4|1f,00,00,00"}},
        {"\\n and \\r in quoted text",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"
         "\"t\"=\"one\\ntwo\\r\\nthree\"\r\n\"n\\r\"=\"\\\\n\"\r\n",
         {"create A", "set A|t|1|6f,6e,65,0a,74,77,6f,0d,0a,74,68,72,65,65,00", "set A|n\r|1|5c,6e,00"}},
        {"8-bit REGEDIT4 text that is not UTF-8 is Windows-1252",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Caf\xE9]\r\n\"\xE9\"=\"\x80 5\"\r\n\"e\"=hex(2):e9,00\r\n",
         {"create Caf\xC3\xA9", "set Caf\xC3\xA9|\xC3\xA9|1|e2,82,ac,20,35,00", "set Caf\xC3\xA9|e|2|c3,a9,00"}},
        {"8-bit hex text in a UTF-8 REGEDIT4 file",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\\xC3\xBC]\r\n\"e\"=hex(2):e9,00\r\n\"m\"=hex(7):c3,a9,00,00\r\n",
         {"create \xC3\xBC", "set \xC3\xBC|e|2|c3,a9,00", "set \xC3\xBC|m|7|c3,a9,00,00"}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.construct);
        RegFileContents contents = ReadGood(c.bytes);
        std::vector<std::string> described;
        for (const RegFileOperation& op : contents.operations) described.push_back(Describe(op));
        // Comparing the whole lists checks number, order and content at once, and a failure prints
        // them in readable form.
        EXPECT_EQ(described, c.operations);
    }
}

// Constructs refused with their place; the whole file is then refused.
TEST(RegFileReaderTest, RefusedConstructsOfOtherWriters) {
    const BadCase cases[] = {
        {"[HKLM\\A]\n\"b\"=hex:01,02\\\n,03\n", 4, 14, "expected , before the backslash"},
        {"[HKLM\\A]\n\"b\"=hex:01,02 \\ ;note\n,03\n", 4, 15, "expected , before the backslash"},
        {"[HKLM\\A]\n\"b\"=hex:01,\\\n\\\n02\n", 5, 1, "holds no hex bytes"},
        {"[HKLM\\A]\n\"b\"=hex:01,\\\n  02,\\\n  \\ ; x\n03\n", 6, 3, "holds no hex bytes"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        RegFileContents contents;
        RegFileError error;
        EXPECT_FALSE(RegFileReader::Read(kHeader + c.text, contents, error));
        // The pair is compared as one, so a failure shows the line and the column together.
        EXPECT_EQ(std::make_pair(error.line, error.column), std::make_pair(c.line, c.column)) << error.message;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

TEST(RegFileReaderTest, BadHeaders) {
    // The header has to match exactly: another version number or a space in "REGEDIT 4" is enough
    // to refuse the file, and so is an empty text. The surrogate text has its length given because
    // it contains a NUL.
    const std::string headers[] = {
        "",
        "Windows Registry Editor Version 4.00\n[HKLM\\A]\n",
        "\xFE\xFF\0W",
        std::string("\xFF\xFE\x00\xD8", 4),  // an unpaired surrogate
        Utf16File("REGEDIT 4\r\n"),
    };
    for (const std::string& text : headers) {
        RegFileContents contents;
        RegFileError error;
        EXPECT_FALSE(RegFileReader::Read(text, contents, error)) << text;
        // Whatever is wrong with the header or the encoding at the start, the error points to the
        // very first character.
        EXPECT_EQ(error.line, 1);
        EXPECT_EQ(error.column, 1);
    }
}

}  // namespace
}  // namespace vsreg
