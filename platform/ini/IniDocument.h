// SPDX-License-Identifier: GPL-3.0-or-later
// The text of one INI file held as its lines, with the profile rules of the
// administrator's INI files: section and key names compared without regard to
// ASCII letter case, blanks around names and values trimmed, the first
// matching section and the first matching key counting. Every line that is
// not changed keeps its bytes, line ending included. No file access here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view bytes);

    // The whole text again, byte for byte as parsed plus the changes made.
    std::string Text() const;

    // The trimmed value of the first matching key in the first matching
    // section; nullopt when the section or the key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // Section names in file order, each name once (first spelling).
    std::vector<std::string> SectionNames() const;
    // Key names of the first matching section in file order, each once;
    // empty when the section is missing.
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Sets the value: replaces the first matching entry in place, or appends
    // the key at the end of the section's entries, or appends the section at
    // the end of the text. False (and nothing changed) when a name or the
    // value is not valid (see the Is... checks).
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes every entry of the key in the first matching section; true when
    // a line was removed.
    bool DeleteKey(std::string_view section, std::string_view key);
    // Removes every section of that name with its entries; true when a line
    // was removed.
    bool DeleteSection(std::string_view section);

    // A section name: not empty after trimming, no ']', no line break and no
    // zero byte.
    static bool IsValidSectionName(std::string_view name);
    // A key name: not empty after trimming, no '=', no line break, no zero
    // byte, and not starting with '[', ';' or '#'.
    static bool IsValidKeyName(std::string_view name);
    // A value: no line break and no zero byte.
    static bool IsValidValue(std::string_view value);

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string text;    // without the line ending
        std::string ending;  // "\n", "\r\n" or "" for a last line without one
        Kind kind = Kind::Other;
        std::string name;    // trimmed section or key name
        std::size_t valueStart = 0;  // Entry: offset of the text after '='
    };

    static Line ParseLine(std::string text, std::string ending, bool first);
    std::optional<std::size_t> FindSection(std::string_view section) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::size_t ContentEnd(std::size_t header) const;
    std::optional<std::size_t> FindKey(std::size_t header, std::string_view key) const;
    std::string NewLineEnding() const;
    void TerminateLastLine();

    std::vector<Line> m_lines;
};

}  // namespace platform
