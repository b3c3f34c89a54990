// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg's --help and --version texts.
#pragma once

#include <string_view>

namespace vsreg {

std::string_view HelpText();

// Prints the help text on standard output; returns the exit status 0.
int PrintHelp();
// Prints the part of the help text for one command ("query", ...) and returns 0.
int PrintHelp(std::string_view command);

// Prints "vsreg VERSION" (the package's version) on standard output; returns 0.
int PrintVersion();

}  // namespace vsreg
