// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg import FILE: applies a .reg file, all or nothing per hive.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

// Runs the command on its arguments (those after "import"); returns the exit status.
int RunImport(const std::vector<std::string>& args);

}  // namespace vsreg
