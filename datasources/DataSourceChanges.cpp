// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of a new data source, its creation, the setup of a data source
// and a data source's removal.
#include "datasources/DataSourceChanges.h"

#include "config/CRegistryException.h"
#include "datasources/CDataSourceCatalog.h"
#include "platform/SystemError.h"
#include "platform/ini/IniDocument.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/odbc/OdbcIniSource.h"
#include "platform/odbc/OdbcInstaller.h"

#include <sqlext.h>

#include <algorithm>
#include <set>

namespace {

// Checks, creates, changes and removes data source definitions under the ODBC.INI keys of a hive.
// Changes carry conditions read earlier, so that a definition altered by another program in
// between is not overwritten; such a conflict leaves as an exception, while bad input or an
// unwilling driver comes back as a refusal or false. A driver with its own setup routine is called
// through the installer, which takes no conditions, so creation and removal check them just before
// that call. Setup writes the section itself first and calls the driver afterwards. HiveOf and
// PathOf must be given the same scope, because the paths are relative to the hive.
HKEY HiveOf(DataSourceScope scope) {
    switch (scope) {
    case DataSourceScope::System: return HKEY_LOCAL_MACHINE;
    case DataSourceScope::User: return HKEY_CURRENT_USER;
    case DataSourceScope::DefaultUser: return HKEY_USERS;
    }
    return HKEY_LOCAL_MACHINE;
}

// Paths are relative to the hive that HiveOf gives for the same scope; the default user's begins
// with .DEFAULT because its hive is HKEY_USERS. For the system data source "Sales" the result is
// SOFTWARE\ODBC\ODBC.INI\Sales.
std::string PathOf(DataSourceScope scope, const std::string& dsn) {
    switch (scope) {
    case DataSourceScope::System: return "SOFTWARE\\ODBC\\ODBC.INI\\" + dsn;
    case DataSourceScope::User: return "Software\\ODBC\\ODBC.INI\\" + dsn;
    case DataSourceScope::DefaultUser: return ".DEFAULT\\Software\\ODBC\\ODBC.INI\\" + dsn;
    }
    return dsn;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

DataSourceRefusal NotCreated(const NewDataSource& source, const std::string& detail) {
    return {"The data source " + Quoted(source.name) + " could not be created for the driver " +
                Quoted(source.driver) + ".",
            detail, DataSourceRefusal::Field::Driver};
}

// The rows the data source is written with: the description first.
AttributeRows RowsOf(const NewDataSource& source) {
    AttributeRows rows = source.attributes;
    // An empty description adds no row, so no empty Description value is written.
    if (!source.description.empty()) rows.insert(rows.begin(), {"Description", source.description});
    return rows;
}

// The definition as read, and the absence of each attribute added since (a
// read just before the change finds them).
SeenConditions WithAdditions(DataSourceScope scope, const std::string& dsn, const SeenConditions& read) {
    SeenConditions seen = read;
    // The first condition stands for the key itself. If nothing was read, or the key was absent
    // then, there is no earlier list of attributes to compare with and the conditions stay as they
    // are.
    if (read.empty() || !read.front().key || !read.front().seen.present) return seen;
    for (const auto& now : ReadDataSourceSeen(scope, dsn)) {
        // If Server was read and the section now holds Server and Port, the absence of Port is
        // added as a condition. Port is present, so the check fails and the change is refused.
        if (!now.key && !FindSeen(read, now.path, now.valueName)) seen.push_back({false, now.path, now.valueName, {}});
    }
    return seen;
}

// Only the conditions: checked in the file's lock, nothing written.
void CheckSeen(HKEY hive, const SeenConditions& seen) {
    ApplyCheckedBatch(RegistryKey(hive, false), platform::RegistryBatch(), seen, std::string());
}

}  // namespace

// Gives the text of the first problem found, or nothing when the rows can be written.
std::optional<std::string> CheckAttributes(const AttributeRows& rows) {
    std::set<std::string> seen;
    for (const auto& [name, value] : rows) {
        const std::string folded = platform::FoldName(name);
        // The data source name and the driver are supplied separately by the callers, so a row may
        // not set them, in any letter case.
        if (!platform::IniDocument::IsValidKeyName(name) || folded == "dsn" || folded == "driver") {
            return "The attribute name " + Quoted(name) + " cannot be used.";
        }
        if (!platform::IniDocument::IsValidValue(value)) {
            return "The value of " + Quoted(name) + " cannot hold a line break.";
        }
        // Compares folded names, since "Port" and "PORT" would be the same entry.
        if (!seen.insert(folded).second) return "The attribute " + Quoted(name) + " is given twice.";
    }
    return std::nullopt;
}

// Tells only the first problem, testing the entered text before it looks up existing data sources
// and installed drivers.
std::optional<DataSourceRefusal> CheckNewDataSource(const NewDataSource& source) {
    using Field = DataSourceRefusal::Field;
    if (source.driver.empty()) return DataSourceRefusal{"Please choose a driver.", {}, Field::Driver};
    const std::string& name = source.name;
    // Besides names the file cannot hold, this excludes the key name used for the list of data
    // sources, and the backslash, which separates keys in the paths PathOf builds: "a\b" would
    // become key b under key a.
    if (!platform::IniDocument::IsValidSectionName(name) ||
        platform::FoldName(name) == platform::FoldName(platform::OdbcIniSource::kListKeyName) ||
        name.find('\\') != std::string::npos) {
        return DataSourceRefusal{"Please enter a data source name (without ']' or '\\').", {}, Field::Name};
    }
    // The driver manager refuses to connect to a longer name (S1090); it counts bytes.
    if (name.size() > SQL_MAX_DSN_LENGTH) {
        // The limit is 32 bytes. A name of 32 ASCII letters passes; 17 letters of two bytes each
        // make 34 and are refused.
        return DataSourceRefusal{
            "Please enter a data source name of no more than " + std::to_string(SQL_MAX_DSN_LENGTH) + " characters.",
            "The ODBC driver manager cannot connect to a data source whose name is longer. The limit counts bytes: "
            "a letter outside ASCII takes two or more.",
            Field::Name};
    }
    if (std::optional<std::string> problem = CheckAttributes(source.attributes)) {
        return DataSourceRefusal{*problem, {}, Field::Attributes};
    }
    CDataSourceCatalog catalog{std::string()};
    const bool system = source.scope == DataSourceScope::System;
    // Looks only on the system or the user side, so a system data source may share its name with a
    // user's.
    if (system ? catalog.SystemDataSourceExists(name) : catalog.UserDataSourceExists(name)) {
        return DataSourceRefusal{"A data source named " + Quoted(name) + " already exists.", {}, Field::Name};
    }
    const std::optional<platform::OdbcDriver> driver = platform::FindInstalledDriver(source.driver);
    if (!driver) return NotCreated(source, "No driver of that name is installed (odbcinst.ini).");
    // An installed driver entry may point to a library file that does not exist; such a driver is
    // refused before anything is written.
    if (!driver->libraryExists) return NotCreated(source, "The driver's library " + driver->library + " is missing.");
    return std::nullopt;
}

std::optional<DataSourceRefusal> CreateDataSource(const NewDataSource& source) {
    if (std::optional<DataSourceRefusal> refusal = CheckNewDataSource(source)) return refusal;
    // What the checks read: no data source of that name.
    platform::RegistryBatch absent;
    // Closes the gap between the checks and the write: if another program creates the key in
    // between, the condition fails and its data source is not overwritten.
    absent.ExpectKey(PathOf(source.scope, source.name), false);
    // False covers both a missing driver and a refusal by its setup. A failed condition is not
    // caught here and goes to the caller as an exception.
    if (!WriteDataSourceDefinition(source.scope, source.name, source.driver, RowsOf(source), absent.conditions)) {
        return NotCreated(source, "The driver is no longer installed, or its own setup refused the data source.");
    }
    return std::nullopt;
}

DataSourceSetup ReadDataSourceSetup(const std::string& dsn, const std::string& driver) {
    DataSourceSetup setup{dsn, driver, {}, {}};
    CDataSourceCatalog catalog{std::string()};
    catalog.ReadSystemAttributes(dsn, setup.attributes);
    // The catalogue leaves out "Driver" and "DRIVER" only; odbc.ini names
    // ignore letter case, so any spelling is the driver entry, which the
    // chosen driver stands for.
    std::erase_if(setup.attributes, [](const auto& entry) {
        const std::string folded = platform::FoldName(entry.first);
        return folded == "driver" || entry.first == "DSN";
    });
    // A failed read leaves the conditions empty and the dialog can still open. ChangeDataSource
    // takes an empty list as a section that was not seen.
    try {
        setup.seen = ReadSystemDataSourceSeen(dsn);
    } catch (const CRegistryException&) {
        setup.seen.clear();
    }
    return setup;
}

std::string SetupRefusedText(const std::string& dsn, const std::string& driver) {
    return "The data source " + Quoted(dsn) + " could not be changed: the driver " + Quoted(driver) +
           " is not installed, or the data source file cannot be written.";
}

std::optional<DataSourceRefusal> CheckDataSourceSetup(const DataSourceSetup& read, const std::string& driver,
                                                      const AttributeRows& rows) {
    if (std::optional<std::string> problem = CheckAttributes(rows)) {
        return DataSourceRefusal{*problem, {}, DataSourceRefusal::Field::Attributes};
    }
    // Asks only that the driver is installed; the presence of its library is tested for new data
    // sources, not here.
    if (!platform::FindInstalledDriver(driver)) {
        return DataSourceRefusal{SetupRefusedText(read.dsn, driver), "No driver of that name is installed (odbcinst.ini).",
                                 DataSourceRefusal::Field::Driver};
    }
    return std::nullopt;
}

std::optional<DataSourceRefusal> ChangeDataSource(const DataSourceSetup& read, const std::string& driver,
                                                  const AttributeRows& rows) {
    if (std::optional<DataSourceRefusal> refusal = CheckDataSourceSetup(read, driver, rows)) return refusal;
    // Looked up for its name as installed, so the section gets that spelling and not the one
    // passed in.
    const std::optional<platform::OdbcDriver> installed = platform::FindInstalledDriver(driver);
    const std::string path = PathOf(DataSourceScope::System, read.dsn);
    platform::RegistryBatch batch;
    batch.CreateKey(path);
    batch.SetText(path, "Driver", installed->name);
    for (const auto& [name, text] : rows) batch.SetText(path, name, text);
    // Only attributes that the dialog had read are deleted, and only if no row has the name in any
    // letter case. With Server and Port read and only "server" left in the rows, Port is deleted
    // and Server is kept.
    for (const auto& [name, text] : read.attributes) {
        const bool kept = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            return platform::FoldName(row.first) == platform::FoldName(name);
        });
        if (!kept) batch.DeleteValue(path, name);
    }
    // An attribute not read was absent when the section was read.
    platform::RegistryBatch seen;
    seen.conditions = read.seen;
    const bool sectionSeen = !read.seen.empty() && read.seen.front().seen.present;
    for (const auto& [name, text] : rows) {
        // Guards the rows the operator added: if Timeout was not there when the section was read
        // and another program has added it since, the write is refused instead of replacing that
        // value. A section that was absent or not read gets no such conditions.
        if (sectionSeen && !FindSeen(read.seen, path, name)) seen.ExpectNoValue(path, name);
    }
    // Applies all the sets and deletions as one batch. A conflict or a failed write throws, and
    // the driver's setup below is then not called.
    ApplyCheckedBatch(RegistryKey(HKEY_LOCAL_MACHINE, false), std::move(batch), seen.conditions, std::string());
    // A driver with its own setup sees the same attributes; for the others
    // the step above was the whole change.
    if (platform::HasConfigDsn(*installed) &&
        !platform::ConfigDataSource(platform::OdbcRequest::ConfigSystemDsn, installed->name,
                                    AttributeListOf(read.dsn, rows))) {
        return DataSourceRefusal{SetupRefusedText(read.dsn, driver), "The driver's own setup refused the change.",
                                 DataSourceRefusal::Field::Driver};
    }
    return std::nullopt;
}

