// SPDX-License-Identifier: GPL-3.0-or-later
// The message types of the remote registry protocol, shared by the client
// (RemoteConnection) and the helper (RegistryServer). docs/remote-protocol.md
// describes the framing, the requests and the answers; this header is the
// same thing in code.
#pragma once

#include "platform/registry/BatchConflict.h"
#include "platform/registry/Journal.h"
#include "platform/registry/KeyTree.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::remote {

// Version 2 adds the change journal: the history and changeset requests. A
// helper that greets with version 1 only keeps no journal. Version 3 adds
// the conditions of a batch ("expect") and the conflicts of its answer;
// version 4 the condition on a key's whole content.
inline constexpr std::uint32_t kProtocolVersion = 4;
inline constexpr std::uint32_t kJournalVersion = 2;
inline constexpr std::uint32_t kConditionVersion = 3;
inline constexpr std::uint32_t kContentVersion = 4;
inline constexpr std::uint32_t kSupportedVersions[] = {1, kJournalVersion, kConditionVersion, kContentVersion};
// Journal entries in one history answer at most; "more" asks for the rest.
inline constexpr std::size_t kMaxJournalEntries = 1000;
inline constexpr std::size_t kMaxJournalBytes = 2u << 20;

// Precedes the greeting frame, so that login-shell output can be skipped.
inline constexpr std::string_view kGreetingMarker{"\0VSREG-SERVE\0", 13};
inline constexpr std::size_t kMaxNoiseBeforeGreeting = 64 * 1024;
inline constexpr std::string_view kGreetingText = "vsreg serve";

inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::uint32_t kMaxFrameSize = 4u << 20;
inline constexpr std::size_t kMaxRequestsPerFrame = 1024;
inline constexpr std::size_t kMaxBatchOperations = 4096;
inline constexpr std::size_t kMaxTextSize = 65535;
// Keys a tree request creates at most.
inline constexpr std::size_t kMaxTreeCreates = 64;
// Values, and subkeys, that one content condition lists at most.
inline constexpr std::size_t kMaxContentItems = 65536;

// Handles: the two hives offered, then the client-chosen key handles.
inline constexpr std::uint32_t kHandleLocalMachine = 1;
inline constexpr std::uint32_t kHandleCurrentUser = 2;  // not offered
inline constexpr std::uint32_t kHandleUsers = 3;
inline constexpr std::uint32_t kFirstKeyHandle = 16;
inline constexpr std::uint32_t kMaxOpenKeys = 4096;

// Snapshot limits and the rights bits of a snapshot's subkeys.
inline constexpr std::size_t kSnapshotMaxValues = 256;
inline constexpr std::size_t kSnapshotMaxKeys = 256;
inline constexpr std::size_t kSnapshotMaxData = 64 * 1024;
inline constexpr std::uint32_t kRightRead = 1;
inline constexpr std::uint32_t kRightAll = 2;

// Codes of the protocol itself; the registry's own codes pass unchanged.
inline constexpr long kCodeUnknownRequest = 1;
inline constexpr long kCodeBadHandle = 6;
inline constexpr long kCodeAnswerTooLarge = 8;  // an answer would not fit in one frame
inline constexpr long kCodeMalformed = 87;
inline constexpr long kCodeVersion = 1722;

enum class Op {
    Open, Create, Close, Snap, EnumKey, EnumValue, Query, Set, DeleteValue, DeleteKey, Batch,
    History, ChangeSet, Tree, Unknown
};

// The op's name on the wire; "" for Unknown.
std::string_view OpName(Op op);

struct Request {
    Op op = Op::Unknown;
    long decodeCode = 0;  // 0, or the code the helper answers without acting
    std::uint32_t handle = 0;
    std::uint32_t id = 0;  // the handle a new key gets (open, create)
    std::string path;
    std::string name;
    std::uint32_t access = 0;
    std::uint32_t index = 0;
    std::uint32_t nameRoom = kUnlimitedRoom;  // room of enumkey, nroom of enumvalue
    std::uint32_t dataRoom = kUnlimitedRoom;  // room of query, droom of enumvalue
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
    bool wantSnapshot = false;
    RegistryBatch batch;
    JournalQuery journal;        // history; changeset takes its id in name
    std::int64_t before = 0;     // history: entries older than this sequence (0: from the newest)
    std::vector<std::string> creates;  // tree: keys created below the handle first
};

struct SnapshotValue {
    std::string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

struct SnapshotKey {
    std::string name;
    std::uint32_t rights = 0;
};

struct Snapshot {
    std::optional<std::vector<SnapshotValue>> values;
    std::optional<std::vector<SnapshotKey>> keys;
};

struct Answer {
    // Which fields are on the wire: chosen from op when encoding, recorded
    // in present when decoding.
    static constexpr std::uint32_t kHasName = 1;
    static constexpr std::uint32_t kHasType = 2;
    static constexpr std::uint32_t kHasData = 4;
    Op op = Op::Unknown;
    std::uint32_t present = 0;

    long code = 0;
    std::string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
    std::optional<Snapshot> snapshot;
    std::vector<JournalEntry> journal;  // history
    bool more = false;                  // history: older entries follow
    std::vector<BatchConflict> conflicts;  // batch answered kErrorChangedMeanwhile
    KeyTree tree;                          // tree
};

struct RequestFrame {
    std::uint32_t version = kProtocolVersion;
    std::vector<Request> requests;
};

struct AnswerFrame {
    std::uint32_t version = kProtocolVersion;
    long code = 0;  // not 0: the whole frame was refused and answers is empty
    std::vector<Answer> answers;
};

struct Greeting {
    std::vector<std::uint32_t> versions;
};

// The length prefix of a frame, in network byte order.
inline void PutFrameLength(std::uint8_t* header, std::uint32_t length) {
    header[0] = static_cast<std::uint8_t>(length >> 24);
    header[1] = static_cast<std::uint8_t>(length >> 16);
    header[2] = static_cast<std::uint8_t>(length >> 8);
    header[3] = static_cast<std::uint8_t>(length);
}

inline std::uint32_t GetFrameLength(const std::uint8_t* header) {
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

}  // namespace platform::remote
