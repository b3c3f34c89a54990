// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg undo: reverts one change set of the journal.
#pragma once

#include "platform/registry/BatchConflict.h"

#include <string>
#include <vector>

namespace vsreg {

int RunUndo(const std::vector<std::string>& args);

// What undoing a change set came to.
struct UndoReport {
    enum class Outcome {
        Done,          // put back, as the change set asChangeSet (when the journal names one)
        NotFound,      // no hive's journal holds the set
        NotWhole,      // lines: what cannot be put back, and why
        ChangedSince,  // lines: each place changed since; hive: where the batch found it, else empty
        Failed,        // code: the registry's code (50: no change journal there); subject: where
    };
    Outcome outcome = Outcome::Done;
    std::vector<std::string> lines;
    // ChangedSince: each place as a conflict (what the set left, what is there now).
    std::vector<platform::BatchConflict> places;
    std::string hive;
    std::string subject;
    long code = 0;
    std::string asChangeSet;
};

// Undoes the change set set (a change set id) on machine (empty: this
// machine): every hive's part in one batch per hive, checked against what the
// set left unless force. Nothing is changed unless the outcome is Done.
UndoReport UndoChangeSet(const std::string& set, const std::string& machine, bool force);

}  // namespace vsreg
