// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg history: the change journal of a key, newest first.
#pragma once

#include "platform/registry/Journal.h"
#include "tools/vsreg/KeyPath.h"

#include <functional>
#include <string>
#include <vector>

namespace vsreg {

int RunHistory(const std::vector<std::string>& args);

// The journal of path's hive (query.key and query.subtree say where), newest
// first, page by page: each page (the first may be empty) goes to page
// before the next is read. 0, or the registry's code (50: that machine's
// registry keeps no change journal).
long ReadHistory(const KeyPath& path, platform::JournalQuery query,
                 const std::function<void(const std::vector<platform::JournalEntry>&)>& page);

}  // namespace vsreg
