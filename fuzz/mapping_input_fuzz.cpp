// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the mappings as `set mappings` takes them: any bytes
// give a list or nothing; a list read comes back the same through the JSON
// that show gives, and, where each line's form can hold it, through lines.
#include "tools/vestrelctl/MappingInput.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<Mapping>> mappings = MappingsOfText(text);
    if (!mappings) return 0;
    if (MappingsOfJson(MappingsJson(*mappings)) != mappings) std::abort();
    std::string lines;
    for (const Mapping& mapping : *mappings) {
        if (mapping.logicalPath.empty() || mapping.logicalPath.find_first_of("\t\n") != std::string::npos ||
            mapping.directoryName.find('\n') != std::string::npos)
            return 0;
        lines += mapping.logicalPath + "\t" + mapping.directoryName + "\n";
    }
    if (CtlJson::accept(lines)) return 0;  // a JSON text is read as JSON
    if (MappingsOfText(lines) != mappings) std::abort();
    return 0;
}
