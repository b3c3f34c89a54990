// SPDX-License-Identifier: GPL-3.0-or-later
// The remote key: every operation is one request on the connection, unless
// a fresh snapshot answers it. Only answers that fit the caller's rooms come
// from a snapshot; everything at the edges (234 and the rest) is the
// helper's own answer, so the codes are exactly the store's.
#include "platform/remote/RemoteKey.h"

#include "platform/SystemError.h"
#include "platform/registry/ContentCondition.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace platform::remote {

namespace {

bool Fits(std::size_t size, std::uint32_t room) { return size <= room; }

// A name needs room for its terminating null too: five characters want a room of 6, while Fits
// lets data fill its room exactly. Widening to 64 bits keeps the + 1 from wrapping.
bool NameFits(const std::string& name, std::uint32_t room) {
    return static_cast<std::uint64_t>(name.size()) + 1 <= room;
}

}  // namespace

// Runs when the last shared owner lets go. The two hive numbers are fixed and are neither closed
// nor freed. Other numbers go to QueueClose when the helper has the key open, and are just given
// back when it never opened.
RemoteKey::Handle::~Handle() {
    if (id == kHandleLocalMachine || id == kHandleUsers) return;
    if (opened)
        connection->QueueClose(id);
    else
        connection->ReleaseHandle(id);
}

// The connection is copied into both arguments: moving it into one could leave the other with an
// empty pointer, as the order in which arguments are evaluated is not fixed. A hive key has an
// empty path, so the paths below it start at the hive.
RemoteKey::RemoteKey(std::shared_ptr<RemoteConnection> connection, std::uint32_t hiveHandle)
    : RemoteKey(connection, std::make_shared<Handle>(connection, hiveHandle, true), {}, KEY_ALL_ACCESS) {}

RemoteKey::RemoteKey(std::shared_ptr<RemoteConnection> connection, std::shared_ptr<Handle> handle, FoldedPath path,
                     REGSAM access)
    : m_connection(std::move(connection)), m_handle(std::move(handle)), m_path(std::move(path)), m_access(access) {
    // The connection is given a plain pointer, not ownership, so the destructor has to take it
    // back.
    m_connection->Register(this);
}

RemoteKey::~RemoteKey() {
    // Unregistering comes first, so that the connection has no pointer to a key whose members are
    // going away. Giving up the handle then lets ~Handle queue the close if this was its last
    // user.
    m_connection->Unregister(this);
    m_handle.reset();
}

long RemoteKey::Open(std::string_view subKey, REGSAM access, KeyObject** result) {
    return OpenChild(Op::Open, subKey, access, result);
}

long RemoteKey::Create(std::string_view subKey, KeyObject** result) {
    return OpenChild(Op::Create, subKey, KEY_ALL_ACCESS, result);
}

// Shared by Open and Create. The client picks the handle number before asking, and the Handle
// starts as not opened, so each early return below gives the number back without sending a close.
long RemoteKey::OpenChild(Op op, std::string_view subKey, REGSAM access, KeyObject** result) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = nullptr;
    if (m_connection->Broken()) return kErrorRpcServerUnavailable;
    std::uint32_t id = 0;
    if (!m_connection->AllocateHandle(id)) return kErrorNotEnoughMemory;
    auto handle = std::make_shared<Handle>(m_connection, id, false);

    // Never answered from a snapshot: the caller may decide on this answer
    // whether to create the key, or write into it next.
    Request request;
    request.op = op;
    request.id = id;
    request.path = std::string(subKey);
    request.access = access;
    request.wantSnapshot = true;
    Answer answer;
    long code = Call(std::move(request), answer);
    if (code != 0) return code;
    // Set only after the helper said yes: from here on, dropping the handle queues a close.
    handle->opened = true;
    FoldedPath path = Below(subKey);
    // The answer does not tell a new key from one that existed, so each successful create counts
    // as a change. The notice goes out before the new key is registered, so it cannot reach the
    // snapshot that key is about to take.
    if (op == Op::Create) m_connection->KeysChanged(path);
    auto* key = new RemoteKey(m_connection, handle, std::move(path), access);
    key->TakeSnapshot(answer.snapshot);
    *result = key;
    return 0;
}

// Two kinds of failure share the return value: the exchange as a whole, which leaves answer
// untouched, and the helper's code for this one request, which comes with answer filled in. The
// handle is always this key's own, whatever the caller put in the request.
long RemoteKey::Call(Request request, Answer& answer) {
    request.handle = m_handle->id;
    std::vector<Answer> answers;
    long code = m_connection->Exchange({std::move(request)}, answers);
    if (code != 0) return code;
    answer = std::move(answers.back());
    return answer.code;
}

