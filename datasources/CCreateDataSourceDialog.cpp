// SPDX-License-Identifier: GPL-3.0-or-later
// The create-data-source dialog.
#include "datasources/CCreateDataSourceDialog.h"

#include "config/CRegistryException.h"
#include "config/RegistryMessage.h"
#include "datasources/AttributeTable.h"
#include "datasources/DataSourceChanges.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

#include "ui_CreateDataSourceDialog.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTableWidget>

#include <optional>

namespace {

// Gathers the description of a new data source from the controls and hands it to CreateDataSource.
// OnInitDialog lists the drivers, sets the starting choices and ties the two table buttons to the
// attribute table helpers. OnOK fills a NewDataSource and tries to create it; a registry error or
// a refusal shows a message under this caption and returns with the dialog still open. Only when
// neither occurs is m_created set and the dialog ended with IDOK.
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
        // Giving the list as parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(QString::fromStdString(driver.name), drivers);
        item->setToolTip(QString::fromStdString(driver.description + "\n" + driver.library));
    }
    // With no usable driver the list has no current row, and OnOK then passes on an empty driver
    // name.
    if (drivers->count() > 0) drivers->setCurrentRow(0);
    GetDlgItem<QRadioButton>(IDC_SYSTEM_SCOPE)->setChecked(true);
    auto* table = GetDlgItem<QTableWidget>(IDC_ATTRIBUTES);
    // The empty map still sets up the two columns and their headings.
    FillAttributeTable(table, {});
    ConnectClicked(IDC_ADD_ATTRIBUTE, [table] { AddAttributeRow(table); });
    ConnectClicked(IDC_REMOVE_ATTRIBUTE, [table] { RemoveAttributeRow(table); });
}

void CCreateDataSourceDialog::OnOK() {
    NewDataSource source;
    // currentItem is null when nothing is current; the driver stays empty and CreateDataSource
    // decides what to make of it.
    if (const QListWidgetItem* driverItem = GetDlgItem<QListWidget>(IDC_DRIVERS)->currentItem()) {
        source.driver = driverItem->text().toStdString();
    }
    source.scope = GetDlgItem<QRadioButton>(IDC_SYSTEM_SCOPE)->isChecked() ? DataSourceScope::System
                                                                           : DataSourceScope::User;
    source.name = GetDlgItem<QLineEdit>(IDC_NAME)->text().trimmed().toStdString();
    source.description = GetDlgItem<QLineEdit>(IDC_DESCRIPTION)->text().trimmed().toStdString();
    source.attributes = AttributeTableRows(GetDlgItem<QTableWidget>(IDC_ATTRIBUTES));
    std::optional<DataSourceRefusal> refusal;
    // Creation can fail in two ways: a registry error arrives as an exception, a rejected choice
    // as a returned refusal. Both leave the typed values in place for another try.
    try {
        refusal = CreateDataSource(source);
    } catch (const CRegistryException& e) {
        AfxMessageBox(GetWindow(), QString::fromStdString(RegistryMessage(e.Code(), kConsequenceDataSourceNotCreated)),
                      kCaption, MessageIcon::Exclamation, MessageButtons::Ok, QString::fromStdString(e.Detail()));
        return;
    }
    if (refusal) {
        AfxMessageBox(GetWindow(), QString::fromStdString(refusal->message), kCaption, MessageIcon::Exclamation,
                      MessageButtons::Ok, QString::fromStdString(refusal->detail));
        // Only a refusal of the name that also carries a detail moves the focus, with the old name
        // selected so that typing replaces it. After other refusals the focus is not moved here.
        if (refusal->field == DataSourceRefusal::Field::Name && !refusal->detail.empty()) {
            QLineEdit* edit = GetDlgItem<QLineEdit>(IDC_NAME);
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        }
        return;
    }
    // Set before the dialog ends, so that Created() already answers true when the caller gets
    // control back.
    m_created = true;
    EndDialog(IDOK);
}
