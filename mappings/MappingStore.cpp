// SPDX-License-Identifier: GPL-3.0-or-later
// LoadMappings and SaveMappings over a settings store.
#include "mappings/MappingStore.h"

#include "config/ListedSection.h"

// Converts between the Mappings vector and the text values of the Templates section. Loading lists
// the value names first and then reads each directory by its name, so the vector follows the
// listing's order.
std::vector<Mapping> LoadMappings(SettingsStore& settings, MissingSection missing) {
    std::vector<std::string> names;
    SectionValues unlisted;
    settings.ListTextValues(kMappingsSection, names, unlisted, missing);
    std::vector<Mapping> mappings;
    for (const std::string& logicalPath : names)
        mappings.push_back({logicalPath, settings.ReadText(kMappingsSection, logicalPath, std::string())});
    return mappings;
}

void SaveMappings(SettingsStore& settings, const std::vector<Mapping>& mappings) {
    SectionValues values;
    values.reserve(mappings.size());
    for (const Mapping& mapping : mappings) values.emplace_back(mapping.logicalPath, mapping.directoryName);
    // The whole section is rewritten from this vector, so a caller must pass the complete list and
    // not just the changed mappings.
    RewriteListedSection(settings, kMappingsSection, values);
}
