// SPDX-License-Identifier: GPL-3.0-or-later
// The held and shown mappings and the commands' edits.
#include "mappings/MappingList.h"

#include "config/TrimBlanks.h"
#include "mappings/LogicalPath.h"

#include <algorithm>
#include <string>

namespace {

// Splits the stored mappings into those the list can show and those it cannot, and joins them
// again for saving. Find, Add, Replace, Delete and SetShownChecked work on the shown ones only; a
// held mapping keeps its stored index and comes back through All. Each edit makes its checks first
// and changes m_shown last, so a refusal leaves the mappings as they were.
std::string Describe(const Mapping& mapping) { return mapping.logicalPath + " -> " + mapping.directoryName; }

// The refusals of what the page cannot be made to do: its buttons stay
// disabled there, and its list shows only what it can hold.
std::optional<MappingRefusal> CheckForm(const Mapping& entry) {
    // The tests look at a normalised copy, so a path of blanks alone counts as empty; entry itself
    // is not changed here.
    const Mapping normal{NormalizeLogicalPath(entry.logicalPath), TrimBlanks(entry.directoryName)};
    if (normal.logicalPath.empty()) return MappingRefusal{"The logical path is empty.", {}, {}};
    if (!ListCanHold(normal)) {
        return MappingRefusal{"A logical path may hold no tab, and both texts must be UTF-8.", {}, Describe(normal)};
    }
    return std::nullopt;
}

}  // namespace

MappingList::MappingList(const std::vector<Mapping>& stored) {
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (ListCanHold(stored[i])) m_shown.push_back(stored[i]);
        else m_held.emplace_back(i, stored[i]);
    }
}

std::vector<Mapping> MappingList::All() const {
    std::vector<Mapping> all = m_shown;
    // Held mappings go in by ascending stored index, so each finds the earlier ones already in
    // place: A, H, B with H held gives A, B and then H at 1 again. When fewer are left than the
    // index says, min puts it at the end.
    for (const auto& [place, mapping] : m_held)
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(std::min(place, all.size())), mapping);
    return all;
}

std::optional<std::size_t> MappingList::Find(std::string_view logicalPath) const {
    // The exact spelling goes first, because stored paths may differ in letter case alone: with
    // /Img/ and /img/ present, asking for /img/ gives the second.
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].logicalPath == logicalPath) return i;
    }
    const LogicalPathMatch match = MatchLogicalPath(m_shown, logicalPath);
    if (match.kind == LogicalPathMatch::Kind::Matched) return match.index;
    return std::nullopt;
}

std::optional<MappingRefusal> MappingList::Add(Mapping entry, bool remote) {
    if (auto refusal = CheckForm(entry)) return refusal;
    const LogicalPathMatch match = MatchLogicalPath(m_shown, entry.logicalPath);
    if (match.kind == LogicalPathMatch::Kind::Matched) {
        return MappingRefusal{"A mapping for the logical path " + NormalizeLogicalPath(entry.logicalPath) +
                                  " already exists; replace it instead.",
                              {}, Describe(m_shown[match.index])};
    }
    // May rewrite entry into its normalised form, so it comes before the entry is stored.
    if (auto refusal = ValidateMappingEntry(entry, remote)) return refusal;
    m_shown.push_back(std::move(entry));
    return std::nullopt;
}

std::optional<MappingRefusal> MappingList::Replace(Mapping entry, bool remote) {
    const std::optional<std::size_t> found = Find(entry.logicalPath);
    if (!found) {
        return MappingRefusal{"No mapping has the logical path " + NormalizeLogicalPath(entry.logicalPath) + ".", {}, {}};
    }
    if (auto refusal = CheckForm(entry)) return refusal;
    if (auto refusal = ValidateMappingEntry(entry, remote)) return refusal;
    // Nothing has changed m_shown since Find, so the index still holds; the entry keeps its place
    // but takes the new spelling.
    m_shown[*found] = std::move(entry);
    return std::nullopt;
}

std::optional<MappingRefusal> MappingList::Delete(std::string_view logicalPath) {
    const std::optional<std::size_t> found = Find(logicalPath);
    if (!found) return MappingRefusal{"No mapping has the logical path " + NormalizeLogicalPath(logicalPath) + ".", {}, {}};
    m_shown.erase(m_shown.begin() + static_cast<std::ptrdiff_t>(*found));
    return std::nullopt;
}

std::optional<MappingRefusal> MappingList::SetShownChecked(std::vector<Mapping> wanted, bool remote) {
    std::vector<bool> checked(wanted.size(), false);
    std::vector<Mapping> unused = m_shown;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // An entry already shown passes unchecked, so an old mapping whose directory is gone does
        // not block the rest. Each shown one vouches for a single entry: with A shown and A, A
        // wanted, the second A is checked and then refused as a duplicate.
        const auto same = std::find(unused.begin(), unused.end(), wanted[i]);
        if (same != unused.end()) {
            unused.erase(same);
            continue;
        }
        checked[i] = true;
        if (auto refusal = CheckForm(wanted[i])) return refusal;
        if (auto refusal = ValidateMappingEntry(wanted[i], remote)) return refusal;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        for (std::size_t j = 0; j < wanted.size(); ++j) {
            // At least one of the pair must be new or changed; two old entries that differ only in
            // letter case may stay. This runs after the first loop, when the checked paths are in
            // normalised form.
            if (i == j || !checked[i] || !SameLogicalPath(wanted[i].logicalPath, wanted[j].logicalPath)) continue;
            return MappingRefusal{"The logical path " + wanted[i].logicalPath + " is given more than once.", {},
                                  Describe(wanted[i]) + "; " + Describe(wanted[j])};
        }
    }
    m_shown = std::move(wanted);
    return std::nullopt;
}
