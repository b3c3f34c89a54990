// SPDX-License-Identifier: GPL-3.0-or-later
// The attribute table helpers.
#include "datasources/AttributeTable.h"

#include "platform/ini/IniDocument.h"
#include "platform/registry/Registry.h"

#include <QHeaderView>
#include <QTableWidget>

#include <set>

void FillAttributeTable(QTableWidget* table, const AttributeMap& attributes) {
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Attribute"), QStringLiteral("Value")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setRowCount(0);
    for (const auto& [name, text] : attributes) {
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
    table->editItem(table->item(row, 0));
}

void RemoveAttributeRow(QTableWidget* table) {
    const int row = table->currentRow();
    if (row >= 0) table->removeRow(row);
}

bool ReadAttributeTable(const QTableWidget* table, AttributeRows* rows, QString* problem) {
    rows->clear();
    std::set<std::string> seen;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* nameItem = table->item(row, 0);
        const QTableWidgetItem* valueItem = table->item(row, 1);
        const std::string name = nameItem ? nameItem->text().trimmed().toStdString() : std::string();
        const std::string value = valueItem ? valueItem->text().trimmed().toStdString() : std::string();
        if (name.empty()) continue;
        const std::string folded = platform::FoldName(name);
        if (!platform::IniDocument::IsValidKeyName(name) || folded == "dsn" || folded == "driver") {
            *problem = QStringLiteral("The attribute name '%1' cannot be used.").arg(QString::fromStdString(name));
            return false;
        }
        if (!platform::IniDocument::IsValidValue(value)) {
            *problem = QStringLiteral("The value of '%1' cannot hold a line break.").arg(QString::fromStdString(name));
            return false;
        }
        if (!seen.insert(folded).second) {
            *problem = QStringLiteral("The attribute '%1' is given twice.").arg(QString::fromStdString(name));
            return false;
        }
        rows->emplace_back(name, value);
    }
    return true;
}

std::string AttributeListOf(const std::string& dsn, const AttributeRows& rows) {
    std::string list = "DSN=" + dsn;
    list.push_back('\0');
    for (const auto& [name, value] : rows) {
        list += name + "=" + value;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}
