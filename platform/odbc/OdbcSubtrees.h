// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC subtrees of the local hives: Software\ODBC\ODBC.INI of the machine
// hive, of the current-user hive and of .DEFAULT in the users hive present
// the system odbc.ini, the user's odbc.ini and the default profile's file.
#pragma once

#include <functional>
#include <string>

namespace platform {

inline constexpr const char* kOdbcIniKeyPath = "Software\\ODBC\\ODBC.INI";
inline constexpr const char* kDefaultOdbcIniKeyPath = ".DEFAULT\\Software\\ODBC\\ODBC.INI";

// Mounts the three subtrees; defaultProfilePath gives the default profile's
// file at each use. New files are created 0644 (system, default profile)
// and 0600 (the user's, which may hold passwords).
void MountOdbcSubtrees(std::function<std::string()> defaultProfilePath);
// Removes the three mounts (tests).
void UnmountOdbcSubtrees();

}  // namespace platform
