// SPDX-License-Identifier: GPL-3.0-or-later
// CDataSourceCatalog over the registry layer; the ODBC.INI keys of the local
// hives are the odbc.ini files (platform/odbc).
#include "datasources/CDataSourceCatalog.h"

#include "config/CRegistryException.h"
#include "config/RegistryTree.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace {

// Lists, looks up, reads and removes data source definitions kept as registry keys. The public
// methods choose a hive and a base path for their scope and pass them to private workers shared by
// the scopes. A worker catches the registry exception and ends in Fail, which stores the error,
// calls the sink and gives false. The system listing and driver look-up go through the connection
// opened by the constructor, and the first system listing may be answered from a read made
// earlier. Free functions at the end sort names and write attribute lists.
constexpr const char* kSystemBase = "SOFTWARE\\ODBC\\ODBC.INI";
constexpr const char* kUserBase = "Software\\ODBC\\ODBC.INI";
// Used under HKEY_USERS, where each user's hive is a subkey, hence the extra first part.
constexpr const char* kDefaultUserBase = ".DEFAULT\\Software\\ODBC\\ODBC.INI";
// Begins with a backslash because it is appended directly to a base path. Under this key each
// value name is a data source name and its text the driver description.
constexpr const char* kListKey = "\\ODBC Data Sources";

// Every text value of the key, names as stored; no length cut (odbc.ini
// values may be long connection texts).
void ReadAllTextValues(HKEY key, std::map<std::string, std::string>& values) {
    values.clear();
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // The loop ends normally only on kErrorNoMoreItems. Another failure throws and leaves the map
    // with the values read so far, so callers that must not show a partial result read into a
    // local map.
    for (std::uint32_t index = 0;; ++index) {
        long code = RegEnumValue(key, index, name, kUnlimitedRoom, type, data, kUnlimitedRoom);
        if (code == platform::kErrorNoMoreItems) return;
        if (code != platform::kErrorSuccess) throw CRegistryException(code);
        // Values of other types are passed over, but they still use up an index.
        if (type == REG_SZ) values[name] = TextOfData(data);
    }
}

// A missing value throws like other failures; GetDriver relies on the code in the exception to
// recognise it.
std::string ReadText(HKEY key, const std::string& name) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    long code = RegQueryValueEx(key, name, type, data, kUnlimitedRoom);
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
    return TextOfData(data);
}

}  // namespace

// The sink can be called before this constructor returns, so whatever it uses must already be set
// up. The sink is stored ahead of the connection attempt for the same reason. After a failed
// attempt m_connection stays null, which the methods that use it test for.
CDataSourceCatalog::CDataSourceCatalog(const std::string& machineName, CatalogErrorSink sink)
    : m_sink(std::move(sink)), m_machineName(machineName) {
    if (machineName.empty()) {
        m_connection = std::make_unique<RegistryKey>(HKEY_LOCAL_MACHINE, false);
        return;
    }
    try {
        m_connection = std::make_unique<RegistryKey>("\\\\" + machineName, HKEY_LOCAL_MACHINE);
    } catch (const CRegistryException& error) {
        Fail(error);
    }
}

CDataSourceCatalog::~CDataSourceCatalog() = default;

HKEY CDataSourceCatalog::GetMachineHive() const { return m_connection ? m_connection->Handle() : nullptr; }

void CDataSourceCatalog::ReportCatalogError(const CatalogError& error) {
    // Stored before the sink runs, so a sink that asks for LastError sees this error. A later
    // success does not reset it; the return value tells whether an operation worked.
    m_lastError = error;
    if (m_sink) m_sink(error);
}

bool CDataSourceCatalog::Fail(const CRegistryException& error, const std::string& detail) {
    ReportCatalogError({error.Code(), error.GetDescription(), detail});
    return false;
}

// Makes no registry call; the exception is built only to get the code and its description into
// Fail.
bool CDataSourceCatalog::ReportConnectionMissing() {
    return Fail(CRegistryException(platform::kErrorRpcServerUnavailable));
}

