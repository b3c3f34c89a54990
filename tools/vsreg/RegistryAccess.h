// The registry reads the vsreg commands share: the hive of a key path (local
// or through RegConnectRegistry), a key's values and subkey names in a fixed
// order, and the stored letter case of a path.
#pragma once

#include "platform/registry/Registry.h"
#include "tools/vsreg/KeyHandle.h"
#include "tools/vsreg/KeyPath.h"
#include "tools/vsreg/ValueData.h"

#include <cstdint>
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

}  // namespace vsreg