// Drops what was held before looking at the new snapshot, so an answer without one sends the next
// reads to the helper. Values and keys are optional separately; one may be held without the other.
void RemoteKey::TakeSnapshot(std::optional<Snapshot>& snapshot) {
    m_values.reset();
    m_keys.reset();
    if (!snapshot) return;
    m_values = std::move(snapshot->values);
    m_keys = std::move(snapshot->keys);
    m_snapshotTime = std::chrono::steady_clock::now();
    // The values have a clock of their own because FetchAllValues can renew them while the subkeys
    // keep their age.
    m_valuesTime = m_snapshotTime;
}

// Speaks for m_keys only; m_values goes by ValuesFresh. A snapshot answers at 1999 ms and no
// longer at 2000. The steady clock keeps changes of the system time out of this.
bool RemoteKey::Fresh() const { return std::chrono::steady_clock::now() - m_snapshotTime < kSnapshotLifetime; }

bool RemoteKey::ValuesFresh() const {
    return std::chrono::steady_clock::now() - m_valuesTime < kSnapshotLifetime;
}

// A key with more values than a snapshot holds: once an enumeration reaches
// its second value (the first having fitted the caller's rooms, so the key
// holds no value too large for them up front), the values from the first on
// are asked for in one frame,
// so a list of up to a frame's worth of values costs two round trips instead
// of one per value.
void RemoteKey::FetchAllValues(std::uint32_t nameRoom, std::uint32_t dataRoom) {
    // Collected on the side and moved to m_values only once the helper reports the end of the
    // list, so a run that breaks off never passes for the complete list.
    std::vector<SnapshotValue> values;
    // Age counts from before the first request, since the earliest values are that old. A run of
    // 2.5 seconds is therefore stale on arrival, and EnumValue goes back to single requests.
    const auto started = std::chrono::steady_clock::now();
    m_valueStream.Start();
    // With no closes pending a frame asks for 1024 indexes, so first runs 0, 1024, 2048. With 600
    // pending, min(600, 512) leaves 512 requests; the cap at half keeps perFrame above zero, so
    // each round moves on.
    for (std::uint32_t first = 0;;) {
        // Room for the deferred closes that travel in the same frame.
        const auto perFrame = static_cast<std::uint32_t>(
            kMaxRequestsPerFrame - std::min(m_connection->PendingCloses(), kMaxRequestsPerFrame / 2));
        std::vector<Request> requests(perFrame);
        for (std::uint32_t i = 0; i < perFrame; ++i) {
            requests[i].op = Op::EnumValue;
            // These requests go straight to Exchange, not through Call, so the handle has to be
            // filled in here.
            requests[i].handle = m_handle->id;
            requests[i].index = first + i;
            requests[i].nameRoom = nameRoom;
            requests[i].dataRoom = dataRoom;
        }
        std::vector<Answer> answers;
        auto sent = std::chrono::steady_clock::now();
        if (m_connection->Exchange(requests, answers) != 0) return;
        auto waited = std::chrono::steady_clock::now() - sent;
        // Answers are taken in index order, and the first "no more items" ends the list. For 300
        // values, answers 0 to 299 carry them, answer 300 finishes the run and the rest are
        // ignored.
        for (Answer& answer : answers) {
            if (answer.code == kErrorNoMoreItems) {
                m_values = std::move(values);
                m_valuesTime = started;
                return;
            }
            if (answer.code != 0) return;  // asked again one by one, which reports it
            // The whole frame was waited for once, so std::exchange charges that time to the first
            // answer and zero to the others. Without it 1024 answers would count the same wait
            // 1024 times.
            if (m_valueStream.Take(*m_connection, answer.name.size() + answer.data.size(),
                                   std::exchange(waited, {})) != 0)
                return;
            values.push_back(SnapshotValue{std::move(answer.name), answer.type, std::move(answer.data)});
        }
        // With fewer answers than requests, moving on by perFrame would skip the unanswered
        // indexes and leave a hole in the list.
        if (answers.size() < perFrame) return;
        first += perFrame;
    }
}

// Gives the folded path, counted from the hive, that the change notices use. It is built from the
// names alone and asks the helper nothing.
FoldedPath RemoteKey::Below(std::string_view subKey) const {
    FoldedPath path = m_path;
    for (auto& part : SplitKeyPath(subKey)) path.push_back(FoldName(part));
    return path;
}