bool CDataSourceCatalog::ListValueNames(HKEY hive, const std::string& path, std::vector<std::string>& names) {
    try {
        // One open answers both whether the list exists and its values.
        HKEY handle = nullptr;
        long code = RegOpenKeyEx(hive, path, KEY_READ, &handle);
        // A scope without a list key simply has no data sources: this is success, and names is
        // left alone.
        if (code == platform::kErrorFileNotFound) return true;
        if (code != platform::kErrorSuccess) throw CRegistryException(code);
        RegistryKey key(handle, true);
        std::map<std::string, std::string> values;
        ReadAllTextValues(key.Handle(), values);
        // Cleared only after the whole read succeeded, so a failure leaves the caller's list as it
        // was. The names then come out in the map's byte order; SortAsListed gives the order for
        // display.
        names.clear();
        for (const auto& [name, text] : values) names.push_back(name);
        return true;
    } catch (const CRegistryException& error) {
        return Fail(error);
    }
}

bool CDataSourceCatalog::GetDriver(HKEY hive, const std::string& base, const std::string& dsn, std::string& driver) {
    try {
        RegistryKey key(hive, base + kListKey, KEY_READ);
        // ReadText throws before the assignment, which keeps the caller's driver text unchanged on
        // failure.
        driver = ReadText(key.Handle(), dsn);
        return true;
    } catch (const CRegistryException& error) {
        // The same code comes from a missing list key and from a missing value in it; both get the
        // explanation, other codes get no detail.
        return Fail(error, error.Code() == platform::kErrorFileNotFound
                               ? "The data source '" + dsn + "' does not exist (any more): another program may "
                                 "have removed it."
                               : std::string());
    }
}

// False means either no key or a failed look-up; only the failed look-up reaches the sink.
bool CDataSourceCatalog::DataSourceExists(HKEY hive, const std::string& base, const std::string& dsn) {
    try {
        return KeyExists(hive, base + "\\" + dsn);
    } catch (const CRegistryException& error) {
        return Fail(error);
    }
}

bool CDataSourceCatalog::ReadAttributes(HKEY hive, const std::string& base, const std::string& dsn,
                                        AttributeMap& attributes) {
    try {
        // Cleared before the key is opened, so after a failure the map holds no attributes of an
        // earlier data source.
        attributes.clear();
        RegistryKey key(hive, base + "\\" + dsn, KEY_ALL_ACCESS);
        ReadAllTextValues(key.Handle(), attributes);
        // Set after the read so that the key's name wins over a stored value called "DSN".
        attributes["DSN"] = dsn;
        // The map compares names with letter case significant, so each spelling needs its own
        // erase.
        attributes.erase("Driver");
        attributes.erase("DRIVER");
        return true;
    } catch (const CRegistryException& error) {
        return Fail(error);
    }
}

// The list value goes first and the key second. If deleting the key fails, the data source is
// already off the list while its key remains, and the failure is reported.
bool CDataSourceCatalog::RemoveEntries(HKEY hive, const std::string& base, const std::string& dsn) {
    const std::string path = base + "\\" + dsn;
    try {
        try {
            RegistryKey(hive, base + kListKey, KEY_ALL_ACCESS).DeleteValue(dsn);
        } catch (const CRegistryException& error) {
            // Entries already gone are what a removal is for; a key without
            // its list value is a failure, and the key stays.
            if (error.Code() != platform::kErrorFileNotFound || KeyExists(hive, path)) throw;
            return true;
        }
        // The key may be absent although the list value existed; removing the value was then all
        // there was to do.
        if (KeyExists(hive, path)) DeleteKeyTree(hive, path);
        return true;
    } catch (const CRegistryException& error) {
        return Fail(error);
    }
}

bool CDataSourceCatalog::ListSystemDataSources(std::vector<std::string>& names) {
    if (!m_connection) return true;
    // The exchange empties m_firstListing whatever its code is, so an earlier read serves one call
    // at most and later calls see the current registry.
    if (const std::optional<platform::SideRead> read = std::exchange(m_firstListing, {})) {
        // Treated like the missing key in ListValueNames: success with names unchanged. A code
        // other than this or success falls through to a live read, which reports its own failure.
        if (read->code == platform::kErrorFileNotFound) return true;
        if (read->code == platform::kErrorSuccess) {
            // As ReadAllTextValues takes them: the text values, by name.
            std::map<std::string, std::string> values;
            for (const platform::KeyTree::Value& value : read->tree.values)
                if (value.type == REG_SZ) values[value.name] = TextOfData(value.data);
            names.clear();
            for (const auto& [name, text] : values) names.push_back(name);
            return true;
        }
    }
    return ListValueNames(m_connection->Handle(), std::string(kUserBase) + kListKey, names);
}

bool CDataSourceCatalog::ListUserDataSources(std::vector<std::string>& names) {
    return ListValueNames(HKEY_CURRENT_USER, std::string(kUserBase) + kListKey, names);
}

