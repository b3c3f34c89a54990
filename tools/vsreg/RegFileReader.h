// SPDX-License-Identifier: GPL-3.0-or-later
// The .reg file parser: "Windows Registry Editor Version 5.00" and "REGEDIT4"
// files, UTF-8 or UTF-16LE with a byte order mark (8-bit REGEDIT4 text that
// is not UTF-8 is Windows-1252), CRLF, LF or CR lines. It reads the whole
// file into a list of operations and stops at the first fault with its line
// and column, so nothing is applied from a bad file.
#pragma once

#include "tools/vsreg/RegFileOperation.h"

#include <string>
#include <string_view>
#include <vector>

namespace vsreg {

struct RegFileError {
    int line = 0;
    int column = 0;  // 1-based, in characters
    std::string message;
};

enum class RegFileVersion { Version5, Regedit4 };

struct RegFileContents {
    RegFileVersion version = RegFileVersion::Version5;
    bool utf16 = false;        // the file was UTF-16LE
    bool windows1252 = false;  // 8-bit REGEDIT4 text read as Windows-1252
    std::vector<RegFileOperation> operations;
};

class RegFileReader {
public:
    // Parses a whole file's bytes. Returns false at the first fault and fills
    // error; contents is then incomplete and must not be applied.
    static bool Read(std::string_view bytes, RegFileContents& contents, RegFileError& error);

private:
    RegFileReader(RegFileContents& contents, RegFileError& error)
        : m_contents(contents), m_error(error) {}

    bool Decode(std::string_view bytes);
    void SplitLines();
    bool ReadHeader();
    bool ReadLines();
    bool ReadKeyLine(std::size_t pos);
    bool ReadValueLine(std::size_t pos);
    bool ReadQuoted(std::size_t& pos, std::string& out);
    bool ReadData(std::size_t& pos, RegFileOperation& op);
    bool ReadDword(std::size_t& pos, RegFileOperation& op);
    bool ReadHexBytes(std::size_t& pos, Bytes& data);
    bool ReadEndOfLine(std::size_t pos);
    bool NextDataLine();
    void ConvertText(RegFileOperation& op) const;
    bool Fail(std::size_t pos, std::string message);

    std::string_view Line() const { return m_lines[m_index]; }

    RegFileContents& m_contents;
    RegFileError& m_error;
    std::string m_text;
    std::vector<std::string_view> m_lines;
    std::size_t m_index = 0;
    bool m_haveKey = false;
    bool m_keyDeleted = false;
    KeyPath m_key;
};

}  // namespace vsreg
