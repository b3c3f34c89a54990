// SPDX-License-Identifier: GPL-3.0-or-later
// The .reg text writer: sections, quoted strings with \\ and \" escapes,
// dword: numbers and wrapped hex(N): bytes.
#include "tools/vsreg/RegFileWriter.h"

#include "platform/registry/Registry.h"
#include "tools/vsreg/TextEncoding.h"

#include <cstdio>

namespace vsreg {

namespace {

constexpr std::size_t kLineWidth = 80;

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Text data can be a quoted string when it is exactly the text plus one zero
// byte, and the text is UTF-8 without zero bytes or line breaks.
bool FitsQuotedString(std::uint32_t type, const Bytes& data) {
    if (type != REG_SZ || data.empty() || data.back() != 0) return false;
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
    return text.find('\0') == std::string_view::npos && !HasLineBreak(text) && IsValidUtf8(text);
}

std::string HexPrefix(std::uint32_t type) {
    if (type == REG_BINARY) return "hex:";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(type));
    return buffer;
}

// Appends the bytes to line as "xx,xx,..." and breaks it with a backslash and
// a two-blank indent before a byte would pass the line width.
void AppendHexBytes(std::string& line, const Bytes& data) {
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char token[4];
        bool last = i + 1 == data.size();
        std::snprintf(token, sizeof token, last ? "%02x" : "%02x,", data[i]);
        std::size_t room = last ? kLineWidth : kLineWidth - 1;  // keep a column for the backslash
        if (line.back() == ',' && line.size() - lineStart + std::string_view(token).size() > room) {
            line += "\\\n  ";
            lineStart = line.size() - 2;
        }
        line += token;
    }
}

}  // namespace

RegFileWriter::RegFileWriter() : m_text("Windows Registry Editor Version 5.00\n") {}

bool RegFileWriter::BeginKey(std::string_view longName) {
    if (HasLineBreak(longName) || !IsValidUtf8(longName)) return false;
    m_text += "\n[";
    m_text += longName;
    m_text += "]\n";
    return true;
}

bool RegFileWriter::AddValue(std::string_view name, std::uint32_t type, const Bytes& data, std::string* reason) {
    auto line = FormatValue(name, type, data, reason);
    if (!line) return false;
    m_text += *line;
    m_text += '\n';
    return true;
}

std::string RegFileWriter::Text() const {
    std::string crlf;
    crlf.reserve(m_text.size() + m_text.size() / 16 + 2);
    for (char c : m_text + "\n") {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // Every part was checked to be UTF-8 when it was added.
    return "\xFF\xFE" + Utf8ToUtf16Le(crlf).value_or(std::string());
}

std::optional<std::string> RegFileWriter::FormatValue(std::string_view name, std::uint32_t type,
                                                      const Bytes& data, std::string* reason) {
    auto fail = [reason](const char* why) -> std::optional<std::string> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    if (HasLineBreak(name)) return fail("a value name with a line break cannot be exported");
    if (!IsValidUtf8(name)) return fail("a value name that is not UTF-8 text cannot be exported");
    std::string line = name.empty() ? "@=" : Quoted(name) + "=";
    if (FitsQuotedString(type, data)) {
        line += Quoted(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
        return line;
    }
    if (type == REG_DWORD && data.size() == 4) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(NumberFromBytes(data)));
        return line + buffer;
    }
    line += HexPrefix(type);
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        // Text that is not UTF-8 has no UTF-16 form: its bytes go as they are.
        std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        if (auto units = Utf8ToUtf16Le(text)) {
            AppendHexBytes(line, Bytes(units->begin(), units->end()));
            return line;
        }
    }
    AppendHexBytes(line, data);
    return line;
}

}  // namespace vsreg
