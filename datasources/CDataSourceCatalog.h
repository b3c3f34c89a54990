// SPDX-License-Identifier: GPL-3.0-or-later
// CDataSourceCatalog: where the ODBC data sources are defined, in three
// scopes (system, current user, default user) under Software\ODBC\ODBC.INI,
// with the list key "ODBC Data Sources" and one key per data source. Every
// operation reads the registry afresh, catches the registry error itself,
// keeps what went wrong (LastError), hands it to the caller's sink and
// returns false. How a failure is shown is the caller's.
#pragma once

#include "config/RegistryKey.h"
#include "platform/registry/KeyTree.h"

class CRegistryException;

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Attribute name to text, names compared with letter case significant.
using AttributeMap = std::map<std::string, std::string>;

// What went wrong in a catalogue operation: the registry code, the registry
// error's own description (the text the operator is shown) and a detail
// (empty for none).
struct CatalogError {
    long code = 0;
    std::string message;
    std::string detail;
};

// Gets every failure as it happens; an empty sink only keeps them.
using CatalogErrorSink = std::function<void(const CatalogError&)>;

class CDataSourceCatalog {
public:
    // An empty machine name is the local machine; otherwise the connection
    // goes to "\\" and the name, and a failure is reported here once and
    // leaves the catalogue without a connection.
    explicit CDataSourceCatalog(const std::string& machineName, CatalogErrorSink sink = {});
    virtual ~CDataSourceCatalog();
    CDataSourceCatalog(const CDataSourceCatalog&) = delete;
    CDataSourceCatalog& operator=(const CDataSourceCatalog&) = delete;

    // Fill names with the scope's data source names (the list is left as
    // given when the scope has no list key). Without a connection the
    // system list is empty and true is returned (the failure was reported
    // at construction).
    bool ListSystemDataSources(std::vector<std::string>& names);
    // The first ListSystemDataSources answers from this read of the list key
    // when it succeeded or found no list key; otherwise it reads as always.
    void AnswerFirstListingFrom(std::optional<platform::SideRead> read) { m_firstListing = std::move(read); }
    bool ListUserDataSources(std::vector<std::string>& names);
    bool ListDefaultUserDataSources(std::vector<std::string>& names);

    // The driver description (the list value) of a data source; the result
    // is unchanged on failure.
    bool GetSystemDriver(const std::string& dsn, std::string& driver);
    bool GetUserDriver(const std::string& dsn, std::string& driver);
    bool GetDefaultUserDriver(const std::string& dsn, std::string& driver);

    // Whether the data source's key exists; false also after a reported failure.
    bool SystemDataSourceExists(const std::string& dsn);
    bool UserDataSourceExists(const std::string& dsn);

    // The attributes with "DSN" set and "Driver" / "DRIVER" removed.
    bool ReadSystemAttributes(const std::string& dsn, AttributeMap& attributes);
    bool ReadUserAttributes(const std::string& dsn, AttributeMap& attributes);
    bool ReadDefaultUserAttributes(const std::string& dsn, AttributeMap& attributes);

    // Deletes the list value, then the data source's key. Entries already
    // gone give true without a report; a key whose list value is missing
    // (2) is reported and stays.
    bool RemoveSystemEntries(const std::string& dsn);
    bool RemoveUserEntries(const std::string& dsn);
    bool RemoveDefaultUserEntries(const std::string& dsn);

    // The connection's hive; nullptr when the remote connection failed.
    HKEY GetMachineHive() const;
    // Keeps the error as the last one and hands it to the sink. A driver
    // look-up that finds no such data source says so in the detail.
    void ReportCatalogError(const CatalogError& error);
    // The last failure of an operation; code 0 before any.
    const CatalogError& LastError() const { return m_lastError; }
    const std::string& MachineName() const { return m_machineName; }

private:
    bool ListValueNames(HKEY hive, const std::string& path, std::vector<std::string>& names);
    bool GetDriver(HKEY hive, const std::string& base, const std::string& dsn, std::string& driver);
    bool DataSourceExists(HKEY hive, const std::string& base, const std::string& dsn);
    bool ReadAttributes(HKEY hive, const std::string& base, const std::string& dsn, AttributeMap& attributes);
    bool RemoveEntries(HKEY hive, const std::string& base, const std::string& dsn);
    bool ReportConnectionMissing();
    // Keeps the code, reports the error's description; false.
    bool Fail(const CRegistryException& error, const std::string& detail = std::string());

    CatalogErrorSink m_sink;
    CatalogError m_lastError;
    std::string m_machineName;
    std::unique_ptr<RegistryKey> m_connection;
    std::optional<platform::SideRead> m_firstListing;
};

// The names in the order of the page's list: alphabetical with letter case
// ignored, names equal but for letter case in their given order.
void SortAsListed(std::vector<std::string>& names);

// Writes the map as an ODBC attribute list: "name=text" entries, each ended
// by a zero byte, the list ended by an empty entry. Entries are taken in the
// map's order until one whose length plus the bytes used plus 2 reaches
// capacity; it and every later entry are left out. Returns the bytes used
// (without the final zero). A capacity of 0 writes nothing.
std::size_t BuildAttributeList(const AttributeMap& attributes, char* buffer, std::size_t capacity);
// The buffer size of the conversions.
inline constexpr std::size_t kAttributeListCapacity = 8096;
// "DSN=" and the name in the attribute-list form.
std::string DataSourceNameAttributeList(const std::string& dsn);
