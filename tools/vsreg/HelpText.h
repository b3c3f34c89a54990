// vsreg's --help text.
#pragma once

#include <string_view>

namespace vsreg {

std::string_view HelpText();

// Prints the help text on standard output; returns the exit status 0.
int PrintHelp();

}  // namespace vsreg
