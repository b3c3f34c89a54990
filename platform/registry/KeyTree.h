// SPDX-License-Identifier: GPL-3.0-or-later
// KeyTree: what a key and every key below it held at one moment, values and
// subkeys in enumeration order (RegReadTree).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What each key and value of a tree counts against a read's budget, beside
// its name and data.
inline constexpr std::size_t kTreeItemCost = 64;

struct KeyTree {
    struct Value {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        bool operator==(const Value&) const = default;
    };
    std::string name;  // empty for the key the tree was read at
    std::vector<Value> values;
    std::vector<KeyTree> keys;
    bool operator==(const KeyTree&) const = default;
};

// A key read in the same step as another (RegCreateKeyAndReadTree): its path
// below the key the step starts from, and the code and tree of its read (2
// when it is missing).
struct SideRead {
    std::string path;
    long code = 0;
    KeyTree tree;
};

}  // namespace platform
