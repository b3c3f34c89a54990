// SPDX-License-Identifier: GPL-3.0-or-later
// NextUtf8Character and IsUtf8Text.
#include "mappings/Utf8Characters.h"

// Decodes one character per call and moves the position on, so callers loop until the position
// reaches the text's size. Any negative result marks a malformed byte, which is what IsUtf8Text
// stops at.
long NextUtf8Character(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    long code = 0;
    long least = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so they
    // leave length at 0 and count as malformed.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, least = 0x10000;
    bool wellFormed = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; wellFormed && i < length; ++i) {
        wellFormed = (byte(at + i) & 0xC0) == 0x80;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The bytes E0 9F BF decode to 0x7FF, below the 0x800 that needs three bytes, so they are
    // refused as overlong.
    wellFormed = wellFormed && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!wellFormed) {
        ++at;
        return -1 - static_cast<long>(lead);
    }
    at += length;
    return code;
}

bool IsUtf8Text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (NextUtf8Character(text, at) < 0) return false;
    }
    return true;
}
