// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/TreeKey.h"

#include "platform/SystemError.h"

namespace platform {

// Answers registry reads from a KeyTree in memory, each key being a pointer to one node plus a
// shared hold on the whole tree. Open walks down from its node by folded names and returns a new
// key on the same tree, so a subkey stays usable after the key it came from is gone. Enumeration
// indexes are positions in the node's own vectors. Calls that would write are refused without
// looking at their arguments.
TreeKey::TreeKey(std::shared_ptr<const KeyTree> tree) : m_tree(std::move(tree)), m_node(m_tree.get()) {}

// node must lie inside tree, since holding tree is all that keeps it alive.
TreeKey::TreeKey(std::shared_ptr<const KeyTree> tree, const KeyTree* node) : m_tree(std::move(tree)), m_node(node) {}

long TreeKey::Open(std::string_view subKey, REGSAM access, KeyObject** result) {
    // Tested before the walk, so asking for write rights is refused even when the path does not
    // exist.
    if (access & KEY_WRITE_RIGHTS) return kErrorAccessDenied;
    const KeyTree* node = m_node;
    for (const std::string& part : SplitKeyPath(subKey)) {
        const std::string folded = FoldName(part);
        const KeyTree* next = nullptr;
        for (const KeyTree& child : node->keys) {
            if (FoldName(child.name) == folded) next = &child;
        }
        if (!next) return kErrorFileNotFound;
        node = next;
    }
    *result = new TreeKey(m_tree, node);
    return kErrorSuccess;
}

long TreeKey::Create(std::string_view, KeyObject**) { return kErrorAccessDenied; }

long TreeKey::EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) {
    if (index >= m_node->keys.size()) return kErrorNoMoreItems;
    const std::string& found = m_node->keys[index].name;
    // The room includes one place beyond the name: a name of 5 bytes needs nameRoom of at least 6.
    if (found.size() + 1 > nameRoom) return kErrorMoreData;
    name = found;
    return kErrorSuccess;
}

long TreeKey::EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom, std::uint32_t& type,
                        std::vector<std::uint8_t>& data, std::uint32_t dataRoom) {
    if (index >= m_node->values.size()) return kErrorNoMoreItems;
    const KeyTree::Value& value = m_node->values[index];
    // Data needs only its exact size, unlike the name. Both are checked before anything is
    // assigned, so a caller short of either room gets none of the outputs changed.
    if (value.name.size() + 1 > nameRoom || value.data.size() > dataRoom) return kErrorMoreData;
    name = value.name;
    type = value.type;
    data = value.data;
    return kErrorSuccess;
}

long TreeKey::QueryValue(std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                         std::uint32_t dataRoom) {
    const std::string folded = FoldName(valueName);
    for (const KeyTree::Value& value : m_node->values) {
        if (FoldName(value.name) != folded) continue;
        // Set ahead of the room check, so a caller told that there is more data still learns the
        // type; data itself comes back empty then.
        type = value.type;
        if (value.data.size() > dataRoom) {
            data.clear();
            return kErrorMoreData;
        }
        data = value.data;
        return kErrorSuccess;
    }
    return kErrorFileNotFound;
}

long TreeKey::SetValue(std::string_view, std::uint32_t, const std::uint8_t*, std::size_t) {
    return kErrorAccessDenied;
}

long TreeKey::DeleteValue(std::string_view) { return kErrorAccessDenied; }

long TreeKey::DeleteKey(std::string_view) { return kErrorAccessDenied; }

long TreeKey::ApplyBatch(const RegistryBatch&) { return kErrorAccessDenied; }

}  // namespace platform