long RemoteKey::EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) {
    if (m_connection->Broken()) return kErrorRpcServerUnavailable;
    if (m_keys && Fresh()) {
        // The held list is complete, so an index past its end is answered here. A name too long
        // for the room falls through to the helper instead.
        if (index >= m_keys->size()) return kErrorNoMoreItems;
        const std::string& stored = (*m_keys)[index].name;
        if (NameFits(stored, nameRoom)) {
            name = stored;
            return 0;
        }
    }
    Request request;
    request.op = Op::EnumKey;
    request.index = index;
    request.nameRoom = nameRoom;
    Answer answer;
    // Index 0 begins a new listing, so the running total held against kMaxListingBytes starts
    // again.
    if (index == 0) m_keyStream.Start();
    auto sent = std::chrono::steady_clock::now();
    long code = Call(std::move(request), answer);
    // Take can refuse an answer the helper gave successfully, so its code replaces the 0. The
    // caller's name is written only when both agree.
    if (code == 0) code = m_keyStream.Take(*m_connection, answer.name.size(), std::chrono::steady_clock::now() - sent);
    if (code == 0) name = std::move(answer.name);
    return code;
}

long RemoteKey::EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom, std::uint32_t& type,
                          std::vector<std::uint8_t>& data, std::uint32_t dataRoom) {
    if (m_connection->Broken()) return kErrorRpcServerUnavailable;
    // A second value asked for without a snapshot, after a first one that
    // fitted: the key is a long list.
    if (index == 1 && m_firstValueFitted && !(m_values && ValuesFresh())) FetchAllValues(nameRoom, dataRoom);
    // Checked again because the fetch may just have filled m_values. For a key of 300 values,
    // index 0 asks the helper, index 1 fetches the list, and 2 to 299 come from memory while it
    // stays fresh. If the fetch gave up, a single request follows.
    if (m_values && ValuesFresh()) {
        if (index >= m_values->size()) return kErrorNoMoreItems;
        const SnapshotValue& value = (*m_values)[index];
        if (NameFits(value.name, nameRoom) && Fits(value.data.size(), dataRoom)) {
            name = value.name;
            type = value.type;
            data = value.data;
            return 0;
        }
    }
    Request request;
    request.op = Op::EnumValue;
    request.index = index;
    request.nameRoom = nameRoom;
    request.dataRoom = dataRoom;
    Answer answer;
    if (index == 0) m_valueStream.Start();
    auto sent = std::chrono::steady_clock::now();
    long code = Call(std::move(request), answer);
    // Only the helper's answer to index 0 sets this. If the first value did not fit, index 1 does
    // not start a bulk fetch with the same rooms, which would stop at its first answer.
    if (index == 0) m_firstValueFitted = code == 0;
    if (code == 0)
        code = m_valueStream.Take(*m_connection, answer.name.size() + answer.data.size(),
                                  std::chrono::steady_clock::now() - sent);
    if (code != 0) return code;
    name = std::move(answer.name);
    type = answer.type;
    data = std::move(answer.data);
    return 0;
}

long RemoteKey::QueryValue(std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                           std::uint32_t dataRoom) {
    if (m_connection->Broken()) return kErrorRpcServerUnavailable;
    if (m_values && ValuesFresh()) {
        std::string folded = FoldName(valueName);
        auto it = std::find_if(m_values->begin(), m_values->end(),
                               [&](const SnapshotValue& value) { return FoldName(value.name) == folded; });
        // The held values are the whole list, so a name missing from it is missing from the key,
        // as far as a fresh snapshot can tell.
        if (it == m_values->end()) return kErrorFileNotFound;
        if (Fits(it->data.size(), dataRoom)) {
            type = it->type;
            data = it->data;
            return 0;
        }
    }
    Request request;
    request.op = Op::Query;
    request.name = std::string(valueName);
    request.dataRoom = dataRoom;
    Answer answer;
    long code = Call(std::move(request), answer);
    // When the data does not fit, the caller still gets the type, provided the answer carried one.
    // Without the check of present, a default REG_NONE would overwrite the caller's type.
    if (code == 0 || (code == kErrorMoreData && (answer.present & Answer::kHasType))) {
        type = answer.type;
        data = std::move(answer.data);
    }
    return code;
}

