// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page of the administrator sheet: the SMTP server, its port and the
// connection time-out, the mail error log's severity and message logging of
// the configuration section Mail, read when the page is built and written on
// OK and Apply; the mailer check and the two mail log commands.
#pragma once

#include "mail/MailDirectories.h"
#include "mail/MailSettings.h"
#include "mail/MailerCheck.h"
#include "platform/ui/CPropertyPage.h"

#include <QPointer>

class QPushButton;

class CMailPage : public CPropertyPage {
public:
    static constexpr int IDD = 1538;
    static constexpr int IDC_VERIFY = 1008;
    static constexpr int IDC_VIEW_ERROR_LOG = 1050;
    static constexpr int IDC_CLEAR_ERROR_LOG = 1051;
    static constexpr int IDC_MAIL_SERVER = 1052;
    static constexpr int IDC_SMTP_PORT = 1053;
    static constexpr int IDC_TIMEOUT = 1054;
    static constexpr int IDC_VIEW_MESSAGE_LOG = 1055;
    static constexpr int IDC_CLEAR_MESSAGE_LOG = 1056;
    static constexpr int IDC_LOG_SEVERITY = 1057;
    static constexpr int IDC_LOG_MESSAGES = 1058;

    // Reads MailServer, SMTPPort, Timeout, LogSeverity and LogMessages of Mail
    // (MailSettings) and BaseDirectory. On the local machine
    // an empty BaseDirectory makes the default mail directories first; a
    // registry failure while recording them travels to the caller as
    // CRegistryException.
    CMailPage();
    ~CMailPage() override;

    void DoDataExchange(CDataExchange& dx) override;
    void OnInitDialog() override;
    // Writes the five values, clears the modified mark and turns Cancel into
    // Close.
    void OnOK() override;

    // MailServer, SMTPPort, Timeout, LogSeverity and LogMessages as the fields
    // hold them. Write failures are not reported.
    void SaveSettings();

    // Reads the five values again and shows them; the page is no longer
    // modified. The log paths stay as they were made at construction.
    void ReloadSettings();

    // The mailer check with the values in the controls (a failed check of a
    // field is shown, and the check goes on with the fields taken so far).
    void VerifyMailer();

    void ViewErrorLog();
    void ClearErrorLog();
    void ViewMessageLog();
    void ClearMessageLog();

    const MailLogPaths& LogPaths() const { return m_logPaths; }

private:
    // Shows the check's one message (caption "Vestrel Administrator", no
    // icon, OK, the loader's words in the details) while the mailer exists.
    void CheckMailer(const MailerCheckSettings& check);

    QPointer<QPushButton> m_clearMessageLogButton;
    QPointer<QPushButton> m_viewMessageLogButton;
    QPointer<QPushButton> m_viewErrorLogButton;
    QPointer<QPushButton> m_clearErrorLogButton;
    MailSettings m_settings;
    MailLogPaths m_logPaths;
};
