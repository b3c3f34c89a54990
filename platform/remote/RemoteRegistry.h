// SPDX-License-Identifier: GPL-3.0-or-later
// The remote registry connector: RegConnectRegistry for another machine
// runs `vsreg serve` there over ssh ($VESTREL_SSH, default ssh) and hands
// back a key whose operations all travel over that one connection.
#pragma once

#include "platform/registry/Registry.h"

#include <string>
#include <string_view>

namespace platform {

// Installs ConnectRemoteRegistry as the registry's remote connector. Called
// by the programs that may administer another machine, once at start-up.
void EnableRemoteRegistry();

// Connects to predefinedHive (the machine or the users hive) of the machine
// named machineName, with or without two leading backslashes. An empty name
// gives the local predefined hive itself. 6 for a hive that is not offered;
// 1722 for a name that is no host name and for every failure to reach the
// helper; LastRemoteFailure then says why.
long ConnectRemoteRegistry(std::string_view machineName, HKEY predefinedHive, HKEY* result);

// The next connection to machineName (with or without two leading
// backslashes) starts a second ssh helper at the same time, for the
// connection made after it; for a program that opens two.
void PrepareSecondRemoteConnection(std::string_view machineName);

// The reason of the last failed connection of this process; empty if none.
std::string LastRemoteFailure();

namespace remote {

// True for a name that can only be taken as a host name by ssh: 1 to 255
// characters of letters, digits and . _ - : @ % [ ], not starting with '-'
// and with no '-' right after '@'.
bool IsValidMachineName(std::string_view name);

}  // namespace remote

}  // namespace platform
