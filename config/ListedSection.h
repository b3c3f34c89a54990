// SPDX-License-Identifier: GPL-3.0-or-later
// Sections whose text values form a list of names (Templates, Debug\DebugIPList):
// the listing reads past a value too long to list, and the rewrite of the whole
// section keeps such values, so that no entry is lost because it could not be read.
#pragma once

#include "config/SettingsStore.h"

#include <string>
#include <vector>

// The names of the section's text values, in listing order, without the values
// too long to list (a name of 1024 characters or more, data over 1024 bytes). A
// missing section is created (with Leave it stays missing and lists as empty);
// a failure gives the names found before it.
std::vector<std::string> ReadListedNames(SettingsStore& settings, const std::string& section,
                                         MissingSection missing = MissingSection::Create);

// Replaces the section by values in one step (ReplaceSection), keeping the text
// values too long to list: they are written first, so an entry of values with the
// same name wins. Values of other types go. When the section cannot be listed to
// its end, nothing is written and the old section stays.
void RewriteListedSection(SettingsStore& settings, const std::string& section, const SectionValues& values);
