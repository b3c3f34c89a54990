// SPDX-License-Identifier: GPL-3.0-or-later
// The Data Sources page's changes of the data source definitions, for the
// page and vestrelctl alike: the checks of a new data source with their
// messages, its creation, the setup dialog's change of a data source's driver
// and attributes, and the removal of a data source. Each change is
// one all-or-nothing change of its odbc.ini that takes effect only where the
// definition is still what was read; a driver with its own setup gets the
// installer's request once that was checked.
#pragma once

#include "config/CheckedChange.h"
#include "datasources/CDataSourceCatalog.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Attribute name and text, in the order given.
using AttributeRows = std::vector<std::pair<std::string, std::string>>;

enum class DataSourceScope { System, User, DefaultUser };

// Why a command was refused: the message and, for the operator, a detail
// (empty for none); field names the input the message is about.
struct DataSourceRefusal {
    enum class Field { None, Driver, Name, Attributes };
    std::string message;
    std::string detail;
    Field field = Field::None;
};

// What the create dialog asks for; the description goes in as the first
// attribute "Description" when it is not empty.
struct NewDataSource {
    std::string driver;  // its name in odbcinst.ini
    DataSourceScope scope = DataSourceScope::System;
    std::string name;
    std::string description;
    AttributeRows attributes;
};

// "DSN=" and dsn, then "name=value" of each row, in the attribute-list form.
std::string AttributeListOf(const std::string& dsn, const AttributeRows& rows);

// The consequence sentences of the registry message after a refused change.
inline constexpr const char* kConsequenceDataSourceNotDeleted = "The data source was not deleted.";
inline constexpr const char* kConsequenceDataSourceNotCreated = "The data source was not created.";

// The checks of one attribute list in order (a name that odbc.ini cannot
// hold or that is DSN or Driver, a value with a line break, a name given
// twice); the message of the first that fails.
std::optional<std::string> CheckAttributes(const AttributeRows& rows);

// The create dialog's checks in its order: a driver chosen, installed and
// its library there; a name odbc.ini can hold; the name's length; the
// attributes; no data source of that name in the scope. name and
// description are taken as given (the caller trims what was typed).
std::optional<DataSourceRefusal> CheckNewDataSource(const NewDataSource& source);

// Checks, then creates the data source in one change that takes effect only
// while the scope holds no data source of that name. A refusal is returned;
// a registry failure raises CRegistryException (1306, the detail naming the
// data source made elsewhere meanwhile) with nothing written.
std::optional<DataSourceRefusal> CreateDataSource(const NewDataSource& source);

// What the setup dialog of a system data source shows and changes: the
// driver named in it, its attributes (the driver entry in any spelling and
// DSN left out) and the section as read, the conditions of the change.
struct DataSourceSetup {
    std::string dsn;
    std::string driver;
    AttributeMap attributes;
    SeenConditions seen;
};

// The setup of the system data source dsn whose driver the catalogue named.
DataSourceSetup ReadDataSourceSetup(const std::string& dsn, const std::string& driver);

// The setup dialog's refusal of a change, for the driver chosen.
std::string SetupRefusedText(const std::string& dsn, const std::string& driver);

// The setup dialog's checks on OK in its order: the attributes
// (CheckAttributes), then the driver installed.
std::optional<DataSourceRefusal> CheckDataSourceSetup(const DataSourceSetup& read, const std::string& driver,
                                                      const AttributeRows& rows);

// The setup dialog's OK: the checks, then the section as read changed in one
// step (Driver= the installed driver's name, the rows, the removal of the
// attributes read that the rows lack; a row not read must still be absent),
// then a driver with its own setup gets the installer's request. A refusal is
// returned; a registry failure raises CRegistryException (1306 with the
// detail naming the change when the section was changed meanwhile) with
// nothing written.
std::optional<DataSourceRefusal> ChangeDataSource(const DataSourceSetup& read, const std::string& driver,
                                                  const AttributeRows& rows);

// A data source's definition in a scope as stored now: the conditions of a
// change to it (its key's absence when it has none). Raises
// CRegistryException when it cannot be read.
SeenConditions ReadDataSourceSeen(DataSourceScope scope, const std::string& dsn);
inline SeenConditions ReadSystemDataSourceSeen(const std::string& dsn) {
    return ReadDataSourceSeen(DataSourceScope::System, dsn);
}

// Writes the definition as the installer does (Driver= the installed
// driver's name, then the rows but DSN and Driver) in one change that takes
// effect only where the scope's key is still as seen; what the key held and
// the rows lack is removed, the key keeps its place in the file. A driver with its own setup gets the installer's add after the
// check. False, with nothing written, when the driver is not installed, its
// library is missing or its setup refused. Raises CRegistryException (1306
// with the detail naming the change) when the key was changed meanwhile.
bool WriteDataSourceDefinition(DataSourceScope scope, const std::string& dsn, const std::string& driver,
                               const AttributeRows& rows, const SeenConditions& seen);

// Removes the data source where its definition is still as seen (the
// driver named in it included; an attribute added since counts as a change,
// found by a read just before the change; a definition seen absent is no
// failure). A driver with its own setup gets the installer's removal after
// the check; when that refuses, and for every other driver, the section goes
// in one checked change. Raises CRegistryException with nothing removed:
// 1306 when it was changed meanwhile, with the detail naming the change.
void RemoveDataSource(DataSourceScope scope, const std::string& dsn, const std::string& driver,
                      const SeenConditions& seen);
inline void RemoveSystemDataSource(const std::string& dsn, const std::string& driver, const SeenConditions& seen) {
    RemoveDataSource(DataSourceScope::System, dsn, driver, seen);
}
