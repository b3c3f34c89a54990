// SPDX-License-Identifier: GPL-3.0-or-later
// Mounting the odbc.ini files into the local hives.
#include "platform/odbc/OdbcSubtrees.h"

#include "platform/odbc/OdbcIniSource.h"
#include "platform/odbc/OdbcLocations.h"
#include "platform/registry/Registry.h"

namespace platform {

// Each source receives a function, not a path, so a changed environment variable takes effect at
// the next use. Hive and key path are given twice, to place the mount and to name the journal's
// key, and the two must agree.
void MountOdbcSubtrees(std::function<std::string()> defaultProfilePath) {
    MountSubtree(HKEY_LOCAL_MACHINE, kOdbcIniKeyPath,
                 std::make_shared<OdbcIniSource>(SystemOdbcIniPath, 0644, HKEY_LOCAL_MACHINE, kOdbcIniKeyPath));
    MountSubtree(HKEY_CURRENT_USER, kOdbcIniKeyPath,
                 std::make_shared<OdbcIniSource>(UserOdbcIniPath, 0600, HKEY_CURRENT_USER, kOdbcIniKeyPath));
    MountSubtree(HKEY_USERS, kDefaultOdbcIniKeyPath,
                 std::make_shared<OdbcIniSource>(std::move(defaultProfilePath), 0644, HKEY_USERS,
                                                 kDefaultOdbcIniKeyPath));
}

void UnmountOdbcSubtrees() {
    // A null source removes the mount; hive and path must match those used by MountOdbcSubtrees.
    MountSubtree(HKEY_LOCAL_MACHINE, kOdbcIniKeyPath, nullptr);
    MountSubtree(HKEY_CURRENT_USER, kOdbcIniKeyPath, nullptr);
    MountSubtree(HKEY_USERS, kDefaultOdbcIniKeyPath, nullptr);
}

}  // namespace platform
