// SPDX-License-Identifier: GPL-3.0-or-later
// The service-control calls over systemd's D-Bus API (org.freedesktop.systemd1),
// through Qt's D-Bus module. Each manager handle owns a private bus connection;
// unit objects are addressed by the paths systemd returns for them.
#include "platform/services/ServiceManager.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/SystemError.h"
#include "platform/services/ServiceErrors.h"

namespace platform {

// Opens, queries, starts and stops systemd units through blocking D-Bus calls behind handle-based
// functions. OpenSCManager makes a manager handle with its own bus connection, OpenService uses it
// to load a unit and returns a service handle, and the other calls work on that. Each public call
// checks the handle kind first, then its arguments and access rights where it has any, and only
// then talks to the bus. Failures return null or false and leave a code for GetLastError, mostly
// set by the shared Call helper. CloseServiceHandle frees either kind of handle.
struct ServiceControlHandle {
    enum class Kind { Manager, Service };
    Kind kind;
    std::uint32_t access;
    // A copy refers to the same underlying connection, so a service handle sends its calls over
    // the connection of the manager it was opened from.
    QDBusConnection connection;
    QString connectionName;  // manager only: the private connection it owns
    QString unitName;        // service only
    QString unitPath;        // service only, as systemd returned it
};

namespace {

const QString kSystemdService = QStringLiteral("org.freedesktop.systemd1");
const QString kSystemdPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// In milliseconds, and loaded anew for every call, so a change takes effect with the next call. It
// is atomic because the setter may run on another thread.
std::atomic<int> gCallTimeout{25000};
// Gives each manager connection a name of its own. Qt keeps connections by name, so two managers
// with one name would share a connection, and closing one would take the name from the other.
std::atomic<unsigned> gConnectionCounter{0};

// Generic rights as the service manager grants them for a service.
std::uint32_t EffectiveServiceAccess(std::uint32_t access) {
    // Rights are only added. A handle opened with GENERIC_READ gains SERVICE_QUERY_STATUS, so its
    // status can be read, but GENERIC_READ alone does not let it start the unit.
    if (access & GENERIC_ALL) access |= SERVICE_ALL_ACCESS;
    if (access & GENERIC_READ) access |= SERVICE_QUERY_STATUS;
    if (access & GENERIC_EXECUTE) access |= SERVICE_START | SERVICE_STOP;
    return access;
}

bool IsHandle(SC_HANDLE handle, ServiceControlHandle::Kind kind) {
    // Catches null and a handle of the wrong kind. The kind is read from the object itself, so a
    // handle that was already closed must not be passed.
    if (handle != nullptr && handle->kind == kind) return true;
    SetLastError(kErrorInvalidHandle);
    return false;
}

bool HasAccess(SC_HANDLE service, std::uint32_t right) {
    // Compares with the rights recorded when the handle was opened, without asking the bus. It
    // reads through the pointer, so IsHandle has to come first.
    if (service->access & right) return true;
    SetLastError(kErrorAccessDenied);
    return false;
}

// Sends one call and returns its reply; nullopt (with the last error set) for an
// error reply.
std::optional<QDBusMessage> Call(const QDBusConnection& connection, const QDBusMessage& message) {
    // Blocks the calling thread until the reply or the timeout. Running out of time also comes
    // back as an error message, which the table maps to kErrorServiceRequestTimeout.
    QDBusMessage reply = QDBusConnection(connection).call(message, QDBus::Block, gCallTimeout.load());
    if (reply.type() == QDBusMessage::ReplyMessage) return reply;
    SetLastError(ErrorFromServiceManagerError(reply.errorName().toStdString()));
    return std::nullopt;
}

// Serves the manager methods whose reply is one object path: LoadUnit answers with the unit's
// path, StartUnit and StopUnit with the path of the queued job.
std::optional<QString> CallManagerForPath(const QDBusConnection& connection, const QString& method,
                                          const QVariantList& arguments, bool interactive = false) {
    QDBusMessage message = QDBusMessage::createMethodCall(kSystemdService, kSystemdPath, kManagerInterface, method);
    message.setArguments(arguments);
    // Without this flag a call that needs authorisation is refused instead of prompting. It is off
    // by default, so opening a service shows no prompt.
    message.setInteractiveAuthorizationAllowed(interactive);
    std::optional<QDBusMessage> reply = Call(connection, message);
    if (!reply) return std::nullopt;
    // constFirst on an empty list is undefined, so a reply without arguments is turned into a
    // general failure first.
    if (reply->arguments().isEmpty()) {
        SetLastError(kErrorGenFailure);
        return std::nullopt;
    }
    return reply->arguments().constFirst().value<QDBusObjectPath>().path();
}

std::optional<QString> UnitProperty(SC_HANDLE service, const QString& name) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kSystemdService, service->unitPath, kPropertiesInterface, QStringLiteral("Get"));
    // Get takes the interface that owns the property, then the property's name.
    message << kUnitInterface << name;
    std::optional<QDBusMessage> reply = Call(service->connection, message);
    if (!reply) return std::nullopt;
    if (reply->arguments().isEmpty()) {
        SetLastError(kErrorGenFailure);
        return std::nullopt;
    }
    // Get wraps the value in a D-Bus variant, so it has to be unwrapped before it can be read as
    // text.
    return reply->arguments().constFirst().value<QDBusVariant>().variant().toString();
}

