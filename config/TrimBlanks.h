// SPDX-License-Identifier: GPL-3.0-or-later
// The form in which typed directories, library paths and addresses are checked
// and stored: without the blanks around them.
#pragma once

#include <string>
#include <string_view>

// The text without white space (blank, tab, line feed, carriage return,
// vertical tab, form feed) at either end.
std::string TrimBlanks(std::string_view text);
