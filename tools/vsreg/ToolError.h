// vsreg's one error line on standard error:
// "vsreg: SUBJECT: error CODE (MEANING)", SUBJECT naming the key, value or file.
#pragma once

#include "tools/vsreg/KeyPath.h"

#include <string>
#include <string_view>

namespace vsreg {

// Writes the error line and returns the exit status 1.
int ReportError(std::string_view subject, long code);

// "HKLM\X, value "Name"" or "HKLM\X, value (Default)" for messages.
std::string ValueSubject(const KeyPath& key, std::string_view valueName);

}  // namespace vsreg
