// SPDX-License-Identifier: GPL-3.0-or-later
// The attribute table of the setup and creation dialogs: a two-column
// table (attribute, value) with buttons that add and remove rows.
#pragma once

#include "datasources/CDataSourceCatalog.h"
#include "datasources/DataSourceChanges.h"

#include <string>
#include <utility>
#include <vector>

class QTableWidget;

// Fills the table with the attributes, "DSN" left out.
void FillAttributeTable(QTableWidget* table, const AttributeMap& attributes);
void AddAttributeRow(QTableWidget* table);
void RemoveAttributeRow(QTableWidget* table);
// The rows with a name, names and values trimmed; rows without a name are
// skipped.
AttributeRows AttributeTableRows(const QTableWidget* table);
