// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page for `show debugging` and `set debugging`, and the
// family `debug address list|add|remove`, over DebugSettings.
#pragma once

#include "tools/vestrelctl/CtlPages.h"

#include <string>
#include <vector>

// {"WriteDebugInfo", "WriteBenchmarkingInfo", "WriteQueryInfo",
// "WriteSQLInfo" (0 or 1, as the check boxes show them), "LogFilePath",
// "AdminEMail" (texts), "addresses" (the list, as read)}. A missing address
// section stays missing.
CtlJson ShowDebuggingPage(CtlSession& session, SettingsStore& settings);
// The page's checks in its order: the switches take 0 or 1; LogFilePath and
// AdminEMail are kept without the blanks around them, LogFilePath within its
// length limit and, on this machine, naming a directory; "addresses" is a
// list of texts, or one text (an empty one: no address).
CtlSession::Verdict SetDebuggingPage(CtlSession& session, SettingsStore& settings, const CtlJson& values);

// debug address list | add ADDRESS | remove ADDRESS, each change one
// conditional change set of the address section.
int RunDebug(CtlSession& session, std::vector<std::string>& args);
