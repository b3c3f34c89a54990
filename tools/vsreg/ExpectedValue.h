// SPDX-License-Identifier: GPL-3.0-or-later
// /expect of vsreg add and delete: what the caller last saw of the value, in
// the form vsreg query /json shows it ({"type": ..., "data": ...}, or null for
// no value). The write is one conditional batch: it is made only while the
// value still reads so, and otherwise fails with 1306 naming who changed it.
#pragma once

#include "platform/registry/Registry.h"
#include "tools/vsreg/KeyPath.h"

#include <string>

namespace vsreg {

// Adds to batch (applied to the hive) the condition that the value at path
// holds what it holds now, when that reads as expectJson. 0; 87 with *reason
// for text that is no such JSON; 1306 with *reason when it reads otherwise;
// another code when the value cannot be read.
long ExpectAsSeen(HKEY hive, const KeyPath& path, const std::string& valueName, const std::string& expectJson,
                  platform::RegistryBatch& batch, std::string* reason);

// Applies the conditional batch to the hive; vsreg's exit status, with a line
// on standard error for every value changed meanwhile.
int ApplyExpected(HKEY hive, const KeyPath& path, const std::string& valueName, const platform::RegistryBatch& batch);

}  // namespace vsreg
