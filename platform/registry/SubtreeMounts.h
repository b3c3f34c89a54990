// SPDX-License-Identifier: GPL-3.0-or-later
// SubtreeMounts: the subtrees of one predefined hive that another source
// presents (MountSubtree), matched by case-insensitive key paths.
#pragma once

#include "platform/registry/Registry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SubtreeMounts {
public:
    struct Match {
        std::shared_ptr<SubtreeSource> source;
        std::vector<std::string> rest;  // the path below the mount point
    };

    constexpr SubtreeMounts() = default;

    // Mounts source at path (split at backslashes); a null source removes
    // the mount at path.
    void Set(std::string_view path, std::shared_ptr<SubtreeSource> source);
    bool Empty() const { return m_empty.load(std::memory_order_acquire); }

    // The mount at or above path, with the part of path below it.
    bool Find(const std::vector<std::string>& path, Match& match) const;
    // Whether path lies above a mount point (the mount point excluded).
    bool IsAncestor(const std::vector<std::string>& path) const;
    // The names directly below path on the way to mount points.
    std::vector<std::string> ChildNames(const std::vector<std::string>& path) const;

private:
    struct Mount {
        std::vector<std::string> names;
        std::vector<std::string> folded;
        std::shared_ptr<SubtreeSource> source;
    };
    static bool StartsWith(const std::vector<std::string>& folded, const std::vector<std::string>& prefix);
    static bool PathStartsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix);
    static std::vector<std::string> Fold(const std::vector<std::string>& path);

    mutable std::mutex m_mutex;
    std::vector<Mount> m_mounts;
    std::atomic<bool> m_empty{true};
};

}  // namespace platform
