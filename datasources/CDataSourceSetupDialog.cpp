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

namespace {

constexpr int kNameEdit = 1101;
constexpr int kDriverCombo = 1102;
constexpr int kAttributeTable = 1103;
constexpr int kAddAttribute = 1104;
constexpr int kRemoveAttribute = 1105;
constexpr const char* kSystemBase = "SOFTWARE\\ODBC\\ODBC.INI\\";
constexpr const char* kCaption = "Vestrel Administrator";

}  // namespace

CDataSourceSetupDialog::CDataSourceSetupDialog(const std::string& dsn, const std::string& driver, QWidget* parent)
    : CDialog(UiForm<Ui::DataSourceSetupDialog>(), parent), m_DataSourceName(dsn), m_Driver(driver) {}

CDataSourceSetupDialog::~CDataSourceSetupDialog() = default;

void CDataSourceSetupDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    GetWindow()->setWindowTitle(QString::fromStdString("Data Source Setup - " + m_DataSourceName));
    GetDlgItem<QLineEdit>(kNameEdit)->setText(QString::fromStdString(m_DataSourceName));
    auto* drivers = GetDlgItem<QComboBox>(kDriverCombo);
    for (const platform::OdbcDriver& driver : platform::InstalledDrivers()) {
        drivers->addItem(QString::fromStdString(driver.name));
    }
    int current = drivers->findText(QString::fromStdString(m_Driver), Qt::MatchFixedString);
    if (current < 0 && !m_Driver.empty()) {
        drivers->addItem(QString::fromStdString(m_Driver));
        current = drivers->count() - 1;
    }
    drivers->setCurrentIndex(current);
    CDataSourceCatalog catalog(false, std::string());
    AttributeMap attributes;
    catalog.ReadSystemAttributes(m_DataSourceName, attributes);
    for (const auto& [name, text] : attributes) {
        if (name != "DSN") m_AttributesBefore.push_back(name);
    }
    auto* table = GetDlgItem<QTableWidget>(kAttributeTable);
    FillAttributeTable(table, attributes);
    ConnectClicked(kAddAttribute, [table] { AddAttributeRow(table); });
    ConnectClicked(kRemoveAttribute, [table] { RemoveAttributeRow(table); });
}

void CDataSourceSetupDialog::OnOK() {
    AttributeRows rows;
    QString problem;
    if (!ReadAttributeTable(GetDlgItem<QTableWidget>(kAttributeTable), &rows, &problem)) {
        AfxMessageBox(GetWindow(), problem, kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    const std::string driver = GetDlgItem<QComboBox>(kDriverCombo)->currentText().toStdString();
    if (!platform::ConfigDataSource(platform::OdbcRequest::ConfigSystemDsn, driver,
                                    AttributeListOf(m_DataSourceName, rows))) {
        AfxMessageBox(GetWindow(),
                      QString::fromStdString("The data source '" + m_DataSourceName +
                                             "' could not be changed: the driver '" + driver +
                                             "' is not installed, or the data source file cannot be written."),
                      kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    // Attributes taken out of the table leave the data source too.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSystemBase + m_DataSourceName, KEY_ALL_ACCESS, &key) == 0) {
        for (const std::string& name : m_AttributesBefore) {
            const bool kept = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
                return platform::FoldName(row.first) == platform::FoldName(name);
            });
            if (!kept) RegDeleteValue(key, name);
        }
        RegCloseKey(key);
    }
    EndDialog(IDOK);
}
