// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the Mappings page that its commands share: which mappings its
// list can show, how a typed logical path matches an entry, and the entry check
// of Add and Replace with its message.
#pragma once

#include "mappings/MappingStore.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A check's refusal: the message, the caption of its box, and for the command
// line a detail naming the mapping concerned (may be empty).
struct MappingRefusal {
    std::string message;
    std::string caption;
    std::string detail;
};

extern const char kInvalidDirectoryMessage[];  // "The path you have specified is not a valid directory name."
extern const char kInvalidDirectoryCaption[];  // "Invalid Directory"

// Whether the list can show the mapping and give it back unchanged: a logical
// path without a tab (an entry is split at its first one) and both texts UTF-8
// that does not begin with a byte order mark (which the list's text drops).
bool ListCanHold(const Mapping& mapping);

// What a typed logical path selects among the mappings the list shows: Empty
// when it normalises to nothing (no button applies), Matched with the first
// mapping whose logical path is the normalised text without regard to letter
// case, New otherwise.
struct LogicalPathMatch {
    enum class Kind { Empty, Matched, New } kind;
    std::size_t index = 0;  // Matched: the mapping
};
LogicalPathMatch MatchLogicalPath(const std::vector<Mapping>& shown, std::string_view typed);

// The entry check of Add and Replace, in its order: the logical path is
// normalised, the blanks around the directory name are removed (entry keeps
// both, valid or not); then, on the local machine only (remote false), the
// directory name must name an existing directory.
std::optional<MappingRefusal> ValidateMappingEntry(Mapping& entry, bool remote);
