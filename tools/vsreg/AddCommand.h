// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]: creates a key and
// sets a value.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

// Runs the command on its arguments (those after "add"); returns the exit status.
int RunAdd(const std::vector<std::string>& args);

}  // namespace vsreg
