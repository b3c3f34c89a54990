// SPDX-License-Identifier: GPL-3.0-or-later
// SubtreeMounts: a short list of mount points per hive, searched linearly.
#include "platform/registry/SubtreeMounts.h"

#include <algorithm>

namespace platform {

// Keeps each mount's path twice: the names as given, for listing, and the folded ones, for
// comparing. Set changes the list under the mutex that the lookups also take, so a lookup sees a
// mount wholly or not at all. Find looks for a mount at or above a path, while IsAncestor and
// ChildNames look the other way, for mounts strictly below it.
std::vector<std::string> SubtreeMounts::Fold(const std::vector<std::string>& path) {
    std::vector<std::string> folded;
    folded.reserve(path.size());
    for (const std::string& name : path) folded.push_back(FoldName(name));
    return folded;
}

// The size test must come first: std::equal reads as many elements of folded as prefix has.
bool SubtreeMounts::StartsWith(const std::vector<std::string>& folded, const std::vector<std::string>& prefix) {
    return prefix.size() <= folded.size() && std::equal(prefix.begin(), prefix.end(), folded.begin());
}

// Only the first prefix.size() names are folded: a path thousands of levels
// deep costs no more than the mount point's depth.
bool SubtreeMounts::PathStartsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FoldName(path[i]) != prefix[i]) return false;
    }
    return true;
}

void SubtreeMounts::Set(std::string_view path, std::shared_ptr<SubtreeSource> source) {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names = SplitKeyPath(path);
    std::vector<std::string> folded = Fold(names);
    std::erase_if(m_mounts, [&](const Mount& mount) { return mount.folded == folded; });
    // A null source stops after the erase above, which is how a mount is removed; a path set again
    // moves to the end of the list.
    if (source) m_mounts.push_back(Mount{std::move(names), std::move(folded), std::move(source)});
    // Stored while the mutex is held, so the flag follows the list's changes in order though
    // Empty() reads it without locking.
    m_empty.store(m_mounts.empty(), std::memory_order_release);
}

bool SubtreeMounts::Find(const std::vector<std::string>& path, Match& match) const {
    std::lock_guard lock(m_mutex);
    // Mounts are tried in list order and the first one at or above path wins; match is left
    // untouched when none does.
    for (const Mount& mount : m_mounts) {
        if (!PathStartsWith(path, mount.folded)) continue;
        match.source = mount.source;
        // With a mount at A\B, the path A\B\C\D leaves {C, D}; the mount point itself leaves an
        // empty rest.
        match.rest.assign(path.begin() + static_cast<std::ptrdiff_t>(mount.folded.size()), path.end());
        return true;
    }
    return false;
}

bool SubtreeMounts::IsAncestor(const std::vector<std::string>& path) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_mounts.begin(), m_mounts.end(), [&](const Mount& mount) {
        return mount.folded.size() > path.size() && StartsWith(mount.folded, Fold(path));
    });
}

std::vector<std::string> SubtreeMounts::ChildNames(const std::vector<std::string>& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const Mount& mount : m_mounts) {
        // The strict size test keeps the index below in range. For path {A}, a mount at A\B\C
        // gives B, and a second one at A\B\D gives B again, so names can repeat.
        if (mount.folded.size() > path.size() && StartsWith(mount.folded, Fold(path))) {
            names.push_back(mount.names[path.size()]);
        }
    }
    return names;
}

}  // namespace platform
