// The Server page: request limits with their checks, the remote rule and the
// server-control commands.
#include "server/CServerPage.h"

#include "app/AdminContext.h"
#include "config/FileFunctions.h"
#include "platform/SystemError.h"
#include "platform/services/ServiceManager.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/MessageBox.h"

#include "ui_ServerPage.h"

#include <QApplication>
#include <QPushButton>

#include <cstdint>
#include <string>

namespace {

constexpr char kSection[] = "Server";
constexpr char kCaption[] = "Vestrel Administrator";
constexpr unsigned int kMinimumLimit = 1;
constexpr unsigned int kMaximumLimit = 100000;
constexpr std::uint32_t kWaitMilliseconds = 20000;

constexpr char kStartFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to start the '%2' service.";
constexpr char kStopFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to stop the '%2' service.";
constexpr char kRestartFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to restart the '%2' service.";
constexpr char kStatusFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to determine the status of the '%2' service.";

// The stored form of a field: signed decimal text of its 32 bits.
std::string DecimalText(std::int32_t value) { return std::to_string(value); }

}  // namespace

CServerPage::CServerPage()
    : CPropertyPage(UiForm<Ui::ServerPage>(), QStringLiteral("   Server   ")),
      m_ServiceDescriptor(platform::kServerServiceName),
      m_ServiceController(m_ServiceDescriptor) {
    SettingsStore& settings = GetAdminContext().Settings();
    m_LimitRequests = static_cast<int>(settings.ReadNumber(kSection, "LimitRequests", 1));
    m_MaxRequests = static_cast<unsigned int>(settings.ReadNumber(kSection, "MaxRequests", 15));
    m_LimitTime = static_cast<int>(settings.ReadNumber(kSection, "LimitTime", 1));
    m_MaxSeconds = static_cast<unsigned int>(settings.ReadNumber(kSection, "MaxSeconds", 60));
}

CServerPage::~CServerPage() = default;

void CServerPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, 1047, m_StopButton);
    DDX_Control(dx, 1046, m_StartButton);
    DDX_Control(dx, 1048, m_RestartButton);
    DDX_Text(dx, 1069, m_MaxRequests);
    DDV_MinMaxUInt(dx, m_MaxRequests, kMinimumLimit, kMaximumLimit);
    DDX_Check(dx, 1070, m_LimitRequests);
    DDX_Check(dx, 1071, m_LimitTime);
    DDX_Text(dx, 1011, m_MaxSeconds);
    DDV_MinMaxUInt(dx, m_MaxSeconds, kMinimumLimit, kMaximumLimit);
}

void CServerPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetModifiedOnUserChange({1070, 1069, 1071, 1011});
    ConnectClicked(1046, [this] { StartServer(); });
    ConnectClicked(1047, [this] { StopServer(); });
    ConnectClicked(1048, [this] { RestartServer(); });
    if (GetAdminContext().IsRemote()) {
        EnableButtons(false, false, false);
        return;
    }
    UpdateServerButtons();
}

void CServerPage::OnOK() {
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

void CServerPage::SaveSettings() {
    SettingsStore& settings = GetAdminContext().Settings();
    settings.WriteText(kSection, "LimitRequests", DecimalText(m_LimitRequests));
    settings.WriteText(kSection, "MaxRequests", DecimalText(static_cast<std::int32_t>(m_MaxRequests)));
    settings.WriteText(kSection, "LimitTime", DecimalText(m_LimitTime));
    settings.WriteText(kSection, "MaxSeconds", DecimalText(static_cast<std::int32_t>(m_MaxSeconds)));
}

void CServerPage::StartServer() {
    CWaitCursor wait;
    if (!m_ServiceController.Start() || !m_ServiceController.WaitUntilRunning(kWaitMilliseconds)) {
        ReportFailure(kStartFailed);
        return;
    }
    QApplication::beep();
    UpdateServerButtons();
}

void CServerPage::StopServer() {
    CWaitCursor wait;
    if (!m_ServiceController.Stop() || !m_ServiceController.WaitUntilStopped(kWaitMilliseconds)) {
        ReportFailure(kStopFailed);
        return;
    }
    QApplication::beep();
    UpdateServerButtons();
}

void CServerPage::RestartServer() {
    CWaitCursor wait;
    if (!m_ServiceController.Stop() || !m_ServiceController.WaitUntilStopped(kWaitMilliseconds) ||
        !m_ServiceController.Start() || !m_ServiceController.WaitUntilRunning(kWaitMilliseconds)) {
        ReportFailure(kRestartFailed);
        return;
    }
    QApplication::beep();
    UpdateServerButtons();
}

void CServerPage::UpdateServerButtons() {
    if (GetOSFamily() != 0) {  // no service manager
        EnableButtons(false, false, false);
        return;
    }
    platform::SERVICE_STATUS status{};
    if (!m_ServiceController.QueryStatus(status)) {
        ReportFailure(kStatusFailed);
        EnableButtons(false, false, false);
        return;
    }
    const bool stopped = status.dwCurrentState == platform::SERVICE_STOPPED ||
                         status.dwCurrentState == platform::SERVICE_STOP_PENDING;
    EnableButtons(stopped, !stopped, !stopped);
}

// The message of a failed command or query: the thread's current last error
// and the service name, in a box owned by the page.
void CServerPage::ReportFailure(const char* message) {
    const QString text = QString::fromUtf8(message).arg(QString::number(platform::GetLastError()),
                                                        QString::fromUtf8(m_ServiceDescriptor.GetName()));
    AfxMessageBox(GetWindow(), text, kCaption, MessageIcon::Exclamation, MessageButtons::Ok);
}

void CServerPage::EnableButtons(bool start, bool stop, bool restart) {
    if (m_StartButton) m_StartButton->setEnabled(start);
    if (m_StopButton) m_StopButton->setEnabled(stop);
    if (m_RestartButton) m_RestartButton->setEnabled(restart);
}
