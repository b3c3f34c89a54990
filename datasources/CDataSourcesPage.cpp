// SPDX-License-Identifier: GPL-3.0-or-later
// The Data Sources page: the list, its buttons and the commands.
#include "datasources/CDataSourcesPage.h"

#include "config/AdminContext.h"
#include "config/CRegistryException.h"
#include "config/RegistryMessage.h"
#include "datasources/CConnectionProgressDialog.h"
#include "datasources/CCreateDataSourceDialog.h"
#include "datasources/CDataSourceSettingsDialog.h"
#include "datasources/CDataSourceSetupDialog.h"
#include "datasources/DataSourceChanges.h"
#include "datasources/DataSourceConversion.h"
#include "datasources/DataSourceSettings.h"
#include "datasources/DataSourceVerification.h"
#include "platform/SystemError.h"
#include "platform/odbc/ConnectionAttempt.h"
#include "platform/odbc/OdbcInstaller.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"

#include "ui_DataSourcesPage.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>

namespace {

// Lists the system data sources and runs the commands on the selected one. The commands go through
// the catalogue and the data source functions, and those that can change the list then refill it
// from the catalogue instead of patching it. m_seenName and m_seen pair the selected entry with
// its definition as read on selection, which DeleteDataSource uses as its condition; a refill
// breaks the pair. A refill does not set the buttons, so UpdateDataSourceButtons has to follow
// where the selection may have changed. Catalogue errors pass through ShowCatalogError, which
// queues them until the sheet is visible.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// An attempt answered within this time shows no progress window.
constexpr std::chrono::milliseconds kQuickAnswer{300};

// Calls action (queued, once) after the watched window has been shown.
class AfterFirstShow : public QObject {
public:
    // The filter is a child of the window it watches, so it goes with that window if the window is
    // never shown.
    AfterFirstShow(QWidget& window, QObject* context, std::function<void()> action)
        : QObject(&window), m_context(context), m_action(std::move(action)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // Taken off at the first show, so a later hide and show does not run the action again.
            watched->removeEventFilter(this);
            // The zero timer lets the show event finish first; the action then runs from the event
            // loop, and not at all if the context object is destroyed before that.
            QTimer::singleShot(0, m_context, m_action);
            // Deleted later because this object's own method is still running.
            deleteLater();
        }
        // False passes the event on, so the window still handles its own show.
        return false;
    }

private:
    QObject* m_context;
    std::function<void()> m_action;
};

}  // namespace

// The catalogue may report an error while it is being constructed, before m_catalog is set.
// ShowCatalogError then touches only m_holdingReports and m_heldReports, which are declared ahead
// of m_catalog and so are already initialised; keep that order of declaration.
CDataSourcesPage::CDataSourcesPage()
    : CPropertyPage(UiForm<Ui::DataSourcesPage>(), QStringLiteral("Data Sources")),
      m_catalog(std::make_unique<CDataSourceCatalog>(
          GetAdminContext().MachineName(), [this](const CatalogError& error) { ShowCatalogError(error); })) {
    // Only on another machine: here the page's start may convert data sources before listing them.
    if (GetAdminContext().IsRemote()) m_catalog->AnswerFirstListingFrom(GetAdminContext().TakeStartDataSourceList());
    // The first event loop to run is normally the sheet's own, once it is shown.
    QTimer::singleShot(0, this, [this] { ShowHeldReportsOnScreen(); });
}

CDataSourcesPage::~CDataSourcesPage() {
    // A sheet that never came to the screen: nothing is kept back.
    if (m_holdingReports) {
        // Cleared before the loop, or ShowCatalogError would queue each report again instead of
        // showing it.
        m_holdingReports = false;
        for (const CatalogError& error : std::exchange(m_heldReports, {})) ShowCatalogError(error);
    }
}

void CDataSourcesPage::ShowCatalogError(const CatalogError& error) {
    // Reports are kept in order of arrival and shown in that order on release.
    if (m_holdingReports) {
        m_heldReports.push_back(error);
        return;
    }
    AfxMessageBox(nullptr, Text(error.message), QString(), MessageIcon::Exclamation, MessageButtons::Ok,
                  Text(error.detail));
}

