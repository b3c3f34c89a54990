// SPDX-License-Identifier: GPL-3.0-or-later
// The .reg file parser: decoding, the header, key sections and value lines
// with quoted strings, dword: numbers and hex(N): bytes over continued lines.
// Comments start with ; or, as a line's first character, #.
#include "tools/vsreg/RegFileReader.h"

#include "platform/registry/Registry.h"
#include "tools/vsreg/TextEncoding.h"

#include <algorithm>
#include <optional>

namespace vsreg {

namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    return pos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A backslash with nothing but blanks and a comment after it ends a continued line.
bool IsContinuation(std::string_view line, std::size_t pos) {
    if (pos >= line.size() || line[pos] != '\\') return false;
    std::size_t after = SkipBlanks(line, pos + 1);
    return after == line.size() || line[after] == ';';
}

// A line of blanks, or one whose first character after them starts a comment.
bool IsBlankOrComment(std::string_view line) {
    std::size_t pos = SkipBlanks(line, 0);
    return pos == line.size() || line[pos] == ';' || line[pos] == '#';
}

bool IsTextType(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

bool RegFileReader::Read(std::string_view bytes, RegFileContents& contents, RegFileError& error) {
    contents = RegFileContents{};
    error = RegFileError{};
    RegFileReader reader(contents, error);
    return reader.Decode(bytes) && reader.ReadHeader() && reader.ReadLines();
}

bool RegFileReader::Fail(std::size_t pos, std::string message) {
    m_error.line = static_cast<int>(m_index + 1);
    m_error.column = m_index < m_lines.size() ? ColumnOf(Line(), pos) : 1;
    m_error.message = std::move(message);
    return false;
}

bool RegFileReader::Decode(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        std::size_t failedAt = 0;
        auto text = Utf16LeToUtf8(bytes.substr(2), &failedAt);
        if (!text) {
            // Line and column of the code unit at fault, counted in characters.
            auto good = Utf16LeToUtf8(bytes.substr(2, failedAt)).value_or(std::string());
            std::size_t lineStart = good.rfind('\n');
            m_error.line = 1 + static_cast<int>(std::count(good.begin(), good.end(), '\n'));
            std::string_view last = std::string_view(good).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
            m_error.column = ColumnOf(last, last.size());
            m_error.message = "the file is not valid UTF-16LE text";
            return false;
        }
        m_text = std::move(*text);
        m_contents.utf16 = true;
    } else if (bytes.starts_with("\xFE\xFF")) {
        return Fail(0, "UTF-16 big-endian files are not supported");
    } else {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        m_text = std::string(bytes);
    }
    SplitLines();
    return true;
}

// CRLF, LF and CR alone each end a line.
void RegFileReader::SplitLines() {
    m_lines.clear();
    std::string_view rest = m_text;
    while (true) {
        std::size_t cut = rest.find_first_of("\r\n");
        m_lines.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(rest.substr(cut, 2) == "\r\n" ? cut + 2 : cut + 1);
    }
}

// Blank lines and blanks before the header are ignored. An 8-bit REGEDIT4
// file that is not UTF-8 is read as Windows-1252, which keeps every line end
// where it was.
bool RegFileReader::ReadHeader() {
    while (m_index + 1 < m_lines.size() && SkipBlanks(Line(), 0) == Line().size()) ++m_index;
    std::size_t start = SkipBlanks(Line(), 0);
    std::string_view header = Line().substr(start);
    while (!header.empty() && IsBlank(header.back())) header.remove_suffix(1);
    if (header == kHeader5) {
        m_contents.version = RegFileVersion::Version5;
        return true;
    }
    if (header == kHeader4) {
        m_contents.version = RegFileVersion::Regedit4;
        if (!m_contents.utf16 && !IsValidUtf8(m_text)) {
            m_text = Windows1252ToUtf8(m_text);
            SplitLines();
            m_contents.windows1252 = true;
        }
        return true;
    }
    return Fail(start, "expected the header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
}

bool RegFileReader::ReadLines() {
    for (++m_index; m_index < m_lines.size(); ++m_index) {
        if (IsBlankOrComment(Line())) continue;
        std::size_t pos = SkipBlanks(Line(), 0);
        char first = Line()[pos];
        bool ok = first == '['               ? ReadKeyLine(pos)
                  : first == '"' || first == '@' ? ReadValueLine(pos)
                                                 : Fail(pos, "expected [KEY], a value line or a comment");
        if (!ok) return false;
    }
    return true;
}

bool RegFileReader::ReadKeyLine(std::size_t pos) {
    std::string_view line = Line();
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < pos) return Fail(line.size(), "missing ] after the key");
    std::size_t after = SkipBlanks(line, close + 1);
    if (after != line.size()) return Fail(after, "unexpected text after ]");
    std::size_t start = pos + 1;
    bool remove = start < close && line[start] == '-';
    if (remove) ++start;
    std::string_view keyText = line.substr(start, close - start);
    std::size_t nul = keyText.find('\0');
    if (nul != std::string_view::npos) return Fail(start + nul, "a key name cannot hold a NUL character");
    std::string reason;
    auto key = KeyPath::Parse(keyText, &reason);
    if (!key) return Fail(start, reason);
    if (platform::SplitKeyPath(key->subKey).size() > kMaxKeyDepth)
        return Fail(start, "the key is deeper than " + std::to_string(kMaxKeyDepth) + " levels");
    // Which machine a file changes is the caller's choice, never the file's.
    if (!key->machine.empty())
        return Fail(start, "a .reg file cannot name a machine (name it after the file: import FILE \\\\MACHINE)");
    if (remove && key->IsRoot()) return Fail(start, "a root key cannot be deleted");
    m_haveKey = true;
    m_keyDeleted = remove;
    m_key = *key;
    RegFileOperation op;
    op.kind = remove ? RegFileOperation::Kind::DeleteTree : RegFileOperation::Kind::CreateKey;
    op.key = m_key;
    op.line = static_cast<int>(m_index + 1);
    m_contents.operations.push_back(std::move(op));
    return true;
}

bool RegFileReader::ReadValueLine(std::size_t pos) {
    if (!m_haveKey) return Fail(pos, "a value line needs a [KEY] line before it");
    if (m_keyDeleted) return Fail(pos, "a value line cannot follow a deleted [-KEY]");
    RegFileOperation op;
    op.key = m_key;
    op.line = static_cast<int>(m_index + 1);
    if (Line()[pos] == '@') {
        ++pos;
    } else {
        std::size_t nameStart = pos;
        if (!ReadQuoted(pos, op.valueName)) return false;
        std::size_t nul = Line().substr(nameStart, pos - nameStart).find('\0');
        if (nul != std::string_view::npos) return Fail(nameStart + nul, "a value name cannot hold a NUL character");
    }
    pos = SkipBlanks(Line(), pos);
    if (pos == Line().size() || Line()[pos] != '=') return Fail(pos, "expected = after the value name");
    pos = SkipBlanks(Line(), pos + 1);
    if (!ReadData(pos, op)) return false;
    if (!ReadEndOfLine(pos)) return false;
    m_contents.operations.push_back(std::move(op));
    return true;
}

bool RegFileReader::ReadQuoted(std::size_t& pos, std::string& out) {
    std::string_view line = Line();
    out.clear();
    for (std::size_t i = pos + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\') {
            char next = i + 1 < line.size() ? line[i + 1] : '\0';
            if (next != '\\' && next != '"' && next != 'n' && next != 'r')
                return Fail(i, "unknown escape in a quoted string (only \\\\, \\\", \\n and \\r are allowed)");
            c = next == 'n' ? '\n' : next == 'r' ? '\r' : next;
            ++i;
        }
        out += c;
    }
    return Fail(line.size(), "missing closing quote");
}

