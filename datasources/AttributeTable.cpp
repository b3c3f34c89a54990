// SPDX-License-Identifier: GPL-3.0-or-later
// The attribute table helpers.
#include "datasources/AttributeTable.h"

#include <QHeaderView>
#include <QTableWidget>


// Carries attributes from a map into a two-column table and back out as a list of rows. Filling
// replaces whatever rows the table had, the add and remove helpers work at the bottom row and the
// current row, and reading walks the rows from top to bottom. The table widget holds all the state
// in between.
void FillAttributeTable(QTableWidget* table, const AttributeMap& attributes) {
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Attribute"), QStringLiteral("Value")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setRowCount(0);
    for (const auto& [name, text] : attributes) {
        // CDataSourceCatalog stores the data source's own name under "DSN", so it is not an
        // attribute to edit.
        if (name == "DSN") continue;
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(name)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(text)));
    }
}

void AddAttributeRow(QTableWidget* table) {
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem());
    table->setItem(row, 1, new QTableWidgetItem());
    table->setCurrentCell(row, 0);
    // editItem needs an existing item, so both cells are filled first.
    table->editItem(table->item(row, 0));
}

void RemoveAttributeRow(QTableWidget* table) {
    const int row = table->currentRow();
    // currentRow is -1 when no cell is current.
    if (row >= 0) table->removeRow(row);
}

AttributeRows AttributeTableRows(const QTableWidget* table) {
    AttributeRows rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* nameItem = table->item(row, 0);
        const QTableWidgetItem* valueItem = table->item(row, 1);
        // A cell that was never given an item yields null and counts as empty text.
        const std::string name = nameItem ? nameItem->text().trimmed().toStdString() : std::string();
        const std::string value = valueItem ? valueItem->text().trimmed().toStdString() : std::string();
        // An empty value is kept, and a repeated name gives two entries.
        if (!name.empty()) rows.emplace_back(name, value);
    }
    return rows;
}
