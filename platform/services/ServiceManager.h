// SPDX-License-Identifier: GPL-3.0-or-later
// The service manager of the local machine: the service-control calls the
// administrator relies on, carried out by systemd over D-Bus. The bus is the
// system bus, or the one whose address VESTREL_SERVICE_BUS gives.
// Every call returns null or false on failure and leaves the code as the
// thread's last error (platform::GetLastError).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The server's service; it is the systemd unit that the installed unit source
// names (the ServiceUnit setting of vestrel.conf, installed by the server
// layer). Any other name is a unit name.
inline constexpr char kServerServiceName[] = "Pellory Vestrel 2.0";

// Where the server's unit name comes from; asked at every OpenService of
// kServerServiceName. Without a source, that name is taken as a unit name.
using ServerUnitSource = std::string (*)();
void SetServerUnitSource(ServerUnitSource source);

// Current states of a service.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;

inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 0x1;
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;

// Access rights of manager and service handles.
inline constexpr std::uint32_t SERVICE_QUERY_STATUS = 0x0004;
inline constexpr std::uint32_t SERVICE_START = 0x0010;
inline constexpr std::uint32_t SERVICE_STOP = 0x0020;
inline constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr std::uint32_t GENERIC_READ = 0x80000000;     // includes SERVICE_QUERY_STATUS
inline constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000;  // includes SERVICE_START and SERVICE_STOP
inline constexpr std::uint32_t GENERIC_ALL = 0x10000000;

// The service status record; only dwCurrentState carries the unit's state.
struct SERVICE_STATUS {
    std::uint32_t dwServiceType;
    std::uint32_t dwCurrentState;
    std::uint32_t dwControlsAccepted;
    std::uint32_t dwWin32ExitCode;
    std::uint32_t dwServiceSpecificExitCode;
    std::uint32_t dwCheckPoint;
    std::uint32_t dwWaitHint;
};

struct ServiceControlHandle;
using SC_HANDLE = ServiceControlHandle*;

// Whether the machine has a service manager to speak to: VESTREL_SERVICE_BUS
// names a bus, or systemd runs (/run/systemd/system exists).
bool HasServiceManager();

// Connects to the local service manager. Null with 1063 when no bus or no
// systemd on it can be reached.
SC_HANDLE OpenSCManager(std::uint32_t desiredAccess);

// Opens a service of the manager (the unit is loaded by systemd if needed).
// Null with 1060 when the unit does not exist, 6 for a handle that is not a
// manager's, or the code of the service manager's refusal.
SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, std::uint32_t desiredAccess);

// Fills the record from the unit's ActiveState: active and reloading give
// SERVICE_RUNNING, activating SERVICE_START_PENDING, deactivating
// SERVICE_STOP_PENDING, inactive and failed SERVICE_STOPPED. Needs
// SERVICE_QUERY_STATUS access (else 5).
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

// Asks systemd to start the unit (job mode "replace") and returns once the job
// is queued; systemd may first have the user authorise it. Needs SERVICE_START
// access. A masked unit gives 1058, a refusal 5.
bool StartService(SC_HANDLE service);

// SERVICE_CONTROL_STOP asks systemd to stop the unit (job mode "replace") and
// fills `status` (may be null) with the state right after; other controls give
// 1052. Needs SERVICE_STOP access.
bool ControlService(SC_HANDLE service, std::uint32_t control, SERVICE_STATUS* status);

// Closes a manager or service handle; false with 6 for a null handle.
bool CloseServiceHandle(SC_HANDLE handle);

// How long one call to the service manager may take before it fails with 1053
// (default 25000 ms; a start or stop call includes the user's authorisation).
void SetServiceCallTimeout(int milliseconds);

}  // namespace platform
