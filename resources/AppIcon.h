// SPDX-License-Identifier: GPL-3.0-or-later
// The application icon, resource 128: the sheet's window icon.
#pragma once

#include <QIcon>

inline constexpr int kAppIconResource = 128;

// The icon built into the program (a 128 by 128 picture).
QIcon LoadAppIcon();
