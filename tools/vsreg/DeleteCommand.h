// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg delete KEY [/v NAME | /ve | /va] [/f]: deletes a value, every value
// of a key, or a key with its whole subtree.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

// Runs the command on its arguments (those after "delete"); returns the exit status.
int RunDelete(const std::vector<std::string>& args);

}  // namespace vsreg