void CDataSourcesPage::ShowHeldReportsOnScreen() {
    // A call after the release has nothing to do, since errors are by then shown directly.
    if (!m_holdingReports) return;
    QWidget* sheet = GetSheet();
    // Without a sheet there is no window to wait for, and the reports are shown at once. With a
    // hidden sheet this method is called again after the sheet's first show and tests visibility
    // anew.
    if (sheet && !sheet->isVisible()) {
        new AfterFirstShow(*sheet, this, [this] { ShowHeldReportsOnScreen(); });
        return;
    }
    // The flag falls before the loop, so a report that arrives while a box is open is shown
    // directly and not left in the queue.
    m_holdingReports = false;
    // A box's own event loop may bring a new report: taken before showing.
    for (const CatalogError& error : std::exchange(m_heldReports, {})) ShowCatalogError(error);
}

// The handlers use the button pointers without a null check, so this binding has to be done before
// the first of them runs.
void CDataSourcesPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_VERIFY, m_verifyButton);
    DDX_Control(dx, IDC_ADD, m_addButton);
    DDX_Control(dx, IDC_DELETE, m_deleteButton);
    DDX_Control(dx, IDC_SETUP, m_setupButton);
    DDX_Control(dx, IDC_LIST_LABEL, m_listLabel);
    DDX_Control(dx, IDC_DATA_SOURCES, m_dataSourceList);
    DDX_Control(dx, IDC_SETTINGS, m_settingsButton);
}

void CDataSourcesPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    ConnectSelectionChanged(IDC_DATA_SOURCES, [this] { UpdateDataSourceButtons(); });
    // A double click counts as the Settings button and obeys its state, so it does nothing on a
    // remote machine, where that button is disabled.
    ConnectDoubleClicked(IDC_DATA_SOURCES, [this] {
        if (m_settingsButton->isEnabled()) EditDataSourceSettings();
    });
    ConnectClicked(IDC_SETUP, [this] { SetupDataSource(); });
    ConnectClicked(IDC_SETTINGS, [this] { EditDataSourceSettings(); });
    ConnectClicked(IDC_VERIFY, [this] { VerifyDataSource(); });
    ConnectClicked(IDC_ADD, [this] { AddDataSource(); });
    ConnectClicked(IDC_DELETE, [this] { DeleteDataSource(); });
    CWaitCursor wait;
    // The conversions and the cleanup change data sources, so they run on the local machine only,
    // and before the list is filled so that it shows their outcome.
    if (!GetAdminContext().IsRemote()) {
        SettingsStore& settings = GetAdminContext().Settings();
        // The default profile exists on every system, with or without a
        // service manager, so its conversion does not depend on one.
        long rootError = 0;
        // The conversion runs unless its switch reads 0; with 0 the second operand is not
        // evaluated, and no failure is told. A failed conversion passes its error code out through
        // rootError for the box below.
        if (settings.ReadNumber(kDataSourcesSection, kConvertPublishedSwitch, 1) != 0 &&
            !ConvertPublishedDataSources([this](const CatalogError& error) { ShowCatalogError(error); }, &rootError)) {
            AfxMessageBox(GetWindow(), Text(RegistryMessage(rootError, kConsequenceConversion)),
                          QStringLiteral("Vestrel Administrator"), MessageIcon::Exclamation, MessageButtons::Ok);
        }
        // Has its own switch and runs even when the conversion above failed.
        if (settings.ReadNumber(kDataSourcesSection, kCleanupPartialSwitch, 1) != 0) {
            CleanupPartialDataSources(*m_catalog);
        }
    }
    FillDataSourceList();
    // The refill selected the first entry without setting the buttons or noting its definition;
    // this call does both.
    UpdateDataSourceButtons();
}

