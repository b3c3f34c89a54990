// SPDX-License-Identifier: GPL-3.0-or-later
// service: the status and the start, stop and restart of the server's service
// on this machine, with the Server page's messages.
#include "tools/vestrelctl/ServiceCommand.h"

#include "config/SystemSettings.h"
#include "platform/SystemError.h"
#include "platform/services/ServiceManager.h"
#include "server/ServerControl.h"
#include "server/ServiceController.h"
#include "server/ServiceDescriptor.h"

#include <optional>
#include <string_view>

namespace {

// Reports the state of the server's service on this machine, or starts, stops or restarts it.
// RunService sorts the word, turns away a remote session and queries the service first, so each
// command knows the state it began from. Error codes from the query or the command go through one
// helper, which takes the exit status from StatusFor and adds the detail text.
CtlStatus StatusFor(long code) {
    if (code == platform::kErrorServiceManagerUnavailable) return CtlStatus::Unreachable;
    if (code == platform::kErrorAccessDenied) return CtlStatus::AccessDenied;
    return CtlStatus::Refused;
}

std::string RemoteReason(const std::string& machine) {
    const std::string_view format = kRemoteMachineReason;
    // The format must contain "%1", whose two characters are replaced by the name; hence the rest
    // starts at at + 2. With "a %1 b" and "pc", at is 2 and the result is "a pc b".
    const std::size_t at = format.find("%1");
    return std::string(format.substr(0, at)) + machine + std::string(format.substr(at + 2));
}

// The three flags are asked of the status passed in, so a caller that changes its state must do so
// first.
CtlJson StatusJson(const ServerStatus& status) {
    return {{"state", ServiceStateName(status.state)},
            {"start", status.CanStart()},
            {"stop", status.CanStop()},
            {"restart", status.CanRestart()}};
}

}  // namespace

int RunService(CtlSession& session, std::vector<std::string>& args) {
    if (args.size() != 1) return session.Usage("service takes one of status, start, stop, restart");
    // Stays empty for status, which is how the code below tells a query from a command.
    std::optional<ServerCommand> command;
    if (args[0] == "start") command = ServerCommand::Start;
    else if (args[0] == "stop") command = ServerCommand::Stop;
    else if (args[0] == "restart") command = ServerCommand::Restart;
    else if (args[0] != "status")
        return session.Usage("unknown service command \"" + args[0] + "\" (status, start, stop, restart)");
    // The service is always this machine's; the page offers no command for another.
    if (session.IsRemote()) return session.Fail(CtlStatus::NotForRemote, RemoteReason(session.MachineName()));

    const ServiceDescriptor descriptor(platform::kServerServiceName);
    ServiceController controller(descriptor);
    const std::string unit = ReadServiceUnit();
    const auto failed = [&](const std::string& message, long code) {
        return session.Fail(StatusFor(code), message, ServerFailureDetail(code, unit));
    };
    const ServerStatus before = QueryServerStatus(controller);
    // Both failed kinds end the command here, before before.state is used.
    if (before.kind == ServerStatus::Kind::NoServiceManager)
        return session.Fail(CtlStatus::Unreachable, kNoServiceManagerReason);
    if (before.kind == ServerStatus::Kind::QueryFailed)
        return failed(ServerStatusFailure(before.error, descriptor.GetName()), before.error);

    CtlJson answer = {{"service", descriptor.GetName()}, {"unit", unit}};
    if (!command) {
        answer.update(StatusJson(before));
        return session.Print(answer, ServiceStateName(before.state));
    }
    if (!RunServerCommand(controller, *command)) {
        // Fetched at once, since a later call could replace the last error before the message is
        // built.
        const long code = platform::GetLastError();
        return failed(ServerCommandFailure(*command, code, descriptor.GetName()), code);
    }
    // The last wait found the service in the command's state.
    ServerStatus after = before;
    // Only the state is replaced; the other members stay as the successful query gave them.
    after.state = *command == ServerCommand::Stop ? platform::SERVICE_STOPPED : platform::SERVICE_RUNNING;
    answer["command"] = ServerCommandName(*command);
    // Starting a running service leaves the state equal, so changed is false. A restart of a
    // running service also ends in the same state, so it is counted as a change without comparing.
    answer["changed"] = *command == ServerCommand::Restart || before.state != after.state;
    answer.update(StatusJson(after));
    return session.Print(answer, ServiceStateName(after.state));
}
