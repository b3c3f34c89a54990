// SPDX-License-Identifier: GPL-3.0-or-later
// KeyExists, EnsureKey and DeleteKeyTree.
#include "config/RegistryTree.h"

#include "config/CRegistryException.h"
#include "platform/SystemError.h"

namespace {

// Recurses one level per subkey. Every node keeps its path from the same handle, so DeleteNode can
// use it as it stands: "A" with a subkey "B" gives a child "A\B". A failed open or listing raises
// through all levels.
std::unique_ptr<KeyTreeNode> Snapshot(HKEY handle, const std::string& path) {
    auto node = std::make_unique<KeyTreeNode>();
    node->path = path;
    std::vector<std::string> names;
    RegistryKey(handle, path, KEY_READ).ListSubKeys(names);
    for (const std::string& name : names) node->children.push_back(Snapshot(handle, path + "\\" + name));
    return node;
}

// A throw ends the whole walk, so the ancestors of a key that could not be deleted are not tried.
void DeleteNode(HKEY handle, const KeyTreeNode& node) {
    for (const auto& child : node.children) DeleteNode(handle, *child);
    long code = RegDeleteKey(handle, node.path);
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
}

}  // namespace

bool KeyExists(HKEY handle, const std::string& path) {
    try {
        RegistryKey key(handle, path, KEY_READ);
        return true;
    } catch (const CRegistryException& e) {
        // Only a missing key counts as absent; other failures, such as denied access, are raised,
        // so EnsureKey does not go on to create.
        if (e.Code() == platform::kErrorFileNotFound) return false;
        throw;
    }
}

void EnsureKey(HKEY handle, const std::string& path) {
    if (KeyExists(handle, path)) return;
    // Wrapped without ownership, so the temporary leaves the caller's handle open.
    RegistryKey(handle, false).CreateSubKey(path);
}

void DeleteKeyTree(HKEY handle, const std::string& path) {
    // The snapshot is owned here, so it is freed on every path out.
    std::unique_ptr<KeyTreeNode> snapshot = Snapshot(handle, path);
    // Reached only with a complete snapshot; a missing path has already raised there.
    DeleteNode(handle, *snapshot);
}

void DeleteKeyTree(const RegistryKey& key, const std::string& path) { DeleteKeyTree(key.Handle(), path); }

void WriteKeyReplacing(const RegistryKey& key, const std::string& previous, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    platform::RegistryBatch batch;
    // Queued separately, so empty values still create the key.
    batch.CreateKey(name);
    for (const auto& [valueName, text] : values) batch.SetText(name, valueName, text);
    if (!previous.empty()) batch.DeleteTree(previous);
    const long code = RegApplyBatch(key.Handle(), batch);
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
}
