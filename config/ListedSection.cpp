// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and rewriting list sections through the settings store.
#include "config/ListedSection.h"

std::vector<std::string> ReadListedNames(SettingsStore& settings, const std::string& section,
                                         MissingSection missing) {
    std::vector<std::string> names;
    SectionValues unlisted;
    settings.ListTextValues(section, names, unlisted, missing);
    return names;
}

void RewriteListedSection(SettingsStore& settings, const std::string& section, const SectionValues& values) {
    std::vector<std::string> names;
    SectionValues kept;
    // Listing must not create the section: with nothing to write it is to go.
    if (!settings.ListTextValues(section, names, kept, MissingSection::Leave)) return;
    kept.insert(kept.end(), values.begin(), values.end());
    settings.ReplaceSection(section, kept);
}
