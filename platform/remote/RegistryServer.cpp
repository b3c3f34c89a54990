// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's loop and the execution of each request through the local
// registry functions. Nothing here trusts the input: the decoder has checked
// the shapes, and every handle and id is checked against the table.
#include "platform/remote/RegistryServer.h"

#include "platform/SystemError.h"
#include "platform/remote/RemoteCodec.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace platform::remote {

namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Buffered reads of the input; Read fills exactly size bytes or fails at
// the end of the input.
class InputReader {
public:
    explicit InputReader(int fd) : m_fd(fd), m_buffer(64 * 1024) {}

    bool Read(std::uint8_t* out, std::size_t size) {
        while (size > 0) {
            if (m_begin == m_end && !Fill()) return false;
            std::size_t n = std::min(size, m_end - m_begin);
            std::copy_n(m_buffer.data() + m_begin, n, out);
            m_begin += n;
            out += n;
            size -= n;
        }
        return true;
    }

    bool Skip(std::size_t size) {
        while (size > 0) {
            if (m_begin == m_end && !Fill()) return false;
            std::size_t n = std::min(size, m_end - m_begin);
            m_begin += n;
            size -= n;
        }
        return true;
    }

private:
    bool Fill() {
        for (;;) {
            ssize_t got = ::read(m_fd, m_buffer.data(), m_buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            m_begin = 0;
            m_end = static_cast<std::size_t>(got);
            return true;
        }
    }

    int m_fd;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

bool IsSupported(std::uint32_t version) {
    return std::find(std::begin(kSupportedVersions), std::end(kSupportedVersions), version) !=
           std::end(kSupportedVersions);
}

// Room kept free in an answer frame for the framing itself.
constexpr std::size_t kAnswerReserve = 64 * 1024;

// An upper bound of the encoded size of an answer.
constexpr std::size_t kEntry = 16;

std::size_t TreeSize(const KeyTree& tree) {
    std::size_t size = kEntry + tree.name.size();
    for (const auto& value : tree.values) size += kEntry + value.name.size() + value.data.size();
    for (const auto& key : tree.keys) size += TreeSize(key);
    return size;
}

std::size_t AnswerSize(const Answer& answer) {
    std::size_t size = 2 * kEntry + answer.name.size() + answer.data.size();
    if (answer.op == Op::Tree) size += TreeSize(answer.tree);
    for (const auto& c : answer.conflicts) {
        size += 4 * kEntry + c.condition.path.size() + c.condition.valueName.size() + c.condition.seen.data.size() +
                c.stored.data.size();
        if (c.lastChange)
            size += kEntry * 13 + c.lastChange->changeSet.size() + c.lastChange->user.size() +
                    c.lastChange->program.size() + c.lastChange->key.size() + c.lastChange->valueName.size() +
                    c.lastChange->oldData.size() + c.lastChange->newData.size();
    }
    if (!answer.snapshot) return size;
    if (answer.snapshot->values)
        for (const auto& value : *answer.snapshot->values) size += kEntry + value.name.size() + value.data.size();
    if (answer.snapshot->keys)
        for (const auto& key : *answer.snapshot->keys) size += kEntry + key.name.size();
    return size;
}

// Reads can be answered with kCodeAnswerTooLarge instead; every other
// request has already changed the store (or the table of open keys), so its
// own code must reach the client.
bool IsRead(Op op) {
    return op == Op::EnumKey || op == Op::EnumValue || op == Op::Query || op == Op::Snap || op == Op::Tree;
}

// Keeps the answer within budget: a snapshot is dropped, a batch's conflicts
// lose their data (the journal entries are then without data) and, if still
// too large, go; a read's answer is replaced by kCodeAnswerTooLarge. The
// other answers are a few bytes each, which kAnswerReserve holds. Returns the
// size used.
std::size_t FitAnswer(Answer& answer, std::size_t budget) {
    std::size_t size = AnswerSize(answer);
    if (size <= budget) return size;
    answer.snapshot.reset();
    for (auto& c : answer.conflicts) {
        c.condition.seen.data.clear();
        c.stored.data.clear();
        if (!c.lastChange) continue;
        c.lastChange->oldData.clear();
        c.lastChange->newData.clear();
        c.lastChange->withoutData = true;
    }
    size = AnswerSize(answer);
    if (size > budget) answer.conflicts.clear();
    size = AnswerSize(answer);
    if (size <= budget || !IsRead(answer.op)) return size;
    Answer refused;
    refused.op = answer.op;
    refused.code = kCodeAnswerTooLarge;
    answer = std::move(refused);
    return AnswerSize(answer);
}

bool WriteFrame(int fd, const std::vector<std::uint8_t>& payload) {
    auto frame = MakeFrame(payload);
    return WriteAll(fd, frame.data(), frame.size());
}

}  // namespace

RegistryServer::RegistryServer()
    : m_keys(kMaxOpenKeys),
      m_localMachine{HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS, 0},
      m_users{HKEY_USERS, KEY_ALL_ACCESS, 0} {}

RegistryServer::~RegistryServer() {
    for (const Cursor& cursor : m_cursors) RegCloseKey(cursor.key);
    for (const Slot& slot : m_keys)
        if (slot.key != nullptr) RegCloseKey(slot.key);
}

int RegistryServer::Run(int inFd, int outFd) {
    std::signal(SIGPIPE, SIG_IGN);
    RegistryServer server;
    auto greeting = EncodeGreeting(Greeting{{std::begin(kSupportedVersions), std::end(kSupportedVersions)}});
    if (!WriteAll(outFd, reinterpret_cast<const std::uint8_t*>(kGreetingMarker.data()), kGreetingMarker.size()) ||
        !WriteFrame(outFd, greeting))
        return 1;

    InputReader input(inFd);
    std::vector<std::uint8_t> payload;
    for (;;) {
        std::uint8_t header[kFrameHeaderSize];
        if (!input.Read(header, sizeof header)) return 0;
        std::uint32_t length = GetFrameLength(header);
        std::vector<std::uint8_t> answer;
        if (length == 0 || length > kMaxFrameSize) {
            if (!input.Skip(length)) return 0;
            answer = RefusedPayload(kCodeMalformed);
        } else {
            payload.resize(length);
            if (!input.Read(payload.data(), payload.size())) return 0;
            answer = server.AnswerPayload(payload.data(), payload.size());
        }
        if (!WriteFrame(outFd, answer)) return 1;
    }
}

std::vector<std::uint8_t> RegistryServer::RefusedPayload(long code) {
    AnswerFrame frame;
    frame.code = code;
    return EncodeAnswerFrame(frame);
}

std::vector<std::uint8_t> RegistryServer::AnswerPayload(const std::uint8_t* data, std::size_t size) {
    RequestFrame request;
    if (DecodeRequestFrame(data, size, request) != 0) return RefusedPayload(kCodeMalformed);
    if (!IsSupported(request.version)) {
        std::string spoken;
        for (std::uint32_t version : kSupportedVersions)
            spoken += (spoken.empty() ? "" : ", ") + std::to_string(version);
        std::fprintf(stderr, "vsreg serve: the caller speaks protocol version %u; this helper speaks versions %s\n",
                     static_cast<unsigned>(request.version), spoken.c_str());
        return RefusedPayload(kCodeVersion);
    }
    AnswerFrame answer;
    answer.version = request.version;
    answer.answers.reserve(request.requests.size());
    std::size_t budget = kMaxFrameSize - kAnswerReserve;
    for (const auto& one : request.requests) {
        answer.answers.push_back(Execute(one));
        budget -= std::min(budget, FitAnswer(answer.answers.back(), budget));
    }
    return EncodeAnswerFrame(answer);
}

const RegistryServer::Slot* RegistryServer::Lookup(std::uint32_t handle) const {
    if (handle == kHandleLocalMachine) return &m_localMachine;
    if (handle == kHandleUsers) return &m_users;
    if (handle < kFirstKeyHandle || handle - kFirstKeyHandle >= m_keys.size()) return nullptr;
    const Slot& slot = m_keys[handle - kFirstKeyHandle];
    return slot.key != nullptr ? &slot : nullptr;
}

RegistryServer::Slot* RegistryServer::NewSlot(std::uint32_t id) {
    if (id < kFirstKeyHandle || id - kFirstKeyHandle >= m_keys.size()) return nullptr;
    Slot* slot = &m_keys[id - kFirstKeyHandle];
    return slot->key == nullptr ? slot : nullptr;
}

HKEY RegistryServer::CursorFor(std::uint32_t handle, const Slot& slot) {
    auto it = std::find_if(m_cursors.begin(), m_cursors.end(),
                           [&](const Cursor& cursor) { return cursor.handle == handle; });
    if (it != m_cursors.end()) {
        std::rotate(it, it + 1, m_cursors.end());
        return m_cursors.back().key;
    }
    HKEY key = nullptr;
    // The cursor grants what the handle grants for reading; a key that cannot
    // be opened again (deleted meanwhile) answers for itself.
    if (RegOpenKeyEx(slot.key, "", slot.access & ~KEY_WRITE_RIGHTS, &key) != 0) return slot.key;
    if (m_cursors.size() >= kMaxCursors) {
        RegCloseKey(m_cursors.front().key);
        m_cursors.erase(m_cursors.begin());
    }
    m_cursors.push_back({handle, key});
    return key;
}

void RegistryServer::DropCursor(std::uint32_t handle) {
    auto it = std::find_if(m_cursors.begin(), m_cursors.end(),
                           [&](const Cursor& cursor) { return cursor.handle == handle; });
    if (it == m_cursors.end()) return;
    RegCloseKey(it->key);
    m_cursors.erase(it);
}

Answer RegistryServer::Execute(const Request& request) {
    Answer answer;
    answer.op = request.op;
    if (request.decodeCode != 0) {
        answer.code = request.decodeCode;
        return answer;
    }
    if (request.op == Op::Close) return Close(request.handle);
    const Slot* slot = Lookup(request.handle);
    if (slot == nullptr) {
        answer.code = kCodeBadHandle;
        return answer;
    }
    HKEY key = slot->key;
    switch (request.op) {
    case Op::Open:
    case Op::Create: return OpenOrCreate(request);
    case Op::Snap: answer.snapshot = TakeSnapshot(*slot); break;
    case Op::EnumKey:
        answer.code = RegEnumKeyEx(CursorFor(request.handle, *slot), request.index, answer.name, request.nameRoom);
        // An enumeration that ended (or failed) lets go of what it listed.
        if (answer.code != 0 && answer.code != kErrorMoreData) DropCursor(request.handle);
        break;
    case Op::EnumValue:
        answer.code = RegEnumValue(CursorFor(request.handle, *slot), request.index, answer.name, request.nameRoom,
                                   answer.type, answer.data, request.dataRoom);
        if (answer.code != 0 && answer.code != kErrorMoreData) DropCursor(request.handle);
        break;
    case Op::Query: answer.code = RegQueryValueEx(key, request.name, answer.type, answer.data, request.dataRoom); break;
    case Op::Set:
        answer.code = RegSetValueEx(key, request.name, request.type, request.data.data(), request.data.size());
        break;
    case Op::DeleteValue: answer.code = RegDeleteValue(key, request.name); break;
    case Op::DeleteKey: answer.code = RegDeleteKey(key, request.path); break;
    case Op::Batch: answer.code = RegApplyBatch(key, request.batch, &answer.conflicts); break;
    case Op::History: return History(key, request);
    case Op::ChangeSet: return JoinChangeSet(request);
    // Read within what one answer frame can hold, so a big subtree costs no
    // more memory than a frame.
    case Op::Tree: answer.code = RegReadTree(key, request.creates, answer.tree, kMaxFrameSize); break;
    case Op::Close:
    case Op::Unknown: answer.code = kCodeUnknownRequest; break;
    }
    return answer;
}

// Entries older than request.before, newest first, as many as fit in one
// answer; more is set when older ones remain.
Answer RegistryServer::History(HKEY key, const Request& request) {
    Answer answer;
    answer.op = Op::History;
    JournalQuery query = request.journal;
    std::size_t wanted = query.limit == 0 ? kMaxJournalEntries : std::min(query.limit, kMaxJournalEntries);
    query.before = request.before;
    query.limit = wanted + 1;  // one more tells whether older ones remain
    std::vector<JournalEntry> entries;
    answer.code = RegReadJournal(key, query, entries);
    if (answer.code != 0) return answer;
    std::size_t bytes = 0;
    for (auto& entry : entries) {
        if (answer.journal.size() == wanted || bytes > kMaxJournalBytes) {
            answer.more = request.journal.limit == 0 || answer.journal.size() < request.journal.limit;
            break;
        }
        bytes += 64 + entry.key.size() + entry.valueName.size() + entry.oldData.size() + entry.newData.size() +
                 entry.user.size() + entry.program.size();
        answer.journal.push_back(std::move(entry));
    }
    return answer;
}

Answer RegistryServer::JoinChangeSet(const Request& request) {
    Answer answer;
    answer.op = Op::ChangeSet;
    if (!request.name.empty() && !IsChangeSetId(request.name)) {
        answer.code = kCodeMalformed;
        return answer;
    }
    m_changeSet.reset();
    if (!request.name.empty()) m_changeSet = std::make_unique<ChangeSetScope>(request.name);
    return answer;
}

Answer RegistryServer::OpenOrCreate(const Request& request) {
    Answer answer;
    answer.op = request.op;
    const Slot* parent = Lookup(request.handle);
    Slot* slot = NewSlot(request.id);
    if (slot == nullptr) {
        answer.code = kCodeBadHandle;
        return answer;
    }
    // Each level's name and its keeping, counted against the total.
    std::size_t pathBytes = parent->pathBytes + request.path.size() + 64;
    if (pathBytes > kMaxPathBytes - m_pathBytes) {
        answer.code = kErrorNotEnoughMemory;
        return answer;
    }
    HKEY key = nullptr;
    answer.code = request.op == Op::Open ? RegOpenKeyEx(parent->key, request.path, request.access, &key)
                                         : RegCreateKey(parent->key, request.path, &key);
    if (answer.code != 0) return answer;
    *slot = Slot{key, request.op == Op::Open ? request.access : KEY_ALL_ACCESS, pathBytes};
    m_pathBytes += pathBytes;
    if (request.wantSnapshot) answer.snapshot = TakeSnapshot(*slot);
    return answer;
}

Answer RegistryServer::Close(std::uint32_t handle) {
    Answer answer;
    answer.op = Op::Close;
    if (handle == kHandleLocalMachine || handle == kHandleUsers) return answer;
    const Slot* slot = Lookup(handle);
    if (slot == nullptr) {
        answer.code = kCodeBadHandle;
        return answer;
    }
    DropCursor(handle);
    RegCloseKey(slot->key);
    m_pathBytes -= slot->pathBytes;
    m_keys[handle - kFirstKeyHandle] = Slot{};
    return answer;
}

// The key's values and subkeys as they are now; a part that is too large
// or cannot be read is left out. It is read through a handle of its own,
// closed at the end, and a value that would not fit is never fetched.
Snapshot RegistryServer::TakeSnapshot(const Slot& slot) {
    HKEY own = nullptr;
    bool owned = RegOpenKeyEx(slot.key, "", slot.access & ~KEY_WRITE_RIGHTS, &own) == 0;
    HKEY key = owned ? own : slot.key;
    Snapshot snapshot;
    std::vector<SnapshotValue> values;
    std::size_t dataSize = 0;
    for (std::uint32_t index = 0;; ++index) {
        SnapshotValue value;
        auto room = static_cast<std::uint32_t>(kSnapshotMaxData - dataSize);
        long code = RegEnumValue(key, index, value.name, room + 1, value.type, value.data, room);
        if (code == kErrorNoMoreItems) {
            snapshot.values = std::move(values);
            break;
        }
        dataSize += value.name.size() + value.data.size();
        if (code != 0 || index >= kSnapshotMaxValues || dataSize > kSnapshotMaxData) break;
        values.push_back(std::move(value));
    }
    std::vector<SnapshotKey> keys;
    std::size_t nameSize = 0;
    for (std::uint32_t index = 0;; ++index) {
        SnapshotKey sub;
        long code = RegEnumKeyEx(key, index, sub.name, kUnlimitedRoom);
        if (code == kErrorNoMoreItems) {
            snapshot.keys = std::move(keys);
            break;
        }
        nameSize += sub.name.size();
        if (code != 0 || index >= kSnapshotMaxKeys || nameSize > kSnapshotMaxData) break;
        keys.push_back(std::move(sub));
    }
    if (owned) RegCloseKey(own);
    // Subkey rights are no longer told (0): a client must not open a key on
    // the strength of a snapshot, and earlier clients then ask the helper.
    return snapshot;
}

}  // namespace platform::remote
