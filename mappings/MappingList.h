// SPDX-License-Identifier: GPL-3.0-or-later
// The mappings as the Mappings page holds them: those its list shows, in order,
// and those it cannot show (ListCanHold), kept at their places and saved as they
// were read; and the commands' edits of the shown ones, refused where the page's
// buttons or its entry check would not allow them.
#pragma once

#include "mappings/MappingRules.h"
#include "mappings/MappingStore.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class MappingList {
public:
    MappingList() = default;
    explicit MappingList(const std::vector<Mapping>& stored);

    const std::vector<Mapping>& Shown() const { return m_shown; }
    // The shown mappings as the list now holds them.
    void SetShown(std::vector<Mapping> shown) { m_shown = std::move(shown); }
    // What is saved: the shown mappings, those the list cannot show back at
    // their places.
    std::vector<Mapping> All() const;

    // The shown mapping a command names: the one listed under exactly that
    // logical path (as selecting it does), else the one the logical path
    // matches (MatchLogicalPath, as typing it does).
    std::optional<std::size_t> Find(std::string_view logicalPath) const;

    // Appends the entry: refused for a blank logical path, a mapping the list
    // could not show, a logical path that matches a mapping, then by
    // ValidateMappingEntry.
    std::optional<MappingRefusal> Add(Mapping entry, bool remote);
    // Rewrites in its place the mapping that the entry's logical path names
    // (Find), with the entry's normalised logical path and its directory:
    // refused when it names none, for a mapping the list could not show, then
    // by ValidateMappingEntry.
    std::optional<MappingRefusal> Replace(Mapping entry, bool remote);
    // Removes the mapping that the logical path names; refused when it names none.
    std::optional<MappingRefusal> Delete(std::string_view logicalPath);
    // Makes the shown mappings the wanted ones, in their order. A wanted mapping
    // exactly as shown now is taken as it is; each other one is checked as Add
    // checks it, and refused when its logical path matches another wanted one.
    std::optional<MappingRefusal> SetShownChecked(std::vector<Mapping> wanted, bool remote);

private:
    std::vector<Mapping> m_shown;
    std::vector<std::pair<std::size_t, Mapping>> m_held;  // place in All(), mapping
};
