// SPDX-License-Identifier: GPL-3.0-or-later
// The system error codes for the answers of the service manager (systemd on
// D-Bus): the codes the service-control functions leave as the last error.
#pragma once

#include <string_view>

namespace platform {

// The code for a D-Bus error name: NoSuchUnit 1060, UnitMasked 1058,
// AccessDenied and InteractiveAuthorizationRequired 5, NoReply and Timeout 1053,
// no service manager on the bus 1063, an invalid unit name 87, a request
// systemd refuses for the unit 1052, any other error 31.
long ErrorFromServiceManagerError(std::string_view dbusErrorName);

}  // namespace platform
