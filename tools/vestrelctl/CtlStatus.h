// SPDX-License-Identifier: GPL-3.0-or-later
// The exit statuses of vestrelctl, which scripts rely on.
#pragma once

enum class CtlStatus : int {
    Done = 0,
    Refused = 1,       // a page's check refused a value; its message on standard error
    Usage = 2,         // unknown command, option or value name
    Conflict = 3,      // another program changed what the command would write
    Unreachable = 4,   // the machine or its store cannot be reached, or is busy
    AccessDenied = 5,
    NotForRemote = 6,  // not available for another machine (-r)
};

constexpr int ExitCode(CtlStatus status) { return static_cast<int>(status); }
