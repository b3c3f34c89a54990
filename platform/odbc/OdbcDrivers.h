// SPDX-License-Identifier: GPL-3.0-or-later
// The drivers installed in odbcinst.ini, with where their libraries are.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct OdbcDriver {
    std::string name;         // the section name: the driver description of the installer calls
    std::string description;  // its Description entry
    std::string library;      // its Driver entry resolved to a path
    std::string setup;        // its Setup entry resolved to a path; may be empty
    bool libraryExists = false;
};

// Every section of odbcinst.ini but [ODBC], in file order.
std::vector<OdbcDriver> InstalledDrivers();
// The driver of that name (letter case ignored); nullopt when it is not installed.
std::optional<OdbcDriver> FindInstalledDriver(const std::string& name);
// A library entry as unixODBC loads it: an absolute path as it stands, a bare
// name in the driver manager's library directory.
std::string ResolveDriverLibrary(const std::string& entry);

}  // namespace platform
