// SPDX-License-Identifier: GPL-3.0-or-later
// The command families of vestrelctl: the first word of the command line.
#pragma once

#include "tools/vestrelctl/CtlSession.h"

#include <span>
#include <string>
#include <vector>

struct CtlFamily {
    const char* name;
    const char* synopsis;  // the arguments after the name; one line per form
    const char* summary;   // what the commands do, for --help
    // The command's arguments after the name; returns the exit status.
    int (*run)(CtlSession& session, std::vector<std::string>& args);
};

std::span<const CtlFamily> CtlFamilies();
// nullptr for an unknown name.
const CtlFamily* FindCtlFamily(const std::string& name);
