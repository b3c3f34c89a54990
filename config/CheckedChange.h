// SPDX-License-Identifier: GPL-3.0-or-later
// Writes that take effect only where the store still holds what a command
// read when it began: the reads that record it, the conditional apply and
// the operator's text for what changed meanwhile.
#pragma once

#include "config/RecordingSettingsStore.h"
#include "config/RegistryKey.h"
#include "platform/registry/BatchConflict.h"

#include <string>
#include <vector>

using SeenConditions = std::vector<platform::RegistryBatch::Condition>;

// The key at path below key and each named value as stored now, as
// conditions: the key's presence first, then one per value (its data or its
// absence). A missing key gives its absence alone; any other failure to open
// it raises.
SeenConditions ReadSeen(const RegistryKey& key, const std::string& path, const std::vector<std::string>& valueNames);

// The key at path below key and every value it holds now, as conditions:
// the key's presence, then one per value in listing order. A missing key
// gives its absence alone; any other failure raises.
SeenConditions ReadSeenKey(const RegistryKey& key, const std::string& path);

// The seen value named valueName (in any letter case) at path, or null when
// it was not seen there.
const platform::RegistryBatch::Seen* FindSeen(const SeenConditions& seen, const std::string& path,
                                              const std::string& valueName);

// Applies batch below key with seen as its conditions, all or nothing. A
// failure raises CRegistryException with the code; when something changed
// meanwhile (1306) its detail names every change, each path after keyName.
void ApplyCheckedBatch(const RegistryKey& key, platform::RegistryBatch batch, const SeenConditions& seen,
                       const std::string& keyName);

// One line for a place changed elsewhere: where (below keyName), what was
// read, what is stored now, and the newest change there (who, with which
// program, when).
std::string ConflictLine(const platform::BatchConflict& conflict, const std::string& keyName);

// One line per conflict: the key and value, what was read, what is stored
// now, and who changed it with which program and when; keyName (the key the
// batch was applied to, empty for none) before each path.
std::string ConflictText(const std::vector<platform::BatchConflict>& conflicts, const std::string& keyName);

// The message that reports changes made elsewhere (the detail names them).
inline constexpr char kChangedMeanwhileMessage[] = "Other changes were made to this configuration while it was open.";

// The detail of the box that reports changes made elsewhere to what a change
// set read: one ConflictLine per place, those the change set changes too
// first, then those it leaves alone (marked as kept as changed).
std::string ChangesDetail(const std::vector<ChangedElsewhere>& changes);
