// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the administrator: single instance, command line, connection,
// configuration root, administration context, the sheet and the teardown.
#include "app/CAdminApp.h"

#include "app/CVSAdminSheet.h"
#include "config/SystemSettings.h"
#include "mappings/ServerScanner.h"
#include "platform/SystemError.h"
#include "platform/odbc/OdbcSubtrees.h"
#include "platform/registry/Registry.h"
#include "platform/registry/StoreAccess.h"
#include "platform/remote/RemoteRegistry.h"
#include "platform/ui/CInstanceServer.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SingleInstance.h"

#include <QScopeGuard>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr char kSeparator[] = " - ";
constexpr char kMachinePrefix[] = "\\\\";
constexpr char kWhiteSpace[] = " \t\n\v\f\r";
constexpr std::string_view kRemoteOption = "--remote";
constexpr int kFailureExitCode = 1;

constexpr char kUsage[] =
    "Usage: vestrel-admin [-r MACHINE | --remote MACHINE]\n"
    "       vestrel-admin --help | --version\n"
    "\n"
    "Edits the Vestrel web server's configuration on this machine, or with -r\n"
    "(also -R or --remote) on MACHINE, reached over ssh. Everything after the\n"
    "option is the machine's name.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// Where the long form of -r ends, when the text starts with it.
std::optional<std::size_t> AfterRemoteOption(const std::string& text) {
    if (text.compare(0, kRemoteOption.size(), kRemoteOption) != 0) return std::nullopt;
    if (text.size() > kRemoteOption.size() && !std::strchr(kWhiteSpace, text[kRemoteOption.size()]))
        return std::nullopt;
    return kRemoteOption.size();
}

}  // namespace

CAdminApp::CAdminApp() : CApplication(kTitle) {}

CAdminApp::~CAdminApp() { TearDown(); }

std::string CAdminApp::InformationFor(const std::string& onlyArgument) {
    if (onlyArgument == "--help") return kUsage;
    if (onlyArgument == "--version") return std::string("vestrel-admin ") + VESTREL_VERSION + "\n";
    return std::string();
}

bool CAdminApp::InitInstance() {
    // A running local administrator on this display is brought to the front instead.
    if (ActivateRunningAdministrator()) return false;
    {
        // Started from the server's program directory: the scanner library
        // hears of it, on this machine whatever the command line names.
        CWaitCursor wait;
        NotifyScannerIfServerDirectory();
    }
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
        Reached("opened");
        RunSheet(caption);
        // A connection lost while the sheet ran made its saves fail silently;
        // the operator finds why on standard error.
        if (!machineName.empty()) ReportConnectionFailure();
    } catch (const CRegistryException& error) {
        const QString detail = FailureDetail(error, machineName, platform::LastRemoteFailure());
        if (!detail.isEmpty()) std::fprintf(stderr, "vestrel-admin: %s\n", detail.toLocal8Bit().constData());
        AfxMessageBox(nullptr, FailureMessage(error, machineName), QString(), MessageIcon::Exclamation,
                      MessageButtons::Ok, detail);
        SetExitCode(kFailureExitCode);
    }
    TearDown();
    Reached("exit");
    return false;
}

bool CAdminApp::ParseCommandLine(const std::string& text, std::string& machineName) {
    machineName.clear();
    std::optional<std::size_t> rest = AfterRemoteOption(text);
    if (!rest) {
        std::size_t option = text.find("-r");
        if (option == std::string::npos) option = text.find("-R");
        if (option == std::string::npos) return false;
        rest = option + 2;
    }
    std::string name = text.substr(*rest);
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

QString CAdminApp::FailureDetail(const CRegistryException& error, const std::string& machineName,
                                 const std::string& remoteReason) {
    if (error.Code() == platform::kErrorRpcServerUnavailable) return QString::fromStdString(remoteReason);
    const QString store =
        machineName.empty()
            ? QString("configuration store file %1").arg(QString::fromStdString(platform::MachineHivePath()))
            : QString("configuration store on %1").arg(QString::fromStdString(machineName));
    switch (error.Code()) {
    case platform::kErrorAccessDenied:
        if (machineName.empty())
            return QString::fromStdString(platform::StoreAccessDeniedText(platform::MachineHivePath()));
        return QString("Access to the %1 was denied to this user.").arg(store);
    case platform::kErrorBadDatabase:
        return QString("The %1 is not a valid store: it is damaged or is not a store at all.").arg(store);
    default: return QString("The error occurred in the %1.").arg(store);
    }
}

// A connection lost while the sheet ran: the operator finds why on standard
// error.
void CAdminApp::ReportConnectionFailure() {
    const std::string reason = platform::LastRemoteFailure();
    if (!reason.empty()) std::fprintf(stderr, "vestrel-admin: %s\n", reason.c_str());
}

// Listening for later starts happens before the registry is touched, so two
// local starts at the same moment end with one administrator.
bool CAdminApp::HandOverToRunningInstance(const QString& caption) {
    m_instanceServer = std::make_unique<CInstanceServer>(caption);
    m_instanceServer->SetActivatedHandler([this] {
        if (m_hooks.activated) m_hooks.activated();
    });
    if (m_instanceServer->Listen()) return false;
    m_instanceServer.reset();
    return caption == kTitle && ActivateRunningAdministrator();
}

bool CAdminApp::ActivateRunningAdministrator() {
    if (!FindAndActivateWindow(kTitle)) return false;
    std::fputs("vestrel-admin: already running on this display; brought its window to the front.\n", stderr);
    return true;
}

// The connection to the machine, then the administration on it.
void CAdminApp::OpenAdministration(bool optionFound, const std::string& machineName) {
    std::unique_ptr<RegistryKey> connection;
    if (optionFound) {
        // The Data Sources page's catalogue has a connection of its own: its
        // ssh start overlaps this one's.
        platform::PrepareSecondRemoteConnection(machineName);
        // Also for an empty name: the connection goes to "\\" alone.
        connection = std::make_unique<RegistryKey>(kMachinePrefix + machineName, HKEY_LOCAL_MACHINE);
    } else {
        connection = RegistryKey::Connect(std::string());
    }
    m_administration =
        std::make_unique<Administration>(std::move(connection), machineName, Administration::StartReads::FromOneRead);
}

// The sheet is the main window for its modal run and is destroyed,
// with its pages, when the run returns or fails.
void CAdminApp::RunSheet(const QString& caption) {
    m_administration->BeginStartReads();
    auto sheet = [&] {
        const auto endReads = qScopeGuard([this] { m_administration->EndStartReads(); });
        return std::make_unique<CVSAdminSheet>(caption, nullptr, 0);
    }();
    SetMainWindow(sheet.get());
    if (m_instanceServer) m_instanceServer->SetWindow(sheet.get());
    if (m_hooks.sheetCreated) m_hooks.sheetCreated(*sheet);
    const auto noMainWindow = qScopeGuard([this] { SetMainWindow(nullptr); });
    sheet->DoModal();
}

// The teardown, for what exists: the administration, then the instance server.
void CAdminApp::TearDown() {
    m_administration.reset();
    m_instanceServer.reset();
}
