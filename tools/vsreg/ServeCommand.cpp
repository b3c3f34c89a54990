// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg serve: checks that nothing else was asked for, then hands standard
// input and output to the registry helper.
#include "tools/vsreg/ServeCommand.h"

#include "platform/SystemError.h"
#include "platform/remote/RegistryServer.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/ToolError.h"

#include <unistd.h>

namespace vsreg {

int RunServe(const std::vector<std::string>& args) {
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {}, options, &reason))
        return ReportError("serve: " + reason, platform::kErrorInvalidParameter);
    if (options.help) return PrintHelp("serve");
    if (!options.arguments.empty())
        return ReportError("serve: takes no arguments", platform::kErrorInvalidParameter);
    return platform::remote::RegistryServer::Run(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace vsreg
