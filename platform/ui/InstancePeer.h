// SPDX-License-Identifier: GPL-3.0-or-later
// The peer check of the single-instance socket: only a program of the same user is
// asked or obeyed.
#pragma once

#include <QtGlobal>

// Whether the process at the other end of the connected local socket runs as this
// process's user (SO_PEERCRED).
bool IsPeerThisUser(qintptr socketDescriptor);
