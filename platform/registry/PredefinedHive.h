// SPDX-License-Identifier: GPL-3.0-or-later
// PredefinedHive: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS. A
// never-closed key that opens its hive's store on first use (reading the
// location then) and keeps the hive's mounted subtrees.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/SubtreeMounts.h"

#include <memory>
#include <mutex>

namespace platform {

class SqliteHive;
class StoredKey;

class PredefinedHive final : public KeyObject {
public:
    enum class Kind { Machine, Users, CurrentUser };

    constexpr explicit PredefinedHive(Kind kind) : m_kind(kind) {}
    ~PredefinedHive() override;

    bool IsPredefined() const override { return true; }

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
    long ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries) override;

    // Drops the open store; the next use opens it again at the location
    // the environment then gives. Mounts stay.
    void Reset();
    SubtreeMounts& Mounts() { return m_mounts; }
    // The hive's store (opened on first use).
    std::shared_ptr<SqliteHive> Store();

private:
    std::shared_ptr<StoredKey> Root();

    Kind m_kind;
    std::mutex m_mutex;
    std::mutex m_enumMutex;  // the root's enumeration cache is shared by all threads
    std::shared_ptr<StoredKey> m_root;
    SubtreeMounts m_mounts;
};

}  // namespace platform
