// SPDX-License-Identifier: GPL-3.0-or-later
// RegistryServer: the helper behind `vsreg serve`. It greets, then answers
// framed requests from its input on its output, acting on this machine's
// local stores with the rights of the user it runs as, until its input ends.
// Its table of open keys belongs to the one connection it serves. What it
// holds stays bounded whatever the client opens: enumerations and snapshots
// run on short-lived cursor handles (a local key keeps what it enumerated
// until it is closed), and the open keys' paths have a total budget.
#pragma once

#include "platform/remote/RemoteProtocol.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::remote {

class RegistryServer {
public:
    RegistryServer();
    ~RegistryServer();  // closes every key still open
    RegistryServer(const RegistryServer&) = delete;
    RegistryServer& operator=(const RegistryServer&) = delete;

    // Serves one connection on the two descriptors: writes the greeting,
    // then answers each frame; a bad frame is answered and reading goes on.
    // Returns 0 when the input ended, 1 when the output could not be written.
    static int Run(int inFd, int outFd);

    // The answer payload for one request frame payload; never fails.
    std::vector<std::uint8_t> AnswerPayload(const std::uint8_t* data, std::size_t size);
    // The answer frame for a frame whose announced length is refused.
    static std::vector<std::uint8_t> RefusedPayload(long code);

    Answer Execute(const Request& request);

    // The cursors kept at most, and the total size of the open keys' paths.
    static constexpr std::size_t kMaxCursors = 2;
    static constexpr std::size_t kMaxPathBytes = 64u << 20;

private:
    struct Slot {
        HKEY key = nullptr;
        REGSAM access = 0;
        std::size_t pathBytes = 0;  // the key's path from its hive, as counted here
    };
    // A second handle on an open key for its enumerations, so that what the
    // local key keeps of them goes when the cursor does.
    struct Cursor {
        std::uint32_t handle = 0;
        HKEY key = nullptr;
    };

    const Slot* Lookup(std::uint32_t handle) const;
    Slot* NewSlot(std::uint32_t id);
    Answer OpenOrCreate(const Request& request);
    Answer Close(std::uint32_t handle);
    // The cursor of handle, opened when needed; the key itself when no
    // cursor can be opened on it.
    HKEY CursorFor(std::uint32_t handle, const Slot& slot);
    void DropCursor(std::uint32_t handle);
    static Snapshot TakeSnapshot(const Slot& slot);
    Answer History(HKEY key, const Request& request);
    Answer JoinChangeSet(const Request& request);

    std::vector<Slot> m_keys;  // slot i holds handle kFirstKeyHandle + i
    std::vector<Cursor> m_cursors;  // most recently used last
    std::size_t m_pathBytes = 0;
    Slot m_localMachine;
    Slot m_users;
    // The client's change set: its writes are journaled under its id.
    std::unique_ptr<ChangeSetScope> m_changeSet;
};

}  // namespace platform::remote
