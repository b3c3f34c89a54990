// SPDX-License-Identifier: GPL-3.0-or-later
// CDataSourceCatalog: where the ODBC data sources are defined, in three
// scopes (system, current user, default user) under Software\ODBC\ODBC.INI,
// with the list key "ODBC Data Sources" and one key per data source. Every
// operation reads the registry afresh, catches the registry error itself,
// reports it through ReportCatalogError and returns false.
#pragma once

#include "config/RegistryKey.h"
#include "platform/registry/KeyTree.h"

class CRegistryException;

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Attribute name to text, names compared with letter case significant.
using AttributeMap = std::map<std::string, std::string>;

class CDataSourceCatalog {
public:
    // An empty machine name is the local machine; otherwise the connection
    // goes to "\\" and the name, and a failure is reported here once and
    // leaves the catalogue without a connection.
    CDataSourceCatalog(bool reportErrors, const std::string& machineName);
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
    // Keeps the description as the last error and, when errors are
    // reported, shows it in an ownerless box without a caption of its own,
    // detail behind its details button. A driver look-up that finds no such
    // data source says so in the detail.
    void ReportCatalogError(const std::string& description, const std::string& detail = std::string());
    const std::string& LastError() const { return m_lastError; }
    // The code of the last registry failure of an operation; 0 before any.
    long LastErrorCode() const { return m_lastErrorCode; }

    // While held, the boxes of every catalogue wait, in order, until
    // ShowHeldReports shows them (and ends the hold): the Data Sources page
    // holds them while the sheet is being built, so that none stands alone
    // before the sheet is on the screen.
    static void HoldReports();
    static void ShowHeldReports();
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

    bool m_reportErrors;
    std::string m_lastError;
    long m_lastErrorCode = 0;
    std::string m_machineName;
    std::unique_ptr<RegistryKey> m_connection;
    std::optional<platform::SideRead> m_firstListing;
};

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
