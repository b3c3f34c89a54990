// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance rule: a running administrator answers on a local socket named
// after its exact window title, the user and the display it shows on
// (CInstanceServer). A new start calls FindAndActivateWindow with its own title first.
#pragma once

#include <QString>

// The display that windows of the Qt platform platformName show on, as one text:
// for "xcb" "x11:" and $DISPLAY without its screen number ("unix:N" as ":N"); for
// Wayland "wayland:" and the compositor's socket path ($WAYLAND_DISPLAY, default
// "wayland-0", relative to $XDG_RUNTIME_DIR); for any other platform (offscreen,
// ...) its name alone.
QString DisplayOf(const QString& platformName);

// Full path of the socket for title on the display of this program's platform:
// in $XDG_RUNTIME_DIR when it is a private directory of the user, else in the
// temporary directory, named "vestrel-admin-<uid>-<sha1 of the UTF-8 display, a
// line break and the title, in hex>".
QString InstanceSocketPath(const QString& title);

// Whether a program of this user with exactly this window title is running. If so it
// is asked to bring its window to the front (waiting at most about two seconds for
// its answer; a busy instance still counts as found). A socket of another user is
// never trusted.
bool FindAndActivateWindow(const QString& title);
