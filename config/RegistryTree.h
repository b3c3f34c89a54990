// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-key operations of the registry layer: existence test, creating a
// path when missing, and deleting a key with everything below it.
#pragma once

#include "config/RegistryKey.h"

#include <memory>
#include <string>
#include <vector>

// The snapshot of a subtree taken before it is deleted.
struct KeyTreeNode {
    std::string path;  // relative to the handle given to DeleteKeyTree
    std::vector<std::unique_ptr<KeyTreeNode>> children;  // in enumeration order
};

// True when path opens for reading, false on code 2; any other code raises.
bool KeyExists(HKEY handle, const std::string& path);
// Creates every missing level of path when the key does not exist.
void EnsureKey(HKEY handle, const std::string& path);
// Deletes the key at path and every key below it: the whole subtree is
// enumerated first (a failure then deletes nothing), then deleted deepest
// first, siblings in enumeration order. Keys deleted before a failure stay
// deleted; the failure is raised.
void DeleteKeyTree(HKEY handle, const std::string& path);
void DeleteKeyTree(const RegistryKey& key, const std::string& path);