bool RegFileReader::ReadData(std::size_t& pos, RegFileOperation& op) {
    std::string_view rest = Line().substr(pos);
    op.kind = RegFileOperation::Kind::SetValue;
    if (rest.starts_with('"')) {
        std::string text;
        if (!ReadQuoted(pos, text)) return false;
        op.type = REG_SZ;
        op.data.assign(text.begin(), text.end());
        op.data.push_back(0);
        return true;
    }
    if (rest.starts_with('-')) {
        op.kind = RegFileOperation::Kind::DeleteValue;
        ++pos;
        return true;
    }
    if (StartsWithNoCase(rest, "dword:")) {
        pos += 6;
        return ReadDword(pos, op);
    }
    if (StartsWithNoCase(rest, "hex:")) {
        pos += 4;
        op.type = REG_BINARY;
        return ReadHexBytes(pos, op.data);
    }
    if (!StartsWithNoCase(rest, "hex(")) return Fail(pos, "expected \"text\", \"dword:\", \"hex:\", \"hex(N):\" or \"-\"");
    pos += 4;
    std::size_t digits = 0;
    std::uint64_t type = 0;
    for (; pos < Line().size() && HexValue(Line()[pos]) >= 0; ++pos, ++digits)
        type = type * 16 + static_cast<std::uint64_t>(HexValue(Line()[pos]));
    if (digits == 0 || digits > 8) return Fail(pos, "expected 1 to 8 hex digits of the type in hex(N)");
    if (Line().substr(pos, 2) != "):") return Fail(pos, "expected \"):\" after the type");
    pos += 2;
    op.type = static_cast<std::uint32_t>(type);
    if (!ReadHexBytes(pos, op.data)) return false;
    ConvertText(op);
    return true;
}

