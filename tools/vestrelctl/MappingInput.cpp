// SPDX-License-Identifier: GPL-3.0-or-later
// MappingsJson, MappingsOfJson and MappingsOfText.
#include "tools/vestrelctl/MappingInput.h"

// Turns mappings into JSON and reads them back from JSON or typed text. MappingsJson and
// MappingsOfJson share the two member names, so shown mappings can be given back to set.
// MappingsOfText passes a JSON array on to MappingsOfJson and splits other text into lines. One
// bad entry voids the whole result, so no partial list reaches a caller.
CtlJson MappingsJson(const std::vector<Mapping>& mappings) {
    CtlJson list = CtlJson::array();
    for (const Mapping& mapping : mappings)
        list.push_back({{"logicalPath", mapping.logicalPath}, {"directory", mapping.directoryName}});
    return list;
}

std::optional<std::vector<Mapping>> MappingsOfJson(const CtlJson& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<Mapping> mappings;
    for (const CtlJson& item : list) {
        // The contains tests must come first: operator[] on a const object is undefined for a
        // missing key.
        if (!item.is_object() || item.size() != 2 || !item.contains("logicalPath") || !item.contains("directory") ||
            !item["logicalPath"].is_string() || !item["directory"].is_string())
            return std::nullopt;
        mappings.push_back({item["logicalPath"].get<std::string>(), item["directory"].get<std::string>()});
    }
    return mappings;
}

std::optional<std::vector<Mapping>> MappingsOfText(const std::string& text) {
    // With exceptions off, text that is no JSON gives a discarded value, which is no array, and is
    // then read as lines.
    const CtlJson json = CtlJson::parse(text, nullptr, false);
    if (json.is_array()) return MappingsOfJson(json);
    std::vector<Mapping> mappings;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Steps past the line break. In "a\tb\nc\td" the first line ends at 3 and the next starts
        // at 4; the last ends at 7, so start becomes 8 and the loop stops.
        start = end + 1;
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) return std::nullopt;
        mappings.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    // Empty text gives an empty list, which is a valid result and not a failure.
    return mappings;
}
