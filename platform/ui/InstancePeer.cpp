// SPDX-License-Identifier: GPL-3.0-or-later
// SO_PEERCRED check of a local socket's peer.
#include "platform/ui/InstancePeer.h"

#include <sys/socket.h>
#include <unistd.h>

bool IsPeerThisUser(qintptr socketDescriptor) {
    if (socketDescriptor < 0) return false;
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::getuid();
}