long RemoteKey::SetValue(std::string_view valueName, std::uint32_t type, const std::uint8_t* data,
                         std::size_t size) {
    Request request;
    request.op = Op::Set;
    request.name = std::string(valueName);
    request.type = type;
    // With size 0, data may be null and is not touched.
    if (size > 0) request.data.assign(data, data + size);
    Answer answer;
    long code = Call(std::move(request), answer);
    // Sent only after success: a refused write changes nothing, and what is held for this path
    // stays usable.
    if (code == 0) m_connection->ValuesChanged(m_path);
    return code;
}

long RemoteKey::SetKeyValue(std::string_view subKey, std::string_view valueName, std::uint32_t type,
                            const std::uint8_t* data, std::size_t size) {
    if (m_connection->Broken()) return kErrorRpcServerUnavailable;
    Request set;
    set.op = Op::Set;
    set.name = std::string(valueName);
    set.type = type;
    if (size > 0) set.data.assign(data, data + size);
    // The steps of the local store, each carried out by the helper: the open
    // answers whether the key exists now, and only a missing key is created.
    long code = SetThroughNewKey(Op::Open, subKey, set);
    // An existing key costs one frame and a missing one two. The set is passed by reference and
    // copied into each frame, so it is still whole for the second try.
    if (code == kErrorFileNotFound) code = SetThroughNewKey(Op::Create, subKey, set);
    return code;
}

// Uses a bare number instead of a Handle, because the close travels in the same frame and nothing
// is left to close later. The three requests depend on their order: the first opens id, the second
// writes through it, the third ends it.
long RemoteKey::SetThroughNewKey(Op op, std::string_view subKey, const Request& set) {
    std::uint32_t id = 0;
    if (!m_connection->AllocateHandle(id)) return kErrorNotEnoughMemory;
    std::vector<Request> requests(3);
    requests[0].op = op;
    requests[0].handle = m_handle->id;
    requests[0].id = id;
    requests[0].path = std::string(subKey);
    requests[0].access = KEY_ALL_ACCESS;
    requests[1] = set;
    requests[1].handle = id;
    requests[2].op = Op::Close;
    requests[2].handle = id;
    std::vector<Answer> answers;
    long code = m_connection->Exchange(requests, answers);
    // Whatever happened, the handle is not open on the helper now: the open
    // failed (and the set and close on it were refused with 6), or the close
    // in the frame closed it, or the frame was not carried out at all.
    m_connection->ReleaseHandle(id);
    if (code != 0) return code;
    // The open's code comes first: after a failed open the set reports only a bad handle, which
    // would hide the real reason.
    if (answers[0].code != 0) return answers[0].code;
    FoldedPath path = Below(subKey);
    // Told even if the set then failed, since the key itself has been created by now.
    if (op == Op::Create) m_connection->KeysChanged(path);
    if (answers[1].code == 0) m_connection->ValuesChanged(path);
    return answers[1].code;
}

long RemoteKey::DeleteValue(std::string_view valueName) {
    Request request;
    request.op = Op::DeleteValue;
    request.name = std::string(valueName);
    Answer answer;
    long code = Call(std::move(request), answer);
    if (code == 0) m_connection->ValuesChanged(m_path);
    return code;
}

long RemoteKey::DeleteKey(std::string_view subKey) {
    Request request;
    request.op = Op::DeleteKey;
    request.path = std::string(subKey);
    Answer answer;
    long code = Call(std::move(request), answer);
    if (code != 0) return code;
    FoldedPath target = Below(subKey);
    // The deletion changes a list of subkeys and also whatever is held for target and below it,
    // hence two notices.
    m_connection->KeysChanged(target);
    m_connection->SubtreeChanged(target);
    return 0;
}

long RemoteKey::ApplyBatch(const RegistryBatch& batch) {
    Request request;
    request.op = Op::Batch;
    request.batch = batch;
    Answer answer;
    long code = Call(std::move(request), answer);
    if (code != 0) return code;
    // The operations are not looked through one by one; a batch may touch anything below this key,
    // so the whole subtree counts as changed.
    m_connection->KeysChanged(m_path);
    m_connection->SubtreeChanged(m_path);
    return 0;
}

