// SPDX-License-Identifier: GPL-3.0-or-later
// The server-control commands over a ServiceController: start, stop and
// restart with their waits, the service's status and which commands it
// allows, and the texts that report them. The Server page and vestrelctl
// both use them.
#pragma once

#include "server/ServiceController.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class ServerCommand { Start, Stop, Restart };

// How long each wait of a command lasts.
inline constexpr std::uint32_t kServerWaitMilliseconds = 20000;

// Why the commands are not offered: no service manager on this machine; the
// configuration of another machine (%1, its name) is administered.
inline constexpr char kNoServiceManagerReason[] =
    "No service manager can be reached on this machine, so the server cannot be started or stopped here.";
inline constexpr char kRemoteMachineReason[] = "The server can only be started and stopped on its own machine (%1).";

// Runs the command's steps in order, stopping at the first that fails:
// Start then a wait until running, Stop then a wait until stopped, Restart
// both in that order, each wait kServerWaitMilliseconds. False when a step
// failed; the code is then the thread's last error (platform::GetLastError).
bool RunServerCommand(ServiceController& controller, ServerCommand command);

// The service's state as the commands see it.
struct ServerStatus {
    enum class Kind { NoServiceManager, QueryFailed, Known };
    Kind kind = Kind::NoServiceManager;
    std::uint32_t state = 0;  // Known: the current state
    long error = 0;           // QueryFailed: the code of the failed query

    // Start for a stopped or stopping service; Stop and Restart for any other
    // known state; none without a known state.
    bool CanStart() const;
    bool CanStop() const;
    bool CanRestart() const { return CanStop(); }
};

// NoServiceManager when the machine has none (no query is made), else the
// result of one status query.
ServerStatus QueryServerStatus(const ServiceController& controller);

// The message of a failed command and of a failed status query: "Unexpected
// Windows NT error number <code> occurred while attempting to start the
// '<service>' service." and its siblings.
std::string ServerCommandFailure(ServerCommand command, long code, std::string_view serviceName);
std::string ServerStatusFailure(long code, std::string_view serviceName);

// The detail of such a failure: the systemd unit and what the code means.
std::string ServerFailureDetail(long code, std::string_view unit);

// The state in one word for scripts: "stopped", "start-pending",
// "stop-pending", "running", "continue-pending", "pause-pending", "paused";
// "unknown" for any other value.
std::string ServiceStateName(std::uint32_t state);

// The command's name: "start", "stop", "restart".
std::string ServerCommandName(ServerCommand command);
