// SPDX-License-Identifier: GPL-3.0-or-later
// service status|start|stop|restart: the server-control commands of the
// Server page over ServerControl.
#pragma once

#include "tools/vestrelctl/CtlSession.h"

#include <string>
#include <vector>

// Refused (6) for another machine and (4) without a service manager; a
// failure gives the page's message, with 4 for an unreachable service
// manager, 5 for access denied and 1 for any other code.
int RunService(CtlSession& session, std::vector<std::string>& args);
