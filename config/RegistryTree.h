// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-key operations of the registry layer: existence test, creating a
// path when missing, deleting a key with everything below it, and writing a
// key in place of another in one step.
#pragma once

#include "config/RegistryKey.h"

#include <memory>
#include <string>
#include <utility>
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
// Creates the key name below key with these text values in this order and
// then deletes the key previous with everything below it (none when
// previous is empty), all in one step: a failure raises and changes nothing.
void WriteKeyReplacing(const RegistryKey& key, const std::string& previous, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& values);
