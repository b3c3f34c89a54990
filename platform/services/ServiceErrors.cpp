// SPDX-License-Identifier: GPL-3.0-or-later
// The D-Bus errors of systemd and of the bus itself, mapped onto system error codes.
#include "platform/services/ServiceErrors.h"

#include <array>
#include <utility>

#include "platform/SystemError.h"

namespace platform {

namespace {

// Translates the error names of D-Bus replies into system error codes.
// ErrorFromServiceManagerError searches this fixed table from top to bottom and returns the code
// of the first entry whose name matches. Several names share one code where the caller would see
// the same outcome, such as the three forms of a timeout. The table holds views of string
// literals, so nothing is allocated or freed.
constexpr std::array<std::pair<std::string_view, long>, 18> kErrorTable{{
    {"org.freedesktop.systemd1.NoSuchUnit", kErrorServiceDoesNotExist},
    {"org.freedesktop.DBus.Error.UnknownObject", kErrorServiceDoesNotExist},
    {"org.freedesktop.systemd1.UnitMasked", kErrorServiceDisabled},
    {"org.freedesktop.DBus.Error.AccessDenied", kErrorAccessDenied},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", kErrorAccessDenied},
    {"org.freedesktop.DBus.Error.AuthFailed", kErrorAccessDenied},
    {"org.freedesktop.DBus.Error.NoReply", kErrorServiceRequestTimeout},
    {"org.freedesktop.DBus.Error.Timeout", kErrorServiceRequestTimeout},
    {"org.freedesktop.DBus.Error.TimedOut", kErrorServiceRequestTimeout},
    {"org.freedesktop.DBus.Error.ServiceUnknown", kErrorServiceManagerUnavailable},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", kErrorServiceManagerUnavailable},
    {"org.freedesktop.DBus.Error.NoServer", kErrorServiceManagerUnavailable},
    {"org.freedesktop.DBus.Error.Disconnected", kErrorServiceManagerUnavailable},
    {"org.freedesktop.DBus.Error.UnknownMethod", kErrorServiceManagerUnavailable},
    {"org.freedesktop.DBus.Error.InvalidArgs", kErrorInvalidParameter},
    {"org.freedesktop.systemd1.OnlyByDependency", kErrorInvalidServiceControl},
    {"org.freedesktop.systemd1.JobTypeNotApplicable", kErrorInvalidServiceControl},
    {"org.freedesktop.systemd1.TransactionIsDestructive", kErrorInvalidServiceControl},
}};

}  // namespace

long ErrorFromServiceManagerError(std::string_view dbusErrorName) {
    // Names are compared whole and with case, so a shorter or longer form of a listed name does
    // not match. A linear scan needs no order among the 18 entries.
    for (const auto& [name, code] : kErrorTable) {
        if (name == dbusErrorName) return code;
    }
    // Any name outside the table, including an empty one, ends here, so a failed call is never
    // reported as 0.
    return kErrorGenFailure;
}

}  // namespace platform
