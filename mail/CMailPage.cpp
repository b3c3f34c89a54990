// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page: the mail settings with their field checks, the remote rule,
// the mailer check and the mail log commands.
#include "mail/CMailPage.h"

#include "config/AdminContext.h"
#include "mail/LogFileCommands.h"
#include "mail/MailLogFiles.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/MessageBox.h"

#include "ui_MailPage.h"

#include <QCoreApplication>
#include <QPushButton>

#include <cstdio>

namespace {

constexpr char kCaption[] = "Vestrel Administrator";

}  // namespace

// Fills m_settings and m_logPaths and touches no control; the fields get their values later, when
// DoDataExchange runs towards the controls.
CMailPage::CMailPage() : CPropertyPage(UiForm<Ui::MailPage>(), QStringLiteral("    Mail    ")) {
    CWaitCursor wait;
    AdminContext& context = GetAdminContext();
    SettingsStore& settings = context.Settings();
    m_settings.Read(settings);

    // On another machine the default tree would describe this one; its log
    // commands are disabled there, so no tree is made.
    std::string baseDirectory = settings.ReadText(MailSettings::kSection, "BaseDirectory", "");
    // With no BaseDirectory on a remote machine the string stays empty and DeriveLogPaths still
    // yields "/LOG/ERRORS.LOG"; OnInitDialog disables the four buttons that would use it.
    if (baseDirectory.empty() && !context.IsRemote()) {
        std::string failure;
        if (CreateMailDirectories(&failure)) {
            // CreateMailDirectories returns only success and records the root in the
            // configuration, so the value has to be read a second time to learn it.
            baseDirectory = settings.ReadText(MailSettings::kSection, "BaseDirectory", "");
        } else {
            // A failed tree does not stop the page: the settings stay editable and the reason goes
            // to standard error.
            std::fprintf(stderr, "vestrel-admin: %s\n", failure.c_str());
        }
    }
    m_logPaths = DeriveLogPaths(baseDirectory);
}

CMailPage::~CMailPage() = default;

// One function serves both directions: UpdateData(true) takes the controls' contents into the
// members, UpdateData(false) shows the members. A new field needs its line here and its id in the
// SetModifiedOnUserChange list of OnInitDialog.
void CMailPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_CLEAR_MESSAGE_LOG, m_clearMessageLogButton);
    DDX_Control(dx, IDC_VIEW_MESSAGE_LOG, m_viewMessageLogButton);
    DDX_Control(dx, IDC_VIEW_ERROR_LOG, m_viewErrorLogButton);
    DDX_Control(dx, IDC_CLEAR_ERROR_LOG, m_clearErrorLogButton);
    DDX_Text(dx, IDC_MAIL_SERVER, m_settings.mailServer);
    DDX_Text(dx, IDC_SMTP_PORT, m_settings.smtpPort);
    DDX_Text(dx, IDC_TIMEOUT, m_settings.timeout);
    // Stands directly after the transfer of the same field, so it checks the value just taken: 1
    // to 1000000 seconds, both ends included. The port has no such check.
    DDV_MinMaxUInt(dx, m_settings.timeout, MailSettings::kMinimumTimeout, MailSettings::kMaximumTimeout);
    DDX_Check(dx, IDC_LOG_MESSAGES, m_settings.logMessages);
    DDX_CBIndex(dx, IDC_LOG_SEVERITY, m_settings.logSeverity);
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
        const QString tip = QString::fromStdString(RemoteMailLogsReason(GetAdminContext().MachineName()));
        for (QPushButton* button :
             {m_clearMessageLogButton.data(), m_viewMessageLogButton.data(), m_viewErrorLogButton.data(),
              m_clearErrorLogButton.data()}) {
            // A QPointer is null until it is bound to a button and again once that button is
            // destroyed, so each one is tested before use.
            if (!button) continue;
            button->setEnabled(false);
            button->setToolTip(tip);
        }
    }
}

// Takes nothing from the controls itself: what is stored is m_settings as the last data exchange
// left it.
void CMailPage::OnOK() {
    CWaitCursor wait;
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

void CMailPage::SaveSettings() { m_settings.Write(GetAdminContext().Settings()); }

void CMailPage::ReloadSettings() {
    m_settings.Read(GetAdminContext().Settings());
    // Before the page has a window there are no controls to fill; then only the members are
    // renewed.
    if (GetWindow()) UpdateData(false);
    SetModified(false);
}

void CMailPage::VerifyMailer() {
    CWaitCursor wait;
    UpdateData(true);  // a failed field is shown; the check goes on regardless
    MailerCheckSettings check;
    // MailerDLL is not a field of this page, so it is read from the store at each check, while the
    // server, port and time-out come from the controls and may not be saved yet.
    check.mailerLibrary = GetAdminContext().Settings().ReadText(MailSettings::kSection, "MailerDLL", "");
    check.mailServer = m_settings.mailServer;
    check.smtpPort = m_settings.smtpPort;
    check.timeoutSeconds = m_settings.timeout;
    check.nameFromAnotherMachine = GetAdminContext().IsRemote();
    CheckMailer(check);
}

void CMailPage::CheckMailer(const MailerCheckSettings& check) {
    // The pointer travels on as void*, so both branches must yield a QWidget*; the cast fixes
    // which address the mailer library receives. A page outside a sheet passes its own window.
    QWidget* mainWindow = GetSheet() ? static_cast<QWidget*>(GetSheet()) : GetWindow();
    ::CheckMailer(check, mainWindow, QCoreApplication::instance(), [this](const MailerCheckOutcome& outcome) {
        // Runs inside the call to ::CheckMailer, not later, so capturing this is enough and the
        // mailer waits until the box returns.
        AfxMessageBox(GetWindow(), QString::fromStdString(outcome.message), kCaption, MessageIcon::None,
                      MessageButtons::Ok, QString::fromStdString(outcome.detail));
    });
}

void CMailPage::ViewErrorLog() { ViewLogFile(GetWindow(), m_logPaths.errorLog); }
void CMailPage::ClearErrorLog() { ClearLogFile(GetWindow(), m_logPaths.errorLog); }
void CMailPage::ViewMessageLog() { ViewLogFile(GetWindow(), m_logPaths.messageLog); }
void CMailPage::ClearMessageLog() { ClearLogFile(GetWindow(), m_logPaths.messageLog); }
