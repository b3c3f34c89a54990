// SPDX-License-Identifier: GPL-3.0-or-later
// The service controller over the platform's service-manager calls: every
// operation opens the manager and the service and closes both before it returns.
#include "server/ServiceController.h"

#include <chrono>
#include <thread>

#include "config/SystemSettings.h"
#include "platform/SystemError.h"
#include "server/ServiceDescriptor.h"

namespace {

// Wraps each status query and each start or stop request in its own open and close of the service
// manager, and builds waiting on top by repeating the query. A request returns once the manager
// has accepted it, not when the service has changed state, so a caller that needs the new state
// follows it with the matching wait. The controller holds only a reference to the descriptor,
// whose name is read anew at every operation.
constexpr std::chrono::milliseconds kPollInterval{500};

}  // namespace

ServiceController::ServiceController(const ServiceDescriptor& descriptor) : m_descriptor(descriptor) {
    platform::SetServerUnitSource(&ReadServiceUnit);
}

ServiceController::~ServiceController() = default;

bool ServiceController::QueryStatus(platform::SERVICE_STATUS& status) const {
    platform::SC_HANDLE manager = platform::OpenSCManager(platform::GENERIC_READ);
    if (manager == nullptr) return false;
    platform::SC_HANDLE service = platform::OpenService(manager, m_descriptor.GetName(), platform::GENERIC_READ);
    if (service == nullptr) {
        platform::CloseServiceHandle(manager);
        return false;
    }
    // Filled locally and copied out only on success. WaitUntilState depends on this: after a
    // failed poll its status still holds the last state obtained.
    platform::SERVICE_STATUS current{};
    bool queried = platform::QueryServiceStatus(service, &current);
    if (queried) status = current;
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    return queried;
}

bool ServiceController::RequestState(std::uint32_t targetState) {
    platform::SERVICE_STATUS status{};
    if (!QueryStatus(status)) return false;
    // Only the exact state counts. A start for a service that is still start-pending is sent to
    // the manager again.
    if (status.dwCurrentState == targetState) return true;

    // The query has closed its own read handles, so the request opens new ones with execute
    // access.
    platform::SC_HANDLE manager = platform::OpenSCManager(platform::GENERIC_EXECUTE);
    if (manager == nullptr) return false;
    platform::SC_HANDLE service = platform::OpenService(manager, m_descriptor.GetName(), platform::GENERIC_EXECUTE);
    if (service == nullptr) {
        platform::CloseServiceHandle(manager);
        return false;
    }
    bool requested = false;
    // SERVICE_STOPPED is the only target that sends a stop; any other value sends a start.
    if (targetState == platform::SERVICE_STOPPED) {
        platform::SERVICE_STATUS stopStatus{};
        requested = platform::ControlService(service, platform::SERVICE_CONTROL_STOP, &stopStatus);
    } else {
        requested = platform::StartService(service);
    }
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    return requested;
}

bool ServiceController::Stop() { return RequestState(platform::SERVICE_STOPPED); }

bool ServiceController::Start() { return RequestState(platform::SERVICE_RUNNING); }

bool ServiceController::WaitUntilRunning(std::uint32_t timeoutMilliseconds) {
    return WaitUntilState(platform::SERVICE_RUNNING, timeoutMilliseconds);
}

bool ServiceController::WaitUntilStopped(std::uint32_t timeoutMilliseconds) {
    return WaitUntilState(platform::SERVICE_STOPPED, timeoutMilliseconds);
}

bool ServiceController::WaitUntilState(std::uint32_t targetState, std::uint32_t timeoutMilliseconds) {
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the time-out unaffected by changes to the system time.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);

    platform::SERVICE_STATUS status{};  // state 0: no query has succeeded yet
    bool lastQuerySucceeded = QueryStatus(status);
    while (status.dwCurrentState != targetState) {
        // A failed query does not end the wait; polling goes on until the deadline. With 20000 ms
        // and a 500 ms interval there are at most 41 queries, and the last sleep may run past the
        // deadline, followed by one more query. A time-out of 0 makes a single query.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollInterval);
        lastQuerySucceeded = QueryStatus(status);
    }
    if (status.dwCurrentState == targetState) return true;
    // Set only when the last query worked, since otherwise this would hide that query's own error
    // code.
    if (lastQuerySucceeded) platform::SetLastError(platform::kErrorServiceRequestTimeout);
    return false;
}
