// SPDX-License-Identifier: GPL-3.0-or-later
// The table of command families; a family is one more line here.
#include "tools/vestrelctl/CtlCommands.h"

#include "tools/vestrelctl/DataSourceCommand.h"
#include "tools/vestrelctl/DebugCommand.h"
#include "tools/vestrelctl/HistoryUndoCommand.h"
#include "tools/vestrelctl/MailCommand.h"
#include "tools/vestrelctl/MappingCommand.h"
#include "tools/vestrelctl/ServiceCommand.h"
#include "tools/vestrelctl/ShowSetCommand.h"
#include "tools/vestrelctl/TagCommand.h"

namespace {

// Maps the first word of a command line to the function that runs it and to the words that help
// prints about it. Each entry gives name, synopsis, summary and run in the member order of
// CtlFamily, which the braces rely on. FindCtlFamily serves a lookup by name and CtlFamilies gives
// the whole table in the order written here. Synopsis and summary are plain text that nothing
// compares with what run accepts, so a change to a command's arguments has to be made here as
// well.
const CtlFamily kFamilies[] = {
    {"show", "[PAGE]", "Prints each page's values as the page shows them at start; --json adds the base.", RunShow},
    {"set", "PAGE NAME=VALUE... [--input FILE|-] [WRITE OPTIONS]",
     "Writes the page's values with the page's checks, as one conditional change set.", RunSet},
    {"mapping", "list | add LOGICAL DIRECTORY | replace LOGICAL DIRECTORY | delete LOGICAL [WRITE OPTIONS]",
     "Lists the mappings of logical paths to directories, or adds, replaces or deletes one with the Mappings "
     "page's checks, as one conditional change set.", RunMapping},
    {"history", "[--since TIME] [--user NAME] [--set SET]",
     "Prints the change journal of the configuration, newest first: who changed what with which program.",
     RunHistory},
    {"undo", "SET [--force]",
     "Puts back what the change set SET changed, unless it was changed since (--force: anyway).", RunUndo},
    {"datasource",
     "list | show DSN | add DSN --driver DRIVER [--description TEXT] [ATTRIBUTE=VALUE...] [--dry-run]\n"
     "    | setup DSN [--driver DRIVER] [ATTRIBUTE=VALUE...] [--remove ATTRIBUTE...] [WRITE OPTIONS]\n"
     "    | delete DSN [WRITE OPTIONS] | verify DSN [--login-timeout SECONDS]\n"
     "    | settings DSN [--user USER] [--password-stdin | --password-file FILE] [NAME=0|1...] [WRITE OPTIONS]",
     "The Data Sources page's commands: the system data sources, a data source's definition and settings, "
     "create, change the driver and attributes (Setup), delete, the server's settings and credentials, and "
     "Verify. With -r only list.",
     RunDataSource},
    {"tag",
     "list | add NAME [TAG OPTIONS] [WRITE OPTIONS] | set NAME [--name NEW] [TAG OPTIONS] [WRITE OPTIONS] | "
     "delete NAME [WRITE OPTIONS] | validate NAME [--name NEW] [TAG OPTIONS]",
     "The VSX Tags page: lists, adds, changes, renames and deletes custom tags with the tag dialog's checks in "
     "its order (validate runs them and writes nothing). TAG OPTIONS: --description D, --library PATH, "
     "--procedure P, --cache 0|1.",
     RunTag},
    {"service", "status | start | stop | restart",
     "Prints the state of the server's service, or starts, stops or restarts it and waits (20 s per wait); this "
     "machine only.",
     RunService},
    {"debug", "address list | address add ADDRESS | address remove ADDRESS [WRITE OPTIONS]",
     "Lists the client addresses that receive debug output, or adds or removes one as one conditional change set.",
     RunDebug},
    {"mail", "verify [MailServer=TEXT] [SMTPPort=N] [Timeout=N] | view-log errors|messages | clear-log errors|messages [--yes]",
     "The Mail page's mailer check with the stored connection or the fields given; a mail log printed, or emptied "
     "after the question on the terminal (--yes: without it). The logs only on their own machine.",
     RunMail},
};

}  // namespace

// The span looks into the constant table itself and copies nothing; it stays valid as long as the
// program runs, and a new entry appears in it without a change here.
std::span<const CtlFamily> CtlFamilies() { return kFamilies; }

// Compares the whole name with case, so neither "Show" nor "sho" finds "show". If two entries had
// the same name, the first would be taken and the second could not be reached.
const CtlFamily* FindCtlFamily(const std::string& name) {
    // The loop variable has to be a reference: the address returned is that of the table's entry,
    // while the address of a copy would be invalid after the return.
    for (const CtlFamily& family : kFamilies)
        if (name == family.name) return &family;
    return nullptr;
}
