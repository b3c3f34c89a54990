// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg history: the change journal of a key, newest first.
#pragma once

#include <string>
#include <vector>

namespace vsreg {

int RunHistory(const std::vector<std::string>& args);

}  // namespace vsreg
