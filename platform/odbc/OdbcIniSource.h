// SPDX-License-Identifier: GPL-3.0-or-later
// OdbcIniSource: a subtree of the registry presented from one odbc.ini file.
// The mount point's subkeys are the file's sections, one data source each,
// whose values are the section's entries as text; the subkey
// "ODBC Data Sources" lists every section with its Driver entry as the value
// (setting a value sets that entry, deleting one removes the entry and keeps
// the section). The file is read afresh by every call and changed through the
// INI engine (lock, temporary file, every other line and comment kept). A
// batch is one change of the file, its operations following the same rules
// as the single calls: all of it lands or none.
// Once the file has been replaced, the change is journaled in the hive the
// subtree is mounted in, by key and attribute name only.
#pragma once

#include "platform/registry/Registry.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace platform {

class OdbcIniSource : public SubtreeSource {
public:
    // The name of the list key below the mount point.
    static constexpr const char* kListKeyName = "ODBC Data Sources";

    // path gives the file's location at the time of each call; a missing file
    // is created with newFileMode on the first write. Changes are journaled
    // in journalHive (a predefined hive) under mountPath, the mount point's
    // path in that hive; a null journalHive journals nothing.
    OdbcIniSource(std::function<std::string()> path, mode_t newFileMode, HKEY journalHive = nullptr,
                  std::string mountPath = std::string());

    // 5 when write rights are asked for and the file (or, for a missing
    // file, its directory) may not be written, or when the file may not be read.
    long OpenRoot(REGSAM access, KeyObject** result) override;

    struct Location {
        std::function<std::string()> path;
        mode_t newFileMode;
        HKEY journalHive;
        std::string mountPath;
    };

private:
    std::shared_ptr<const Location> m_location;
};

}  // namespace platform
