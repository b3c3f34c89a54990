// SPDX-License-Identifier: GPL-3.0-or-later
// PredefinedHive: forwards every operation to the root key of its hive,
// which it makes on first use.
#include "platform/registry/PredefinedHive.h"

#include "platform/registry/SqliteHive.h"
#include "platform/registry/StoredKey.h"

namespace platform {

namespace {

// Lets a static key object stand for a whole hive by passing its operations to a StoredKey for the
// hive's root. Root() builds that key under m_mutex when none is cached, with the path and options
// of the hive's kind, and returns a shared pointer, so a running operation keeps its key alive
// while Reset() drops the cached one. Enumerations also hold m_enumMutex for the whole call,
// because threads share the root key's enumeration cache. The mounts belong to the PredefinedHive
// and outlast a reset.
SqliteHive::Options HiveOptions(PredefinedHive::Kind kind) {
    SqliteHive::Options options;
    if (kind == PredefinedHive::Kind::CurrentUser) {
        // These modes give access to the owning user alone; the other kinds keep the defaults of
        // Options.
        options.fileMode = 0600;
        options.directoryMode = 0700;
    }
    if (kind == PredefinedHive::Kind::Users) options.initialKeys = {".DEFAULT"};
    return options;
}

std::string HivePath(PredefinedHive::Kind kind) {
    switch (kind) {
    case PredefinedHive::Kind::Machine: return MachineHivePath();
    case PredefinedHive::Kind::Users: return UsersHivePath();
    case PredefinedHive::Kind::CurrentUser: return CurrentUserHivePath();
    }
    return {};
}

}  // namespace

PredefinedHive::~PredefinedHive() = default;

std::shared_ptr<StoredKey> PredefinedHive::Root() {
    std::lock_guard lock(m_mutex);
    if (!m_root) {
        auto hive = std::make_shared<SqliteHive>(HivePath(m_kind), HiveOptions(m_kind));
        // The root key receives the address of m_mounts, so a root made after a reset works with
        // the same mounts, and this object must outlive the keys that use them.
        m_root = std::make_shared<StoredKey>(std::move(hive), &m_mounts, SqliteHive::kRootId,
                                             std::vector<std::string>{}, KEY_ALL_ACCESS);
    }
    return m_root;
}

void PredefinedHive::Reset() {
    std::lock_guard lock(m_mutex);
    // This drops only the cached reference; a root another thread is using is destroyed when its
    // last holder lets go.
    m_root.reset();
}

long PredefinedHive::Open(std::string_view subKey, REGSAM access, KeyObject** result) {
    return Root()->Open(subKey, access, result);
}

long PredefinedHive::Create(std::string_view subKey, KeyObject** result) { return Root()->Create(subKey, result); }

long PredefinedHive::EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) {
    // Taken before Root() locks m_mutex. Root() and Reset() do not take m_enumMutex, so the two
    // locks nest in one order only and cannot deadlock here.
    std::lock_guard lock(m_enumMutex);
    return Root()->EnumKey(index, name, nameRoom);
}

long PredefinedHive::EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom,
                               std::uint32_t& type, std::vector<std::uint8_t>& data, std::uint32_t dataRoom) {
    std::lock_guard lock(m_enumMutex);
    return Root()->EnumValue(index, name, nameRoom, type, data, dataRoom);
}

long PredefinedHive::QueryValue(std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                                std::uint32_t dataRoom) {
    return Root()->QueryValue(valueName, type, data, dataRoom);
}

long PredefinedHive::SetValue(std::string_view valueName, std::uint32_t type, const std::uint8_t* data,
                              std::size_t size) {
    return Root()->SetValue(valueName, type, data, size);
}

long PredefinedHive::DeleteValue(std::string_view valueName) { return Root()->DeleteValue(valueName); }

long PredefinedHive::DeleteKey(std::string_view subKey) { return Root()->DeleteKey(subKey); }

long PredefinedHive::ApplyBatch(const RegistryBatch& batch) { return Root()->ApplyBatch(batch); }

long PredefinedHive::ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>& conflicts) {
    return Root()->ApplyConditionalBatch(batch, conflicts);
}

long PredefinedHive::ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries) {
    return Root()->ReadJournal(query, entries);
}

std::shared_ptr<SqliteHive> PredefinedHive::Store() { return Root()->Hive(); }

}  // namespace platform
