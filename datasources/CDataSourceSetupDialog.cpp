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

// Edits one system data source on screen and writes the result only on OK. OnInitDialog keeps what
// it read in m_read and fills the controls from it; OnOK collects the edited driver and rows and
// hands them to ChangeDataSource together with m_read, which carries the conditions the write is
// checked against. The dialog ends only when that call neither throws nor returns a refusal.
constexpr const char* kCaption = "Vestrel Administrator";

}  // namespace

// Only the name and driver are known here; the attributes and conditions stay empty until
// OnInitDialog reads them.
CDataSourceSetupDialog::CDataSourceSetupDialog(const std::string& dsn, const std::string& driver, QWidget* parent)
    : CDialog(UiForm<Ui::DataSourceSetupDialog>(), parent), m_read{dsn, driver, {}, {}} {}

CDataSourceSetupDialog::~CDataSourceSetupDialog() = default;

void CDataSourceSetupDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_read = ReadDataSourceSetup(m_read.dsn, m_read.driver);
    GetWindow()->setWindowTitle(QString::fromStdString("Data Source Setup - " + m_read.dsn));
    GetDlgItem<QLineEdit>(IDC_NAME)->setText(QString::fromStdString(m_read.dsn));
    auto* drivers = GetDlgItem<QComboBox>(IDC_DRIVER);
    for (const platform::OdbcDriver& driver : platform::InstalledDrivers()) {
        drivers->addItem(QString::fromStdString(driver.name));
    }
    // MatchFixedString ignores letter case, so a stored "sqlite3" finds an installed "SQLite3".
    int current = drivers->findText(QString::fromStdString(m_read.driver), Qt::MatchFixedString);
    // A driver that is not installed is added so that the box shows what the data source names;
    // pressing OK with it is then refused by the setup check. An empty driver adds nothing and
    // leaves the index at -1, no choice.
    if (current < 0 && !m_read.driver.empty()) {
        drivers->addItem(QString::fromStdString(m_read.driver));
        current = drivers->count() - 1;
    }
    drivers->setCurrentIndex(current);
    auto* table = GetDlgItem<QTableWidget>(IDC_ATTRIBUTES);
    FillAttributeTable(table, m_read.attributes);
    ConnectClicked(IDC_ADD_ATTRIBUTE, [table] { AddAttributeRow(table); });
    ConnectClicked(IDC_REMOVE_ATTRIBUTE, [table] { RemoveAttributeRow(table); });
}

void CDataSourceSetupDialog::OnOK() {
    const AttributeRows rows = AttributeTableRows(GetDlgItem<QTableWidget>(IDC_ATTRIBUTES));
    const std::string driver = GetDlgItem<QComboBox>(IDC_DRIVER)->currentText().toStdString();
    std::optional<DataSourceRefusal> refusal;
    try {
        refusal = ChangeDataSource(m_read, driver, rows);
    } catch (const CRegistryException& e) {
        // Only a section changed by another program gets the registry text; another error code is
        // told as a refused setup.
        const bool changed = e.Code() == platform::kErrorChangedMeanwhile;
        AfxMessageBox(GetWindow(),
                      QString::fromStdString(changed ? RegistryMessage(e.Code(), kConsequenceSettingsNotSaved)
                                                     : SetupRefusedText(m_read.dsn, driver)),
                      kCaption, MessageIcon::Exclamation, MessageButtons::Ok, QString::fromStdString(e.Detail()));
        // The edits stay in the controls and m_read stays as first read, so a second OK is checked
        // against the same conditions.
        return;
    }
    if (refusal) {
        AfxMessageBox(GetWindow(), QString::fromStdString(refusal->message), kCaption, MessageIcon::Exclamation,
                      MessageButtons::Ok, QString::fromStdString(refusal->detail));
        return;
    }
    EndDialog(IDOK);
}
