// SPDX-License-Identifier: GPL-3.0-or-later
// ReadSeen, ReadSeenKey, FindSeen, ApplyCheckedBatch, ConflictLine and ConflictText.
#include "config/CheckedChange.h"

#include "config/CRegistryException.h"
#include "platform/SystemError.h"

#include <ctime>
#include <memory>

namespace {

// Absence is tested first, since type and data mean something only for a present value. The quotes
// keep an empty text ("") apart from "no value". Data that is neither text nor number is only
// measured: 16 bytes of type 3 give "data of type 3 (16 bytes)".
std::string DataText(const platform::RegistryBatch::Seen& seen) {
    if (!seen.present) return "no value";
    if (seen.type == REG_SZ || seen.type == REG_EXPAND_SZ) return "\"" + TextOfData(seen.data) + "\"";
    if (seen.type == REG_DWORD || seen.type == REG_QWORD) return std::to_string(NumberOfData(seen.type, seen.data));
    return "data of type " + std::to_string(seen.type) + " (" + std::to_string(seen.data.size()) + " bytes)";
}

std::string KeyText(const platform::RegistryBatch::Seen& seen) { return seen.present ? "the key" : "no key"; }

// Takes seconds since 1970 and gives UTC, so the text does not depend on the time zone of the
// machine showing it: 0 gives "1970-01-01 00:00:00 UTC", 23 characters, well within the buffer.
std::string TimeText(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// path below the key named keyName (none when empty).
std::string FullPath(const std::string& keyName, const std::string& path) {
    // The separator goes in only between two non-empty parts: "A" and "B" give "A\B", while an
    // empty path gives "A" alone, without a trailing backslash.
    return keyName.empty() || path.empty() ? keyName + path : keyName + "\\" + path;
}

// Opens the key at path for its values and records whether it exists; null
// when it is missing, any other failure raises.
std::unique_ptr<RegistryKey> OpenSeen(const RegistryKey& key, const std::string& path, platform::RegistryBatch& seen) {
    HKEY handle = nullptr;
    const long code = RegOpenKeyEx(key.Handle(), path, KEY_QUERY_VALUE, &handle);
    // Recorded before the failure checks so that a missing key also leaves a condition: the later
    // batch then depends on the key still being absent. On any other failure the exception
    // discards what was recorded.
    seen.ExpectKey(path, code != platform::kErrorFileNotFound);
    if (code == platform::kErrorFileNotFound) return nullptr;
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
    return std::make_unique<RegistryKey>(handle, true);
}

}  // namespace

SeenConditions ReadSeen(const RegistryKey& key, const std::string& path, const std::vector<std::string>& valueNames) {
    platform::RegistryBatch seen;
    const std::unique_ptr<RegistryKey> opened = OpenSeen(key, path, seen);
    // The value names get no conditions here, so FindSeen later returns null for them, not a Seen
    // marked as absent.
    if (!opened) return seen.conditions;
    HKEY handle = opened->Handle();
    for (const std::string& name : valueNames) {
        std::uint32_t type = REG_NONE;
        std::vector<std::uint8_t> data;
        const long read = RegQueryValueEx(handle, name, type, data, kUnlimitedRoom);
        // An absent value is a finding, not an error: its condition makes the batch fail if
        // someone has created the value by then.
        if (read == platform::kErrorFileNotFound) seen.ExpectNoValue(path, name);
        else if (read == platform::kErrorSuccess) seen.ExpectValue(path, name, type, std::move(data));
        else throw CRegistryException(read);
    }
    return seen.conditions;
}

SeenConditions ReadSeenKey(const RegistryKey& key, const std::string& path) {
    platform::RegistryBatch seen;
    const std::unique_ptr<RegistryKey> opened = OpenSeen(key, path, seen);
    if (!opened) return seen.conditions;
    HKEY handle = opened->Handle();
    std::string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
    for (std::uint32_t index = 0;; ++index) {
        const long listed = RegEnumValue(handle, index, name, kUnlimitedRoom, type, data, kUnlimitedRoom);
        if (listed == platform::kErrorNoMoreItems) break;
        if (listed != platform::kErrorSuccess) throw CRegistryException(listed);
        // data is passed without a move, unlike in ReadSeen, because the same buffer serves the
        // next round.
        seen.ExpectValue(path, name, type, data);
    }
    return seen.conditions;
}

// The result points into seen, so it is valid only while that vector lives unchanged. The path
// must match exactly as it was recorded; only the value name is folded.
const platform::RegistryBatch::Seen* FindSeen(const SeenConditions& seen, const std::string& path,
                                              const std::string& valueName) {
    for (const auto& condition : seen) {
        // Key conditions are passed over because what they saw is a key's presence, not a value's
        // data.
        if (!condition.key && condition.path == path && platform::FoldName(condition.valueName) == platform::FoldName(valueName))
            return &condition.seen;
    }
    return nullptr;
}

void ApplyCheckedBatch(const RegistryKey& key, platform::RegistryBatch batch, const SeenConditions& seen,
                       const std::string& keyName) {
    // batch is the function's own copy, so the caller's batch does not gain these conditions; any
    // it already carried stay in force.
    batch.conditions.insert(batch.conditions.end(), seen.begin(), seen.end());
    std::vector<platform::BatchConflict> conflicts;
    const long code = RegApplyBatch(key.Handle(), batch, &conflicts);
    if (code == platform::kErrorChangedMeanwhile) {
        // Composed while the paths are still relative to key. After the loop below, ConflictText
        // would put keyName in front a second time, "K\K\P" for "K\P".
        std::string detail = ConflictText(conflicts, keyName);
        for (platform::BatchConflict& conflict : conflicts)
            conflict.condition.path = FullPath(keyName, conflict.condition.path);
        throw CRegistryException(code, std::move(detail), std::move(conflicts));
    }
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
}

std::string ConflictLine(const platform::BatchConflict& conflict, const std::string& keyName) {
    const auto& condition = conflict.condition;
    std::string line = FullPath(keyName, condition.path);
    if (condition.key) {
        line += ": read " + KeyText(condition.seen) + ", now " + KeyText(conflict.stored);
    } else {
        line += ", value " + condition.valueName + ": read " + DataText(condition.seen) + ", now " +
                DataText(conflict.stored);
    }
    // Without a known last change the line ends after the stored state, for example "K\P, value
    // Port: read 5, now 6".
    if (const auto& entry = conflict.lastChange) {
        line += "; changed by " + entry->user + " with " + entry->program + " at " + TimeText(entry->time);
    }
    return line;
}

// Each line ends with a line break, the last one too, whereas ChangesDetail puts breaks only
// between lines. No conflicts give empty text.
std::string ConflictText(const std::vector<platform::BatchConflict>& conflicts, const std::string& keyName) {
    std::string text;
    for (const platform::BatchConflict& conflict : conflicts) text += ConflictLine(conflict, keyName) + "\n";
    return text;
}

// Two passes over the same list put the places also changed here first and keep the given order
// within each group. The empty key name leaves each path as the conflict holds it.
std::string ChangesDetail(const std::vector<ChangedElsewhere>& changes) {
    std::vector<std::string> lines;
    for (const ChangedElsewhere& change : changes)
        if (change.changedHere) lines.push_back(ConflictLine(change.conflict, std::string()));
    for (const ChangedElsewhere& change : changes)
        if (!change.changedHere)
            lines.push_back(ConflictLine(change.conflict, std::string()) + " (kept as changed, not edited here)");
    std::string detail;
    for (const std::string& line : lines) detail += (detail.empty() ? "" : "\n") + line;
    return detail;
}
