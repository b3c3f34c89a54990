// SPDX-License-Identifier: GPL-3.0-or-later
// A batch's condition on a key's whole content (RegistryBatch::ExpectContent)
// is checked as the value and key conditions it stands for against what the
// key holds at the moment of the check.
#pragma once

#include "platform/registry/KeyTree.h"
#include "platform/registry/Registry.h"

#include <vector>

namespace platform {

// The conditions that content stands for, given whether its key exists now
// and, when it does, its values and the names of its subkeys (their own
// content is not looked at): the key present; each value it was seen
// holding as seen; each value and subkey it holds now but was not seen
// holding absent; each subkey it was seen holding present (no subkey at all
// with anySubkeys). For a missing key only its presence.
std::vector<RegistryBatch::Condition> ExpandContentCondition(const RegistryBatch::Condition& content, bool present,
                                                             const KeyTree& now);

// The batch with every content condition replaced by what it stands for;
// read(path, present, now) gives the key's state (a code other than 0 is
// returned at once).
template <typename Read>
long ExpandContentConditions(const RegistryBatch& batch, RegistryBatch& expanded, Read&& read) {
    expanded.operations = batch.operations;
    expanded.conditions.clear();
    for (const RegistryBatch::Condition& condition : batch.conditions) {
        if (!condition.content) {
            expanded.conditions.push_back(condition);
            continue;
        }
        bool present = false;
        KeyTree now;
        if (long code = read(condition.path, present, now)) return code;
        for (RegistryBatch::Condition& part : ExpandContentCondition(condition, present, now))
            expanded.conditions.push_back(std::move(part));
    }
    return 0;
}

bool HasContentCondition(const RegistryBatch& batch);

}  // namespace platform
