// SPDX-License-Identifier: GPL-3.0-or-later
// The mailer check over the library loader and the mailer interface.
#include "mail/MailerCheck.h"

#include <csignal>
#include <limits>

#include "mail/SMTPMailer.h"
#include "platform/SystemError.h"
#include "platform/library/SharedLibrary.h"

namespace {

// The socket library of this platform needs nothing but a process that
// survives a peer closing its end: SIGPIPE is ignored from the first check on.
bool StartSockets() { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }

// A library that is not found gets a sentence without a number; any other code is put into the
// text, as it is the only clue to the cause.
std::string LoadFailure(long code, const std::string& name) {
    if (code == platform::kErrorModNotFound) return "Mail library " + name + " could not be loaded.";
    return "Windows NT error number " + std::to_string(code) + " occurred while attempting to load library '" + name +
           "'.";
}

// Shared by both look-ups; procedure tells the operator which of the two exports failed.
std::string LookupFailure(long code, const char* procedure, const std::string& name) {
    if (code == platform::kErrorProcNotFound)
        return std::string("Procedure ") + procedure + " is not exported from the library " + name + ".";
    return "Windows NT error number " + std::to_string(code) +
           " occurred while attempting to get address of procedure '" + procedure + "' in library '" + name + "'.";
}

// The time-out in milliseconds as the mailer takes it, at most what 32 bits hold.
std::uint32_t Milliseconds(std::uint32_t seconds) {
    // The product is formed in 64 bits, since 32 would wrap: 4294967 seconds give 4294967000 and
    // fit, while 4294968 seconds give 4294968000 and are cut to 4294967295.
    const std::uint64_t milliseconds = std::uint64_t{seconds} * 1000;
    return milliseconds > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                    : static_cast<std::uint32_t>(milliseconds);
}

}  // namespace

// Each step needs the one before it: sockets, library, both procedures, then the mailer. The first
// failure fills outcome and ends the check through told, so a later step never overwrites an
// earlier message.
MailerCheckOutcome CheckMailer(const MailerCheckSettings& settings, void* mainWindow, void* instance,
                               const std::function<void(const MailerCheckOutcome&)>& tell) {
    MailerCheckOutcome outcome;
    // Captures outcome by reference and so reports whatever the fields hold at the moment of the
    // call; set them first.
    const auto told = [&]() -> MailerCheckOutcome {
        if (tell) tell(outcome);
        return outcome;
    };
    if (!StartSockets()) {
        outcome.message = "Winsock could not be loaded and initialized.";
        return told();
    }

    const std::string& name = settings.mailerLibrary;
    // A local object, so it outlives the call to destroy at the end, whose code lies inside this
    // library.
    platform::SharedLibrary library;
    if (!(settings.nameFromAnotherMachine ? library.LoadProtected(name) : library.Load(name))) {
        // Fetched before anything else is called, because a later call could replace the last
        // error.
        const long code = platform::GetLastError();
        outcome.message = LoadFailure(code, name);
        outcome.detail = library.ErrorDetail();
        // The added words explain a refusal that comes from the rule for remote names; the same
        // code from a plain Load gets no such addition.
        if (settings.nameFromAnotherMachine && code == platform::kErrorAccessDenied)
            outcome.detail += ": a library named by another machine's configuration is not loaded from there";
        return told();
    }
    auto create = library.FindProcedureAs<CreateSMTPMailerFunction>(SMTP_MAILER_CREATE_NAME);
    if (create == nullptr) {
        outcome.message = LookupFailure(platform::GetLastError(), SMTP_MAILER_CREATE_NAME, name);
        outcome.detail = library.ErrorDetail();
        return told();
    }
    // Looked up before a mailer is made, so that none is ever created without the means to delete
    // it.
    auto destroy = library.FindProcedureAs<DeleteSMTPMailerFunction>(SMTP_MAILER_DELETE_NAME);
    if (destroy == nullptr) {
        outcome.message = LookupFailure(platform::GetLastError(), SMTP_MAILER_DELETE_NAME, name);
        outcome.detail = library.ErrorDetail();
        return told();
    }

    // Connect and Finish report success with a non-zero result. Finish runs only after a
    // successful Connect, and a failure of either one leads to the mailer's own error text.
    SMTPMailer* mailer = create(mainWindow, instance, Milliseconds(settings.timeoutSeconds));
    if (mailer == nullptr) {
        outcome.message = "Error attempting to allocate memory for mailer";
    } else if (mailer->operations->Connect(mailer, settings.mailServer.c_str(), settings.smtpPort) != 0 &&
               mailer->operations->Finish(mailer) != 0) {
        outcome.message = "Successfully connected to SMTP mail server.";
        outcome.connected = true;
    } else {
        // The text is copied into outcome here, while the mailer exists, so the message stays
        // valid after destroy. A null text becomes an empty message.
        const char* error = mailer->operations->GetErrorText(mailer);
        outcome.message = error != nullptr ? error : "";
    }
    // Told while the mailer still exists; the library is freed after the
    // mailer is deleted.
    told();
    // Takes the address of the pointer, not the pointer itself; the mailer is deleted by the
    // library that made it, not with delete.
    destroy(&mailer);
    return outcome;
}
