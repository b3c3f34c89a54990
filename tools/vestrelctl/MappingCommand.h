// SPDX-License-Identifier: GPL-3.0-or-later
// The Mappings page on the command line: `show mappings`, `set mappings` and
// `mapping list|add|replace|delete`.
#pragma once

#include "tools/vestrelctl/CtlPages.h"
#include "tools/vestrelctl/CtlSession.h"

#include <string>
#include <vector>

// {"mappings": [{"logicalPath", "directory"}...]}: what the page's list shows.
CtlJson ShowMappingsPage(CtlSession& session, SettingsStore& settings);
// The whole list: an array of those objects, or as typed on the command line
// the list's entries one a line, each a logical path, a tab and a directory
// (or the array as JSON text). Each mapping not already shown as given runs
// the page's entry check.
CtlSession::Verdict SetMappingsPage(CtlSession& session, SettingsStore& settings, const CtlJson& values);

// mapping list | add LOGICAL DIRECTORY | replace LOGICAL DIRECTORY | delete LOGICAL
int RunMapping(CtlSession& session, std::vector<std::string>& args);
