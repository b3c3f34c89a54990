// SPDX-License-Identifier: GPL-3.0-or-later
// The mailer check over the library loader and the mailer interface.
#include "mail/MailerCheck.h"

#include <csignal>
#include <limits>

#include "mail/SMTPMailer.h"
#include "platform/SystemError.h"
#include "platform/library/SharedLibrary.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr char kCaption[] = "Vestrel Administrator";

// The socket library of this platform needs nothing but a process that
// survives a peer closing its end: SIGPIPE is ignored from the first check on.
bool StartSockets() { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }

QString Text(const std::string& text) { return QString::fromStdString(text); }

QString LoadFailure(long code, const std::string& name) {
    if (code == platform::kErrorModNotFound) return "Mail library " + Text(name) + " could not be loaded.";
    return QStringLiteral("Windows NT error number %1 occurred while attempting to load library '").arg(code) +
           Text(name) + "'.";
}

QString LookupFailure(long code, const char* procedure, const std::string& name) {
    if (code == platform::kErrorProcNotFound)
        return QStringLiteral("Procedure ") + procedure + " is not exported from the library " + Text(name) + ".";
    return QStringLiteral("Windows NT error number %1 occurred while attempting to get address of procedure '")
               .arg(code) +
           procedure + "' in library '" + Text(name) + "'.";
}

// The time-out in milliseconds as the mailer takes it, at most what 32 bits hold.
std::uint32_t Milliseconds(std::uint32_t seconds) {
    const std::uint64_t milliseconds = std::uint64_t{seconds} * 1000;
    return milliseconds > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                    : static_cast<std::uint32_t>(milliseconds);
}

// detail: why, in the loader's or the system's words, behind the box's
// details button.
QString Show(QWidget* owner, const QString& text, const std::string& detail = {}) {
    AfxMessageBox(owner, text, kCaption, MessageIcon::None, MessageButtons::Ok, Text(detail));
    return text;
}

}  // namespace

QString CheckMailer(QWidget* owner, void* mainWindow, void* instance, const MailerCheckSettings& settings) {
    if (!StartSockets()) return Show(owner, "Winsock could not be loaded and initialized.");

    const std::string& name = settings.mailerLibrary;
    platform::SharedLibrary library;
    if (!(settings.nameFromAnotherMachine ? library.LoadProtected(name) : library.Load(name))) {
        const long code = platform::GetLastError();
        std::string detail = library.ErrorDetail();
        if (settings.nameFromAnotherMachine && code == platform::kErrorAccessDenied)
            detail += ": a library named by another machine's configuration is not loaded from there";
        return Show(owner, LoadFailure(code, name), detail);
    }
    auto create = library.FindProcedureAs<CreateSMTPMailerFunction>(SMTP_MAILER_CREATE_NAME);
    if (create == nullptr) {
        return Show(owner, LookupFailure(platform::GetLastError(), SMTP_MAILER_CREATE_NAME, name),
                    library.ErrorDetail());
    }
    auto destroy = library.FindProcedureAs<DeleteSMTPMailerFunction>(SMTP_MAILER_DELETE_NAME);
    if (destroy == nullptr) {
        return Show(owner, LookupFailure(platform::GetLastError(), SMTP_MAILER_DELETE_NAME, name),
                    library.ErrorDetail());
    }

    SMTPMailer* mailer = create(mainWindow, instance, Milliseconds(settings.timeoutSeconds));
    QString text;
    if (mailer == nullptr) {
        text = "Error attempting to allocate memory for mailer";
    } else if (mailer->operations->Connect(mailer, settings.mailServer.c_str(), settings.smtpPort) != 0 &&
               mailer->operations->Finish(mailer) != 0) {
        text = "Successfully connected to SMTP mail server.";
    } else {
        const char* error = mailer->operations->GetErrorText(mailer);
        text = QString::fromUtf8(error != nullptr ? error : "");
    }
    // The message is shown while the mailer still exists; the library is freed
    // after the mailer is deleted.
    Show(owner, text);
    destroy(&mailer);
    return text;
}
