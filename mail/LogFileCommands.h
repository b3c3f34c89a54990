// SPDX-License-Identifier: GPL-3.0-or-later
// Viewing and clearing a mail log file from the Mail page: the log viewer
// (LogViewer of vestrel.conf, xdg-open by default) started on the file, and
// the file emptied after the operator confirms; the rules of the files are
// MailLogFiles'.
#pragma once

#include <string>

class QWidget;

// Starts the log viewer with the path as its one argument (never through a
// shell) on a log that PrepareLogForViewing accepts (a missing one is made
// empty). A log it refuses is reported in a box owned by owner, its reason
// in the details; a viewer that cannot be started is told on standard error.
void ViewLogFile(QWidget* owner, const std::string& path);

// Asks the operator (Yes/No, owner's box) and on Yes empties the file,
// creating it when missing (ClearMailLog). A failure is told on standard
// error.
void ClearLogFile(QWidget* owner, const std::string& path);
