// SPDX-License-Identifier: GPL-3.0-or-later
// The create-data-source dialog.
#include "datasources/CCreateDataSourceDialog.h"

#include "datasources/AttributeTable.h"
#include "platform/ini/IniDocument.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/odbc/OdbcIniSource.h"
#include "platform/odbc/OdbcInstaller.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

#include "ui_CreateDataSourceDialog.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTableWidget>

#include <sqlext.h>

namespace {

constexpr const char* kCaption = "Vestrel Administrator";

}  // namespace

CCreateDataSourceDialog::CCreateDataSourceDialog(QWidget* parent)
    : CDialog(UiForm<Ui::CreateDataSourceDialog>(), parent) {}

CCreateDataSourceDialog::~CCreateDataSourceDialog() = default;

void CCreateDataSourceDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    GetWindow()->setWindowTitle(QStringLiteral("Create New Data Source"));
    auto* drivers = GetDlgItem<QListWidget>(IDC_DRIVERS);
    for (const platform::OdbcDriver& driver : platform::InstalledDrivers()) {
        if (!driver.libraryExists) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(driver.name), drivers);
        item->setToolTip(QString::fromStdString(driver.description + "\n" + driver.library));
    }
    if (drivers->count() > 0) drivers->setCurrentRow(0);
    GetDlgItem<QRadioButton>(IDC_SYSTEM_SCOPE)->setChecked(true);
    auto* table = GetDlgItem<QTableWidget>(IDC_ATTRIBUTES);
    FillAttributeTable(table, {});
    ConnectClicked(IDC_ADD_ATTRIBUTE, [table] { AddAttributeRow(table); });
    ConnectClicked(IDC_REMOVE_ATTRIBUTE, [table] { RemoveAttributeRow(table); });
}

void CCreateDataSourceDialog::OnOK() {
    auto refuse = [this](const QString& text) {
        AfxMessageBox(GetWindow(), text, kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
    };
    const QListWidgetItem* driverItem = GetDlgItem<QListWidget>(IDC_DRIVERS)->currentItem();
    if (!driverItem) {
        refuse(QStringLiteral("Please choose a driver."));
        return;
    }
    const std::string driver = driverItem->text().toStdString();
    const std::string name = GetDlgItem<QLineEdit>(IDC_NAME)->text().trimmed().toStdString();
    if (!platform::IniDocument::IsValidSectionName(name) ||
        platform::FoldName(name) == platform::FoldName(platform::OdbcIniSource::kListKeyName) ||
        name.find('\\') != std::string::npos) {
        refuse(QStringLiteral("Please enter a data source name (without ']' or '\\')."));
        return;
    }
    // The driver manager refuses to connect to a longer name (S1090); it
    // counts bytes.
    if (name.size() > SQL_MAX_DSN_LENGTH) {
        AfxMessageBox(GetWindow(),
                      QStringLiteral("Please enter a data source name of no more than %1 characters.")
                          .arg(SQL_MAX_DSN_LENGTH),
                      kCaption, MessageIcon::Exclamation, MessageButtons::Ok,
                      QStringLiteral("The ODBC driver manager cannot connect to a data source whose name is "
                                     "longer. The limit counts bytes: a letter outside ASCII takes two or more."));
        QLineEdit* edit = GetDlgItem<QLineEdit>(IDC_NAME);
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return;
    }
    AttributeRows rows;
    QString problem;
    if (!ReadAttributeTable(GetDlgItem<QTableWidget>(IDC_ATTRIBUTES), &rows, &problem)) {
        refuse(problem);
        return;
    }
    const std::string description = GetDlgItem<QLineEdit>(IDC_DESCRIPTION)->text().trimmed().toStdString();
    if (!description.empty()) rows.insert(rows.begin(), {"Description", description});
    const bool system = GetDlgItem<QRadioButton>(IDC_SYSTEM_SCOPE)->isChecked();
    CDataSourceCatalog catalog{std::string()};
    if (system ? catalog.SystemDataSourceExists(name) : catalog.UserDataSourceExists(name)) {
        refuse(QString::fromStdString("A data source named '" + name + "' already exists."));
        return;
    }
    const auto request = system ? platform::OdbcRequest::AddSystemDsn : platform::OdbcRequest::AddDsn;
    if (!platform::ConfigDataSource(request, driver, AttributeListOf(name, rows))) {
        refuse(QString::fromStdString("The data source '" + name + "' could not be created for the driver '" +
                                      driver + "'."));
        return;
    }
    m_created = true;
    EndDialog(IDOK);
}
