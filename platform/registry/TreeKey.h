// SPDX-License-Identifier: GPL-3.0-or-later
// TreeKey: a read-only key presenting one level of a KeyTree, with the codes
// and rooms of a stored key; every write is refused with 5.
#pragma once

#include "platform/registry/KeyTree.h"
#include "platform/registry/Registry.h"

#include <memory>

namespace platform {

class TreeKey final : public KeyObject {
public:
    // The key at the top of tree.
    explicit TreeKey(std::shared_ptr<const KeyTree> tree);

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

private:
    TreeKey(std::shared_ptr<const KeyTree> tree, const KeyTree* node);

    std::shared_ptr<const KeyTree> m_tree;  // keeps node alive
    const KeyTree* m_node;
};

}  // namespace platform
