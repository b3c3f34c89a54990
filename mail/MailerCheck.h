// SPDX-License-Identifier: GPL-3.0-or-later
// The mailer check of the Mail page: the server's mailer library (MailerDLL)
// is loaded afresh, a mailer made with the page's time-out, a connection to
// the SMTP server opened and finished, and the outcome shown in one message.
// Nothing of it outlives the check; the configuration is not changed.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

class QWidget;

struct MailerCheckSettings {
    std::string mailerLibrary;  // MailerDLL as read for this check
    std::string mailServer;
    std::uint32_t smtpPort = 25;
    std::uint32_t timeoutSeconds = 180;
    // Another machine's configuration names the library: a path is loaded
    // only when no one but root or this user can change the file or anything
    // the path passes through, links included, and then exactly the file
    // that was checked (SharedLibrary::LoadProtected; else code 5).
    bool nameFromAnotherMachine = false;
};

// Shows exactly one message (caption "Vestrel Administrator", no icon, OK) in
// a box owned by owner and returns its text. mainWindow and instance are
// handed to CreateSMTPMailer unchanged. The library is freed before return on
// every path.
QString CheckMailer(QWidget* owner, void* mainWindow, void* instance, const MailerCheckSettings& settings);
