// SPDX-License-Identifier: GPL-3.0-or-later
// Type names, readable data and the /d conversion of vsreg.
#include "tools/vsreg/ValueData.h"

#include "platform/registry/Registry.h"

#include <array>
#include <charconv>

namespace vsreg {

namespace {

// Converts registry values between their stored bytes and the text of the command line, in both
// directions. One table pairs type names with type numbers and serves lookups both ways. Data is
// shown or parsed by a switch on the type, which hands multi-text, numbers and raw bytes to their
// own helpers. The parsing helpers report failure by returning nothing and filling in the error
// text, and they leave that text alone on success.
struct TypeEntry {
    std::string_view name;
    std::uint32_t type;
};

// Names must stay in capitals: TypeFromName raises only the typed name before comparing, so a
// lower-case entry would never match.
constexpr std::array<TypeEntry, 7> kTypes{{
    {"REG_NONE", REG_NONE},
    {"REG_SZ", REG_SZ},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_BINARY", REG_BINARY},
    {"REG_DWORD", REG_DWORD},
    {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_QWORD", REG_QWORD},
}};

// Two characters, a backslash and the digit 0, not a zero byte. DisplayMultiText writes it and
// ParseMultiText splits on it, so both must share this constant.
constexpr std::string_view kItemSeparator = "\\0";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string HexDigits(const Bytes& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : data) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Upper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 64 bits need at most 16 hex digits, so the buffer cannot run out. Digits come out in lower case
// without leading zeros: 255 gives 0xff.
std::string Hex0x(std::uint64_t value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return "0x" + std::string(buffer, end);
}

std::string DisplayMultiText(const Bytes& data) {
    std::string text(data.begin(), data.end());
    while (text.ends_with('\0')) text.pop_back();
    std::string shown;
    for (char c : text) {
        if (c == '\0')
            shown += kItemSeparator;
        else
            shown += c;
    }
    return shown;
}

// Expects a size of 4 or 8. A bare "0x" is too short for the prefix test, so it is read as
// decimal, stops at the x and is rejected. A minus sign is refused too, as from_chars takes none
// for unsigned types.
std::optional<Bytes> ParseNumber(std::string_view text, std::size_t size, std::string* error) {
    std::uint64_t value = 0;
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    std::uint64_t limit = size == 4 ? 0xFFFFFFFFull : ~0ull;
    if (digits.empty() || end != digits.data() + digits.size() || ec == std::errc::invalid_argument) {
        *error = "\"" + std::string(text) + "\" is not a decimal or 0x hex number";
        return std::nullopt;
    }
    // On overflow from_chars leaves value at 0, so the limit alone would miss it and ec must be
    // tested as well. 4294967296 fits 64 bits but fails here for a size of 4.
    if (ec == std::errc::result_out_of_range || value > limit) {
        *error = "\"" + std::string(text) + "\" is out of range for a " +
                 (size == 4 ? "REG_DWORD" : "REG_QWORD");
        return std::nullopt;
    }
    return NumberBytes(value, size);
}

std::optional<Bytes> ParseHexDigits(std::string_view text, std::string* error) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (HexValue(text[i]) >= 0) continue;
        *error = "binary data may hold only hex digits, not '" + std::string(1, text[i]) + "' (character " +
                 std::to_string(i + 1) + "; write the bytes without separators, e.g. aabb)";
        return std::nullopt;
    }
    if (text.size() % 2 != 0) {
        *error = "binary data needs an even number of hex digits";
        return std::nullopt;
    }
    Bytes data;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = HexValue(text[i]), low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            std::size_t at = high < 0 ? i : i + 1;
            *error = "binary data may hold only hex digits, not '" + std::string(1, text[at]) + "' (character " +
                     std::to_string(at + 1) + "; write the bytes without separators, e.g. aabb)";
            return std::nullopt;
        }
        data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return data;
}

// The text a\0b becomes 61 00 62 00 00. Empty items are refused because a lone zero byte marks the
// end of the list.
std::optional<Bytes> ParseMultiText(std::string_view text, std::string* error) {
    Bytes data;
    while (!text.empty()) {
        std::size_t cut = text.find(kItemSeparator);
        std::string_view item = text.substr(0, cut);
        if (item.empty()) {
            *error = "multi-string data may not hold an empty item";
            return std::nullopt;
        }
        data.insert(data.end(), item.begin(), item.end());
        data.push_back(0);
        // Must come before remove_prefix, since npos is no usable offset.
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + kItemSeparator.size());
        // A separator with nothing after it would otherwise end the loop unnoticed.
        if (text.empty()) {
            *error = "multi-string data may not end in an empty item";
            return std::nullopt;
        }
    }
    // Closes the list; empty input yields just this one byte.
    data.push_back(0);
    return data;
}

}  // namespace

std::string TypeName(std::uint32_t type) {
    for (const TypeEntry& t : kTypes)
        if (t.type == type) return std::string(t.name);
    return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

std::optional<std::uint32_t> TypeFromName(std::string_view name) {
    for (const TypeEntry& t : kTypes) {
        if (t.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = Upper(name[i]) == t.name[i];
        if (same) return t.type;
    }
    return std::nullopt;
}

std::string DisplayData(std::uint32_t type, const Bytes& data) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::string text(data.begin(), data.end());
        // Without a zero byte find returns npos, and substr then keeps the whole text.
        return text.substr(0, text.find('\0'));
    }
    case REG_MULTI_SZ: return DisplayMultiText(data);
    case REG_DWORD:
        if (data.size() == 4) return Hex0x(NumberFromBytes(data));
        break;
    case REG_QWORD:
        if (data.size() == 8) return Hex0x(NumberFromBytes(data));
        break;
    default: break;
    }
    // Also reached by DWORD and QWORD data of another length, so odd-sized values still show all
    // their bytes.
    return HexDigits(data);
}

std::optional<Bytes> ParseData(std::uint32_t type, std::string_view text, std::string* error) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        Bytes data(text.begin(), text.end());
        data.push_back(0);
        return data;
    }
    case REG_MULTI_SZ: return ParseMultiText(text, error);
    // Empty text counts as 0 here, while ParseNumber itself rejects it.
    case REG_DWORD: return ParseNumber(text.empty() ? "0" : text, 4, error);
    case REG_QWORD: return ParseNumber(text.empty() ? "0" : text, 8, error);
    default: return ParseHexDigits(text, error);
    }
}

// Lowest byte first: 258 with size 4 gives 02 01 00 00. The size must not exceed 8, as a shift by
// 64 or more is undefined.
Bytes NumberBytes(std::uint64_t value, std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return data;
}

std::uint64_t NumberFromBytes(const Bytes& data) {
    std::uint64_t value = 0;
    // Runs from the last byte, the most significant, down to the first; the test decrements i so
    // the unsigned index stops at 0. Empty data gives 0.
    for (std::size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
    return value;
}

}  // namespace vsreg
