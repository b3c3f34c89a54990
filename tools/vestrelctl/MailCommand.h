// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page on the command line: its values for `show mail` and `set
// mail`, and the family `mail`: verify (the mailer check), view-log and
// clear-log of the two mail logs.
#pragma once

#include "tools/vestrelctl/CtlPages.h"
#include "tools/vestrelctl/CtlSession.h"

#include <string>
#include <vector>

// {"MailServer", "SMTPPort", "Timeout", "LogSeverity", "LogMessages"} as the
// page shows them (MailSettings::AsShown), numbers as numbers.
CtlJson ShowMailPage(CtlSession& session, SettingsStore& settings);
// The page's checks in its order (SMTPPort, Timeout, LogMessages,
// LogSeverity); LogMessages takes 0 or 1 (also true or false), LogSeverity an
// index (-1 for none) or an entry's name.
CtlSession::Verdict SetMailPage(CtlSession& session, SettingsStore& settings, const CtlJson& values);

// mail verify [MailServer=TEXT] [SMTPPort=N] [Timeout=N]
// mail view-log errors|messages
// mail clear-log errors|messages [--yes]
int RunMail(CtlSession& session, std::vector<std::string>& args);
