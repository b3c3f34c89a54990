// SPDX-License-Identifier: GPL-3.0-or-later
// Queries, starts and stops the service a ServiceDescriptor names, and waits
// for it to reach a state. Keeps no handles between operations; failures leave
// the system's code as the thread's last error (platform::GetLastError).
#pragma once

#include <cstdint>

#include "platform/services/ServiceManager.h"

class ServiceDescriptor;

class ServiceController {
public:
    // `descriptor` must outlive the controller.
    explicit ServiceController(const ServiceDescriptor& descriptor);
    virtual ~ServiceController();

    // Fills `status` with the service's current status; false leaves it untouched.
    bool QueryStatus(platform::SERVICE_STATUS& status) const;

    // Sends a stop (target SERVICE_STOPPED) or a start (SERVICE_RUNNING) request
    // unless the service is already exactly in the target state; true when no
    // request was needed or the service manager accepted it.
    bool RequestState(std::uint32_t targetState);
    bool Stop();
    bool Start();

    // Poll at once, then every 500 ms until the state is the target or the
    // time-out has passed (tested before each sleep). True if the last state
    // obtained is the target. A time-out after a successful query leaves 1053
    // as the last error; after a failed one, that query's code.
    bool WaitUntilRunning(std::uint32_t timeoutMilliseconds);
    bool WaitUntilStopped(std::uint32_t timeoutMilliseconds);

private:
    bool WaitUntilState(std::uint32_t targetState, std::uint32_t timeoutMilliseconds);

    const ServiceDescriptor& m_descriptor;
};
