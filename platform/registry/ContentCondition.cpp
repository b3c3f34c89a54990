// SPDX-License-Identifier: GPL-3.0-or-later
// Expanding a content condition into value and key conditions.
#include "platform/registry/ContentCondition.h"

#include <algorithm>
#include <set>

namespace platform {

// Turns one content condition into single ones by comparing what was seen with what is there now.
// If A and B were seen and the key now holds A and C, the result demands the key, A and B as seen,
// and C absent; B and C then fail.
std::vector<RegistryBatch::Condition> ExpandContentCondition(const RegistryBatch::Condition& content, bool present,
                                                             const KeyTree& now) {
    std::vector<RegistryBatch::Condition> parts;
    const auto add = [&](bool key, std::string path, std::string name, RegistryBatch::Seen seen) {
        parts.push_back(RegistryBatch::Condition{key, std::move(path), std::move(name), std::move(seen)});
    };
    add(true, content.path, {}, RegistryBatch::Seen{true, REG_NONE, {}});
    if (!present) return parts;
    // The hive root has an empty path, so its subkeys must get no leading backslash.
    const std::string below = content.path.empty() ? std::string() : content.path + "\\";
    std::set<std::string> seenValues;
    for (const KeyTree::Value& value : content.values) {
        // Names are compared folded, so a name listed twice in different letter case yields one
        // condition, that of its first entry.
        if (!seenValues.insert(FoldName(value.name)).second) continue;
        add(false, content.path, value.name, RegistryBatch::Seen{true, value.type, value.data});
    }
    // A default Seen stands for absence. Only values not seen before need it; the others already
    // have a condition above.
    for (const KeyTree::Value& value : now.values)
        if (!seenValues.contains(FoldName(value.name))) add(false, content.path, value.name, RegistryBatch::Seen{});
    if (content.anySubkeys) return parts;
    std::set<std::string> seenKeys;
    for (const std::string& name : content.subkeys) {
        if (!seenKeys.insert(FoldName(name)).second) continue;
        add(true, below + name, {}, RegistryBatch::Seen{true, REG_NONE, {}});
    }
    // Subkeys that appeared since are caught by name alone, without looking at what they hold.
    for (const KeyTree& key : now.keys)
        if (!seenKeys.contains(FoldName(key.name))) add(true, below + key.name, {}, RegistryBatch::Seen{});
    return parts;
}

bool HasContentCondition(const RegistryBatch& batch) {
    return std::any_of(batch.conditions.begin(), batch.conditions.end(),
                       [](const RegistryBatch::Condition& condition) { return condition.content; });
}

}  // namespace platform