// Works in one of three ways, by what the helper can check: no conditions at all, where they are
// dropped with a warning and the batch is applied regardless; conditions but not those on whole
// content, which are first expanded from a read made here; or everything, where the batch goes out
// as it is.
long RemoteKey::ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>& conflicts) {
    if (!m_connection->ChecksConditions()) {
        m_connection->WarnUncheckedOnce();
        RegistryBatch unchecked = batch;
        unchecked.conditions.clear();
        return ApplyBatch(unchecked);
    }
    Request request;
    request.op = Op::Batch;
    request.batch = batch;
    if (!m_connection->ChecksContent() && HasContentCondition(batch)) {
        // Read here, so a change between the read and the batch goes unseen.
        long read = ExpandContentConditions(batch, request.batch, [&](const std::string& path, bool& present,
                                                                       KeyTree& now) -> long {
            KeyObject* key = nullptr;
            long code = Open(path, KEY_READ, &key);
            // A missing key is a valid finding, not an error: present stays false and the read
            // counts as successful. Other codes stop the whole call before the batch is sent.
            present = code == kErrorSuccess;
            if (code == kErrorFileNotFound) return kErrorSuccess;
            if (code != kErrorSuccess) return code;
            // Open hands over a raw pointer; owning it here deletes the key, and so gives up its
            // handle, however ReadTree ends.
            const std::unique_ptr<KeyObject> owned(key);
            return key->ReadTree({}, now, kMaxListingBytes);
        });
        if (read != kErrorSuccess) return read;
    }
    Answer answer;
    long code = Call(std::move(request), answer);
    // conflicts is written only for this code; with any other result the caller's vector is left
    // as it was.
    if (code == kErrorChangedMeanwhile) conflicts = std::move(answer.conflicts);
    if (code != 0) return code;
    m_connection->KeysChanged(m_path);
    m_connection->SubtreeChanged(m_path);
    return 0;
}

namespace {

// What one entry counts towards kMaxHistoryBytes: its texts and data, without the fixed-size
// fields.
std::size_t EntrySize(const JournalEntry& entry) {
    return entry.changeSet.size() + entry.user.size() + entry.program.size() + entry.key.size() +
           entry.valueName.size() + entry.oldData.size() + entry.newData.size();
}

}  // namespace

// Builds one frame: request 0 creates the key, request 1 reads its tree through the handle just
// opened, and side read i takes the pair 2 + 2i (open) and 3 + 2i (tree). A null sideReads adds no
// pairs.
long RemoteKey::CreateAndReadTree(std::string_view subKey, const std::vector<std::string>& creates,
                                  KeyObject** result, KeyTree& tree, std::vector<SideRead>* sideReads) {
    *result = nullptr;
    if (m_connection->Broken()) return kErrorRpcServerUnavailable;
    std::uint32_t id = 0;
    if (!m_connection->AllocateHandle(id)) return kErrorNotEnoughMemory;
    auto handle = std::make_shared<Handle>(m_connection, id, false);
    std::vector<Request> requests(2);
    requests[0].op = Op::Create;
    requests[0].handle = m_handle->id;
    requests[0].id = id;
    requests[0].path = std::string(subKey);
    requests[1].op = Op::Tree;
    requests[1].handle = id;
    requests[1].creates = creates;
    // Each side read: an open under a handle of its own and its tree; the
    // handle is closed in front of the next frame.
    std::vector<std::shared_ptr<Handle>> sideHandles;
    for (std::size_t i = 0; sideReads && i < sideReads->size(); ++i) {
        const SideRead& side = (*sideReads)[i];
        std::uint32_t sideId = 0;
        // Running out of handle numbers ends the side reads without failing the create.
        // sideHandles is then shorter than sideReads, which is why the answers are matched by its
        // length.
        if (!m_connection->AllocateHandle(sideId)) break;
        sideHandles.push_back(std::make_shared<Handle>(m_connection, sideId, false));
        Request& open = requests.emplace_back();
        open.op = Op::Open;
        open.handle = m_handle->id;
        open.id = sideId;
        open.path = side.path;
        open.access = KEY_READ;
        // Adding an element may move the vector's storage, so the reference open must not be used
        // after this.
        Request& read = requests.emplace_back();
        read.op = Op::Tree;
        read.handle = sideId;
    }
    std::vector<Answer> answers;
    if (long code = m_connection->Exchange(requests, answers)) return code;
    // Done before the create's own code is looked at: a side key may be open on the helper even if
    // the create failed, and only a Handle marked opened gets its close queued. Side read 1, for
    // example, has its open in answer 4 and its tree in answer 5.
    for (std::size_t i = 0; i < sideHandles.size(); ++i) {
        SideRead& side = (*sideReads)[i];
        const Answer& opened = answers[2 + 2 * i];
        sideHandles[i]->opened = opened.code == kErrorSuccess;
        side.code = opened.code != kErrorSuccess ? opened.code : answers[3 + 2 * i].code;
        if (side.code == kErrorSuccess) {
            side.tree = std::move(answers[3 + 2 * i].tree);
            side.tree.name.clear();
        }
    }
    if (answers[0].code != kErrorSuccess) return answers[0].code;
    handle->opened = true;
    FoldedPath path = Below(subKey);
    m_connection->KeysChanged(path);
    auto* key = new RemoteKey(m_connection, handle, std::move(path), KEY_ALL_ACCESS);
    *result = key;
    // *result is already set, so the caller gets the created key even when reading its tree fails.
    // The call is made on the new key because creates, and any key-by-key reads, are relative to
    // it.
    return key->TakeTree(answers[1].code, std::move(answers[1].tree), creates, tree, SIZE_MAX);
}

