// SPDX-License-Identifier: GPL-3.0-or-later
// NormalizeLogicalPath.
#include "mappings/LogicalPath.h"

#include "config/TrimBlanks.h"

std::string NormalizeLogicalPath(std::string_view text) {
    std::string path = TrimBlanks(text);
    if (path.empty()) return path;
    if (path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() != '/') path.push_back('/');
    return path;
}
