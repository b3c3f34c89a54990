// SPDX-License-Identifier: GPL-3.0-or-later
// The server's mail directory tree: the default tree made when no root is
// configured (MAIL beside the program's directory, with LOG, SPOOL and
// UNDELIVR), and the paths of its two log files.
#pragma once

#include <string>
#include <string_view>

struct MailLogPaths {
    std::string errorLog;    // ROOT/LOG/ERRORS.LOG
    std::string messageLog;  // ROOT/LOG/MESSAGES.LOG
};

// MAIL in the parent of the program's directory: "/opt/vestrel/MAIL" for
// "/opt/vestrel/bin/vestrel-admin"; empty for a program in "/" or a path
// without a '/'.
std::string DefaultMailRoot(std::string_view programPath);

// Makes the default tree for the running program (directories that exist are
// kept) and writes its root as BaseDirectory of the local machine's Mail
// section. False, with *failure (when given) telling which directory and the
// system error code, when a directory cannot be made; the directories made
// before it stay and nothing is written. A registry failure while writing
// raises CRegistryException.
bool CreateMailDirectories(std::string* failure = nullptr);

// The log paths of a mail root as read (possibly empty: "/LOG/...").
MailLogPaths DeriveLogPaths(std::string_view mailRoot);
