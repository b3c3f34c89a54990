// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg query KEY [/v NAME | /ve] [/s]: prints a key's values and subkeys.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

// Runs the command on its arguments (those after "query"); returns the exit status.
int RunQuery(const std::vector<std::string>& args);

}  // namespace vsreg
