// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg undo: reverts one change set of the journal.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

int RunUndo(const std::vector<std::string>& args);

}  // namespace vsreg
