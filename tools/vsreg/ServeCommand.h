// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg serve: the remote helper on standard input and output
// (platform/remote/RegistryServer, docs/remote-protocol.md).
#pragma once

#include <string>
#include <vector>

namespace vsreg {

// Serves one connection until the input ends; takes no arguments.
int RunServe(const std::vector<std::string>& args);

}  // namespace vsreg
