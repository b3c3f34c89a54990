// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing and editing of INI text line by line.
//
// A line whose first non-blank byte is '[' is a section header (the name runs
// to the first ']' or the end of the line); ';' or '#' starts a comment; a line
// with '=' and a non-empty name before it is an entry; anything else is kept
// as it is and belongs to no entry. Entries before the first header belong to
// no section. A UTF-8 byte order mark at the start is kept and skipped.
#include "platform/ini/IniDocument.h"

#include <algorithm>

namespace platform {

namespace {

// Holds INI text as a list of lines, each with its original text and ending, so that edits touch
// only the lines concerned and Text() gives the rest back byte for byte. ParseLine classifies each
// line once; lookups then go from a section header's index to an entry's index within that
// section. These indices are positions in m_lines and shift with every insertion or removal. Names
// are compared trimmed and without regard to ASCII letter case.
constexpr std::string_view kBlanks = " \t\v\f\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into the argument, so it must not outlive the text it was made from.
std::string_view Trim(std::string_view text) {
    std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(kBlanks);
    return text.substr(begin, end - begin + 1);
}

// Bytes outside A to Z are left alone, so the comparison does not depend on the locale and
// accented letters differ by case.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool HasLineBreakOrZero(std::string_view text) {
    // The explicit length 3 is needed: built from the bare literal, the view would end before the
    // zero byte and never search for it.
    return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

bool IsBlank(std::string_view text) { return Trim(text).empty(); }

bool IsComment(std::string_view text) {
    std::string_view t = Trim(text);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return SameName(n, name); });
}

}  // namespace

// Splits at '\n' and remembers whether "\n" or "\r\n" ended each line; a '\r' elsewhere stays in
// the text. A last line without a line break gets an empty ending, and a final line break adds no
// extra empty line.
IniDocument::IniDocument(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t newline = bytes.find('\n', pos);
        std::string text;
        std::string ending;
        if (newline == std::string_view::npos) {
            text = std::string(bytes.substr(pos));
            pos = bytes.size();
        } else {
            text = std::string(bytes.substr(pos, newline - pos));
            ending = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
                ending = "\r\n";
            }
            pos = newline + 1;
        }
        // m_lines is still empty only for the first line, the one place where a byte order mark is
        // skipped.
        m_lines.push_back(ParseLine(std::move(text), std::move(ending), m_lines.empty()));
    }
}

IniDocument::Line IniDocument::ParseLine(std::string text, std::string ending, bool first) {
    Line line;
    line.text = std::move(text);
    line.ending = std::move(ending);
    std::string_view view = line.text;
    std::size_t skip = 0;
    if (first && view.substr(0, kByteOrderMark.size()) == kByteOrderMark) skip = kByteOrderMark.size();
    view.remove_prefix(skip);

    std::size_t start = view.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return line;
    char lead = view[start];
    if (lead == ';' || lead == '#') return line;
    if (lead == '[') {
        std::string_view rest = view.substr(start + 1);
        line.kind = Kind::Section;
        // Without a ']' find returns npos, and substr then takes the rest of the line as the name.
        line.name = std::string(Trim(rest.substr(0, rest.find(']'))));
        return line;
    }
    std::size_t equals = view.find('=');
    if (equals == std::string_view::npos) return line;
    std::string_view name = Trim(view.substr(0, equals));
    if (name.empty()) return line;
    line.kind = Kind::Entry;
    line.name = std::string(name);
    std::size_t value = view.find_first_not_of(kBlanks, equals + 1);
    // The offset counts within line.text, so the skipped mark's length is added back. In "key =
    // value" the '=' is at 4 and valueStart is 6; when no value follows, it is the length of the
    // text.
    line.valueStart = skip + (value == std::string_view::npos ? view.size() : value);
    return line;
}

std::string IniDocument::Text() const {
    std::string text;
    for (const Line& line : m_lines) {
        text += line.text;
        text += line.ending;
    }
    return text;
}

// The first header with the name wins. Entries under a later header of the same name are not seen
// by Value or KeyNames.
std::optional<std::size_t> IniDocument::FindSection(std::string_view section) const {
    std::string_view name = Trim(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && SameName(m_lines[i].name, name)) return i;
    }
    return std::nullopt;
}

// The index of the next section header after `header`, or the line count.
std::size_t IniDocument::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section) ++i;
    return i;
}

// The index after the section's last line that is neither blank nor a
// comment; blank lines and comments after it belong to what follows.
std::size_t IniDocument::ContentEnd(std::size_t header) const {
    // With a header at 0, an entry at 1, a blank line at 2, a comment at 3 and the next header at
    // 4, the result is 2. A section holding only blanks and comments gives the index right after
    // its header.
    std::size_t end = header + 1;
    std::size_t sectionEnd = SectionEnd(header);
    for (std::size_t i = header + 1; i < sectionEnd; ++i) {
        if (!IsBlank(m_lines[i].text) && !IsComment(m_lines[i].text)) end = i + 1;
    }
    return end;
}

std::optional<std::size_t> IniDocument::FindKey(std::size_t header, std::string_view key) const {
    std::string_view name = Trim(key);
    std::size_t sectionEnd = SectionEnd(header);
    for (std::size_t i = header + 1; i < sectionEnd; ++i) {
        if (m_lines[i].kind == Kind::Entry && SameName(m_lines[i].name, name)) return i;
    }
    return std::nullopt;
}

