// SPDX-License-Identifier: GPL-3.0-or-later
// The registry reads the vsreg commands share: the hive of a key path (local
// or through RegConnectRegistry), a key's values and subkey names in a fixed
// order, and the stored letter case of a path.
#pragma once

#include "platform/registry/Registry.h"
#include "tools/vsreg/KeyHandle.h"
#include "tools/vsreg/KeyPath.h"
#include "tools/vsreg/ValueData.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsreg {

struct ValueEntry {
    std::string name;
    std::uint32_t type = 0;
    Bytes data;
};

HKEY PredefinedHive(RootKey root);

// Opens the hive of path: the predefined hive for a local path, a connection
// for \\MACHINE paths (1722 while no remote connector is installed).
long OpenHive(const KeyPath& path, KeyHandle& hive);

// Opens path.subKey below hive with the given access.
long OpenKey(HKEY hive, const KeyPath& path, REGSAM access, KeyHandle& key);

// Every value of key, the default value first, then by name without letter case.
long ReadValues(HKEY key, std::vector<ValueEntry>& values);

// Every subkey name of key, ordered by name without letter case.
long ReadSubkeyNames(HKEY key, std::vector<std::string>& names);

// Replaces each part of path.subKey by the name as stored (the letter case
// may differ from what was typed); 2 when a part does not exist.
long ResolveStoredCase(HKEY hive, KeyPath& path);

// True when the value exists; otherwise false with the code in *code (2 for
// a missing value).
bool ValueExists(HKEY key, std::string_view valueName, long* code);

// The odbc.ini subtree of key's hive (Software\ODBC\ODBC.INI, for HKU
// .DEFAULT\Software\ODBC\ODBC.INI): the key of the subtree itself, whether
// key lies in it, and whether key is that key or one above it.
KeyPath OdbcSubtreeKey(const KeyPath& key);
bool InOdbcSubtree(const KeyPath& key);
bool HoldsOdbcSubtree(const KeyPath& key);
// Why a key holding the subtree cannot be deleted, for error lines.
inline constexpr const char* kOdbcSubtreeStays =
    "which is the odbc.ini file and stays (delete its data sources one by one)";

// Walks the key `name` below parent and its subtree depth first, subkeys in
// ReadSubkeyNames order, without recursion: memory grows with the depth
// only by one open key and its subkey names per level. Each key is opened
// with access; visit (if any) gets it with its path and subkey names (it may
// drop names to skip them) before its subkeys, leave (if any) gets its parent
// and name after its subtree, when the key itself is closed again. path is
// the path of the first key. On failure *failed names the key at fault.
using TreeVisit = std::function<long(HKEY key, const KeyPath& path, std::vector<std::string>& subkeys)>;
using TreeLeave = std::function<long(HKEY parent, const std::string& name, const KeyPath& path)>;
long WalkTree(HKEY parent, const std::string& name, KeyPath path, REGSAM access, const TreeVisit& visit,
              const TreeLeave& leave, KeyPath* failed);

}  // namespace vsreg
