// SPDX-License-Identifier: GPL-3.0-or-later
// ConfigDataSource: unixODBC's installer for drivers with a ConfigDSN, the
// odbc.ini files through the INI engine for the others.
#include "platform/odbc/OdbcInstaller.h"

#include "platform/ini/IniFile.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/odbc/OdbcLocations.h"
#include "platform/registry/Registry.h"

#include <dlfcn.h>
#include <unistd.h>
#include <odbcinst.h>

#include <utility>
#include <vector>

namespace platform {

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The entries of an attribute list, up to its empty entry.
Attributes ParseAttributeList(std::string_view list) {
    // Entries are separated by single zero bytes: "DSN=a\0UID=b\0\0" gives DSN/a at pos 0 and
    // UID/b at pos 6, then stops at the empty entry at pos 12.
    Attributes attributes;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find('\0', pos);
        // The last entry may lack its zero byte; it then runs to the end of the view, and pos
        // moves past the end, which ends the loop.
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(pos, end - pos);
        if (entry.empty()) break;
        std::size_t equals = entry.find('=');
        // Only the first '=' splits, so "Option=a=b" gives the name Option and the text a=b. An
        // entry without '=' is skipped, not an error.
        if (equals != std::string_view::npos) {
            attributes.emplace_back(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
        }
        pos = end + 1;
    }
    return attributes;
}

std::string DataSourceName(const Attributes& attributes) {
    for (const auto& [name, text] : attributes) {
        // DSN is matched in any letter case and the first one wins. ConfigDataSource treats an
        // empty result as a list that names no data source.
        if (FoldName(name) == "dsn") return text;
    }
    return {};
}

bool IsSystemRequest(OdbcRequest request) {
    return request == OdbcRequest::AddSystemDsn || request == OdbcRequest::ConfigSystemDsn ||
           request == OdbcRequest::RemoveSystemDsn;
}

// Add and configure: the section with Driver= first for a new one, then
// every attribute but DSN and Driver; all land together or none.
bool WriteDataSource(const IniFile& file, mode_t mode, bool add, const std::string& dsn, const std::string& driver,
                     const Attributes& attributes) {
    bool valid = true;
    // valid lives outside the lambda so that a refusal during the edit makes the result false,
    // whatever code Edit returns.
    long rc = file.Edit(
        [&](IniDocument& document) {
            // Configure must not create a section. The assignment sets the outer flag and the
            // lambda's own result at once.
            if (!add && !document.HasSection(dsn)) return valid = false;
            if (add || !driver.empty()) valid = document.SetValue(dsn, "Driver", driver);
            for (const auto& [name, text] : attributes) {
                std::string folded = FoldName(name);
                // DSN names the section and is no entry of it. A Driver in the list is ignored
                // because the driver parameter decides that entry.
                if (folded == "dsn" || folded == "driver") continue;
                // After the first refused value the remaining ones are no longer tried, and valid
                // stays false.
                valid = valid && document.SetValue(dsn, name, text);
            }
            return valid;
        },
        add, mode);
    return valid && rc == 0;
}

bool RemoveDataSource(const IniFile& file, const std::string& dsn) {
    bool found = false;
    // found is set inside the edit so that a missing section is reported as failure even if Edit
    // itself returns 0.
    long rc = file.Edit([&](IniDocument& document) { return found = document.DeleteSection(dsn); }, false);
    return found && rc == 0;
}

}  // namespace

bool HasConfigDsn(const OdbcDriver& driver) {
    if (driver.setup.empty()) return false;
    // RTLD_NOW resolves every symbol at load time, so a setup library with unresolved dependencies
    // counts as having no ConfigDSN. RTLD_LOCAL keeps its symbols out of the lookup of libraries
    // loaded later.
    void* library = ::dlopen(driver.setup.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool found = ::dlsym(library, "ConfigDSN") != nullptr;
    ::dlclose(library);
    return found;
}

// The driver is settled first, for remove too. If its setup library takes the request, the list is
// passed on unparsed and the DSN checks below do not apply; otherwise the DSN and the file path
// must be known before any edit starts.
bool ConfigDataSource(OdbcRequest request, const std::string& driverName, std::string_view attributeList) {
    std::optional<OdbcDriver> driver = FindInstalledDriver(driverName);
    if (!driver && !driverName.empty() && driverName.front() == '/') {
        // A data source may name its driver's library directly.
        driver = OdbcDriver{driverName, std::string(), driverName, std::string(), ::access(driverName.c_str(), R_OK) == 0};
    }
    if (!driver) return false;
    if (HasConfigDsn(*driver)) {
        std::string list(attributeList);
        // A string_view need not end in a zero byte. With two added, "DSN=a" becomes a complete
        // double-zero-terminated list; on a list that is already terminated they come after its
        // end.
        list.append(2, '\0');
        // The request is passed by its number, so the values of OdbcRequest must stay equal to
        // those of the ODBC installer.
        return ::SQLConfigDataSource(nullptr, static_cast<WORD>(request), driver->name.c_str(), list.c_str()) != 0;
    }
    Attributes attributes = ParseAttributeList(attributeList);
    std::string dsn = DataSourceName(attributes);
    if (dsn.empty() || !IniDocument::IsValidSectionName(dsn)) return false;
    const bool system = IsSystemRequest(request);
    std::string path = system ? SystemOdbcIniPath() : UserOdbcIniPath();
    if (path.empty()) return false;
    IniFile file(path);
    mode_t mode = system ? 0644 : 0600;
    switch (request) {
    case OdbcRequest::AddDsn:
    case OdbcRequest::AddSystemDsn:
        // Only add insists on the library; configure and remove still work for a driver whose
        // library is gone.
        if (!driver->libraryExists) return false;
        return WriteDataSource(file, mode, true, dsn, driver->name, attributes);
    case OdbcRequest::ConfigDsn:
    case OdbcRequest::ConfigSystemDsn: return WriteDataSource(file, mode, false, dsn, driver->name, attributes);
    case OdbcRequest::RemoveDsn:
    case OdbcRequest::RemoveSystemDsn: return RemoveDataSource(file, dsn);
    }
    // Reached only by a request value outside the enumeration, since every enumerator returns
    // above.
    return false;
}

}  // namespace platform
