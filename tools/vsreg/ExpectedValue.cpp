// SPDX-License-Identifier: GPL-3.0-or-later
// /expect: compared as vsreg's JSON shows the value, checked by the store as
// the bytes that were read, so a write landing in between is caught too.
#include "tools/vsreg/ExpectedValue.h"

#include "platform/SystemError.h"
#include "platform/registry/BatchConflict.h"
#include "tools/vsreg/JournalText.h"
#include "tools/vsreg/JsonOutput.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace vsreg {

// Makes a write depend on the value still being what the caller last saw. ExpectAsSeen reads the
// value, compares it with the caller's JSON and adds a matching condition to the batch; the caller
// then adds its write to that batch and hands it to ApplyExpected. Both functions must get the
// same hive, since the batch holds subkeys relative to it.
long ExpectAsSeen(HKEY hive, const KeyPath& path, const std::string& valueName, const std::string& expectJson,
                  platform::RegistryBatch& batch, std::string* reason) {
    // With exceptions turned off, malformed text gives a discarded value, which is refused below
    // along with objects that have members besides type and data.
    nlohmann::json expected = nlohmann::json::parse(expectJson, nullptr, false);
    if (expected.is_discarded() || !(expected.is_null() || (expected.is_object() && expected.contains("type") &&
                                                            expected.contains("data") && expected.size() == 2))) {
        *reason = "/expect takes null or {\"type\": ..., \"data\": ...} as vsreg query /json shows a value";
        return platform::kErrorInvalidParameter;
    }
    // Stays empty when the key or the value does not exist, which is how absence reaches the
    // comparison.
    std::optional<std::uint32_t> type;
    Bytes data;
    KeyHandle key;
    long code = OpenKey(hive, path, KEY_QUERY_VALUE, key);
    if (code == platform::kErrorSuccess) {
        std::uint32_t found = 0;
        code = RegQueryValueEx(key.Get(), valueName, found, data, kUnlimitedRoom);
        if (code == platform::kErrorSuccess) type = found;
    }
    // Not found is an answer here, not a failure: it can match an expected null.
    if (code != platform::kErrorSuccess && code != platform::kErrorFileNotFound) return code;
    nlohmann::json stored = TypedDataJson(type, data);
    if (stored != expected) {
        *reason = "changed since it was read: it is now " + JsonText(stored);
        return platform::kErrorChangedMeanwhile;
    }
    // The condition takes the type and bytes just read, not the caller's JSON. An absent value
    // needs its own condition, so that one created meanwhile is noticed.
    if (type)
        batch.ExpectValue(path.subKey, valueName, *type, data);
    else
        batch.ExpectNoValue(path.subKey, valueName);
    return platform::kErrorSuccess;
}

int ApplyExpected(HKEY hive, const KeyPath& path, const std::string& valueName, const platform::RegistryBatch& batch) {
    std::vector<platform::BatchConflict> conflicts;
    long code = RegApplyBatch(hive, batch, &conflicts);
    if (code == platform::kErrorSuccess) return 0;
    // The list may be empty when the batch failed for another reason; the final report is made in
    // either case.
    for (const platform::BatchConflict& conflict : conflicts) {
        std::cerr << "vsreg: " << ValueSubject(path, valueName) << " changed while writing";
        // Who made the change is not known for every conflict, so that part is left out when
        // absent.
        if (conflict.lastChange)
            std::cerr << " (by " << conflict.lastChange->user << " with " << conflict.lastChange->program << " at "
                      << UtcTime(conflict.lastChange->time) << ")";
        std::cerr << "\n";
    }
    return ReportError(ValueSubject(path, valueName), code);
}

}  // namespace vsreg
