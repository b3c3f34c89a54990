// SPDX-License-Identifier: GPL-3.0-or-later
// The mappings of logical paths to directories, stored in the configuration
// section Templates: one text value per mapping, named after the logical path,
// holding the directory name.
#pragma once

#include "config/SettingsStore.h"

#include <string>
#include <vector>

// The section that holds the mappings.
inline constexpr char kMappingsSection[] = "Templates";

struct Mapping {
    std::string logicalPath;
    std::string directoryName;

    bool operator==(const Mapping&) const = default;
};

// The mappings of the store, in listing order; the listing creates a missing
// section (the page's start), or with Leave leaves it missing. A value too long
// to list is passed over (SaveMappings keeps it); values of other types are not
// mappings. Failures are not reported: what was read before stays.
std::vector<Mapping> LoadMappings(SettingsStore& settings, MissingSection missing = MissingSection::Create);

// Replaces the section's content by the mappings in one step, keeping the values
// too long to list; with no mappings and no such values the section goes. A
// failure is not reported and leaves the old section.
void SaveMappings(SettingsStore& settings, const std::vector<Mapping>& mappings);