// The callers rely on the first condition being the one for the key; they read from it whether the
// section was present.
SeenConditions ReadDataSourceSeen(DataSourceScope scope, const std::string& dsn) {
    return ReadSeenKey(RegistryKey(HiveOf(scope), false), PathOf(scope, dsn));
}

bool WriteDataSourceDefinition(DataSourceScope scope, const std::string& dsn, const std::string& driver,
                               const AttributeRows& rows, const SeenConditions& read) {
    const std::optional<platform::OdbcDriver> installed = platform::FindInstalledDriver(driver);
    // Returns before any write, so false at this point means that nothing was changed.
    if (!installed || !installed->libraryExists) return false;
    const HKEY hive = HiveOf(scope);
    const SeenConditions seen = WithAdditions(scope, dsn, read);
    // The installer requests used here exist for the system and the current user only, so the
    // default user's definition is written directly even if the driver has its own setup.
    if (platform::HasConfigDsn(*installed) && scope != DataSourceScope::DefaultUser) {
        // Throws if the definition no longer matches what was read, before the driver's setup is
        // called.
        CheckSeen(hive, seen);
        const auto request =
            scope == DataSourceScope::System ? platform::OdbcRequest::AddSystemDsn : platform::OdbcRequest::AddDsn;
        return platform::ConfigDataSource(request, installed->name, AttributeListOf(dsn, rows));
    }
    const std::string path = PathOf(scope, dsn);
    // Tells whether a stored value is set again below. Driver counts as written because it is set
    // from the installed driver; a stored DSN entry does not and is therefore removed.
    const auto written = [&](const std::string& name) {
        const std::string folded = platform::FoldName(name);
        if (folded == "dsn" || folded == "driver") return folded == "driver";
        return std::any_of(rows.begin(), rows.end(),
                           [&](const auto& row) { return platform::FoldName(row.first) == folded; });
    };
    // The key keeps its place in the file; what it held and the rows lack goes.
    platform::RegistryBatch batch;
    batch.CreateKey(path);
    // Deletes what the new definition lacks: with Driver, Server and Port stored and only Server
    // in the rows, Port goes. For a new data source the only condition is the absent key, so
    // nothing is deleted.
    for (const auto& condition : seen) {
        if (!condition.key && condition.seen.present && !written(condition.valueName))
            batch.DeleteValue(path, condition.valueName);
    }
    batch.SetText(path, "Driver", installed->name);
    for (const auto& [name, text] : rows) {
        const std::string folded = platform::FoldName(name);
        // Rows named DSN or Driver are passed over, so that a row cannot replace the driver set
        // just above.
        if (folded != "dsn" && folded != "driver") batch.SetText(path, name, text);
    }
    ApplyCheckedBatch(RegistryKey(hive, false), std::move(batch), seen, std::string());
    return true;
}

