// SPDX-License-Identifier: GPL-3.0-or-later
// The pages of `show` and `set`: each page's values as the page shows them at
// start, and their write with the page's checks. A page's two functions live
// in its family's file; the table (CtlPages.cpp) has one line per page.
#pragma once

#include "config/SettingsStore.h"
#include "tools/vestrelctl/CtlSession.h"

#include "tools/vestrelctl/CtlJson.h"

#include <span>
#include <string>

struct CtlPage {
    const char* name;     // as `show` and `set` take it: server, debugging, ...
    const char* summary;  // one line for the help
    // The page's values as it shows them at start, defaults filled in: one
    // JSON object, scalars under their stored names (numbers as numbers),
    // lists under their own names. Reads through settings only, and creates
    // nothing: a listing passes MissingSection::Leave, so that show, --dry-run
    // and a set that changes nothing write nothing.
    CtlJson (*show)(CtlSession& session, SettingsStore& settings);
    // Writes values (show's shape, every name present; a value given on the
    // command line arrives as the text typed) through settings, after the
    // page's checks in the page's order: a refused check gives Refused with the
    // page's message, a value of the wrong form Usage; nothing is written then.
    CtlSession::Verdict (*set)(CtlSession& session, SettingsStore& settings, const CtlJson& values);
};

std::span<const CtlPage> CtlPages();
// nullptr for an unknown name.
const CtlPage* FindCtlPage(const std::string& name);
