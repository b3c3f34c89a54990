// SPDX-License-Identifier: GPL-3.0-or-later
// The Server page: request limits with their checks, the remote rule and the
// server-control commands.
#include "server/CServerPage.h"

#include "config/AdminContext.h"
#include "config/SystemSettings.h"
#include "platform/SystemError.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/MessageBox.h"

#include "ui_ServerPage.h"

#include <QApplication>
#include <QPushButton>

#include <cstdint>
#include <string>

namespace {

// Keeps the request limits in m_settings and runs the server commands through m_serviceController.
// Settings go from the store into m_settings, between it and the controls in DoDataExchange, and
// back to the store in SaveSettings, which writes what m_settings holds and does not look at the
// controls. A button click goes through RunCommand, which on success asks for the service's state
// anew and sets the buttons by it. Failed commands and failed queries both end in ReportFailure.
constexpr char kCaption[] = "Vestrel Administrator";
constexpr char kNoStatusTip[] = "The state of the server's service could not be determined.";

}  // namespace

// The controller is built from the descriptor, so m_serviceDescriptor must stay declared before
// m_serviceController: members are initialised in the order of declaration.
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
    // Follows the exchange of the same field, so it checks the value just transferred. It runs
    // whether or not the limit's check box is ticked.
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
    // On a remote machine the service's state is not queried here; the buttons go off and the
    // tooltip names the machine.
    if (GetAdminContext().IsRemote()) {
        EnableButtons(false, false, false);
        SetButtonTips(QString(kRemoteMachineReason).arg(QString::fromStdString(GetAdminContext().MachineName())));
        return;
    }
    UpdateServerButtons();
}

void CServerPage::OnOK() {
    SaveSettings();
    SetModified(false);
    // The values have been written by now, so Cancel could no longer take them back.
    CancelToClose();
}

void CServerPage::SaveSettings() { m_settings.Write(GetAdminContext().Settings()); }

void CServerPage::ReloadSettings() {
    m_settings.Read(GetAdminContext().Settings());
    // Without a window there are no controls to refresh, and only m_settings takes the new values.
    if (GetWindow()) UpdateData(false);
    SetModified(false);
}

void CServerPage::StartServer() { RunCommand(ServerCommand::Start); }

void CServerPage::StopServer() { RunCommand(ServerCommand::Stop); }

void CServerPage::RestartServer() { RunCommand(ServerCommand::Restart); }

void CServerPage::RunCommand(ServerCommand command) {
    // Lasts until the function returns, so it also covers the status query after a success and the
    // failure box, over which AfxMessageBox puts the arrow.
    CWaitCursor wait;
    if (!RunServerCommand(m_serviceController, command)) {
        // Read at once, before another system call can replace the code.
        const long code = platform::GetLastError();
        ReportFailure(ServerCommandFailure(command, code, m_serviceDescriptor.GetName()), code);
        return;
    }
    QApplication::beep();
    UpdateServerButtons();
}

void CServerPage::UpdateServerButtons() {
    const ServerStatus status = QueryServerStatus(m_serviceController);
    // Unlike a failed query this raises no box; the tooltip alone gives the reason.
    if (status.kind == ServerStatus::Kind::NoServiceManager) {
        EnableButtons(false, false, false);
        SetButtonTips(kNoServiceManagerReason);
        return;
    }
    if (status.kind == ServerStatus::Kind::QueryFailed) {
        // The code comes from the status itself, not from GetLastError as in RunCommand.
        ReportFailure(ServerStatusFailure(status.error, m_serviceDescriptor.GetName()), status.error);
        EnableButtons(false, false, false);
        SetButtonTips(kNoStatusTip);
        return;
    }
    // Removes the reason left by an earlier failed query, which would otherwise stay on buttons
    // that work again.
    SetButtonTips(QString());
    EnableButtons(status.CanStart(), status.CanStop(), status.CanRestart());
}

// A failed command or query in a box owned by the page; the detail names the
// unit and says what the code means.
void CServerPage::ReportFailure(const std::string& message, long code) {
    AfxMessageBox(GetWindow(), QString::fromStdString(message), kCaption, MessageIcon::Exclamation,
                  MessageButtons::Ok, QString::fromStdString(ServerFailureDetail(code, ReadServiceUnit())));
}

void CServerPage::SetButtonTips(const QString& tip) {
    // The pointers are null until DoDataExchange has attached the buttons, and again once the
    // buttons are destroyed; such buttons are skipped.
    for (QPushButton* button : {m_startButton.data(), m_stopButton.data(), m_restartButton.data()})
        if (button) button->setToolTip(tip);
}

void CServerPage::EnableButtons(bool start, bool stop, bool restart) {
    if (m_startButton) m_startButton->setEnabled(start);
    if (m_stopButton) m_stopButton->setEnabled(stop);
    if (m_restartButton) m_restartButton->setEnabled(restart);
}
