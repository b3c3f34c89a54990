// SPDX-License-Identifier: GPL-3.0-or-later
// The data source conversions over the catalogue and the checked changes of
// the definitions.
#include "datasources/DataSourceConversion.h"

#include "config/CRegistryException.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "datasources/DataSourceChanges.h"
#include "datasources/CDataSourceCatalog.h"
#include "platform/SystemError.h"

#include <cstdio>

namespace {

// The rows that fit in the installer's attribute list (8096 bytes), in its
// order; false when the list does not name the data source (DSN did not fit).
bool RowsThatFit(const AttributeMap& attributes, AttributeRows& rows) {
    std::string buffer(kAttributeListCapacity, '\0');
    buffer.resize(BuildAttributeList(attributes, buffer.data(), buffer.size()));
    bool named = false;
    std::size_t pos = 0;
    while (pos < buffer.size()) {
        std::size_t end = buffer.find('\0', pos);
        if (end == std::string::npos) end = buffer.size();
        const std::string entry = buffer.substr(pos, end - pos);
        const std::size_t equals = entry.find('=');
        if (entry.compare(0, equals, "DSN") == 0) named = true;
        else rows.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        pos = end + 1;
    }
    return named;
}

void NoteNotCreated(const std::string& dsn, const std::string& driver, const char* kept) {
    std::fprintf(stderr,
                 "vestrel-admin: the system data source \"%s\" could not be created for the driver \"%s\"; %s\n",
                 dsn.c_str(), driver.c_str(), kept);
}

void Report(CDataSourceCatalog& catalog, const CRegistryException& error) {
    catalog.ReportCatalogError({error.Code(), error.GetDescription(), error.Detail()});
}

// The definition read from one scope, with what its key and the system
// key held when it was read: the conditions of the move.
struct ReadDefinition {
    std::string driver;
    AttributeRows rows;
    bool named = false;
    SeenConditions seen;
    SeenConditions systemSeen;
    SeenConditions userSeen;
};

enum class Copy { Made, NotMade, Failed };

// Creates the system data source from the definition where the system key is
// still as read. NotMade (noted on standard error) when the driver cannot
// make it; Failed after a reported registry failure.
Copy CreateSystemCopy(CDataSourceCatalog& catalog, const std::string& dsn, const ReadDefinition& read,
                      const char* kept) {
    try {
        if (read.named &&
            WriteDataSourceDefinition(DataSourceScope::System, dsn, read.driver, read.rows, read.systemSeen)) {
            return Copy::Made;
        }
    } catch (const CRegistryException& error) {
        Report(catalog, error);
        return Copy::Failed;
    }
    NoteNotCreated(dsn, read.driver, kept);
    return Copy::NotMade;
}

// Removes a definition where it is still as read; a failure is reported.
void RemoveAsRead(CDataSourceCatalog& catalog, DataSourceScope scope, const std::string& dsn,
                  const std::string& driver, const SeenConditions& seen) {
    try {
        RemoveDataSource(scope, dsn, driver, seen);
    } catch (const CRegistryException& error) {
        Report(catalog, error);
    }
}

// The reads of the three keys concerned; false after a reported failure.
bool ReadSeenOf(CDataSourceCatalog& catalog, DataSourceScope scope, const std::string& dsn, ReadDefinition& read) {
    try {
        read.seen = ReadDataSourceSeen(scope, dsn);
        read.systemSeen = ReadDataSourceSeen(DataSourceScope::System, dsn);
        read.userSeen = scope == DataSourceScope::User ? read.seen : ReadDataSourceSeen(DataSourceScope::User, dsn);
        return true;
    } catch (const CRegistryException& error) {
        Report(catalog, error);
        return false;
    }
}

}  // namespace

bool ConvertPublishedDataSources(const CatalogErrorSink& sink, long* rootError) {
    try {
        EnsureKey(HKEY_LOCAL_MACHINE, kConfigurationRoot);
        RegistryKey root(HKEY_LOCAL_MACHINE, kConfigurationRoot, KEY_ALL_ACCESS);
    } catch (const CRegistryException& error) {
        if (rootError) *rootError = error.Code();
        return false;
    }
    CDataSourceCatalog catalog(std::string(), sink);
    std::vector<std::string> names;
    catalog.ListDefaultUserDataSources(names);
    for (const std::string& dsn : names) {
        ReadDefinition read;
        if (!ReadSeenOf(catalog, DataSourceScope::DefaultUser, dsn, read)) continue;
        if (catalog.SystemDataSourceExists(dsn)) {
            RemoveAsRead(catalog, DataSourceScope::DefaultUser, dsn, std::string(), read.seen);
            continue;
        }
        AttributeMap attributes;
        catalog.GetDefaultUserDriver(dsn, read.driver);
        catalog.ReadDefaultUserAttributes(dsn, attributes);
        read.named = RowsThatFit(attributes, read.rows);
        // Created first: the published definition stays until the system one exists.
        if (CreateSystemCopy(catalog, dsn, read, "it stays in the default profile") != Copy::Made) continue;
        // The user's one of the same name would hide the new system one.
        RemoveAsRead(catalog, DataSourceScope::User, dsn, read.driver, read.userSeen);
        RemoveAsRead(catalog, DataSourceScope::DefaultUser, dsn, std::string(), read.seen);
    }
    return true;
}

bool CleanupPartialDataSources(CDataSourceCatalog& catalog) {
    std::vector<std::string> names;
    if (!catalog.ListSystemDataSources(names)) return false;
    for (const std::string& dsn : names) {
        if (!RepairPartialDataSource(catalog, dsn)) return false;
    }
    return true;
}

bool RepairPartialDataSource(CDataSourceCatalog& catalog, const std::string& dsn) {
    if (!catalog.UserDataSourceExists(dsn)) return true;
    AttributeMap attributes;
    if (!catalog.ReadSystemAttributes(dsn, attributes)) return false;
    if (attributes.size() == 1 && attributes.count("DSN") == 1) {
        std::string driver;
        if (!catalog.GetUserDriver(dsn, driver)) return false;
        if (!MoveUserDataSourceToSystem(catalog, dsn)) return false;
    }
    return true;
}

bool MoveUserDataSourceToSystem(CDataSourceCatalog& catalog, const std::string& dsn) {
    if (!catalog.GetMachineHive()) {
        const CRegistryException missing(platform::kErrorRpcServerUnavailable);
        Report(catalog, missing);
        return false;
    }
    ReadDefinition read;
    if (!ReadSeenOf(catalog, DataSourceScope::User, dsn, read)) return false;
    AttributeMap attributes;
    catalog.GetUserDriver(dsn, read.driver);
    catalog.ReadUserAttributes(dsn, attributes);
    read.named = RowsThatFit(attributes, read.rows);
    // The system key is replaced only where it is still as read; the user's
    // one goes only once the system one exists.
    const Copy copy = CreateSystemCopy(catalog, dsn, read, "the user data source stays");
    if (copy != Copy::Made) return copy == Copy::NotMade;
    RemoveAsRead(catalog, DataSourceScope::User, dsn, read.driver, read.userSeen);
    return true;
}