bool RegFileReader::ReadDword(std::size_t& pos, RegFileOperation& op) {
    pos = SkipBlanks(Line(), pos);
    std::size_t start = pos;
    std::uint64_t value = 0;
    while (pos < Line().size() && HexValue(Line()[pos]) >= 0) {
        value = value * 16 + static_cast<std::uint64_t>(HexValue(Line()[pos]));
        ++pos;
    }
    if (pos == start || pos - start > 8) return Fail(start, "expected 1 to 8 hex digits after \"dword:\"");
    op.type = REG_DWORD;
    op.data = NumberBytes(value, 4);
    return true;
}

// Moves to the next line that is neither blank nor a comment; false (and the
// current line kept) at the end of the file.
bool RegFileReader::NextDataLine() {
    std::size_t next = m_index + 1;
    while (next < m_lines.size() && IsBlankOrComment(m_lines[next])) ++next;
    if (next >= m_lines.size()) return false;
    m_index = next;
    return true;
}

// Bytes are one or two hex digits separated by commas; a backslash after a
// comma at the end of a line continues the list on the next data line (blank
// and comment lines between are skipped). A continued line holds bytes.
bool RegFileReader::ReadHexBytes(std::size_t& pos, Bytes& data) {
    bool expectByte = true;  // at the start and after a comma
    bool continued = false;  // on a line after a backslash
    bool byteOnLine = false;
    while (true) {
        pos = SkipBlanks(Line(), pos);
        if (IsContinuation(Line(), pos)) {
            if (!expectByte) return Fail(pos, "expected , before the backslash that continues the line");
            if (continued && !byteOnLine) return Fail(pos, "a continued line holds no hex bytes");
            if (!NextDataLine()) return Fail(pos, "continued line at the end of the file");
            continued = true;
            byteOnLine = false;
            pos = 0;
            continue;
        }
        if (pos == Line().size() || Line()[pos] == ';') return true;  // a trailing comma is harmless
        if (!expectByte) {
            if (Line()[pos] != ',') return Fail(pos, "expected , between hex bytes");
            ++pos;
            expectByte = true;
            continue;
        }
        int high = HexValue(Line()[pos]);
        if (high < 0) return Fail(pos, "expected a hex byte");
        int value = high;
        ++pos;
        if (pos < Line().size() && HexValue(Line()[pos]) >= 0) value = value * 16 + HexValue(Line()[pos++]);
        if (pos < Line().size() && HexValue(Line()[pos]) >= 0) return Fail(pos, "a hex byte has at most two digits");
        data.push_back(static_cast<std::uint8_t>(value));
        expectByte = false;
        byteOnLine = true;
    }
}

bool RegFileReader::ReadEndOfLine(std::size_t pos) {
    pos = SkipBlanks(Line(), pos);
    if (pos == Line().size() || Line()[pos] == ';') return true;
    return Fail(pos, "unexpected text after the value");
}

// Text-typed hex data is stored as UTF-8 like every other text. In a version 5
// UTF-16LE file it is UTF-16LE (kept as it is when it is not valid UTF-16);
// in a REGEDIT4 file it is 8 bits wide, Windows-1252 when the file is or when
// the data is not UTF-8.
void RegFileReader::ConvertText(RegFileOperation& op) const {
    if (!IsTextType(op.type)) return;
    std::string_view raw(reinterpret_cast<const char*>(op.data.data()), op.data.size());
    std::optional<std::string> text;
    if (m_contents.version == RegFileVersion::Regedit4) {
        if (m_contents.windows1252 || !IsValidUtf8(raw)) text = Windows1252ToUtf8(raw);
    } else if (m_contents.utf16) {
        text = Utf16LeToUtf8(raw);
    }
    if (text) op.data.assign(text->begin(), text->end());
}

}  // namespace vsreg
