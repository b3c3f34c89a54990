// SPDX-License-Identifier: GPL-3.0-or-later
// Reading odbcinst.ini through the INI engine.
#include "platform/odbc/OdbcDrivers.h"

#include "platform/ini/IniFile.h"
#include "platform/odbc/OdbcLocations.h"
#include "platform/registry/Registry.h"

#include <sys/stat.h>

namespace platform {

namespace {

#ifndef VESTREL_ODBC_LIBRARY_DIR
#define VESTREL_ODBC_LIBRARY_DIR "/usr/lib/x86_64-linux-gnu/odbc"
#endif

// stat follows symbolic links, so a link to a library counts, while a dangling link or a directory
// does not.
bool IsFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A missing entry becomes an empty string, which ResolveDriverLibrary passes through and IsFile
// rejects. A section without Driver is therefore still returned, with libraryExists false.
OdbcDriver DriverOf(const IniDocument& document, const std::string& section) {
    OdbcDriver driver;
    driver.name = section;
    driver.description = document.Value(section, "Description").value_or(std::string());
    driver.library = ResolveDriverLibrary(document.Value(section, "Driver").value_or(std::string()));
    driver.setup = ResolveDriverLibrary(document.Value(section, "Setup").value_or(std::string()));
    driver.libraryExists = IsFile(driver.library);
    return driver;
}

}  // namespace

std::string ResolveDriverLibrary(const std::string& entry) {
    // Empty has to stay empty, or a missing entry would turn into the directory's own path. With
    // the default directory, "libx.so" becomes "/usr/lib/x86_64-linux-gnu/odbc/libx.so".
    if (entry.empty() || entry.front() == '/') return entry;
    return std::string(VESTREL_ODBC_LIBRARY_DIR) + "/" + entry;
}

std::vector<OdbcDriver> InstalledDrivers() {
    IniDocument document;
    IniFile(OdbcInstIniPath()).Load(&document);
    std::vector<OdbcDriver> drivers;
    for (const std::string& section : document.SectionNames()) {
        if (FoldName(section) == "odbc") continue;  // the driver manager's own options
        drivers.push_back(DriverOf(document, section));
    }
    return drivers;
}

std::optional<OdbcDriver> FindInstalledDriver(const std::string& name) {
    // Refuses the section that InstalledDrivers leaves out, so both agree on what is a driver.
    if (name.empty() || FoldName(name) == "odbc") return std::nullopt;
    IniDocument document;
    IniFile(OdbcInstIniPath()).Load(&document);
    for (const std::string& section : document.SectionNames()) {
        // The first match in file order wins, and the result carries the section's spelling from
        // the file, not the caller's.
        if (FoldName(section) == FoldName(name)) return DriverOf(document, section);
    }
    return std::nullopt;
}

}  // namespace platform
