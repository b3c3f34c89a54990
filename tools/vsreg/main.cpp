// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg: the command-line tool of the registry store. Dispatches the first
// argument through the command table; every command returns the exit status.
#include "config/SystemSettings.h"
#include "platform/SystemError.h"
#include "platform/registry/Journal.h"
#include "platform/odbc/OdbcSubtrees.h"
#include "platform/remote/RemoteRegistry.h"
#include "tools/vsreg/AddCommand.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/DeleteCommand.h"
#include "tools/vsreg/DiffCommand.h"
#include "tools/vsreg/ExportCommand.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/HistoryCommand.h"
#include "tools/vsreg/ImportCommand.h"
#include "tools/vsreg/QueryCommand.h"
#include "tools/vsreg/ServeCommand.h"
#include "tools/vsreg/ToolError.h"
#include "tools/vsreg/UndoCommand.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
    std::string_view name;
    CommandFunction run;
};

// Commands by name; a new command is one more line here.
constexpr Command kCommands[] = {
    {"query", vsreg::RunQuery},   {"add", vsreg::RunAdd},       {"delete", vsreg::RunDelete},
    {"export", vsreg::RunExport}, {"import", vsreg::RunImport},
    {"serve", vsreg::RunServe},   {"history", vsreg::RunHistory}, {"undo", vsreg::RunUndo},
    {"diff", vsreg::RunDiff},
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

int main(int argc, char** argv) {
    // Remote registry: the connector for \\MACHINE keys is installed here,
    // before any command runs. Until one is installed RegConnectRegistry
    // gives 1722.
    platform::EnableRemoteRegistry();

    if (argc < 2) return vsreg::ReportError("no command given (see vsreg --help)", platform::kErrorInvalidParameter);
    std::string_view first = argv[1];
    if (vsreg::IsHelpArgument(first)) return vsreg::PrintHelp();
    if (first == "--version") return vsreg::PrintVersion();
    std::vector<std::string> args(argv + 2, argv + argc);
    std::string name = Lower(first);
    // Software\ODBC\ODBC.INI of this machine's hives are its odbc.ini files,
    // in every command as in the helper and the administrator, so a path
    // means the same here and through a connection. /store asks for the
    // keys the store itself holds there instead (left by earlier versions,
    // which wrote them to the store), on this machine only.
    std::vector<std::string> positional;  // a machine is named only there, never in an option's value
    bool storeKeys = name != "serve" && vsreg::AsksForStoreKeys(args, positional);
    if (storeKeys) {
        for (const std::string& arg : positional)
            if (arg.starts_with("\\\\"))
                return vsreg::ReportError(name + ": /store reads and writes this machine's store only, not " + arg,
                                          platform::kErrorInvalidParameter);
    } else {
        platform::MountOdbcSubtrees(ReadDefaultUserOdbcIni);
    }
    // One command is one change set of the journal; the helper takes its
    // clients' change sets instead.
    platform::SetJournalProgram(name == "serve" ? "vsreg serve" : "vsreg");
    for (const Command& command : kCommands) {
        if (command.name != name) continue;
        if (name == "serve") return command.run(args);
        platform::ChangeSetScope changeSet;
        return command.run(args);
    }
    return vsreg::ReportError("unknown command \"" + std::string(first) + "\" (see vsreg --help)",
                              platform::kErrorInvalidParameter);
}