bool CDataSourcesPage::FillDataSourceList() {
    std::vector<std::string> names;
    // Names are read into a local vector first, so a failed listing returns before the shown list
    // is touched.
    if (!m_catalog->ListSystemDataSources(names)) return false;
    // Sorted once, then appended: the list keeps the order without regard to
    // letter case, as an insertion one by one would.
    SortAsListed(names);
    ListClear(m_dataSourceList);
    // Forgets the noted definition. Otherwise NoteSelectedDataSource would see the same name,
    // return early and leave DeleteDataSource checking against a definition from before the
    // refill.
    m_seenName.clear();
    for (const std::string& name : names) ListAppend(m_dataSourceList, Text(name));
    // An empty list is left without a selection, which UpdateDataSourceButtons reads as an index
    // below 0.
    if (m_dataSourceList->count() > 0) ListSelectSilently(m_dataSourceList, 0);
    return true;
}

void CDataSourcesPage::UpdateDataSourceButtons() {
    const bool selected = ListSelectedIndex(m_dataSourceList) >= 0;
    const bool local = !GetAdminContext().IsRemote();
    m_settingsButton->setEnabled(selected && local);
    m_setupButton->setEnabled(selected && local);
    m_deleteButton->setEnabled(selected && local);
    m_verifyButton->setEnabled(selected && local);
    // Add needs no selection, so on the local machine its state is left alone here.
    if (!local) m_addButton->setEnabled(false);
    if (local) NoteSelectedDataSource();
}

void CDataSourcesPage::NoteSelectedDataSource() {
    const std::string dsn = GetSelectedDataSource();
    // While the same entry stays selected its first reading is kept. Reading again would take in
    // another program's change unnoticed, and Delete would then accept it.
    if (dsn.empty() || dsn == m_seenName) return;
    try {
        // The name is set only after the read succeeded, so m_seenName does not name a data source
        // whose definition was not read.
        m_seen = ReadSystemDataSourceSeen(dsn);
        m_seenName = dsn;
    } catch (const CRegistryException&) {
        m_seenName.clear();  // read again when it is deleted
    }
}

std::string CDataSourcesPage::GetSelectedDataSource() const {
    // The pointer is null before the controls are bound and after the list widget is destroyed.
    if (!m_dataSourceList) return {};
    return ListText(m_dataSourceList, ListSelectedIndex(m_dataSourceList)).toStdString();
}

void CDataSourcesPage::CollectListEntries(std::vector<std::string>& names) const {
    names.clear();
    for (const QString& entry : ListEntries(m_dataSourceList)) names.push_back(entry.toStdString());
}

void CDataSourcesPage::SelectEntryBeginningWith(const std::string& name) {
    // The first match counts. In the sorted list "Sales" stands before "Sales Archive", so looking
    // for "Sales" finds the entry itself. Without a match the selection stays where it was, after
    // a refill on the first entry.
    const int index = ListFindPrefix(m_dataSourceList, Text(name));
    if (index >= 0) ListSelectSilently(m_dataSourceList, index);
}

bool CDataSourcesPage::LookUpDriver(const std::string& dsn, std::string& driver) {
    if (m_catalog->GetSystemDriver(dsn, driver)) return true;
    // This code means the data source is gone, so the shown list is out of date and is read again.
    // After other errors the list stays as it is.
    if (m_catalog->LastError().code == platform::kErrorFileNotFound) {
        FillDataSourceList();
        UpdateDataSourceButtons();
    }
    return false;
}

void CDataSourcesPage::SetupDataSource() {
    const std::string dsn = GetSelectedDataSource();
    std::string driver;
    if (!LookUpDriver(dsn, driver)) return;
    CDataSourceSetupDialog setup(dsn, driver, GetWindow());
    setup.DoModal();  // the operator may have cancelled
    // Runs after a cancelled dialog too, and its result does not affect the refill that follows.
    RepairPartialDataSource(*m_catalog, dsn);
    // The refill moves the selection to the first entry, so the data source is selected again by
    // name. It also drops the noted definition, so a following Delete does not compare with the
    // one from before the setup.
    FillDataSourceList();
    SelectEntryBeginningWith(dsn);
}

