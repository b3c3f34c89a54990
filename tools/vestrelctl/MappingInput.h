// SPDX-License-Identifier: GPL-3.0-or-later
// The mappings as `set mappings` takes them and `show mappings` gives them:
// JSON objects {"logicalPath", "directory"}, or as typed on the command line
// the list's entries one a line.
#pragma once

#include "mappings/MappingStore.h"
#include "tools/vestrelctl/CtlJson.h"

#include <optional>
#include <string>
#include <vector>

CtlJson MappingsJson(const std::vector<Mapping>& mappings);
// An array of objects with exactly the two text members; nothing otherwise.
std::optional<std::vector<Mapping>> MappingsOfJson(const CtlJson& list);
// The JSON array as MappingsOfJson takes it; or lines, each a logical path, a
// tab and a directory (split at the first tab; empty lines skipped). Nothing
// for a line without a tab.
std::optional<std::vector<Mapping>> MappingsOfText(const std::string& text);
