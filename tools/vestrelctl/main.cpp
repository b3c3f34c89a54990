// SPDX-License-Identifier: GPL-3.0-or-later
// vestrelctl: the pages' actions on the command line. Takes the global
// options, then runs the family named by the first word; every command
// returns its exit status (CtlStatus).
#include "config/CRegistryException.h"
#include "config/SystemSettings.h"
#include "platform/odbc/OdbcSubtrees.h"
#include "platform/registry/Journal.h"
#include "platform/remote/RemoteRegistry.h"
#include "tools/vestrelctl/CtlCommands.h"
#include "tools/vestrelctl/CtlPages.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Turns the argument list into one call of a command family and makes that call's result the exit
// status. The registry back ends and the journal's program name are set up first, then the session
// takes its own options out of the list, so that the first word left names the command. Help and
// version are answered without running a family. The help text and the dispatch draw on the same
// family table, and a family runs inside a single change set with registry exceptions turned into
// a status.
constexpr char kUsageLine[] = "usage: vestrelctl [-r MACHINE] [--json] COMMAND [ARGUMENTS] [OPTIONS]\n";

constexpr char kWriteOptions[] =
    "Write options:\n"
    "  --dry-run             run the checks and report what would change; write nothing\n"
    "  --base BASE           the conditions are what BASE (from show --json) says was read\n"
    "  --base-file FILE      the same, read from FILE (- for standard input)\n"
    "  --force               overwrite what another program changed meanwhile\n"
    "  --keep-theirs         write only the values nobody else changed\n";

constexpr char kStatuses[] =
    "Exit statuses: 0 done, 1 refused by a check, 2 usage, 3 conflict with a change made\n"
    "elsewhere, 4 machine or store unreachable or busy, 5 access denied, 6 not available\n"
    "for another machine.\n";

// A help text; with --json as {"help": TEXT}.
int PrintText(const CtlSession& session, const char* name, const std::string& text) {
    return session.Print({{name, text}}, text);
}

std::string HelpText() {
    std::string text = kUsageLine;
    text += "\nOptions:\n"
            "  -r MACHINE    administer MACHINE through `vsreg serve` over ssh\n"
            "  --json        print one JSON object on standard output\n"
            "  --help        this help; after a command, the command's help\n"
            "  --version     the program's version\n\nCommands:\n";
    // Families and pages are read from their tables, so a new entry appears in the help without a
    // change here.
    for (const CtlFamily& family : CtlFamilies())
        text += "  " + std::string(family.name) + " " + family.synopsis + "\n      " + family.summary + "\n";
    text += "\nPages:";
    for (const CtlPage& page : CtlPages()) text += std::string(" ") + page.name;
    text += "\n\n" + std::string(kWriteOptions) + "\n" + kStatuses;
    return text;
}

std::string FamilyHelpText(const CtlFamily& family) {
    std::string text = "usage: vestrelctl [-r MACHINE] [--json] " + std::string(family.name) + " " +
                       family.synopsis + "\n\n" + family.summary + "\n";
    // The literal words WRITE OPTIONS in a synopsis decide whether the section is added; rewording
    // them in the table drops it from that family's help.
    if (std::string(family.synopsis).find("WRITE OPTIONS") != std::string::npos) text += "\n" + std::string(kWriteOptions);
    text += "\n" + std::string(kStatuses);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // -r reaches other machines' registries over ssh; the ODBC data sources
    // are the odbc.ini files, seen as registry keys, as in the administrator.
    platform::EnableRemoteRegistry();
    platform::MountOdbcSubtrees(ReadDefaultUserOdbcIni);
    platform::SetJournalProgram("vestrelctl");

    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked up before the session exists, because a failure to build one must still be reported
    // in the form the caller asked for.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    std::string error;
    std::optional<CtlSession> session = CtlSession::FromArguments(args, error);
    // With no session to report through, a temporary one without a machine carries the json choice
    // and prints the usage error.
    if (!session) return CtlSession(std::nullopt, json).Usage(error + " (see vestrelctl --help)");
    if (args.empty()) return session->Usage("no command given (see vestrelctl --help)");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        return PrintText(*session, "help", HelpText());
    }
    if (args[0] == "--version") {
        return session->Print({{"version", VESTREL_VERSION}}, "vestrelctl " VESTREL_VERSION);
    }
    const CtlFamily* family = FindCtlFamily(args[0]);
    if (!family) return session->Usage("unknown command \"" + args[0] + "\" (see vestrelctl --help)");
    // The family's own word is dropped: "tag add X" arrives as "add X", and RunTag then takes
    // "add" off in turn.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Matches at any position after the family, so "tag add X --help" prints the help of tag and
    // adds nothing.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        return PrintText(*session, "help", FamilyHelpText(*family));
    }
    // One command is one change set of the journal.
    platform::ChangeSetScope changeSet;
    try {
        return family->run(*session, rest);
    } catch (const CRegistryException& failure) {
        // Catches what a command did not answer itself, for example a tag listing that fails for
        // another reason than a missing CustomTags key.
        return session->FailRegistry(failure);
    }
}
