// SPDX-License-Identifier: GPL-3.0-or-later
// The forms of journal entries and times that vsreg prints and reads: one
// readable line or one JSON object per entry, UTC times as
// 2026-12-20T09:58:11Z, and the times /since takes.
#pragma once

#include "platform/registry/Journal.h"
#include "tools/vsreg/KeyPath.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vsreg {

std::string UtcTime(std::int64_t seconds);

// A time for /since: YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS][Z] (UTC, a space for
// the T too), or an age Nd, Nh or Nm counted back from now.
std::optional<std::int64_t> ParseSince(std::string_view text, std::int64_t now);

// hive names the machine and root the entry's key lies in.
std::string EntryLine(const KeyPath& hive, const platform::JournalEntry& entry);
nlohmann::json EntryJson(const KeyPath& hive, const platform::JournalEntry& entry);

}  // namespace vsreg
