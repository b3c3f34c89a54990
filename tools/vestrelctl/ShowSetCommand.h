// SPDX-License-Identifier: GPL-3.0-or-later
// show [PAGE] and set PAGE NAME=VALUE... over the table of pages.
#pragma once

#include "tools/vestrelctl/CtlSession.h"

#include <string>
#include <vector>

// The page's values (every page's without PAGE) and, with --json, the base.
int RunShow(CtlSession& session, std::vector<std::string>& args);
// The page's values, given and read, written as one conditional change set.
int RunSet(CtlSession& session, std::vector<std::string>& args);
