// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC installer of the administrator. A request goes to unixODBC's
// SQLConfigDataSource when the driver's setup library exports ConfigDSN;
// otherwise (every Debian driver) the request is carried out here on the
// odbc.ini files, as a driver's ConfigDSN would: add and configure write the
// data source's section (Driver= the driver's name, then the attributes),
// remove deletes it. Nothing is shown: requests that need a dialog are the
// caller's.
#pragma once

#include "platform/odbc/OdbcDrivers.h"

#include <string>
#include <string_view>

namespace platform {

// The request numbers of the ODBC installer.
enum class OdbcRequest : unsigned short {
    AddDsn = 1,
    ConfigDsn = 2,
    RemoveDsn = 3,
    AddSystemDsn = 4,
    ConfigSystemDsn = 5,
    RemoveSystemDsn = 6,
};

// driver: the driver's name in odbcinst.ini; attributes: the attribute-list
// form ("name=text" entries ended by zero bytes, an empty entry last), with
// DSN= naming the data source. False when the driver is not installed (for
// add, also when its library is missing), when the list names no data
// source, when configure or remove finds no such data source, or when the
// file could not be written (the file is then unchanged).
bool ConfigDataSource(OdbcRequest request, const std::string& driver, std::string_view attributes);

// Whether the driver's setup library exports ConfigDSN, which then carries
// out the driver's requests.
bool HasConfigDsn(const OdbcDriver& driver);

}  // namespace platform
