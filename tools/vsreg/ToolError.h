// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg's one error line on standard error:
// "vsreg: SUBJECT: error CODE (MEANING)", SUBJECT naming the key, value or file.
#pragma once

#include "tools/vsreg/KeyPath.h"

#include <string>
#include <string_view>

namespace vsreg {

// Writes the error line and returns the exit status 1. SUBJECT is a key or
// value: 2 and 183 are told as a registry key or value missing or existing;
// 5, 170 and 1009 name the hive file of the hive last noted.
int ReportError(std::string_view subject, long code);
// The same for a SUBJECT that is a file: the codes keep their file meaning.
int ReportFileError(std::string_view subject, long code);

// The hive the command works on now, for the detail of its errors.
void NoteHive(const KeyPath& hive);

// "HKLM\X, value "Name"" or "HKLM\X, value (Default)" for messages.
std::string ValueSubject(const KeyPath& key, std::string_view valueName);

}  // namespace vsreg
