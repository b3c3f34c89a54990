// SPDX-License-Identifier: GPL-3.0-or-later
// Field conversions and the standard field messages.
#include "platform/FieldText.h"

#include <climits>

namespace platform {

namespace {

// Converts typed field text to numbers and builds the messages shown when a field is refused. The
// unsigned and signed parsers share ParseDecimalField, which handles blanks, sign and digits, and
// then narrow its wider result to their own type.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Filled(std::string text, std::string_view marker, const std::string& value) {
    // Only the first occurrence of the marker is replaced; a text without it comes back unchanged.
    if (const std::size_t at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

}  // namespace

std::optional<long long> ParseDecimalField(std::string_view text, bool allowSign) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    bool negative = false;
    if (allowSign && begin < end && (text[begin] == '-' || text[begin] == '+')) {
        negative = text[begin] == '-';
        ++begin;
    }
    // Reached with nothing left for an empty text, one of blanks only, or a lone sign.
    if (begin == end) return std::nullopt;
    long long value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps value from overflowing however long the text is: it is at
        // most 4294967295 before the next multiplication by ten.
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<unsigned int> ParseUnsignedField(std::string_view text) {
    const std::optional<long long> number = ParseDecimalField(text, false);
    if (!number) return std::nullopt;
    // The cast loses nothing, since without a sign the parsed number lies between 0 and
    // 4294967295.
    return static_cast<unsigned int>(*number);
}

std::optional<int> ParseIntegerField(std::string_view text) {
    const std::optional<long long> number = ParseDecimalField(text, true);
    // The shared parser lets magnitudes up to 4294967295 through, so the int range is tested here:
    // -2147483648 is accepted, 2147483648 is refused.
    if (!number || *number < INT_MIN || *number > INT_MAX) return std::nullopt;
    return static_cast<int>(*number);
}

std::string PositiveIntegerText() { return "Please enter a positive integer."; }

std::string IntegerText() { return "Please enter an integer."; }

std::string RangeText(long long minValue, long long maxValue) {
    return Filled(Filled("Please enter an integer between %1 and %2.", "%1", std::to_string(minValue)), "%2",
                  std::to_string(maxValue));
}

std::string MaxCharsText(int maxChars) {
    return Filled("Please enter no more than %1 characters.", "%1", std::to_string(maxChars));
}

int CheckBoxState(long long stored) { return stored != 0 ? 1 : 0; }

// Counts lead bytes without checking that the text is well formed. A one-byte, a two-byte and a
// four-byte character, seven bytes together, give 1 + 1 + 2 = 4.
std::size_t FieldLength(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
    }
    return units;
}

}  // namespace platform
