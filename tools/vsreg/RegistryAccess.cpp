// Hive opening, ordered enumeration and stored-case lookup for vsreg.
#include "tools/vsreg/RegistryAccess.h"

#include "platform/SystemError.h"

#include <algorithm>

namespace vsreg {

namespace {

bool NameBefore(const std::string& a, const std::string& b) {
    std::string fa = platform::FoldName(a), fb = platform::FoldName(b);
    return fa != fb ? fa < fb : a < b;
}

}  // namespace

HKEY PredefinedHive(RootKey root) {
    switch (root) {
    case RootKey::CurrentUser: return HKEY_CURRENT_USER;
    case RootKey::Users: return HKEY_USERS;
    case RootKey::LocalMachine: break;
    }
    return HKEY_LOCAL_MACHINE;
}

long OpenHive(const KeyPath& path, KeyHandle& hive) {
    if (path.machine.empty()) {
        *hive.Out() = PredefinedHive(path.root);
        return platform::kErrorSuccess;
    }
    return RegConnectRegistry(path.machine, PredefinedHive(path.root), hive.Out());
}

long OpenKey(HKEY hive, const KeyPath& path, REGSAM access, KeyHandle& key) {
    return RegOpenKeyEx(hive, path.subKey, access, key.Out());
}

long ReadValues(HKEY key, std::vector<ValueEntry>& values) {
    values.clear();
    for (std::uint32_t index = 0;; ++index) {
        ValueEntry entry;
        long code = RegEnumValue(key, index, entry.name, kUnlimitedRoom, entry.type, entry.data, kUnlimitedRoom);
        if (code == platform::kErrorNoMoreItems) break;
        if (code != platform::kErrorSuccess) return code;
        values.push_back(std::move(entry));
    }
    std::sort(values.begin(), values.end(),
              [](const ValueEntry& a, const ValueEntry& b) { return NameBefore(a.name, b.name); });
    return platform::kErrorSuccess;
}

long ReadSubkeyNames(HKEY key, std::vector<std::string>& names) {
    names.clear();
    for (std::uint32_t index = 0;; ++index) {
        std::string name;
        long code = RegEnumKeyEx(key, index, name, kUnlimitedRoom);
        if (code == platform::kErrorNoMoreItems) break;
        if (code != platform::kErrorSuccess) return code;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), NameBefore);
    return platform::kErrorSuccess;
}

long ResolveStoredCase(HKEY hive, KeyPath& path) {
    KeyPath resolved = path;
    resolved.subKey.clear();
    for (const std::string& part : platform::SplitKeyPath(path.subKey)) {
        KeyHandle parent;
        long code = OpenKey(hive, resolved, KEY_READ, parent);
        std::vector<std::string> names;
        if (code == platform::kErrorSuccess) code = ReadSubkeyNames(parent.Get(), names);
        if (code != platform::kErrorSuccess) return code;
        std::string folded = platform::FoldName(part);
        auto found = std::find_if(names.begin(), names.end(),
                                  [&](const std::string& n) { return platform::FoldName(n) == folded; });
        if (found == names.end()) return platform::kErrorFileNotFound;
        resolved = resolved.Child(*found);
    }
    path = resolved;
    return platform::kErrorSuccess;
}

bool ValueExists(HKEY key, std::string_view valueName, long* code) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    *code = RegQueryValueEx(key, valueName, type, data, 0);
    if (*code == platform::kErrorMoreData) *code = platform::kErrorSuccess;
    return *code == platform::kErrorSuccess;
}

}  // namespace vsreg
