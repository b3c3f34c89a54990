// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing and naming of vsreg's key paths.
#include "tools/vsreg/KeyPath.h"

#include "platform/registry/Registry.h"

#include <algorithm>
#include <array>

namespace vsreg {

namespace {

// One accepted root: either spelling parses to the same RootKey, and the same row supplies the
// names for output.
struct RootName {
    std::string_view shortName;
    std::string_view longName;
    RootKey root;
};

// LocalMachine stays first because FindRoot falls back to the first row.
constexpr std::array<RootName, 3> kRoots{{
    {"HKLM", "HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
    {"HKCU", "HKEY_CURRENT_USER", RootKey::CurrentUser},
    {"HKU", "HKEY_USERS", RootKey::Users},
}};

// Folds ASCII letters only, so the result does not depend on the locale and other bytes must match
// exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Splits at the first backslash: returns the head and leaves the rest in text.
std::string_view TakePart(std::string_view& text) {
    // Without a backslash, cut is npos: the head is the whole text and the rest becomes empty,
    // which ends the loop in Parse.
    std::size_t cut = text.find('\\');
    std::string_view head = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    return head;
}

// Never returns null, so the name functions dereference the result unchecked.
const RootName* FindRoot(RootKey root) {
    for (const RootName& r : kRoots)
        if (r.root == root) return &r;
    return &kRoots[0];
}

}  // namespace

std::optional<KeyPath> KeyPath::Parse(std::string_view text, std::string* error) {
    KeyPath path;
    if (text.starts_with("\\\\")) {
        text.remove_prefix(2);
        path.machine = std::string(TakePart(text));
        if (path.machine.empty()) {
            *error = "missing machine name after \\\\";
            return std::nullopt;
        }
    }
    std::string_view rootText = TakePart(text);
    const RootName* found = nullptr;
    for (const RootName& r : kRoots)
        if (EqualsIgnoringCase(rootText, r.shortName) || EqualsIgnoringCase(rootText, r.longName))
            found = &r;
    if (!found) {
        *error = rootText.empty() ? "missing root key (HKLM, HKCU or HKU)"
                                  : "unknown root key \"" + std::string(rootText) +
                                        "\" (use HKLM, HKCU or HKU)";
        return std::nullopt;
    }
    path.root = found->root;
    while (!text.empty()) {
        std::string_view part = TakePart(text);
        // Doubled and trailing backslashes yield empty parts; skipping them keeps the separators
        // in subKey single, which the level count in ShortName relies on.
        if (part.empty()) continue;
        if (!path.subKey.empty()) path.subKey += '\\';
        path.subKey += part;
    }
    return path;
}

// The name is appended as it stands, without the cleanup Parse does, so an empty name would leave
// a trailing backslash.
KeyPath KeyPath::Child(std::string_view name) const {
    KeyPath child = *this;
    if (!child.subKey.empty()) child.subKey += '\\';
    child.subKey += name;
    return child;
}

std::string KeyPath::ShortName() const {
    std::string name = machine.empty() ? std::string{} : "\\\\" + machine + "\\";
    name += ShortRootName(root);
    if (subKey.empty()) return name;
    // A path deeper than any key can be is shown by its start and its depth.
    std::size_t levels = 1 + static_cast<std::size_t>(std::count(subKey.begin(), subKey.end(), '\\'));
    if (levels <= kMaxKeyDepth) return name + "\\" + subKey;
    std::size_t cut = 0;
    // Finds the third backslash, so three parts remain: past the limit, a\b\c\d\e cuts at 1, 3,
    // then 5 and shows a\b\c\... (5 levels).
    for (int i = 0; i < 3 && cut != std::string::npos; ++i) cut = subKey.find('\\', cut + 1);
    return name + "\\" + subKey.substr(0, cut) + "\\... (" + std::to_string(levels) + " levels)";
}

// Leaves the machine out, so a caller that shows remote keys has to prepend it.
std::string KeyPath::LongName() const {
    std::string name(LongRootName(root));
    if (!subKey.empty()) name += "\\" + subKey;
    return name;
}

std::string_view ShortRootName(RootKey root) { return FindRoot(root)->shortName; }

std::string_view LongRootName(RootKey root) { return FindRoot(root)->longName; }

}  // namespace vsreg
