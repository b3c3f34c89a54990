// SPDX-License-Identifier: GPL-3.0-or-later
// The data source setup dialog.
#include "datasources/CDataSourceSetupDialog.h"

#include "config/CRegistryException.h"
#include "config/RegistryMessage.h"
#include "datasources/AttributeTable.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/SystemError.h"
#include "platform/odbc/OdbcInstaller.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

#include "ui_DataSourceSetupDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>
#include <optional>
#include <utility>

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
    CDataSourceCatalog catalog{std::string()};
    AttributeMap attributes;
    catalog.ReadSystemAttributes(m_dataSourceName, attributes);
    // The catalogue leaves out "Driver" and "DRIVER" only; odbc.ini names
    // ignore letter case, so any spelling is the driver entry, which the
    // driver box stands for.
    std::erase_if(attributes, [](const auto& entry) { return IsDriverEntry(entry.first); });
    for (const auto& [name, text] : attributes) {
        if (name != "DSN") m_attributesBefore.push_back(name);
    }
    // What a change on OK is checked against.
    try {
        m_seen = ReadSeenKey(RegistryKey(HKEY_LOCAL_MACHINE, false), kSystemBase + m_dataSourceName);
    } catch (const CRegistryException&) {
        m_seen.clear();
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
    const QString refused = QString::fromStdString("The data source '" + m_dataSourceName +
                                                   "' could not be changed: the driver '" + driver +
                                                   "' is not installed, or the data source file cannot be written.");
    const std::optional<platform::OdbcDriver> installed = platform::FindInstalledDriver(driver);
    if (!installed) {
        AfxMessageBox(GetWindow(), refused, kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    // The section as the dialog read it, changed in one step: the driver, the
    // table's attributes and the removal of those taken out of it.
    const std::string path = kSystemBase + m_dataSourceName;
    platform::RegistryBatch batch;
    batch.CreateKey(path);
    batch.SetText(path, "Driver", driver);
    for (const auto& [name, text] : rows) batch.SetText(path, name, text);
    for (const std::string& name : m_attributesBefore) {
        const bool kept = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            return platform::FoldName(row.first) == platform::FoldName(name);
        });
        if (!kept) batch.DeleteValue(path, name);
    }
    // An attribute the dialog did not find was absent when it read the section.
    platform::RegistryBatch seen;
    seen.conditions = m_seen;
    const bool sectionSeen = !m_seen.empty() && m_seen.front().seen.present;
    for (const auto& [name, text] : rows) {
        if (sectionSeen && !FindSeen(m_seen, path, name)) seen.ExpectNoValue(path, name);
    }
    try {
        ApplyCheckedBatch(RegistryKey(HKEY_LOCAL_MACHINE, false), std::move(batch), seen.conditions, std::string());
    } catch (const CRegistryException& e) {
        const bool changed = e.Code() == platform::kErrorChangedMeanwhile;
        AfxMessageBox(GetWindow(),
                      changed ? QString::fromStdString(RegistryMessage(e.Code(), kConsequenceSettingsNotSaved))
                              : refused,
                      kCaption, MessageIcon::Exclamation, MessageButtons::Ok, QString::fromStdString(e.Detail()));
        return;
    }
    // A driver with its own setup sees the same attributes; for the others
    // the step above was the whole change.
    if (platform::HasConfigDsn(*installed) &&
        !platform::ConfigDataSource(platform::OdbcRequest::ConfigSystemDsn, driver,
                                    AttributeListOf(m_dataSourceName, rows))) {
        AfxMessageBox(GetWindow(), refused, kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    EndDialog(IDOK);
}
