// SPDX-License-Identifier: GPL-3.0-or-later
// StoredKey: an open key of a local hive. It holds the key's id in the
// SqliteHive, its path from the hive root (for mounted subtrees; shared with
// the key it was opened from, so a chain of open keys takes memory linear in
// its depth) and the rights it was opened with; enumerations are cached while
// the hive is unchanged, so an index loop over a big key stays linear.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/SqliteHive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SubtreeMounts;

class StoredKey final : public KeyObject {
public:
    // An id of kUnstored is a key that exists only because a mounted
    // subtree or an initial key of the hive (HKU\.DEFAULT) lies at or below
    // it; it is stored on its first write.
    static constexpr std::int64_t kUnstored = -1;

    StoredKey(std::shared_ptr<SqliteHive> hive, const SubtreeMounts* mounts, std::int64_t id,
              std::vector<std::string> path, REGSAM access);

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
    // Keys that exist are not created again (no write); the tree is one read
    // of the store unless a mounted subtree or an initial key lies below.
    long ReadTree(const std::vector<std::string>& creates, KeyTree& tree, std::size_t budget) override;
    std::uint64_t ChangeStamp() override { return m_hive->ChangeStamp(); }

    const std::shared_ptr<SqliteHive>& Hive() const { return m_hive; }

private:
    // The levels added by one open, linked to the key it was opened from.
    struct PathNode {
        std::shared_ptr<const PathNode> parent;
        std::vector<std::string> parts;
    };

    StoredKey(std::shared_ptr<SqliteHive> hive, const SubtreeMounts* mounts, std::int64_t id,
              std::shared_ptr<const PathNode> path, REGSAM access);

    std::vector<std::string> PathTo(const std::vector<std::string>& parts) const;
    std::shared_ptr<const PathNode> NodeTo(std::vector<std::string> parts) const;
    bool Mounted() const;
    // The batch's operations and conditions, each with its path below its
    // mount point, when they all lie below the one mounted source (source set);
    // source stays null when they all lie in the store. A batch reaching both,
    // or two sources, gives 87; one deleting a mount point or a tree holding
    // one gives 5.
    long RouteToMount(const RegistryBatch& batch, std::shared_ptr<SubtreeSource>& source, RegistryBatch& routed) const;
    // Whether a key at path (below this one) lies on the way to a mount point.
    bool TowardMount(const std::vector<std::string>& path) const;
    // Whether path is an initial key of the hive or lies above one.
    bool OnInitialPath(const std::vector<std::string>& path) const;
    // Names of mount points and initial keys directly below this key.
    std::vector<std::string> ExtraChildNames() const;
    // Finds (or with create, stores) an unstored key; 2 while it is not stored.
    long Locate(bool create);
    long RefreshSubkeys(bool force);
    long RefreshValues(bool force);

    std::shared_ptr<SqliteHive> m_hive;
    const SubtreeMounts* m_mounts;
    std::int64_t m_id;
    std::shared_ptr<const PathNode> m_path;
    REGSAM m_access;
    bool m_towardMount = true;

    std::vector<std::string> m_subkeys;
    std::uint64_t m_subkeysStamp = 0;
    bool m_subkeysValid = false;
    std::vector<SqliteHive::Value> m_values;
    std::uint64_t m_valuesStamp = 0;
    bool m_valuesValid = false;
};

}  // namespace platform
