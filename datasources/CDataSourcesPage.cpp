// The Data Sources page: the list, its buttons and the commands.
#include "datasources/CDataSourcesPage.h"

#include "app/AdminContext.h"
#include "datasources/CCreateDataSourceDialog.h"
#include "datasources/CDataSourceSettingsDialog.h"
#include "datasources/CDataSourceSetupDialog.h"
#include "datasources/DataSourceConversion.h"
#include "datasources/DataSourceSettings.h"
#include "platform/odbc/ConnectionTest.h"
#include "platform/odbc/OdbcInstaller.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalRun.h"

#include "ui_DataSourcesPage.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kListId = 1000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

QString VerifiedText(const std::string& dsn) {
    return Text("A connection to '" + dsn + "' was successfully made by the ODBC Driver Manager.\n\n" +
                "This data source is correctly configured as a system data source for use under \n" +
                "the current user account. If Vestrel fails to access this data source, \n" +
                "please check to see that the Vestrel service is running under this account.");
}

QString FailedText(const std::string& dsn) {
    return Text("The ODBC Driver Manager was unable to connect to data\nsource '" + dsn + "'.\n\n" +
                "This data source is not properly configured for use with\n" +
                "Vestrel under the current user account.");
}

}  // namespace

CDataSourcesPage::CDataSourcesPage()
    : CPropertyPage(UiForm<Ui::DataSourcesPage>(), QStringLiteral("Data Sources")),
      m_Catalog(std::make_unique<CDataSourceCatalog>(true, GetAdminContext().MachineName())) {}

CDataSourcesPage::~CDataSourcesPage() = default;

void CDataSourcesPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, 1008, m_VerifyButton);
    DDX_Control(dx, 1027, m_AddButton);
    DDX_Control(dx, 1034, m_DeleteButton);
    DDX_Control(dx, 1007, m_SetupButton);
    DDX_Control(dx, 1016, m_ListLabel);
    DDX_Control(dx, kListId, m_DataSourceList);
    DDX_Control(dx, 1009, m_SettingsButton);
}

void CDataSourcesPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    QObject::connect(m_DataSourceList, &QListWidget::itemSelectionChanged, m_DataSourceList,
                     [this] { ModalRun::Guard([this] { UpdateDataSourceButtons(); }); });
    QObject::connect(m_DataSourceList, &QListWidget::itemDoubleClicked, m_DataSourceList, [this] {
        ModalRun::Guard([this] {
            if (m_SettingsButton && m_SettingsButton->isEnabled()) EditDataSourceSettings();
        });
    });
    ConnectClicked(1007, [this] { SetupDataSource(); });
    ConnectClicked(1009, [this] { EditDataSourceSettings(); });
    ConnectClicked(1008, [this] { VerifyDataSource(); });
    ConnectClicked(1027, [this] { AddDataSource(); });
    ConnectClicked(1034, [this] { DeleteDataSource(); });
    CWaitCursor wait;
    if (!GetAdminContext().IsRemote()) {
        SettingsStore& settings = GetAdminContext().Settings();
        // The default profile exists on every system, with or without a
        // service manager, so its conversion does not depend on one.
        if (settings.ReadNumber(kDataSourcesSection, kConvertPublishedSwitch, 1) != 0) {
            ConvertPublishedDataSources(GetWindow());
        }
        if (settings.ReadNumber(kDataSourcesSection, kCleanupPartialSwitch, 1) != 0) {
            CleanupPartialDataSources(*m_Catalog);
        }
    }
    FillDataSourceList();
    UpdateDataSourceButtons();
}

bool CDataSourcesPage::FillDataSourceList() {
    std::vector<std::string> names;
    if (!m_Catalog->ListSystemDataSources(names)) return false;
    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) sorted.append(Text(name));
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    const QSignalBlocker blocker(m_DataSourceList);
    m_DataSourceList->clear();
    m_DataSourceList->addItems(sorted);
    if (m_DataSourceList->count() > 0) m_DataSourceList->setCurrentRow(0);
    return true;
}

