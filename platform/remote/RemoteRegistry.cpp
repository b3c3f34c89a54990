// SPDX-License-Identifier: GPL-3.0-or-later
// The connector installed into the registry, and the check that keeps a
// machine name from ever becoming an ssh option.
#include "platform/remote/RemoteRegistry.h"

#include "platform/SystemError.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteKey.h"

#include <cctype>

namespace platform {

namespace remote {

// Checks machine names, opens a hive of another machine over a RemoteConnection and hands it back
// as a RemoteKey. EnableRemoteRegistry passes ConnectRemoteRegistry to the registry as its
// connector. ConnectRemoteRegistry and PrepareSecondRemoteConnection both strip leading
// backslashes and let IsValidMachineName decide before the name is used to connect.
bool IsValidMachineName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '-') return false;
    char previous = '\0';
    for (char c : name) {
        bool allowed = std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._-:@%[]").find(c) !=
                                                                           std::string_view::npos;
        // The high-bit test refuses non-ASCII bytes even where the locale's isalnum accepts them.
        // A '-' after '@' is refused because in "user@-x" the host part itself would begin like an
        // option.
        if ((c & 0x80) != 0 || !allowed || (c == '-' && previous == '@')) return false;
        previous = c;
    }
    return true;
}

}  // namespace remote

void EnableRemoteRegistry() { SetRemoteConnector(&ConnectRemoteRegistry); }

long ConnectRemoteRegistry(std::string_view machineName, HKEY predefinedHive, HKEY* result) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = nullptr;
    std::string_view name = machineName;
    // Removes two backslashes at most: "\\host" becomes "host", while a third one stays in the
    // name and fails the check below.
    for (int i = 0; i < 2 && name.starts_with('\\'); ++i) name.remove_prefix(1);
    if (name.empty()) {
        *result = predefinedHive;
        return 0;
    }
    std::uint32_t hive = 0;
    if (predefinedHive == HKEY_LOCAL_MACHINE)
        hive = remote::kHandleLocalMachine;
    else if (predefinedHive == HKEY_USERS)
        hive = remote::kHandleUsers;
    else
        return kErrorInvalidHandle;
    // RemoteConnection takes a std::string, and the refused name is reported too, so the copy is
    // made before the check.
    std::string machine(name);
    if (!remote::IsValidMachineName(name)) {
        remote::RemoteConnection::Report(machine, "this is not a machine name");
        return kErrorRpcServerUnavailable;
    }
    std::shared_ptr<remote::RemoteConnection> connection;
    long code = remote::RemoteConnection::Connect(machine, connection);
    if (code != 0) return code;
    *result = new remote::RemoteKey(connection, hive);
    return 0;
}

void PrepareSecondRemoteConnection(std::string_view machineName) {
    std::string_view name = machineName;
    for (int i = 0; i < 2 && name.starts_with('\\'); ++i) name.remove_prefix(1);
    if (name.empty() || !remote::IsValidMachineName(name)) return;
    remote::RemoteConnection::PrepareSecondConnection(std::string(name));
}

std::string LastRemoteFailure() { return remote::RemoteConnection::LastFailure(); }

}  // namespace platform
