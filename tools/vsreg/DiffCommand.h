// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg diff: compares two keys (local or of other machines) or .reg files.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

// Exit status as diff's: 0 equal, 1 different, 2 trouble.
int RunDiff(const std::vector<std::string>& args);

}  // namespace vsreg
