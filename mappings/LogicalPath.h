// SPDX-License-Identifier: GPL-3.0-or-later
// The form in which logical paths are entered, slash-delimited (/images/), and
// how two of them are compared.
#pragma once

#include <string>
#include <string_view>

// White space removed at both ends; a text left empty stays empty, any other gets
// a "/" in front and at the end where it lacks one. Backslashes stay as they are.
std::string NormalizeLogicalPath(std::string_view text);

// Whether two logical paths are the same without regard to letter case: UTF-8
// text compared character by character, each folded through its upper and its
// lower case (as the list's case-insensitive search folds them); bytes that are
// not UTF-8 compare as they are.
bool SameLogicalPath(std::string_view a, std::string_view b);
