// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16LE and Windows-1252 to UTF-8 conversion, UTF-8 checks and character
// columns.
#include "tools/vsreg/TextEncoding.h"

#include <cstdint>

namespace vsreg {

namespace {

// Converts UTF-16LE and Windows-1252 to UTF-8 and UTF-8 to UTF-16LE, checks UTF-8 and counts
// columns; no state is kept between calls. Both conversions to UTF-8 work out code points and pass
// them to AppendUtf8, which checks nothing, so its callers must rule out surrogates and values
// above 0x10FFFF. Utf8ToUtf16Le decodes without tests of its own and relies on IsValidUtf8 having
// passed the text first.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::optional<std::string> Utf16LeToUtf8(std::string_view bytes, std::size_t* failedAt) {
    auto fail = [&](std::size_t at) -> std::optional<std::string> {
        if (failedAt) *failedAt = at;
        return std::nullopt;
    };
    // Tested before the loop because unit reads two bytes at a time; the offset given is that of
    // the lone last byte.
    if (bytes.size() % 2 != 0) return fail(bytes.size() - 1);
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        // A low surrogate seen here has no high one before it, as a proper pair is consumed whole
        // below.
        if (c >= 0xDC00 && c <= 0xDFFF) return fail(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return fail(i);
            std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return fail(i);
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half; the loop then steps over the high one.
            i += 2;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> Utf8ToUtf16Le(std::string_view text) {
    if (!IsValidUtf8(text)) return std::nullopt;
    std::string out;
    // Enough for any text: one to three bytes become one unit, four bytes become two.
    out.reserve(text.size() * 2);
    auto put = [&out](std::uint32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The last case may assume 4 because the text was checked above.
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and
        // 0x07 for 4.
        std::uint32_t c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (c >= 0x10000) {
            // The reverse of the joining in Utf16LeToUtf8: 0x1F600 becomes 0xF600, whose upper
            // bits 0x3D and lower bits 0x200 give D83D DE00.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
        i += length;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Length 0 marks a byte that cannot start a character, such as 0x80 or 0xFF. The size test
        // keeps the reads below inside the text when the last character is cut short.
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by length, to refuse characters written longer than needed: C0 80 decodes to 0,
        // below the 0x80 that two bytes must reach.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view text) {
    // The code points of 0x80 to 0x9F; the rest of the code page is Latin-1.
    static constexpr std::uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        // Outside 0x80 to 0x9F the byte is its own code point: 0x80 becomes U+20AC, while 0xE9
        // stays U+00E9.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
    }
    return out;
}

int ColumnOf(std::string_view line, std::size_t offset) {
    int column = 1;
    // Continuation bytes do not count. In C3 A9 3D, offset 2 is column 2. An offset past the end
    // gives the column just after the line.
    for (std::size_t i = 0; i < offset && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    return column;
}

}  // namespace vsreg
