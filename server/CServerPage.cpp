// SPDX-License-Identifier: GPL-3.0-or-later
// The Server page: request limits with their checks, the remote rule and the
// server-control commands.
#include "server/CServerPage.h"

#include "config/AdminContext.h"
#include "config/SystemSettings.h"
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

constexpr char kCaption[] = "Vestrel Administrator";
constexpr std::uint32_t kWaitMilliseconds = 20000;

constexpr char kStartFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to start the '%2' service.";
constexpr char kStopFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to stop the '%2' service.";
constexpr char kRestartFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to restart the '%2' service.";
constexpr char kStatusFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to determine the status of the '%2' service.";

constexpr char kNoServiceManagerTip[] =
    "No service manager can be reached on this machine, so the server cannot be started or stopped here.";
constexpr char kRemoteTip[] = "The server can only be started and stopped on its own machine (%1).";
constexpr char kNoStatusTip[] = "The state of the server's service could not be determined.";

}  // namespace

CServerPage::CServerPage()
    : CPropertyPage(UiForm<Ui::ServerPage>(), QStringLiteral("   Server   ")),
      m_serviceDescriptor(platform::kServerServiceName),
      m_serviceController(m_serviceDescriptor) {
    m_settings.Read(GetAdminContext().Settings());
}

CServerPage::~CServerPage() = default;

void CServerPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_STOP, m_stopButton);
    DDX_Control(dx, IDC_START, m_startButton);
    DDX_Control(dx, IDC_RESTART, m_restartButton);
    DDX_Text(dx, IDC_MAX_REQUESTS, m_settings.maxRequests);
    DDV_MinMaxUInt(dx, m_settings.maxRequests, ServerSettings::kMinimumLimit, ServerSettings::kMaximumLimit);
    DDX_Check(dx, IDC_LIMIT_REQUESTS, m_settings.limitRequests);
    DDX_Check(dx, IDC_LIMIT_TIME, m_settings.limitTime);
    DDX_Text(dx, IDC_MAX_SECONDS, m_settings.maxSeconds);
    DDV_MinMaxUInt(dx, m_settings.maxSeconds, ServerSettings::kMinimumLimit, ServerSettings::kMaximumLimit);
}

void CServerPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetModifiedOnUserChange({IDC_LIMIT_REQUESTS, IDC_MAX_REQUESTS, IDC_LIMIT_TIME, IDC_MAX_SECONDS});
    ConnectClicked(IDC_START, [this] { StartServer(); });
    ConnectClicked(IDC_STOP, [this] { StopServer(); });
    ConnectClicked(IDC_RESTART, [this] { RestartServer(); });
    if (GetAdminContext().IsRemote()) {
        EnableButtons(false, false, false);
        SetButtonTips(QString(kRemoteTip).arg(QString::fromStdString(GetAdminContext().MachineName())));
        return;
    }
    UpdateServerButtons();
}

void CServerPage::OnOK() {
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

void CServerPage::SaveSettings() { m_settings.Write(GetAdminContext().Settings()); }

void CServerPage::ReloadSettings() {
    m_settings.Read(GetAdminContext().Settings());
    if (GetWindow()) UpdateData(false);
    SetModified(false);
}

void CServerPage::StartServer() {
    CWaitCursor wait;
    if (!m_serviceController.Start() || !m_serviceController.WaitUntilRunning(kWaitMilliseconds)) {
        ReportFailure(kStartFailed);
        return;
    }
    QApplication::beep();
    UpdateServerButtons();
}

void CServerPage::StopServer() {
    CWaitCursor wait;
    if (!m_serviceController.Stop() || !m_serviceController.WaitUntilStopped(kWaitMilliseconds)) {
        ReportFailure(kStopFailed);
        return;
    }
    QApplication::beep();
    UpdateServerButtons();
}

void CServerPage::RestartServer() {
    CWaitCursor wait;
    if (!m_serviceController.Stop() || !m_serviceController.WaitUntilStopped(kWaitMilliseconds) ||
        !m_serviceController.Start() || !m_serviceController.WaitUntilRunning(kWaitMilliseconds)) {
        ReportFailure(kRestartFailed);
        return;
    }
    QApplication::beep();
    UpdateServerButtons();
}

void CServerPage::UpdateServerButtons() {
    if (!platform::HasServiceManager()) {
        EnableButtons(false, false, false);
        SetButtonTips(kNoServiceManagerTip);
        return;
    }
    platform::SERVICE_STATUS status{};
    if (!m_serviceController.QueryStatus(status)) {
        ReportFailure(kStatusFailed);
        EnableButtons(false, false, false);
        SetButtonTips(kNoStatusTip);
        return;
    }
    SetButtonTips(QString());
    const bool stopped = status.dwCurrentState == platform::SERVICE_STOPPED ||
                         status.dwCurrentState == platform::SERVICE_STOP_PENDING;
    EnableButtons(stopped, !stopped, !stopped);
}

// The message of a failed command or query: the thread's current last error
// and the service name, in a box owned by the page; the detail names the unit
// and says what the code means.
void CServerPage::ReportFailure(const char* message) {
    const long code = platform::GetLastError();
    const QString text = QString::fromUtf8(message).arg(QString::number(code),
                                                        QString::fromUtf8(m_serviceDescriptor.GetName()));
    AfxMessageBox(GetWindow(), text, kCaption, MessageIcon::Exclamation, MessageButtons::Ok,
                  FailureDetail(code, ReadServiceUnit()));
}

QString CServerPage::FailureDetail(long code, const std::string& unit) {
    QString meaning;
    switch (code) {
    case platform::kErrorServiceDoesNotExist: meaning = "The unit is not installed on this machine."; break;
    case platform::kErrorServiceRequestTimeout:
        meaning = "The service did not respond in time: it did not reach the requested state, or the service "
                  "manager did not answer.";
        break;
    case platform::kErrorServiceManagerUnavailable:
        meaning = "No service manager could be reached: systemd is not running or its bus cannot be used.";
        break;
    case platform::kErrorAccessDenied:
        meaning = "Controlling the service needs authorisation, which this user does not have.";
        break;
    case platform::kErrorServiceDisabled: meaning = "The unit is masked, so it cannot be started."; break;
    case platform::kErrorInvalidServiceControl:
        meaning = "The service manager does not allow this request for the unit.";
        break;
    default: meaning = QString("The service manager reported error %1.").arg(code); break;
    }
    return QString("The server's service is the systemd unit %1. %2").arg(QString::fromStdString(unit), meaning);
}

void CServerPage::SetButtonTips(const QString& tip) {
    for (QPushButton* button : {m_startButton.data(), m_stopButton.data(), m_restartButton.data()})
        if (button) button->setToolTip(tip);
}

void CServerPage::EnableButtons(bool start, bool stop, bool restart) {
    if (m_startButton) m_startButton->setEnabled(start);
    if (m_stopButton) m_stopButton->setEnabled(stop);
    if (m_restartButton) m_restartButton->setEnabled(restart);
}