long RemoteKey::ReadTree(const std::vector<std::string>& creates, KeyTree& tree, std::size_t budget) {
    Request request;
    request.op = Op::Tree;
    request.creates = creates;
    Answer answer;
    const long code = Call(std::move(request), answer);
    return TakeTree(code, std::move(answer.tree), creates, tree, budget);
}

long RemoteKey::TakeTree(long code, KeyTree&& answered, const std::vector<std::string>& creates, KeyTree& tree,
                         std::size_t budget) {
    // The helper did not carry out the request, so the creates are still to be made and are handed
    // on together with the read.
    if (code == kCodeUnknownRequest) return KeyObject::ReadTree(creates, tree, budget);
    // Comes before the other codes are looked at, because a request that failed may have created
    // some keys first. For the same reason the listing below is not given the creates again.
    for (const std::string& created : creates) m_connection->KeysChanged(Below(created));
    if (code == kCodeAnswerTooLarge) return ReadTreeByListing(tree, budget);
    if (code != kErrorSuccess) return code;
    tree = std::move(answered);
    tree.name.clear();
    return kErrorSuccess;
}

// Asks for the entries page by page (older than the last one received)
// until the helper has no more; a helper without the journal gives 50.
// Every page must go on below the last (newest first, each entry older than
// the one before); a page that does not, or a history past
// kMaxHistoryBytes or the answer time, breaks the connection.
long RemoteKey::ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries) {
    // Cleared here and on each failure below, so the caller gets the complete result or nothing,
    // never a part of a history.
    entries.clear();
    if (m_connection->Broken()) return kErrorRpcServerUnavailable;
    if (!m_connection->HasJournal()) return kErrorNotSupported;
    AnswerStream stream("the history", kMaxHistoryBytes);
    std::int64_t before = query.before;
    while (true) {
        Request request;
        request.op = Op::History;
        request.journal = query;
        // Asks only for what is left: with a limit of 1500 and 1000 entries received, the next
        // page asks for 500. The difference cannot reach 0, which would mean no limit, because the
        // loop ends once the limit is met.
        if (query.limit != 0) request.journal.limit = query.limit - entries.size();
        request.before = before;
        Answer answer;
        auto sent = std::chrono::steady_clock::now();
        long code = Call(std::move(request), answer);
        auto waited = std::chrono::steady_clock::now() - sent;
        if (code != 0) {
            entries.clear();
            return code;
        }
        for (auto& entry : answer.journal) {
            // Compares across page borders as well as within a page: after entry 40, entry 39 is
            // accepted and 40 or 41 is refused.
            if (!entries.empty() && entry.sequence >= entries.back().sequence) {
                // Copied out before the clear, since the message still needs the number.
                const std::int64_t last = entries.back().sequence;
                entries.clear();
                return m_connection->Fail("the helper's history makes no progress (entry " +
                                          std::to_string(entry.sequence) + " after " + std::to_string(last) + ")");
            }
            code = stream.Take(*m_connection, EntrySize(entry), std::exchange(waited, {}));
            if (code != 0) {
                entries.clear();
                return code;
            }
            entries.push_back(std::move(entry));
        }
        // Without this check, before would stay the same and the same page would be asked for
        // without end.
        if (answer.more && answer.journal.empty()) {
            entries.clear();
            return m_connection->Fail("the helper's history says more entries follow but sends none");
        }
        if (!answer.more || (query.limit != 0 && entries.size() >= query.limit)) break;
        // entries cannot be empty here: more was set, and an empty page with more set has already
        // returned.
        before = entries.back().sequence;
    }
    return 0;
}

}  // namespace platform::remote
