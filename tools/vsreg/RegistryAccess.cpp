// SPDX-License-Identifier: GPL-3.0-or-later
// Hive opening, ordered enumeration and stored-case lookup for vsreg.
#include "tools/vsreg/RegistryAccess.h"

#include "platform/SystemError.h"
#include "platform/odbc/OdbcSubtrees.h"
#include "tools/vsreg/ToolError.h"

#include <algorithm>
#include <memory>

namespace vsreg {

namespace {

// Opens hives and keys, reads a key's values and subkey names in sorted order, and walks a subtree
// with an explicit stack. ReadSubkeyNames feeds both ResolveStoredCase and WalkTree, which open
// the keys themselves and hand on the first failing code. Names are compared folded, and the exact
// spelling only breaks ties, so the order stays the same from run to run. OpenHive also notes the
// hive for error lines, so it belongs before any report about a key.
bool NameBefore(const std::string& a, const std::string& b) {
    std::string fa = platform::FoldName(a), fb = platform::FoldName(b);
    return fa != fb ? fa < fb : a < b;
}

}  // namespace

HKEY PredefinedHive(RootKey root) {
    switch (root) {
    case RootKey::CurrentUser: return HKEY_CURRENT_USER;
    case RootKey::Users: return HKEY_USERS;
    // Leaves the switch for the return below, so a value outside the enumerators gives
    // HKEY_LOCAL_MACHINE too.
    case RootKey::LocalMachine: break;
    }
    return HKEY_LOCAL_MACHINE;
}

long OpenHive(const KeyPath& path, KeyHandle& hive) {
    // Noted before the connection is tried, so that a failure to connect is already told with this
    // hive's details.
    NoteHive(path);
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
    // Only kErrorNoMoreItems ends the loop normally. Any other code returns at once and leaves
    // values holding the unsorted entries read so far, so callers must not use them after a
    // failure.
    for (std::uint32_t index = 0;; ++index) {
        ValueEntry entry;
        long code = RegEnumValue(key, index, entry.name, kUnlimitedRoom, entry.type, entry.data, kUnlimitedRoom);
        if (code == platform::kErrorNoMoreItems) break;
        if (code != platform::kErrorSuccess) return code;
        values.push_back(std::move(entry));
    }
    // The default value has the empty name, which sorts before the others without a special case.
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
    // Works on a copy that replaces path only after the last part is found, so a failure leaves
    // the caller's path as it was.
    KeyPath resolved = path;
    // Starts at the hive itself and grows by one stored name per round. For software\odbc the
    // first round lists the hive and finds Software, the second lists Software and finds ODBC.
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

namespace {

// Compares whole parts, not characters, so Software\ODBCX does not start with Software\ODBC. Equal
// paths count as a match.
bool StartsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (platform::FoldName(path[i]) != platform::FoldName(prefix[i])) return false;
    return true;
}

}  // namespace

KeyPath OdbcSubtreeKey(const KeyPath& key) {
    KeyPath subtree = key;
    subtree.subKey = key.root == RootKey::Users ? platform::kDefaultOdbcIniKeyPath : platform::kOdbcIniKeyPath;
    return subtree;
}

bool InOdbcSubtree(const KeyPath& key) {
    return StartsWith(platform::SplitKeyPath(key.subKey), platform::SplitKeyPath(OdbcSubtreeKey(key).subKey));
}

// The arguments are swapped against InOdbcSubtree: here key must be the prefix. The subtree key
// itself passes both tests.
bool HoldsOdbcSubtree(const KeyPath& key) {
    return StartsWith(platform::SplitKeyPath(OdbcSubtreeKey(key).subKey), platform::SplitKeyPath(key.subKey));
}

bool ValueExists(HKEY key, std::string_view valueName, long* code) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    *code = RegQueryValueEx(key, valueName, type, data, 0);
    // The query offers no room for data, so a value with data answers kErrorMoreData. That proves
    // it exists and counts as success.
    if (*code == platform::kErrorMoreData) *code = platform::kErrorSuccess;
    return *code == platform::kErrorSuccess;
}

namespace {

// One open level of a walk; the path is only shortened back to pathLength.
struct WalkLevel {
    KeyHandle key;
    std::string name;
    std::vector<std::string> subkeys;
    // Index in subkeys of the child to enter next; the level is finished when it reaches the end.
    std::size_t next = 0;
    // Length of path.subKey before this key's name was appended, to which the path returns on
    // leaving.
    std::size_t pathLength = 0;
};

}  // namespace

long WalkTree(HKEY parent, const std::string& name, KeyPath path, REGSAM access, const TreeVisit& visit,
              const TreeLeave& leave, KeyPath* failed) {
    std::vector<std::unique_ptr<WalkLevel>> stack;
    // Opens, lists and visits one key, and pushes its level only when all three succeeded. A level
    // that failed is dropped on return, which closes its key, and leave is not called for it.
    auto enter = [&](HKEY from, const std::string& child, std::size_t pathLength) -> long {
        auto level = std::make_unique<WalkLevel>();
        level->name = child;
        level->pathLength = pathLength;
        long code = RegOpenKeyEx(from, child, access, level->key.Out());
        if (code == platform::kErrorSuccess) code = ReadSubkeyNames(level->key.Get(), level->subkeys);
        if (code == platform::kErrorSuccess && visit) code = visit(level->key.Get(), path, level->subkeys);
        if (code != platform::kErrorSuccess) {
            *failed = path;
            return code;
        }
        stack.push_back(std::move(level));
        return platform::kErrorSuccess;
    };
    // path already names the first key, so its full length is stored and leaving that key shortens
    // nothing.
    long code = enter(parent, name, path.subKey.size());
    while (code == platform::kErrorSuccess && !stack.empty()) {
        WalkLevel& top = *stack.back();
        if (top.next < top.subkeys.size()) {
            // The reference stays valid while enter grows the stack, because the levels live
            // behind unique_ptr and do not move.
            const std::string& child = top.subkeys[top.next++];
            // With path A and child B the length kept is 1 and the path becomes A\B; leaving B
            // cuts it back to A.
            std::size_t length = path.subKey.size();
            if (!path.subKey.empty()) path.subKey += '\\';
            path.subKey += child;
            code = enter(top.key.Get(), child, length);
            continue;
        }
        // Name and length are taken out first, since pop_back destroys the level that top refers
        // to.
        std::string left = std::move(top.name);
        std::size_t length = top.pathLength;
        stack.pop_back();
        if (leave) {
            code = leave(stack.empty() ? parent : stack.back()->key.Get(), left, path);
            if (code != platform::kErrorSuccess) *failed = path;
        }
        path.subKey.resize(length);
    }
    return code;
}

}  // namespace vsreg
