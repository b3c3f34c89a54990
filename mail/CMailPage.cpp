// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page: the mail settings with their checks, the remote rule, the
// mailer check and the mail log commands.
#include "mail/CMailPage.h"

#include "config/AdminContext.h"
#include "mail/LogFileCommands.h"
#include "mail/MailerCheck.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"

#include "ui_MailPage.h"

#include <QCoreApplication>
#include <QPushButton>

#include <cstdint>
#include <cstdio>

namespace {

constexpr char kSection[] = "Mail";
constexpr unsigned int kMinimumTimeout = 1;
constexpr unsigned int kMaximumTimeout = 1000000;
constexpr char kRemoteTip[] = "The mail logs can only be viewed and cleared on their own machine (%1).";

std::string DecimalText(std::int32_t value) { return std::to_string(value); }

}  // namespace

CMailPage::CMailPage() : CPropertyPage(UiForm<Ui::MailPage>(), QStringLiteral("    Mail    ")) {
    CWaitCursor wait;
    AdminContext& context = GetAdminContext();
    SettingsStore& settings = context.Settings();
    m_mailServer = settings.ReadText(kSection, "MailServer", "");
    m_smtpPort = static_cast<unsigned int>(settings.ReadNumber(kSection, "SMTPPort", 25));
    m_timeout = static_cast<unsigned int>(settings.ReadNumber(kSection, "Timeout", 180));
    m_logSeverity = static_cast<int>(settings.ReadNumber(kSection, "LogSeverity", 1));
    m_logMessages = static_cast<int>(settings.ReadNumber(kSection, "LogMessages", 0));

    // On another machine the default tree would describe this one; its log
    // commands are disabled there, so no tree is made.
    std::string baseDirectory = settings.ReadText(kSection, "BaseDirectory", "");
    if (baseDirectory.empty() && !context.IsRemote()) {
        std::string failure;
        if (CreateMailDirectories(&failure)) {
            baseDirectory = settings.ReadText(kSection, "BaseDirectory", "");
        } else {
            std::fprintf(stderr, "vestrel-admin: %s\n", failure.c_str());
        }
    }
    m_logPaths = DeriveLogPaths(baseDirectory);
}

CMailPage::~CMailPage() = default;

void CMailPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_CLEAR_MESSAGE_LOG, m_clearMessageLogButton);
    DDX_Control(dx, IDC_VIEW_MESSAGE_LOG, m_viewMessageLogButton);
    DDX_Control(dx, IDC_VIEW_ERROR_LOG, m_viewErrorLogButton);
    DDX_Control(dx, IDC_CLEAR_ERROR_LOG, m_clearErrorLogButton);
    DDX_Text(dx, IDC_MAIL_SERVER, m_mailServer);
    DDX_Text(dx, IDC_SMTP_PORT, m_smtpPort);
    DDX_Text(dx, IDC_TIMEOUT, m_timeout);
    DDV_MinMaxUInt(dx, m_timeout, kMinimumTimeout, kMaximumTimeout);
    DDX_Check(dx, IDC_LOG_MESSAGES, m_logMessages);
    DDX_CBIndex(dx, IDC_LOG_SEVERITY, m_logSeverity);
}

void CMailPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetModifiedOnUserChange({IDC_MAIL_SERVER, IDC_SMTP_PORT, IDC_TIMEOUT, IDC_LOG_MESSAGES, IDC_LOG_SEVERITY});
    ConnectClicked(IDC_VERIFY, [this] { VerifyMailer(); });
    ConnectClicked(IDC_VIEW_ERROR_LOG, [this] { ViewErrorLog(); });
    ConnectClicked(IDC_CLEAR_ERROR_LOG, [this] { ClearErrorLog(); });
    ConnectClicked(IDC_VIEW_MESSAGE_LOG, [this] { ViewMessageLog(); });
    ConnectClicked(IDC_CLEAR_MESSAGE_LOG, [this] { ClearMessageLog(); });
    if (GetAdminContext().IsRemote()) {
        const QString tip = QString(kRemoteTip).arg(QString::fromStdString(GetAdminContext().MachineName()));
        for (QPushButton* button :
             {m_clearMessageLogButton.data(), m_viewMessageLogButton.data(), m_viewErrorLogButton.data(),
              m_clearErrorLogButton.data()}) {
            if (!button) continue;
            button->setEnabled(false);
            button->setToolTip(tip);
        }
    }
}

void CMailPage::OnOK() {
    CWaitCursor wait;
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

void CMailPage::SaveSettings() {
    SettingsStore& settings = GetAdminContext().Settings();
    settings.WriteText(kSection, "MailServer", m_mailServer);
    settings.WriteText(kSection, "SMTPPort", DecimalText(static_cast<std::int32_t>(m_smtpPort)));
    settings.WriteText(kSection, "Timeout", DecimalText(static_cast<std::int32_t>(m_timeout)));
    settings.WriteText(kSection, "LogSeverity", DecimalText(m_logSeverity));
    settings.WriteText(kSection, "LogMessages", DecimalText(m_logMessages));
}

void CMailPage::VerifyMailer() {
    CWaitCursor wait;
    UpdateData(true);  // a failed field is shown; the check goes on regardless
    MailerCheckSettings check;
    check.mailerLibrary = GetAdminContext().Settings().ReadText(kSection, "MailerDLL", "");
    check.mailServer = m_mailServer;
    check.smtpPort = m_smtpPort;
    check.timeoutSeconds = m_timeout;
    check.nameFromAnotherMachine = GetAdminContext().IsRemote();
    QWidget* mainWindow = GetSheet() ? static_cast<QWidget*>(GetSheet()) : GetWindow();
    CheckMailer(GetWindow(), mainWindow, QCoreApplication::instance(), check);
}

void CMailPage::ViewErrorLog() { ViewLogFile(GetWindow(), m_logPaths.errorLog); }
void CMailPage::ClearErrorLog() { ClearLogFile(GetWindow(), m_logPaths.errorLog); }
void CMailPage::ViewMessageLog() { ViewLogFile(GetWindow(), m_logPaths.messageLog); }
void CMailPage::ClearMessageLog() { ClearLogFile(GetWindow(), m_logPaths.messageLog); }
