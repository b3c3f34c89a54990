// SPDX-License-Identifier: GPL-3.0-or-later
// NormalizeLogicalPath.
#include "mappings/LogicalPath.h"

namespace {
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
}

std::string NormalizeLogicalPath(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    std::string path(text.substr(first, last - first + 1));
    if (path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() != '/') path.push_back('/');
    return path;
}
