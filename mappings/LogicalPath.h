// SPDX-License-Identifier: GPL-3.0-or-later
// The form in which logical paths are entered: slash-delimited, /images/.
#pragma once

#include <string>
#include <string_view>

// White space removed at both ends; a text left empty stays empty, any other gets
// a "/" in front and at the end where it lacks one. Backslashes stay as they are.
std::string NormalizeLogicalPath(std::string_view text);
