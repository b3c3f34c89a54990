// vsreg's --help and --version texts.
#pragma once

#include <string_view>

namespace vsreg {

std::string_view HelpText();

// Prints the help text on standard output; returns the exit status 0.
int PrintHelp();

// Prints "vsreg VERSION" (the package's version) on standard output; returns 0.
int PrintVersion();

}  // namespace vsreg
