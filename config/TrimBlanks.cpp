// SPDX-License-Identifier: GPL-3.0-or-later
// TrimBlanks.
#include "config/TrimBlanks.h"

namespace {
// Cuts a text down to the span from its first to its last character outside this set; blanks
// inside stay.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
}

std::string TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    // With nothing but blanks, first is npos and substr below would throw.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1));
}