void CDataSourcesPage::EditDataSourceSettings() {
    // Held in an optional so that the wait cursor can be ended before the modal dialog opens, not
    // only at the end of the method.
    std::optional<CWaitCursor> wait(std::in_place);
    const std::string dsn = GetSelectedDataSource();
    std::string driver;
    if (!LookUpDriver(dsn, driver)) return;
    CDataSourceSettingsDialog dialog(dsn);
    const DataSourceSettings settings = LoadDataSourceSettings(dsn);
    dialog.m_userId = settings.userId;
    dialog.m_password = settings.password;
    // Filled with the stored password too, so that the dialog's check that both fields agree
    // passes when the operator leaves them alone.
    dialog.m_confirmation = settings.password;
    dialog.m_selectAllowed = settings.selectAllowed;
    dialog.m_insertAllowed = settings.insertAllowed;
    dialog.m_updateAllowed = settings.updateAllowed;
    dialog.m_deleteAllowed = settings.deleteAllowed;
    dialog.m_storedProceduresAllowed = settings.storedProceduresAllowed;
    dialog.m_sqlRestriction = settings.sqlRestriction;
    dialog.m_allowInsertUpdateActions = settings.allowInsertUpdateActions;
    dialog.m_maintainConnections = settings.maintainConnections;
    wait.reset();
    // On Cancel the edited values are dropped and nothing is written.
    if (dialog.DoModal() != IDOK) return;
    CWaitCursor saving;
    DataSourceSettings edited;
    edited.userId = dialog.m_userId;
    edited.password = dialog.m_password;
    edited.selectAllowed = dialog.m_selectAllowed;
    edited.insertAllowed = dialog.m_insertAllowed;
    edited.updateAllowed = dialog.m_updateAllowed;
    edited.deleteAllowed = dialog.m_deleteAllowed;
    edited.storedProceduresAllowed = dialog.m_storedProceduresAllowed;
    edited.sqlRestriction = dialog.m_sqlRestriction;
    edited.allowInsertUpdateActions = dialog.m_allowInsertUpdateActions;
    edited.maintainConnections = dialog.m_maintainConnections;
    // The conditions come from the load, not from a new read, so the save is checked against the
    // settings the operator was shown.
    edited.seen = settings.seen;
    try {
        SaveDataSourceSettings(dsn, edited);
    } catch (const CRegistryException& e) {
        AfxMessageBox(GetWindow(), QString::fromStdString(RegistryMessage(e.Code(), kConsequenceSettingsNotSaved)),
                      QStringLiteral("Vestrel Administrator"), MessageIcon::Exclamation, MessageButtons::Ok,
                      QString::fromStdString(e.Detail()));
        return;
    }
    // Reached only when the save did not throw. The settings are already written by then, and
    // cancelling the sheet would not take them back.
    CancelToClose();
}

void CDataSourcesPage::VerifyDataSource() {
    const std::string dsn = GetSelectedDataSource();
    if (dsn.empty()) return;
    // The attempt is started once; the short wait, the progress window and Finish below all work
    // on this same object.
    const std::unique_ptr<platform::ConnectionAttempt> attempt = StartVerification(dsn);
    bool answered = false;
    {
        CWaitCursor wait;
        // Waits at most 300 ms. An answer after 120 ms opens no progress window; one after 2
        // seconds finds the window open since about 300 ms. The inner block ends the wait cursor
        // before that window appears.
        answered = attempt->WaitForReport(kQuickAnswer);
    }
    if (!answered) {
        // The attempt runs on; Cancel in the window ends it.
        CConnectionProgressDialog progress(*attempt, dsn, GetWindow());
        progress.DoModal();
    }
    // Collects the result on both paths, whether the answer came quickly or the progress window
    // has closed.
    const platform::ConnectionResult result = attempt->Finish();
    // The attempt's own failure text goes to the error stream; the operator's boxes do not include
    // it.
    if (!result.failure.empty()) std::fprintf(stderr, "vestrel-admin: verify: %s\n", result.failure.c_str());
    // The diagnostics come before the verdict, one box for each record with its SQLSTATE as the
    // caption, and may precede a good verdict as well as a bad one.
    if (ShowsDiagnostics(result)) {
        CWaitCursor wait;
        for (const platform::OdbcDiagnostic& record : result.diagnostics) {
            AfxMessageBox(nullptr, Text(record.message), Text(record.sqlState), MessageIcon::Information,
                          MessageButtons::Ok);
        }
    }
    if (IsVerified(result)) {
        AfxMessageBox(GetWindow(), Text(VerifiedText(dsn)), kVerifiedCaption, MessageIcon::Information,
                      MessageButtons::Ok);
        return;
    }
    // A cancelled attempt ends here like a failed one; only the detail text tells them apart.
    AfxMessageBox(GetWindow(), Text(FailedText(dsn)), kFailedCaption, MessageIcon::Exclamation, MessageButtons::Ok,
                  attempt->Cancelled() ? QString(kCancelledDetail) : QString());
}

