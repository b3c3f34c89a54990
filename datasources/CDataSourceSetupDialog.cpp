// SPDX-License-Identifier: GPL-3.0-or-later
// The data source setup dialog.
#include "datasources/CDataSourceSetupDialog.h"

#include "datasources/AttributeTable.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/odbc/OdbcInstaller.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

#include "ui_DataSourceSetupDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr const char* kSystemBase = "SOFTWARE\\ODBC\\ODBC.INI\\";
constexpr const char* kCaption = "Vestrel Administrator";

bool IsDriverEntry(const std::string& name) { return platform::FoldName(name) == "driver"; }

}  // namespace

CDataSourceSetupDialog::CDataSourceSetupDialog(const std::string& dsn, const std::string& driver, QWidget* parent)
    : CDialog(UiForm<Ui::DataSourceSetupDialog>(), parent), m_dataSourceName(dsn), m_driver(driver) {}

CDataSourceSetupDialog::~CDataSourceSetupDialog() = default;

void CDataSourceSetupDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    GetWindow()->setWindowTitle(QString::fromStdString("Data Source Setup - " + m_dataSourceName));
    GetDlgItem<QLineEdit>(IDC_NAME)->setText(QString::fromStdString(m_dataSourceName));
    auto* drivers = GetDlgItem<QComboBox>(IDC_DRIVER);
    for (const platform::OdbcDriver& driver : platform::InstalledDrivers()) {
        drivers->addItem(QString::fromStdString(driver.name));
    }
    int current = drivers->findText(QString::fromStdString(m_driver), Qt::MatchFixedString);
    if (current < 0 && !m_driver.empty()) {
        drivers->addItem(QString::fromStdString(m_driver));
        current = drivers->count() - 1;
    }
    drivers->setCurrentIndex(current);
    CDataSourceCatalog catalog(false, std::string());
    AttributeMap attributes;
    catalog.ReadSystemAttributes(m_dataSourceName, attributes);
    // The catalogue leaves out "Driver" and "DRIVER" only; odbc.ini names
    // ignore letter case, so any spelling is the driver entry, which the
    // driver box stands for.
    std::erase_if(attributes, [](const auto& entry) { return IsDriverEntry(entry.first); });
    for (const auto& [name, text] : attributes) {
        if (name != "DSN") m_attributesBefore.push_back(name);
    }
    auto* table = GetDlgItem<QTableWidget>(IDC_ATTRIBUTES);
    FillAttributeTable(table, attributes);
    ConnectClicked(IDC_ADD_ATTRIBUTE, [table] { AddAttributeRow(table); });
    ConnectClicked(IDC_REMOVE_ATTRIBUTE, [table] { RemoveAttributeRow(table); });
}

void CDataSourceSetupDialog::OnOK() {
    AttributeRows rows;
    QString problem;
    if (!ReadAttributeTable(GetDlgItem<QTableWidget>(IDC_ATTRIBUTES), &rows, &problem)) {
        AfxMessageBox(GetWindow(), problem, kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    const std::string driver = GetDlgItem<QComboBox>(IDC_DRIVER)->currentText().toStdString();
    if (!platform::ConfigDataSource(platform::OdbcRequest::ConfigSystemDsn, driver,
                                    AttributeListOf(m_dataSourceName, rows))) {
        AfxMessageBox(GetWindow(),
                      QString::fromStdString("The data source '" + m_dataSourceName +
                                             "' could not be changed: the driver '" + driver +
                                             "' is not installed, or the data source file cannot be written."),
                      kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    // Attributes taken out of the table leave the data source too.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSystemBase + m_dataSourceName, KEY_ALL_ACCESS, &key) == 0) {
        for (const std::string& name : m_attributesBefore) {
            const bool kept = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
                return platform::FoldName(row.first) == platform::FoldName(name);
            });
            if (!kept) RegDeleteValue(key, name);
        }
        RegCloseKey(key);
    }
    EndDialog(IDOK);
}
