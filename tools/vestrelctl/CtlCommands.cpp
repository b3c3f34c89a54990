// SPDX-License-Identifier: GPL-3.0-or-later
// The table of command families; a family is one more line here.
#include "tools/vestrelctl/CtlCommands.h"

#include "tools/vestrelctl/HistoryUndoCommand.h"
#include "tools/vestrelctl/MailCommand.h"
#include "tools/vestrelctl/ShowSetCommand.h"

namespace {

const CtlFamily kFamilies[] = {
    {"show", "[PAGE]", "Prints each page's values as the page shows them at start; --json adds the base.", RunShow},
    {"set", "PAGE NAME=VALUE... [--input FILE|-] [WRITE OPTIONS]",
     "Writes the page's values with the page's checks, as one conditional change set.", RunSet},
    {"history", "[--since TIME] [--user NAME] [--set SET]",
     "Prints the change journal of the configuration, newest first: who changed what with which program.",
     RunHistory},
    {"undo", "SET [--force]",
     "Puts back what the change set SET changed, unless it was changed since (--force: anyway).", RunUndo},
    {"mail", "verify [MailServer=TEXT] [SMTPPort=N] [Timeout=N] | view-log errors|messages | clear-log errors|messages [--yes]",
     "The Mail page's mailer check with the stored connection or the fields given; a mail log printed, or emptied "
     "after the question on the terminal (--yes: without it). The logs only on their own machine.",
     RunMail},
};

}  // namespace

std::span<const CtlFamily> CtlFamilies() { return kFamilies; }

const CtlFamily* FindCtlFamily(const std::string& name) {
    for (const CtlFamily& family : kFamilies)
        if (name == family.name) return &family;
    return nullptr;
}
