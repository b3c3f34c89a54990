// SPDX-License-Identifier: GPL-3.0-or-later
// Reading UTF-8 text character by character, as the mappings' comparisons and
// the list's checks need it.
#pragma once

#include <cstddef>
#include <string_view>

// The character that starts at text[at], and at moved past it. A byte that does
// not start a well-formed sequence (overlong, a surrogate, beyond U+10FFFF,
// cut short) is taken alone and returned as a negative number, so that it
// equals no character. at must be below text.size().
long NextUtf8Character(std::string_view text, std::size_t& at);

// Whether every character of the text is well-formed UTF-8.
bool IsUtf8Text(std::string_view text);
