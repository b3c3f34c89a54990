// SPDX-License-Identifier: GPL-3.0-or-later
// RemoteKey: a key of another machine's registry, reached through a shared
// RemoteConnection. Every open and create is answered by the helper, so that
// whether a key exists is always the far store's answer; it fetches a
// snapshot of the key, from which reads that fit the caller's rooms are
// answered, and closing is deferred to the next frame. A set below a key
// sends the open and the set in one frame. Callers see the same codes as for
// a local key.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/remote/AnswerStream.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteProtocol.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::remote {

// How long a snapshot may answer reads.
inline constexpr std::chrono::milliseconds kSnapshotLifetime{2000};
// What the client holds of one listing of a key (names and data of its
// subkeys or values) and of one history read at most (AnswerStream).
inline constexpr std::size_t kMaxListingBytes = 64u << 20;
inline constexpr std::size_t kMaxHistoryBytes = 256u << 20;

class RemoteKey final : public KeyObject {
public:
    // The hive key (kHandleLocalMachine or kHandleUsers) of a new connection.
    RemoteKey(std::shared_ptr<RemoteConnection> connection, std::uint32_t hiveHandle);
    ~RemoteKey() override;
    RemoteKey(const RemoteKey&) = delete;
    RemoteKey& operator=(const RemoteKey&) = delete;

    long Open(std::string_view subKey, REGSAM access, KeyObject** result) override;
    long Create(std::string_view subKey, KeyObject** result) override;
    long EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) override;
    long EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom, std::uint32_t& type,
                   std::vector<std::uint8_t>& data, std::uint32_t dataRoom) override;
    long QueryValue(std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                    std::uint32_t dataRoom) override;
    long SetValue(std::string_view valueName, std::uint32_t type, const std::uint8_t* data,
                  std::size_t size) override;
    long DeleteValue(std::string_view valueName) override;
    long DeleteKey(std::string_view subKey) override;
    long ApplyBatch(const RegistryBatch& batch) override;
    long ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>& conflicts) override;
    // The open (or create), the set and the close travel in one frame.
    long SetKeyValue(std::string_view subKey, std::string_view valueName, std::uint32_t type,
                     const std::uint8_t* data, std::size_t size) override;
    long ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries) override;
    // One tree request; a helper that does not know it, or whose tree would
    // not fit in a frame, is asked key by key.
    long ReadTree(const std::vector<std::string>& creates, KeyTree& tree, std::size_t budget) override;
    // The create and the tree request in one frame, with an open and a tree
    // request for each side read.
    long CreateAndReadTree(std::string_view subKey, const std::vector<std::string>& creates, KeyObject** result,
                           KeyTree& tree, std::vector<SideRead>* sideReads) override;
    // Writes of other programs on the machine are not seen.
    std::uint64_t ChangeStamp() override { return m_connection->Changes(); }

    const FoldedPath& Path() const { return m_path; }
    void DropValues() { m_values.reset(); }
    void DropKeys() { m_keys.reset(); }

private:
    // What a tree request answered with code: answered, or the key-by-key
    // reads when the helper does not know the request or the tree would not
    // fit a frame. The created keys count as changed whenever the helper
    // may have made them.
    long TakeTree(long code, KeyTree&& answered, const std::vector<std::string>& creates, KeyTree& tree,
                  std::size_t budget);

    // A handle number; closed on the helper (or freed) when its last user goes.
    struct Handle {
        Handle(std::shared_ptr<RemoteConnection> owner, std::uint32_t number, bool isOpened)
            : connection(std::move(owner)), id(number), opened(isOpened) {}
        ~Handle();
        std::shared_ptr<RemoteConnection> connection;
        std::uint32_t id;
        bool opened;
    };

    RemoteKey(std::shared_ptr<RemoteConnection> connection, std::shared_ptr<Handle> handle, FoldedPath path,
              REGSAM access);

    long OpenChild(Op op, std::string_view subKey, REGSAM access, KeyObject** result);
    // One frame: open (or create) subKey under a new handle, set the value
    // through it and close it. The open's code when it failed, else the set's.
    long SetThroughNewKey(Op op, std::string_view subKey, const Request& set);
    // Sends request on this key; the request's code, with answer filled in.
    long Call(Request request, Answer& answer);
    void TakeSnapshot(std::optional<Snapshot>& snapshot);
    bool Fresh() const;
    bool ValuesFresh() const;
    // Enumerates every value from index 0 in frames of enumvalue requests;
    // a complete, successful run becomes the key's values as a snapshot would
    // (any failure leaves the requests to be made one by one).
    void FetchAllValues(std::uint32_t nameRoom, std::uint32_t dataRoom);
    FoldedPath Below(std::string_view subKey) const;

    std::shared_ptr<RemoteConnection> m_connection;
    std::shared_ptr<Handle> m_handle;
    FoldedPath m_path;
    REGSAM m_access;  // what the key was opened with

    std::optional<std::vector<SnapshotValue>> m_values;
    std::optional<std::vector<SnapshotKey>> m_keys;
    std::chrono::steady_clock::time_point m_snapshotTime;
    std::chrono::steady_clock::time_point m_valuesTime;  // of m_values
    bool m_firstValueFitted = false;  // the helper's answer for index 0 was a value
    // The enumerations the helper answers, each from index 0.
    AnswerStream m_keyStream{"the list of subkeys", kMaxListingBytes};
    AnswerStream m_valueStream{"the list of values", kMaxListingBytes};
};

}  // namespace platform::remote
