// Start-up of the administrator: single instance, command line, connection,
// configuration root, administration context, the sheet and the teardown.
#include "app/CAdminApp.h"

#include "app/CVSAdminSheet.h"
#include "app/TestHooks.h"
#include "config/RegistryTree.h"
#include "config/SystemSettings.h"
#include "platform/SystemError.h"
#include "platform/odbc/OdbcSubtrees.h"
#include "platform/remote/RemoteRegistry.h"
#include "platform/ui/CInstanceServer.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SingleInstance.h"

#include <QScopeGuard>

#include <cstdio>

namespace {

constexpr char kSeparator[] = " - ";
constexpr char kMachinePrefix[] = "\\\\";
constexpr char kWhiteSpace[] = " \t\n\v\f\r";

}  // namespace

CAdminApp::CAdminApp() : CApplication(kTitle) {}

CAdminApp::~CAdminApp() { TearDown(); }

bool CAdminApp::InitInstance() {
    // A running local administrator is brought to the front instead.
    if (FindAndActivateWindow(kTitle)) return false;
    // -r reaches other machines' registries over ssh.
    platform::EnableRemoteRegistry();
    // The ODBC data sources are the odbc.ini files, seen as registry keys.
    platform::MountOdbcSubtrees(ReadDefaultUserOdbcIni);
    std::string machineName;
    try {
        const bool optionFound = ParseCommandLine(GetCommandLine().toStdString(), machineName);
        const QString caption = CaptionFor(optionFound, machineName);
        if (HandOverToRunningInstance(caption)) return false;
        OpenAdministration(optionFound, machineName);
        NoteTestCounts("opened");
        RunSheet(caption);
        // A connection lost while the sheet ran made its saves fail silently;
        // the operator finds why on standard error.
        if (!machineName.empty()) ReportConnectionFailure();
    } catch (const CRegistryException& error) {
        if (error.Code() == platform::kErrorRpcServerUnavailable) ReportConnectionFailure();
        AfxMessageBox(nullptr, FailureMessage(error, machineName), QString(), MessageIcon::Exclamation,
                      MessageButtons::Ok);
    }
    TearDown();
    NoteTestCounts("exit");
    return false;
}

bool CAdminApp::ParseCommandLine(const std::string& text, std::string& machineName) {
    machineName.clear();
    std::size_t option = text.find("-r");
    if (option == std::string::npos) option = text.find("-R");
    if (option == std::string::npos) return false;
    std::string name = text.substr(option + 2);
    const std::size_t first = name.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return true;
    name = name.substr(first, name.find_last_not_of(kWhiteSpace) - first + 1);
    for (int i = 0; i < 2 && !name.empty() && name.front() == '\\'; ++i) name.erase(0, 1);
    machineName = name;
    return true;
}

QString CAdminApp::CaptionFor(bool optionFound, const std::string& machineName) {
    QString caption = kTitle;
    if (optionFound) caption += kSeparator + QString::fromStdString(machineName);
    return caption;
}

QString CAdminApp::FailureMessage(const CRegistryException& error, const std::string& machineName) {
    if (error.Code() != platform::kErrorRpcServerUnavailable) return QString::fromStdString(error.GetDescription());
    return "Unable to connect to remote computer " + QString::fromStdString(machineName) + ".\n\n" +
           " Please verify that you have specified a valid network\n"
           "machine name and that you have the required permissions\n"
           "to remotely administer the machine.";
}

// The box's text is fixed; the operator finds why the connection failed on
// standard error.
void CAdminApp::ReportConnectionFailure() {
    const std::string reason = platform::LastRemoteFailure();
    if (!reason.empty()) std::fprintf(stderr, "vestrel-admin: %s\n", reason.c_str());
}

// Listening for later starts happens before the registry is touched, so two
// local starts at the same moment end with one administrator.
bool CAdminApp::HandOverToRunningInstance(const QString& caption) {
    m_InstanceServer = std::make_unique<CInstanceServer>(caption);
    m_InstanceServer->SetActivatedHandler([] { NoteTestEvent("activated"); });
    if (m_InstanceServer->Listen()) return false;
    m_InstanceServer.reset();
    return caption == kTitle && FindAndActivateWindow(kTitle);
}

// The connection, the configuration root (created with every
// missing level, then opened with full access), the settings store and the
// context behind the process-wide pointer.
void CAdminApp::OpenAdministration(bool optionFound, const std::string& machineName) {
    if (optionFound) {
        // Also for an empty name: the connection goes to "\\" alone.
        m_Connection = std::make_unique<RegistryKey>(kMachinePrefix + machineName, HKEY_LOCAL_MACHINE);
    } else {
        m_Connection = RegistryKey::Connect(std::string());
    }
    EnsureKey(m_Connection->Handle(), kConfigurationRoot);
    m_RootKey = std::make_unique<RegistryKey>(*m_Connection, kConfigurationRoot, KEY_ALL_ACCESS);
    m_SettingsStore = std::make_unique<RegistrySettingsStore>(*m_RootKey);
    m_Context = std::make_unique<AdminContext>(*m_SettingsStore, *m_Connection, machineName);
    SetAdminContext(m_Context.get());
}

// The sheet is the main window for its modal run and is destroyed,
// with its pages, when the run returns or fails.
void CAdminApp::RunSheet(const QString& caption) {
    auto sheet = std::make_unique<CVSAdminSheet>(caption, nullptr, 0);
    SetMainWindow(sheet.get());
    if (m_InstanceServer) m_InstanceServer->SetWindow(sheet.get());
    WatchSheetForTests(*sheet);
    const auto noMainWindow = qScopeGuard([this] { SetMainWindow(nullptr); });
    sheet->DoModal();
}

// The teardown, for what exists: the root key, the settings store, the connection
// (a remote one is closed, the wrapped local hive is not), the context.
void CAdminApp::TearDown() {
    m_RootKey.reset();
    m_SettingsStore.reset();
    m_Connection.reset();
    if (m_Context) SetAdminContext(nullptr);
    m_Context.reset();
    m_InstanceServer.reset();
}
