// The single-instance rule: a running administrator answers on a local socket named
// after its exact window title and the user (CInstanceServer). A new start calls
// FindAndActivateWindow with its own title first.
#pragma once

#include <QString>

// Full path of the socket for title: in $XDG_RUNTIME_DIR when it is a private
// directory of the user, else in the temporary directory, named
// "vestrel-admin-<uid>-<sha1 of the UTF-8 title in hex>".
QString InstanceSocketPath(const QString& title);

// Whether a program of this user with exactly this window title is running. If so it
// is asked to bring its window to the front (waiting at most about two seconds for
// its answer; a busy instance still counts as found). A socket of another user is
// never trusted.
bool FindAndActivateWindow(const QString& title);
