// SPDX-License-Identifier: GPL-3.0-or-later
// The mailer check: the server's mailer library (MailerDLL) is loaded
// afresh, a mailer made with the time-out, a connection to the SMTP server
// opened and finished, and the outcome told in one message. Nothing of it
// outlives the check; the configuration is not changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

struct MailerCheckOutcome {
    std::string message;     // the one message of the check
    std::string detail;      // why a load or look-up failed, in the loader's words; else empty
    bool connected = false;  // Connect and Finish both succeeded
};

// Runs the check; mainWindow and instance are handed to CreateSMTPMailer
// unchanged. tell, when given, gets the outcome once, while a mailer that
// was made still exists. The library is freed before return on every path.
MailerCheckOutcome CheckMailer(const MailerCheckSettings& settings, void* mainWindow = nullptr,
                               void* instance = nullptr,
                               const std::function<void(const MailerCheckOutcome&)>& tell = {});
