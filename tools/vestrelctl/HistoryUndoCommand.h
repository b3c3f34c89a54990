// SPDX-License-Identifier: GPL-3.0-or-later
// history and undo SET: the change journal of the configuration and the
// undo of one change set, as vsreg has them.
#pragma once

#include "tools/vestrelctl/CtlSession.h"

#include <string>
#include <vector>

// The journal entries of the configuration tree, newest first.
int RunHistory(CtlSession& session, std::vector<std::string>& args);
// Puts back what one change set changed, checked against what it left.
int RunUndo(CtlSession& session, std::vector<std::string>& args);