// The state for a unit's ActiveState; nullopt for a value systemd does not define.
std::optional<std::uint32_t> StateFromActiveState(const QString& activeState) {
    // A unit that reloads its configuration is still up, so it counts as running and can be
    // stopped.
    if (activeState == u"active" || activeState == u"reloading" || activeState == u"refreshing") return SERVICE_RUNNING;
    if (activeState == u"activating") return SERVICE_START_PENDING;
    if (activeState == u"deactivating") return SERVICE_STOP_PENDING;
    if (activeState == u"inactive" || activeState == u"failed" || activeState == u"maintenance") return SERVICE_STOPPED;
    return std::nullopt;
}

bool ReadStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    std::optional<QString> activeState = UnitProperty(service, QStringLiteral("ActiveState"));
    // On both failure paths *status is left untouched and the last error is set.
    if (!activeState) return false;
    std::optional<std::uint32_t> state = StateFromActiveState(*activeState);
    if (!state) {
        SetLastError(kErrorGenFailure);
        return false;
    }
    *status = SERVICE_STATUS{};
    status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status->dwCurrentState = *state;
    // A stop is offered only for a running unit; for one that is still starting, stopping or
    // stopped the field is 0.
    status->dwControlsAccepted = *state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    return true;
}

std::atomic<ServerUnitSource> gServerUnitSource{nullptr};

QString UnitNameFor(const char* serviceName) {
    // Loaded once into a local, so the null test and the call see the same function even if
    // another thread replaces it in between.
    ServerUnitSource source = gServerUnitSource.load();
    if (source != nullptr && std::string_view(serviceName) == kServerServiceName)
        return QString::fromStdString(source());
    return QString::fromUtf8(serviceName);
}

// Whether systemd knows nothing about the unit: no unit file and not running
// (a unit whose file was removed while it runs can still be stopped).
// nullopt when a property cannot be read.
std::optional<bool> IsMissingUnit(SC_HANDLE service) {
    // LoadUnit succeeds even for a name without a unit file, so its reply does not prove that the
    // unit exists. LoadState "not-found" with ActiveState "active" gives false, and the unit can
    // be opened and stopped; "not-found" with "inactive" gives true.
    std::optional<QString> loadState = UnitProperty(service, QStringLiteral("LoadState"));
    if (!loadState) return std::nullopt;
    if (*loadState != u"not-found") return false;
    std::optional<QString> activeState = UnitProperty(service, QStringLiteral("ActiveState"));
    if (!activeState) return std::nullopt;
    return *activeState == u"inactive" || *activeState == u"failed";
}

// Queues a start or stop job. systemd may ask the user to authorise it (its
// authorisation agent shows the prompt) before it answers.
bool SendJob(SC_HANDLE service, const QString& method) {
    // "replace" lets the new job take the place of a conflicting one already queued. The job's
    // path is dropped: true means that the job was accepted, not that the unit has reached its new
    // state.
    return CallManagerForPath(service->connection, method, {service->unitName, QStringLiteral("replace")}, true)
        .has_value();
}

bool IsSystemdOnBus(const QDBusConnection& connection) {
    // The question goes to the bus daemon itself, so it gets an answer even when systemd is not on
    // this bus. A failed call counts as no.
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("NameHasOwner"));
    message << kSystemdService;
    std::optional<QDBusMessage> reply = Call(connection, message);
    return reply && !reply->arguments().isEmpty() && reply->arguments().constFirst().toBool();
}

QDBusConnection ConnectToServiceBus(const QString& name) {
    const char* address = std::getenv("VESTREL_SERVICE_BUS");
    // An empty variable is treated like an unset one, and the system bus is used.
    if (address != nullptr && *address != '\0') return QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
}

}  // namespace