void RemoveDataSource(DataSourceScope scope, const std::string& dsn, const std::string& driver,
                      const SeenConditions& read) {
    // Attributes added since the read count as a change too, so a data source extended by another
    // program is not deleted.
    const SeenConditions seen = WithAdditions(scope, dsn, read);
    const HKEY hive = HiveOf(scope);
    const std::optional<platform::OdbcDriver> installed = platform::FindInstalledDriver(driver);
    // If the driver is no longer installed its setup cannot be called, and the section is deleted
    // directly below.
    if (installed && platform::HasConfigDsn(*installed) && scope != DataSourceScope::DefaultUser) {
        CheckSeen(hive, seen);
        const auto request = scope == DataSourceScope::System ? platform::OdbcRequest::RemoveSystemDsn
                                                              : platform::OdbcRequest::RemoveDsn;
        // Success ends the removal here. If the driver's setup refuses, control goes on to delete
        // the section itself, with the conditions checked once more in the same batch.
        if (platform::ConfigDataSource(request, driver, DataSourceNameAttributeList(dsn))) return;
    }
    platform::RegistryBatch batch;
    batch.DeleteTree(PathOf(scope, dsn));
    ApplyCheckedBatch(RegistryKey(hive, false), std::move(batch), seen, std::string());
}

// Builds the installer's list: each entry ends with a null character and one more closes the list.
// "Sales" with the row Port=5 gives 9 + 1 + 6 + 1 + 1 = 18 characters. The string holds nulls
// inside, so its length must come from size(); reading it as a C string would stop after the DSN
// entry.
std::string AttributeListOf(const std::string& dsn, const AttributeRows& rows) {
    std::string list = "DSN=" + dsn;
    list.push_back('\0');
    for (const auto& [name, value] : rows) {
        list += name + "=" + value;
        list.push_back('\0');
    }
    // With no rows this still follows the null of the DSN entry, so the list ends with two nulls
    // in that case too.
    list.push_back('\0');
    return list;
}
