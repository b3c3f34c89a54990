// SPDX-License-Identifier: GPL-3.0-or-later
// The server-control commands, the status rule of the commands and their
// messages.
#include "server/ServerControl.h"

#include "platform/SystemError.h"
#include "platform/services/ServiceManager.h"

#include <initializer_list>

namespace {

// Turns a start, stop or restart command into request-and-wait pairs on a ServiceController,
// derives from a status query which commands are allowed, and builds the texts for failures. A
// failed command leaves its code as the thread's last error, while a failed status query carries
// its code in the returned ServerStatus. The caller passes that code to the message and detail
// functions, which fill fixed formats through Substitute. Nothing is kept between calls, so each
// status is only a snapshot.
constexpr char kStartFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to start the '%2' service.";
constexpr char kStopFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to stop the '%2' service.";
constexpr char kRestartFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to restart the '%2' service.";
// In all four formats %1 is the error code and %2 the service name; the callers of Substitute pass
// their arguments in that order.
constexpr char kStatusFailed[] =
    "Unexpected Windows NT error number %1 occurred while attempting to determine the status of the '%2' service.";

// The format with %1, %2, ... replaced by the arguments in one pass, so an
// argument holding a marker is not expanded again.
std::string Substitute(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // At the last character there is no next one; the zero used instead fails the test against
        // '1', so a trailing '%' is copied as it stands.
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        const std::size_t index = static_cast<std::size_t>(next - '1');
        // With two arguments "%2" gives index 1 and is replaced, while "%3" gives index 2 and
        // stays in the text. Only one digit is read, so "%10" is argument 1 followed by a zero.
        if (format[i] == '%' && next >= '1' && index < arguments.size()) {
            text += arguments.begin()[index];
            // Skips the digit; the loop's own increment has already accounted for the '%'.
            ++i;
            continue;
        }
        text += format[i];
    }
    return text;
}

}  // namespace

bool RunServerCommand(ServiceController& controller, ServerCommand command) {
    const bool stop = command != ServerCommand::Start;
    const bool start = command != ServerCommand::Stop;
    // Restart sets both flags and so passes through both lines. The wait must come before the
    // start: Start sends no request to a service that still reports running, so a restart without
    // the wait could end with the service merely stopped.
    if (stop && (!controller.Stop() || !controller.WaitUntilStopped(kServerWaitMilliseconds))) return false;
    if (start && (!controller.Start() || !controller.WaitUntilRunning(kServerWaitMilliseconds))) return false;
    return true;
}

bool ServerStatus::CanStart() const {
    return kind == Kind::Known && (state == platform::SERVICE_STOPPED || state == platform::SERVICE_STOP_PENDING);
}

// For a known state exactly one of CanStart and CanStop holds. A service that is still starting,
// is paused or reports an unrecognised state can therefore be stopped, not started.
bool ServerStatus::CanStop() const { return kind == Kind::Known && !CanStart(); }

ServerStatus QueryServerStatus(const ServiceController& controller) {
    ServerStatus status;
    // The default kind is already NoServiceManager, so the untouched object is the answer.
    if (!platform::HasServiceManager()) return status;
    platform::SERVICE_STATUS record{};
    if (!controller.QueryStatus(record)) {
        status.kind = ServerStatus::Kind::QueryFailed;
        // Read straight after the failed query, before another platform call can replace the
        // thread's last error.
        status.error = platform::GetLastError();
        return status;
    }
    status.kind = ServerStatus::Kind::Known;
    status.state = record.dwCurrentState;
    return status;
}

std::string ServerCommandFailure(ServerCommand command, long code, std::string_view serviceName) {
    const char* format = command == ServerCommand::Start  ? kStartFailed
                         : command == ServerCommand::Stop ? kStopFailed
                                                          : kRestartFailed;
    // The temporary code text lives until the end of this statement, which is long enough for the
    // views in the list, and the result owns its characters.
    return Substitute(format, {std::to_string(code), serviceName});
}

std::string ServerStatusFailure(long code, std::string_view serviceName) {
    return Substitute(kStatusFailed, {std::to_string(code), serviceName});
}

std::string ServerFailureDetail(long code, std::string_view unit) {
    std::string meaning;
    switch (code) {
    case platform::kErrorServiceDoesNotExist: meaning = "The unit is not installed on this machine."; break;
    case platform::kErrorServiceRequestTimeout:
        meaning = "The service did not respond in time: it did not reach the requested state, or the service "
                  "manager did not answer.";
        break;
    case platform::kErrorServiceManagerUnavailable:
        meaning = "No service manager could be reached: systemd is not running or its bus cannot be used.";
        break;
    case platform::kErrorAccessDenied:
        meaning = "Controlling the service needs authorisation, which this user does not have.";
        break;
    case platform::kErrorServiceDisabled: meaning = "The unit is masked, so it cannot be started."; break;
    case platform::kErrorInvalidServiceControl:
        meaning = "The service manager does not allow this request for the unit.";
        break;
    default: meaning = Substitute("The service manager reported error %1.", {std::to_string(code)}); break;
    }
    // The meaning is inserted as an argument rather than joined to the format, so a marker in it
    // or in the unit name would appear literally.
    return Substitute("The server's service is the systemd unit %1. %2", {unit, meaning});
}

std::string ServiceStateName(std::uint32_t state) {
    switch (state) {
    case platform::SERVICE_STOPPED: return "stopped";
    case platform::SERVICE_START_PENDING: return "start-pending";
    case platform::SERVICE_STOP_PENDING: return "stop-pending";
    case platform::SERVICE_RUNNING: return "running";
    case platform::SERVICE_CONTINUE_PENDING: return "continue-pending";
    case platform::SERVICE_PAUSE_PENDING: return "pause-pending";
    case platform::SERVICE_PAUSED: return "paused";
    default: return "unknown";
    }
}

std::string ServerCommandName(ServerCommand command) {
    switch (command) {
    case ServerCommand::Start: return "start";
    case ServerCommand::Stop: return "stop";
    case ServerCommand::Restart: return "restart";
    }
    // Reached only by a value outside the enumeration, since the switch covers all three commands.
    return "";
}
