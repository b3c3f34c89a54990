// SPDX-License-Identifier: GPL-3.0-or-later
// ListCanHold, MatchLogicalPath and ValidateMappingEntry.
#include "mappings/MappingRules.h"

#include "config/FileFunctions.h"
#include "config/TrimBlanks.h"
#include "mappings/LogicalPath.h"
#include "mappings/Utf8Characters.h"

// Decides whether a mapping can be listed, which listed mapping a typed path selects, and whether
// an entry is acceptable. Matching and the entry check both pass the logical path through
// NormalizeLogicalPath, so they work on the same form of it.
const char kInvalidDirectoryMessage[] = "The path you have specified is not a valid directory name.";
const char kInvalidDirectoryCaption[] = "Invalid Directory";

namespace {

bool IsListText(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    return IsUtf8Text(text) && !text.starts_with(kByteOrderMark);
}

}  // namespace

bool ListCanHold(const Mapping& mapping) {
    return mapping.logicalPath.find('\t') == std::string::npos && IsListText(mapping.logicalPath) &&
           IsListText(mapping.directoryName);
}

LogicalPathMatch MatchLogicalPath(const std::vector<Mapping>& shown, std::string_view typed) {
    const std::string path = NormalizeLogicalPath(typed);
    if (path.empty()) return {LogicalPathMatch::Kind::Empty};
    // The scan stops at the first match, so when several shown paths are equal under
    // SameLogicalPath the earliest one is selected.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (SameLogicalPath(shown[i].logicalPath, path)) return {LogicalPathMatch::Kind::Matched, i};
    }
    return {LogicalPathMatch::Kind::New};
}

std::optional<MappingRefusal> ValidateMappingEntry(Mapping& entry, bool remote) {
    // The entry is rewritten before the check, so the refusal's detail shows the normalised path
    // and the trimmed directory.
    entry.logicalPath = NormalizeLogicalPath(entry.logicalPath);
    entry.directoryName = TrimBlanks(entry.directoryName);
    // A directory on a remote machine cannot be looked up here, so with remote true any directory
    // name passes.
    if (remote || IsDirectory(entry.directoryName)) return std::nullopt;
    return MappingRefusal{kInvalidDirectoryMessage, kInvalidDirectoryCaption,
                          entry.logicalPath + " -> " + entry.directoryName};
}
