// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg export KEY FILE [/y]: writes a key with its subtree as a .reg file.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

// Runs the command on its arguments (those after "export"); returns the exit status.
int RunExport(const std::vector<std::string>& args);

}  // namespace vsreg
