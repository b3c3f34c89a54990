// SPDX-License-Identifier: GPL-3.0-or-later
// A key named on vsreg's command line or in a .reg file: an optional
// \\MACHINE prefix, a root (HKLM, HKCU, HKU or their long names, any letter
// case) and a subkey path. Parsing does not touch the registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsreg {

enum class RootKey { LocalMachine, CurrentUser, Users };

struct KeyPath {
    std::string machine;  // empty for the local machine
    RootKey root = RootKey::LocalMachine;
    std::string subKey;   // parts joined by single backslashes; empty for the root itself

    // Parses "[\\MACHINE\]ROOT[\sub\key]"; empty parts are dropped, so a
    // trailing backslash is harmless. On failure returns nothing and sets
    // *error to a short reason.
    static std::optional<KeyPath> Parse(std::string_view text, std::string* error);

    bool IsRoot() const { return subKey.empty(); }
    KeyPath Child(std::string_view name) const;

    // "HKLM\Software\X" (with "\\MACHINE\" in front for a remote key): for messages.
    std::string ShortName() const;
    // "HKEY_LOCAL_MACHINE\Software\X" without the machine: for query output and .reg files.
    std::string LongName() const;
};

std::string_view ShortRootName(RootKey root);
std::string_view LongRootName(RootKey root);

}  // namespace vsreg
