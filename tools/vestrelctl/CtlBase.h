// SPDX-License-Identifier: GPL-3.0-or-later
// The base of a writing command: what the reads of `show` found, as one
// opaque line of text (base64 of a JSON document) that `set --base` takes back.
#pragma once

#include "config/RecordingSettingsStore.h"

#include <string>

std::string EncodeBase(const RecordingSettingsStore::Records& records);
// False with error set when text is no base.
bool DecodeBase(const std::string& text, RecordingSettingsStore::Records& records, std::string& error);
