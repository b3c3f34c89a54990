// SPDX-License-Identifier: GPL-3.0-or-later
// The odbc.ini and odbcinst.ini locations of unixODBC.
#include "platform/odbc/OdbcLocations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

// An unset variable and one set to nothing both give an empty string, so callers need only test
// empty() to choose their default.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Trailing slashes are dropped, so "/srv/odbc//" gives "/srv/odbc"; a lone "/" is kept.
std::string SystemDirectoryOfOdbc() {
    std::string directory = Environment("ODBCSYSINI");
    if (directory.empty()) directory = "/etc";
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

}  // namespace

std::string SystemOdbcIniPath() { return SystemDirectoryOfOdbc() + "/odbc.ini"; }

std::string OdbcInstIniPath() {
    std::string name = Environment("ODBCINSTINI");
    if (name.empty()) name = "odbcinst.ini";
    return SystemDirectoryOfOdbc() + "/" + name;
}

std::string UserOdbcIniPath() {
    std::string path = Environment("ODBCINI");
    if (!path.empty()) return path;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, hence the test of found. Its strings
    // point into buffer, so the home directory is copied before the function returns.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir) return {};
    std::string home = found->pw_dir;
    if (home.empty()) return {};
    if (home.back() != '/') home += '/';
    return home + ".odbc.ini";
}

}  // namespace platform