bool CDataSourceCatalog::ListDefaultUserDataSources(std::vector<std::string>& names) {
    return ListValueNames(HKEY_USERS, std::string(kDefaultUserBase) + kListKey, names);
}

bool CDataSourceCatalog::GetSystemDriver(const std::string& dsn, std::string& driver) {
    // Unlike the listing, a look-up without a connection is reported on every call, since there is
    // no driver text to give back.
    if (!m_connection) return ReportConnectionMissing();
    return GetDriver(m_connection->Handle(), kUserBase, dsn, driver);
}

bool CDataSourceCatalog::GetUserDriver(const std::string& dsn, std::string& driver) {
    return GetDriver(HKEY_CURRENT_USER, kUserBase, dsn, driver);
}

bool CDataSourceCatalog::GetDefaultUserDriver(const std::string& dsn, std::string& driver) {
    return GetDriver(HKEY_USERS, kDefaultUserBase, dsn, driver);
}

// Looks in the local hive directly and so does not depend on m_connection.
bool CDataSourceCatalog::SystemDataSourceExists(const std::string& dsn) {
    return DataSourceExists(HKEY_LOCAL_MACHINE, kSystemBase, dsn);
}

bool CDataSourceCatalog::UserDataSourceExists(const std::string& dsn) {
    return DataSourceExists(HKEY_CURRENT_USER, kUserBase, dsn);
}

bool CDataSourceCatalog::ReadSystemAttributes(const std::string& dsn, AttributeMap& attributes) {
    return ReadAttributes(HKEY_LOCAL_MACHINE, kSystemBase, dsn, attributes);
}

bool CDataSourceCatalog::ReadUserAttributes(const std::string& dsn, AttributeMap& attributes) {
    return ReadAttributes(HKEY_CURRENT_USER, kUserBase, dsn, attributes);
}

bool CDataSourceCatalog::ReadDefaultUserAttributes(const std::string& dsn, AttributeMap& attributes) {
    return ReadAttributes(HKEY_USERS, kDefaultUserBase, dsn, attributes);
}

bool CDataSourceCatalog::RemoveSystemEntries(const std::string& dsn) {
    return RemoveEntries(HKEY_LOCAL_MACHINE, kSystemBase, dsn);
}

bool CDataSourceCatalog::RemoveUserEntries(const std::string& dsn) {
    return RemoveEntries(HKEY_CURRENT_USER, kUserBase, dsn);
}

bool CDataSourceCatalog::RemoveDefaultUserEntries(const std::string& dsn) {
    return RemoveEntries(HKEY_USERS, kDefaultUserBase, dsn);
}

void SortAsListed(std::vector<std::string>& names) {
    const auto folded = [](const std::string& name) {
        std::string text = name;
        // tolower is undefined for negative values, which a plain char above 127 can have; the
        // cast avoids them.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // The stable sort keeps names that fold to the same text in their given order: "beta",
    // "Alpha", "alpha" becomes "Alpha", "alpha", "beta".
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
}

std::size_t BuildAttributeList(const AttributeMap& attributes, char* buffer, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t used = 0;
    // An empty map, or a first entry that does not fit, thus leaves an empty string in the buffer.
    buffer[0] = '\0';
    for (const auto& [name, text] : attributes) {
        const std::string entry = name + "=" + text;
        // The 2 stands for the entry's own zero and the list's final one. With capacity 10, "A=1"
        // gives 3+0+2=5 and fits, "B=2" gives 3+4+2=9 and fits, and "C=3" gives 3+8+2=13 and stops
        // the loop; the result is 8. Stopping means that a shorter entry further on is not tried.
        if (entry.size() + used + 2 >= capacity) break;
        std::memcpy(buffer + used, entry.data(), entry.size());
        buffer[used + entry.size()] = '\0';
        buffer[used + entry.size() + 1] = '\0';
        // Steps over one zero only, so the next entry overwrites the second; after the last entry
        // that second zero remains as the end of the list.
        used += entry.size() + 1;
    }
    return used;
}

// Both zeros are part of the string's size: "Sales" gives 9 characters plus 2, so 11. Code that
// measures the text up to its first zero would lose the end mark.
std::string DataSourceNameAttributeList(const std::string& dsn) {
    std::string list = "DSN=" + dsn;
    list.push_back('\0');
    list.push_back('\0');
    return list;
}
