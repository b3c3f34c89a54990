// SPDX-License-Identifier: GPL-3.0-or-later
// The attribute table of the setup and creation dialogs: a two-column
// table (attribute, value) with buttons that add and remove rows.
#pragma once

#include "datasources/CDataSourceCatalog.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

class QTableWidget;

using AttributeRows = std::vector<std::pair<std::string, std::string>>;

// Fills the table with the attributes, "DSN" left out.
void FillAttributeTable(QTableWidget* table, const AttributeMap& attributes);
void AddAttributeRow(QTableWidget* table);
void RemoveAttributeRow(QTableWidget* table);
// The rows with a name, names and values trimmed; rows without a name are
// skipped. False with a message for the operator in *problem when a name or
// value cannot be stored in odbc.ini, or a name comes twice.
bool ReadAttributeTable(const QTableWidget* table, AttributeRows* rows, QString* problem);
// "name=value" entries of the rows after "DSN=" and dsn, in the attribute-list form.
std::string AttributeListOf(const std::string& dsn, const AttributeRows& rows);
