// SPDX-License-Identifier: GPL-3.0-or-later
// The VSX Tags page's actions: show tags, and tag list|add|set|delete|validate
// with the tag dialog's checks (tags/CustomTagCheck) and the tag store's
// conditional writes (tags/CustomTag).
#pragma once

#include "tools/vestrelctl/CtlPages.h"
#include "tools/vestrelctl/CtlSession.h"

#include <string>
#include <vector>

// {"tags": [{"name", "description", "libraryPath", "procedureName",
// "cacheLibrary"}, ...]} in the order the page lists them; each tag's values
// read through settings (the base records them).
CtlJson ShowTagsPage(CtlSession& session, SettingsStore& settings);
// The page writes each tag when the operator acts, not on OK: refused with
// the commands that do (status 2).
CtlSession::Verdict SetTagsPage(CtlSession& session, SettingsStore& settings, const CtlJson& values);

// tag list | add NAME | set NAME | delete NAME | validate NAME, with their
// options; returns the exit status.
int RunTag(CtlSession& session, std::vector<std::string>& args);
