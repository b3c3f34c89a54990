// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file that a path names only when no one but root and this user
// can change the file or where the path leads: for a library named by
// another machine's configuration, which is then loaded as this user.
#pragma once

#include <string>

namespace platform {

// Walks the path as named, one component at a time and never through a
// name resolved twice: every directory, every symbolic link and the file
// itself must belong to root or this (effective) user, and no directory and
// not the file may be writable by its group or by others (a directory with
// the sticky bit excepted, since its entries still must belong to root or
// this user). A link's target is walked the same way, from the link's
// directory or from "/". A relative path starts at the working directory's
// real path.
//
// Returns a descriptor (read-only, close-on-exec) of the regular file that
// was checked; -1 on failure, with *code 126 when a component is missing,
// 5 when something on the way can be changed by another user or may not be
// read, 193 when the path names no regular file, and *why telling which
// component and why.
int OpenProtectedFile(const std::string& path, long* code, std::string* why);

}  // namespace platform
