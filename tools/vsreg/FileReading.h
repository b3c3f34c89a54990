// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole file for the commands that take one (import, diff).
#pragma once

#include <string>

namespace vsreg {

// Appends the file's bytes to `bytes`; 0, or the error code of the failed open
// or read (bytes then holds what was read before it).
long ReadWholeFile(const std::string& file, std::string& bytes);

}  // namespace vsreg
