// SPDX-License-Identifier: GPL-3.0-or-later
// BatchConflict: one condition of a conditional batch that no longer held,
// with what is stored there now and the newest journal entry for it.
#pragma once

#include "platform/registry/Journal.h"
#include "platform/registry/Registry.h"

#include <optional>

namespace platform {

struct BatchConflict {
    RegistryBatch::Condition condition;  // what the writer saw
    RegistryBatch::Seen stored;          // what is stored now
    // Who changed it last, with which program and when; none when the
    // journal holds nothing for it.
    std::optional<JournalEntry> lastChange;
};

}  // namespace platform
