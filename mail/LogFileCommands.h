// SPDX-License-Identifier: GPL-3.0-or-later
// Viewing and clearing a mail log file from the Mail page: the log viewer
// (LogViewer of vestrel.conf, xdg-open by default) started on the file, and
// the file emptied after the operator confirms.
#pragma once

#include <string>

class QWidget;

// The LOG directory is writable by the mail tree's group: a log is never
// reached through a symbolic link, and one that is made here gets that group
// and may be written by it (OpenPlainFile).

// Starts the log viewer with the path as its one argument (never through a
// shell) on a regular file, creating a missing file empty first. A file that
// cannot be created, a link and anything that is no regular file are
// reported in a box owned by owner; a viewer that cannot be started is told
// on standard error.
void ViewLogFile(QWidget* owner, const std::string& path);

// Asks the operator (Yes/No, owner's box) and on Yes empties the file,
// creating it when missing. A failure to empty it, a link or anything that
// is no regular file with one name included, is told on standard error.
void ClearLogFile(QWidget* owner, const std::string& path);
