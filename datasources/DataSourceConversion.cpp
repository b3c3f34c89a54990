// SPDX-License-Identifier: GPL-3.0-or-later
// The data source conversions over the catalogue and the installer.
#include "datasources/DataSourceConversion.h"

#include "config/CRegistryException.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "datasources/CDataSourceCatalog.h"
#include "platform/SystemError.h"
#include "platform/odbc/OdbcInstaller.h"

#include <cstdio>
#include <optional>

namespace {

constexpr const char* kSystemBase = "SOFTWARE\\ODBC\\ODBC.INI\\";

std::string AttributeList(const AttributeMap& attributes) {
    std::string buffer(kAttributeListCapacity, '\0');
    std::size_t used = BuildAttributeList(attributes, buffer.data(), buffer.size());
    buffer.resize(used + 1);
    return buffer;
}

void NoteNotCreated(const std::string& dsn, const std::string& driver, const char* kept) {
    std::fprintf(stderr,
                 "vestrel-admin: the system data source \"%s\" could not be created for the driver \"%s\"; %s\n",
                 dsn.c_str(), driver.c_str(), kept);
}

// Removes the current user's data source through its driver, else by hand.
void RemoveUserDataSource(CDataSourceCatalog& catalog, const std::string& driver, const std::string& dsn) {
    if (!platform::ConfigDataSource(platform::OdbcRequest::RemoveDsn, driver, DataSourceNameAttributeList(dsn))) {
        catalog.RemoveUserEntries(dsn);
    }
}

// Every text value of a key, Driver included, to put it back.
std::optional<std::map<std::string, std::string>> SaveKey(HKEY hive, const std::string& path) {
    if (!KeyExists(hive, path)) return std::nullopt;
    std::map<std::string, std::string> values;
    RegistryKey(hive, path, KEY_READ).ReadTextValues(values);
    return values;
}

void RestoreKey(HKEY hive, const std::string& path, const std::map<std::string, std::string>& values) {
    std::unique_ptr<RegistryKey> key = RegistryKey(hive, false).CreateSubKey(path);
    for (const auto& [name, text] : values) key->SetText(name, text);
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
        if (catalog.SystemDataSourceExists(dsn)) {
            catalog.RemoveDefaultUserEntries(dsn);
            continue;
        }
        std::string driver;
        AttributeMap attributes;
        catalog.GetDefaultUserDriver(dsn, driver);
        catalog.ReadDefaultUserAttributes(dsn, attributes);
        // Created first: the published definition stays until the system one exists.
        if (!platform::ConfigDataSource(platform::OdbcRequest::AddSystemDsn, driver, AttributeList(attributes))) {
            NoteNotCreated(dsn, driver, "it stays in the default profile");
            continue;
        }
        RemoveUserDataSource(catalog, driver, dsn);
        catalog.RemoveDefaultUserEntries(dsn);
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
    std::string driver;
    AttributeMap attributes;
    catalog.GetUserDriver(dsn, driver);
    catalog.ReadUserAttributes(dsn, attributes);
    const std::string list = AttributeList(attributes);

    HKEY hive = catalog.GetMachineHive();
    if (!hive) {
        const CRegistryException missing(platform::kErrorRpcServerUnavailable);
        catalog.ReportCatalogError({missing.Code(), missing.GetDescription(), {}});
        return false;
    }
    const std::string systemKey = kSystemBase + dsn;
    std::optional<std::map<std::string, std::string>> previous;
    try {
        previous = SaveKey(hive, systemKey);
        if (previous) DeleteKeyTree(hive, systemKey);
    } catch (const CRegistryException& error) {
        catalog.ReportCatalogError({error.Code(), error.GetDescription(), {}});
        return false;
    }
    if (!platform::ConfigDataSource(platform::OdbcRequest::AddSystemDsn, driver, list)) {
        NoteNotCreated(dsn, driver, "the user data source stays");
        try {
            if (previous) RestoreKey(hive, systemKey, *previous);
        } catch (const CRegistryException& error) {
            catalog.ReportCatalogError({error.Code(), error.GetDescription(), {}});
            return false;
        }
        return true;
    }
    RemoveUserDataSource(catalog, driver, dsn);
    return true;
}