void CDataSourcesPage::AddDataSource() {
    // Both sets of names are taken before the wizard runs, because the new data source is found by
    // comparing them with the names afterwards.
    std::vector<std::string> namesBefore;
    CollectListEntries(namesBefore);
    std::vector<std::string> userNamesBefore;
    m_catalog->ListUserDataSources(userNamesBefore);
    CCreateDataSourceDialog wizard(GetWindow());
    // OK alone is not enough: the wizard must also say that it created something.
    const bool created = wizard.DoModal() == IDOK && wizard.Created();
    CWaitCursor wait;
    FillDataSourceList();
    if (created) {
        std::vector<std::string> namesAfter;
        CollectListEntries(namesAfter);
        // Takes the first name that was not listed before: with A and C before, and A, B and C
        // after, B is selected.
        auto fresh = std::find_if(namesAfter.begin(), namesAfter.end(), [&](const std::string& name) {
            return std::find(namesBefore.begin(), namesBefore.end(), name) == namesBefore.end();
        });
        if (fresh != namesAfter.end()) {
            SelectEntryBeginningWith(*fresh);
        } else {
            // No new system name appeared, so the new data source is looked for among the user's,
            // by the same comparison.
            std::vector<std::string> userNamesAfter;
            m_catalog->ListUserDataSources(userNamesAfter);
            auto user = std::find_if(userNamesAfter.begin(), userNamesAfter.end(), [&](const std::string& name) {
                return std::find(userNamesBefore.begin(), userNamesBefore.end(), name) == userNamesBefore.end();
            });
            std::string driver;
            // Each step runs only if the one before it succeeded: a new user name, its driver,
            // then the move to the system data sources. Only after a successful move is the list
            // read again to show it.
            if (user != userNamesAfter.end() && m_catalog->GetUserDriver(*user, driver) &&
                MoveUserDataSourceToSystem(*m_catalog, *user)) {
                FillDataSourceList();
                SelectEntryBeginningWith(*user);
            }
        }
    }
    UpdateDataSourceButtons();
}

void CDataSourcesPage::DeleteDataSource() {
    CWaitCursor wait;
    const int index = ListSelectedIndex(m_dataSourceList);
    const int count = m_dataSourceList->count();
    // The entry after the deleted one moves up into its index; after the last entry the one before
    // it is taken. Of 4 entries, deleting index 1 selects 1 and deleting index 3 selects 2.
    // Deleting the only entry gives -1, no selection.
    const int next = index == count - 1 ? index - 1 : index;
    const std::string dsn = GetSelectedDataSource();
    std::string driver;
    if (!LookUpDriver(dsn, driver)) return;
    try {
        // The definition noted on selection is used if it belongs to this entry; otherwise it is
        // read now. That read can throw as well, so it stands inside the try block.
        RemoveSystemDataSource(dsn, driver, dsn == m_seenName ? m_seen : ReadSystemDataSourceSeen(dsn));
    } catch (const CRegistryException& e) {
        // Changed elsewhere since it was shown selected: kept, and shown as it is now.
        AfxMessageBox(GetWindow(), Text(RegistryMessage(e.Code(), kConsequenceDataSourceNotDeleted)),
                      QStringLiteral("Vestrel Administrator"), MessageIcon::Exclamation, MessageButtons::Ok,
                      Text(e.Detail()));
        FillDataSourceList();
        SelectEntryBeginningWith(dsn);
        // Notes the definition as it is now, so a second Delete is checked against what the
        // operator sees after the refusal.
        UpdateDataSourceButtons();
        return;
    }
    FillDataSourceList();
    // Replaces the refill's choice of the first entry with the neighbour worked out before the
    // deletion.
    ListSelectSilently(m_dataSourceList, next);
    UpdateDataSourceButtons();
}