SC_HANDLE OpenSCManager(std::uint32_t desiredAccess) {
    QString name = QStringLiteral("vestrel-service-manager-%1").arg(++gConnectionCounter);
    QDBusConnection connection = ConnectToServiceBus(name);
    // The connection test comes first, so no call is sent over a connection that never opened.
    if (!connection.isConnected() || !IsSystemdOnBus(connection)) {
        // A failed open still leaves the name registered with Qt, so it is released here. The
        // error is set afterwards and replaces whatever IsSystemdOnBus left, so every failure
        // gives the same code.
        QDBusConnection::disconnectFromBus(name);
        SetLastError(kErrorServiceManagerUnavailable);
        return nullptr;
    }
    return new ServiceControlHandle{ServiceControlHandle::Kind::Manager, desiredAccess, connection, name, {}, {}};
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, std::uint32_t desiredAccess) {
    if (!IsHandle(manager, ServiceControlHandle::Kind::Manager)) return nullptr;
    if (serviceName == nullptr || *serviceName == '\0') {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    QString unitName = UnitNameFor(serviceName);
    std::optional<QString> path = CallManagerForPath(manager->connection, QStringLiteral("LoadUnit"), {unitName});
    if (!path) return nullptr;
    auto service = std::make_unique<ServiceControlHandle>(ServiceControlHandle{
        ServiceControlHandle::Kind::Service, EffectiveServiceAccess(desiredAccess), manager->connection, {}, unitName,
        *path});
    // The unfinished handle is enough for reading properties. Until release() below hands it to
    // the caller, the unique_ptr frees it on each early return.
    std::optional<bool> missing = IsMissingUnit(service.get());
    if (!missing) return nullptr;
    if (*missing) {
        SetLastError(kErrorServiceDoesNotExist);
        return nullptr;
    }
    return service.release();
}

bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    if (!IsHandle(service, ServiceControlHandle::Kind::Service)) return false;
    if (status == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    if (!HasAccess(service, SERVICE_QUERY_STATUS)) return false;
    return ReadStatus(service, status);
}

bool StartService(SC_HANDLE service) {
    if (!IsHandle(service, ServiceControlHandle::Kind::Service)) return false;
    if (!HasAccess(service, SERVICE_START)) return false;
    return SendJob(service, QStringLiteral("StartUnit"));
}

bool ControlService(SC_HANDLE service, std::uint32_t control, SERVICE_STATUS* status) {
    if (!IsHandle(service, ServiceControlHandle::Kind::Service)) return false;
    // An unsupported control is refused before the access check, so it gives
    // kErrorInvalidServiceControl whatever rights the handle has.
    if (control != SERVICE_CONTROL_STOP) {
        SetLastError(kErrorInvalidServiceControl);
        return false;
    }
    if (!HasAccess(service, SERVICE_STOP)) return false;
    if (!SendJob(service, QStringLiteral("StopUnit"))) return false;
    if (status == nullptr) return true;
    // The stop is under way; a failed read of its state does not undo that.
    long lastError = GetLastError();
    // The stop job is already queued, so the call reports success with an assumed
    // SERVICE_STOP_PENDING and puts back the last error that the failed read overwrote.
    if (!ReadStatus(service, status)) {
        *status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOP_PENDING, 0, 0, 0, 0, 0};
        SetLastError(lastError);
    }
    return true;
}

bool CloseServiceHandle(SC_HANDLE handle) {
    if (handle == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    // Only a manager gives up the connection name. A service handle has no name of its own and
    // merely drops its reference.
    if (handle->kind == ServiceControlHandle::Kind::Manager) QDBusConnection::disconnectFromBus(handle->connectionName);
    delete handle;
    return true;
}

void SetServiceCallTimeout(int milliseconds) { gCallTimeout = milliseconds; }

// A null source turns the substitution off, and every service name is used as given. Handles that
// are already open keep the unit name they were opened with.
void SetServerUnitSource(ServerUnitSource source) { gServerUnitSource = source; }

bool HasServiceManager() {
    const char* bus = std::getenv("VESTREL_SERVICE_BUS");
    // A configured bus counts as present without being contacted, so true does not promise that
    // OpenSCManager will succeed.
    if (bus != nullptr && *bus != '\0') return true;
    struct stat attributes {};
    // systemd creates this directory early at boot when it runs as the init process, so its
    // presence answers the question without a bus call.
    return ::stat("/run/systemd/system", &attributes) == 0 && S_ISDIR(attributes.st_mode);
}

}  // namespace platform