// An entry with nothing after '=' gives an empty string, while a missing section or key gives
// nullopt, so callers can tell the two apart.
std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
    std::optional<std::size_t> header = FindSection(section);
    if (!header) return std::nullopt;
    std::optional<std::size_t> entry = FindKey(*header, key);
    if (!entry) return std::nullopt;
    const Line& line = m_lines[*entry];
    return std::string(Trim(std::string_view(line.text).substr(line.valueStart)));
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section).has_value(); }

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : m_lines) {
        // A repeated section is listed once, in the spelling of its first header.
        if (line.kind == Kind::Section && !Contains(names, line.name)) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    std::optional<std::size_t> header = FindSection(section);
    if (!header) return names;
    std::size_t sectionEnd = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < sectionEnd; ++i) {
        if (m_lines[i].kind == Kind::Entry && !Contains(names, m_lines[i].name)) names.push_back(m_lines[i].name);
    }
    return names;
}

// New lines take the first ending found, so a "\r\n" file keeps its style; a text without any line
// break gets "\n".
std::string IniDocument::NewLineEnding() const {
    for (const Line& line : m_lines) {
        if (!line.ending.empty()) return line.ending;
    }
    return "\n";
}

void IniDocument::TerminateLastLine() {
    // Without this, a line appended after an unterminated last line would be joined to it in
    // Text().
    if (!m_lines.empty() && m_lines.back().ending.empty()) m_lines.back().ending = NewLineEnding();
}

bool IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    // All checks come before the first change, so a refused call leaves the document as it was.
    // Text that breaks these rules would be parsed back as a different line or name.
    if (!IsValidSectionName(section) || !IsValidKeyName(key) || !IsValidValue(value)) return false;
    std::string_view sectionName = Trim(section);
    std::string_view keyName = Trim(key);
    std::string ending = NewLineEnding();

    std::optional<std::size_t> header = FindSection(sectionName);
    if (header) {
        if (std::optional<std::size_t> entry = FindKey(*header, keyName)) {
            Line& line = m_lines[*entry];
            // Everything before the value stays, including indentation, the key's spelling and the
            // blanks around '='. Only the first entry of that name is changed.
            line.text = line.text.substr(0, line.valueStart) + std::string(value);
            return true;
        }
        std::size_t at = ContentEnd(*header);
        // Follow the spacing of the section's last entry ("key = value" or "key=value").
        std::string separator = "=";
        // The loop does not stop early, so the last entry decides. For "key = value" the byte
        // before the '=' at 4 is a blank and valueStart 6 exceeds 5, which gives " = ";
        // "key=value" gives "=".
        for (std::size_t i = *header + 1; i < at; ++i) {
            const Line& other = m_lines[i];
            if (other.kind != Kind::Entry) continue;
            std::size_t equals = other.text.find('=');
            bool before = equals > 0 && (other.text[equals - 1] == ' ' || other.text[equals - 1] == '\t');
            bool after = other.valueStart > equals + 1;
            separator = std::string(before ? " =" : "=") + (after ? " " : "");
        }
        if (at == m_lines.size()) TerminateLastLine();
        std::string text = std::string(keyName) + separator + std::string(value);
        // Parsing the new text fills in kind, name and valueStart, so later lookups find the entry
        // like one read from a file.
        Line line = ParseLine(std::move(text), ending, false);
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return true;
    }

    TerminateLastLine();
    // A blank line sets the new section apart, unless the document is empty or already ends with
    // one.
    if (!m_lines.empty() && !IsBlank(m_lines.back().text)) m_lines.push_back(ParseLine("", ending, false));
    m_lines.push_back(ParseLine("[" + std::string(sectionName) + "]", ending, m_lines.empty()));
    m_lines.push_back(ParseLine(std::string(keyName) + "=" + std::string(value), ending, false));
    return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    std::optional<std::size_t> header = FindSection(section);
    if (!header) return false;
    bool removed = false;
    // Duplicates are removed too; otherwise the next entry of that name would take the deleted
    // one's place in lookups. The header's index stays valid because only lines after it are
    // erased.
    while (std::optional<std::size_t> entry = FindKey(*header, key)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*entry));
        removed = true;
    }
    return removed;
}

bool IniDocument::DeleteSection(std::string_view section) {
    bool removed = false;
    while (std::optional<std::size_t> header = FindSection(section)) {
        std::size_t end = ContentEnd(*header);
        std::size_t sectionEnd = SectionEnd(*header);
        while (end < sectionEnd && IsBlank(m_lines[end].text)) ++end;
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*header),
                     m_lines.begin() + static_cast<std::ptrdiff_t>(end));
        removed = true;
    }
    return removed;
}

bool IniDocument::IsValidSectionName(std::string_view name) {
    // A ']' inside the name would end the header early when it is read back.
    return !Trim(name).empty() && name.find(']') == std::string_view::npos && !HasLineBreakOrZero(name);
}

bool IniDocument::IsValidKeyName(std::string_view name) {
    std::string_view trimmed = Trim(name);
    // Line breaks are searched for in the untrimmed name, because Trim would drop a '\r' at its
    // ends and hide it.
    if (trimmed.empty() || HasLineBreakOrZero(name) || name.find('=') != std::string_view::npos) return false;
    char lead = trimmed.front();
    // A line starting with one of these would be read as a header or a comment instead of an
    // entry.
    return lead != '[' && lead != ';' && lead != '#';
}

// '=' and ';' are allowed, since only the first '=' of a line splits it: "a=b=c" reads back as
// "b=c". Blanks around a value are accepted but not returned by Value, which trims.
bool IniDocument::IsValidValue(std::string_view value) { return !HasLineBreakOrZero(value); }

}  // namespace platform