void CDataSourcesPage::UpdateDataSourceButtons() {
    const bool selected = m_DataSourceList && !m_DataSourceList->selectedItems().isEmpty();
    const bool local = !GetAdminContext().IsRemote();
    m_SettingsButton->setEnabled(selected && local);
    m_SetupButton->setEnabled(selected && local);
    m_DeleteButton->setEnabled(selected && local);
    m_VerifyButton->setEnabled(selected && local);
    if (!local) m_AddButton->setEnabled(false);
}

std::string CDataSourcesPage::GetSelectedDataSource() const {
    if (!m_DataSourceList) return {};
    const QList<QListWidgetItem*> selected = m_DataSourceList->selectedItems();
    return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

void CDataSourcesPage::CollectListEntries(std::vector<std::string>& names) const {
    names.clear();
    for (int row = 0; row < m_DataSourceList->count(); ++row) {
        names.push_back(m_DataSourceList->item(row)->text().toStdString());
    }
}

void CDataSourcesPage::SelectIndex(int index) {
    const QSignalBlocker blocker(m_DataSourceList);
    if (index < 0 || index >= m_DataSourceList->count()) {
        m_DataSourceList->clearSelection();
        m_DataSourceList->setCurrentRow(-1);
        return;
    }
    m_DataSourceList->setCurrentRow(index);
}

void CDataSourcesPage::SelectEntryBeginningWith(const std::string& name) {
    const QString prefix = Text(name);
    for (int row = 0; row < m_DataSourceList->count(); ++row) {
        if (m_DataSourceList->item(row)->text().startsWith(prefix, Qt::CaseInsensitive)) {
            SelectIndex(row);
            return;
        }
    }
}

void CDataSourcesPage::SetupDataSource() {
    const std::string dsn = GetSelectedDataSource();
    std::string driver;
    if (!m_Catalog->GetSystemDriver(dsn, driver)) return;
    CDataSourceSetupDialog setup(dsn, driver, GetWindow());
    setup.DoModal();  // the operator may have cancelled
    RepairPartialDataSource(*m_Catalog, dsn);
    FillDataSourceList();
    SelectEntryBeginningWith(dsn);
}

void CDataSourcesPage::EditDataSourceSettings() {
    std::optional<CWaitCursor> wait(std::in_place);
    const std::string dsn = GetSelectedDataSource();
    CDataSourceSettingsDialog dialog(dsn);
    const DataSourceSettings settings = LoadDataSourceSettings(dsn);
    dialog.m_UserId = settings.userId;
    dialog.m_Password = settings.password;
    dialog.m_Confirmation = settings.password;
    dialog.m_SelectAllowed = settings.selectAllowed;
    dialog.m_InsertAllowed = settings.insertAllowed;
    dialog.m_UpdateAllowed = settings.updateAllowed;
    dialog.m_DeleteAllowed = settings.deleteAllowed;
    dialog.m_StoredProceduresAllowed = settings.storedProceduresAllowed;
    dialog.m_SqlRestriction = settings.sqlRestriction;
    dialog.m_AllowInsertUpdateActions = settings.allowInsertUpdateActions;
    dialog.m_MaintainConnections = settings.maintainConnections;
    wait.reset();
    if (dialog.DoModal() != IDOK) return;
    CWaitCursor saving;
    DataSourceSettings edited;
    edited.userId = dialog.m_UserId;
    edited.password = dialog.m_Password;
    edited.selectAllowed = dialog.m_SelectAllowed;
    edited.insertAllowed = dialog.m_InsertAllowed;
    edited.updateAllowed = dialog.m_UpdateAllowed;
    edited.deleteAllowed = dialog.m_DeleteAllowed;
    edited.storedProceduresAllowed = dialog.m_StoredProceduresAllowed;
    edited.sqlRestriction = dialog.m_SqlRestriction;
    edited.allowInsertUpdateActions = dialog.m_AllowInsertUpdateActions;
    edited.maintainConnections = dialog.m_MaintainConnections;
    SaveDataSourceSettings(dsn, edited);
    CancelToClose();
}

void CDataSourcesPage::VerifyDataSource() {
    const std::string dsn = GetSelectedDataSource();
    if (dsn.empty()) return;
    const std::string userId = ReadDataSourceUserID(dsn);
    const std::string password = ReadDataSourcePassword(dsn);
    platform::ConnectionResult result;
    {
        CWaitCursor wait;
        result = platform::TestConnection(platform::ConnectionHelperPath(), dsn, userId, password);
        if (!result.failure.empty()) std::fprintf(stderr, "vestrel-admin: verify: %s\n", result.failure.c_str());
        if (result.returnCode == -1) {
            for (const platform::OdbcDiagnostic& record : result.diagnostics) {
                AfxMessageBox(nullptr, Text(record.message), Text(record.sqlState), MessageIcon::Information,
                              MessageButtons::Ok);
            }
        }
    }
    if (result.returnCode == 0 || result.returnCode == 1) {
        AfxMessageBox(GetWindow(), VerifiedText(dsn), QStringLiteral("Connection Verified"), MessageIcon::Information,
                      MessageButtons::Ok);
        return;
    }
    AfxMessageBox(GetWindow(), FailedText(dsn), QStringLiteral("Connection Failed"), MessageIcon::Exclamation,
                  MessageButtons::Ok);
}

void CDataSourcesPage::AddDataSource() {
    std::vector<std::string> namesBefore;
    CollectListEntries(namesBefore);
    std::vector<std::string> userNamesBefore;
    m_Catalog->ListUserDataSources(userNamesBefore);
    CCreateDataSourceDialog wizard(GetWindow());
    const bool created = wizard.DoModal() == IDOK && wizard.Created();
    CWaitCursor wait;
    FillDataSourceList();
    if (created) {
        std::vector<std::string> namesAfter;
        CollectListEntries(namesAfter);
        auto fresh = std::find_if(namesAfter.begin(), namesAfter.end(), [&](const std::string& name) {
            return std::find(namesBefore.begin(), namesBefore.end(), name) == namesBefore.end();
        });
        if (fresh != namesAfter.end()) {
            SelectEntryBeginningWith(*fresh);
        } else {
            std::vector<std::string> userNamesAfter;
            m_Catalog->ListUserDataSources(userNamesAfter);
            auto user = std::find_if(userNamesAfter.begin(), userNamesAfter.end(), [&](const std::string& name) {
                return std::find(userNamesBefore.begin(), userNamesBefore.end(), name) == userNamesBefore.end();
            });
            std::string driver;
            if (user != userNamesAfter.end() && m_Catalog->GetUserDriver(*user, driver) &&
                MoveUserDataSourceToSystem(*m_Catalog, *user)) {
                FillDataSourceList();
                SelectEntryBeginningWith(*user);
            }
        }
    }
    UpdateDataSourceButtons();
}

void CDataSourcesPage::DeleteDataSource() {
    CWaitCursor wait;
    const int index = m_DataSourceList->currentRow();
    const int count = m_DataSourceList->count();
    const int next = index == count - 1 ? index - 1 : index;
    const std::string dsn = GetSelectedDataSource();
    std::string driver;
    if (!m_Catalog->GetSystemDriver(dsn, driver)) return;
    if (!platform::ConfigDataSource(platform::OdbcRequest::RemoveSystemDsn, driver, DataSourceNameAttributeList(dsn))) {
        m_Catalog->RemoveSystemEntries(dsn);
    }
    FillDataSourceList();
    SelectIndex(next);
    UpdateDataSourceButtons();
}
