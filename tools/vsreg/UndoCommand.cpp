// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg undo SET [\\MACHINE] [/f]: finds the change set in the journal of
// every hive (HKLM, HKU and, locally, HKCU), checks that nothing it changed
// has changed again since (unless /f) and that every entry kept its data,
// then puts everything back with one batch per hive, which the journal
// records as a change set of its own. Nothing is changed when a check fails.
#include "tools/vsreg/UndoCommand.h"

#include "platform/SystemError.h"
#include "platform/registry/BatchConflict.h"
#include "platform/registry/Journal.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/JournalText.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace vsreg {

namespace {

using platform::FoldName;
using Action = platform::JournalEntry::Action;

// afterDigest: the journal kept the data after the set by length and digest only.
struct ValueChange {
    std::string key;
    std::string name;
    // Empty when the value did not exist before the set; undoing then means deleting it.
    std::optional<std::uint32_t> beforeType;
    Bytes beforeData;
    // Empty when the set's last entry for the value deleted it.
    std::optional<std::uint32_t> afterType;
    Bytes afterData;
    std::optional<platform::DataDigest> afterDigest;
    Bytes seenData;  // what the check read, when it matched
};

struct KeyChange {
    std::string key;
    // Known from the set's first entry for the key: a deletion means it existed, a creation that
    // it did not.
    bool existedBefore = false;
    bool existsAfter = false;
};

// What one change set did to one hive, oldest entry first.
struct HivePlan {
    // Holds only machine and root. Code that needs a key's full name copies it and fills in
    // subKey.
    KeyPath hive;
    KeyHandle handle;
    std::map<std::pair<std::string, std::string>, ValueChange> values;  // by folded key, name
    // Folding merges entries that spell a key differently; KeyChange::key keeps the spelling of
    // the oldest one.
    std::map<std::string, KeyChange> keys;                              // by folded key
    std::vector<std::string> refusals;  // what cannot be put back, and why
};

// The hive itself, with the empty path, is depth 0 and is not split.
std::size_t Depth(const std::string& key) { return key.empty() ? 0 : platform::SplitKeyPath(key).size(); }

// True for the ancestor itself as well. The backslash test keeps a\bc from counting as below a\b.
// Both arguments must already be folded.
bool Below(const std::string& folded, const std::string& ancestor) {
    return folded == ancestor || (folded.size() > ancestor.size() && folded.compare(0, ancestor.size(), ancestor) == 0 &&
                                  folded[ancestor.size()] == '\\');
}

// Boils the journal down to one net change per value and key. Walking from the oldest entry, the
// first one for a place fixes the state before and each later one overwrites the state after. A
// value set from 1 to 2 and then to 3 ends with before 1 and after 3.
void AddEntries(HivePlan& plan, const std::vector<platform::JournalEntry>& newestFirst) {
    for (auto entry = newestFirst.rbegin(); entry != newestFirst.rend(); ++entry) {
        KeyPath at = plan.hive;
        at.subKey = entry->key;
        bool valueEntry = entry->action == Action::SetValue || entry->action == Action::DeleteValue;
        // With neither data nor digest there is nothing to restore or compare, so the entry goes
        // only into the refusals, which stop the undo before anything is written.
        if (entry->withoutData && !entry->oldDigest && !entry->newDigest) {
            plan.refusals.push_back((valueEntry ? ValueSubject(at, entry->valueName) : at.ShortName()) +
                                    ": journaled without its data, cannot be put back");
            continue;
        }
        std::string folded = FoldName(entry->key);
        if (valueEntry) {
            // added is true only for the oldest entry of this value; later ones get the change
            // already stored.
            auto [it, added] = plan.values.try_emplace({folded, FoldName(entry->valueName)});
            ValueChange& change = it->second;
            if (added) {
                change.key = entry->key;
                change.name = entry->valueName;
                change.beforeType = entry->oldType;
                change.beforeData = entry->oldData;
                // Only the oldest entry's old data is ever written back, so data between two
                // changes of the same set may be kept by digest alone without a refusal.
                if (entry->oldType && !entry->OldDataKept()) {
                    plan.refusals.push_back(ValueSubject(at, entry->valueName) + ": its old data (" +
                                            std::to_string(entry->oldDigest->size) +
                                            " bytes) was journaled by length and digest only, cannot be put back");
                }
            }
            change.afterType = entry->newType;
            change.afterData = entry->newData;
            // Clears what an earlier entry left, since the state after must describe the newest
            // entry alone.
            change.afterDigest.reset();
            if (entry->newType && !entry->NewDataKept()) change.afterDigest = entry->newDigest;
            continue;
        }
        auto [it, added] = plan.keys.try_emplace(folded);
        KeyChange& change = it->second;
        if (added) {
            change.key = entry->key;
            change.existedBefore = entry->action == Action::DeleteKey;
        }
        // A key created and then deleted by the set ends with both flags false, and BuildBatch
        // neither restores nor removes it.
        change.existsAfter = entry->action == Action::CreateKey;
    }
}

// A missing key is an answer, not an error, so its code is turned into success. Callers must look
// at code before they believe a false result.
bool KeyExists(HKEY hive, const std::string& key, long& code) {
    HKEY opened = nullptr;
    code = RegOpenKeyEx(hive, key, KEY_READ, &opened);
    if (opened) RegCloseKey(opened);
    if (code == platform::kErrorSuccess) return true;
    if (code == platform::kErrorFileNotFound) code = platform::kErrorSuccess;
    return false;
}

// One place changed since: what the set left there (read) and what is there now.
void AddPlace(UndoReport& report, const KeyPath& at, const std::string* valueName, bool left, bool now,
              std::uint32_t type = REG_NONE, Bytes data = {}) {
    platform::BatchConflict place;
    // Without a value name the place is the key itself.
    place.condition.key = valueName == nullptr;
    place.condition.path = at.ShortName();
    if (valueName) place.condition.valueName = *valueName;
    place.condition.seen.present = left;
    place.stored.present = now;
    place.stored.type = type;
    place.stored.data = std::move(data);
    report.places.push_back(std::move(place));
}

// Adds one line per thing changed since to report.lines, and the place to
// report.places; an error code when the store cannot be read.
long FindConflicts(HivePlan& plan, UndoReport& report) {
    std::vector<std::string>& conflicts = report.lines;
    HKEY hive = plan.handle.Get();
    for (auto& [folded, change] : plan.keys) {
        long code = 0;
        bool exists = KeyExists(hive, change.key, code);
        if (code != platform::kErrorSuccess) return code;
        KeyPath at = plan.hive;
        at.subKey = change.key;
        // When existence already differs, one line says so and the key's contents are not
        // compared.
        if (exists != change.existsAfter) {
            conflicts.push_back(at.ShortName() + (exists ? " exists again" : " is gone"));
            AddPlace(report, at, nullptr, change.existsAfter, exists);
            continue;
        }
        // Only a key that the set made is searched for foreign contents, because undoing deletes
        // its whole tree and would take later additions with it. A key that existed before is not
        // deleted by the undo.
        if (!exists || change.existedBefore) continue;
        // A key the set made: whatever it holds now must be the set's own.
        KeyHandle key;
        code = RegOpenKeyEx(hive, change.key, KEY_READ, key.Out());
        std::vector<std::string> subkeys;
        std::vector<ValueEntry> values;
        if (code == platform::kErrorSuccess) code = ReadSubkeyNames(key.Get(), subkeys);
        if (code == platform::kErrorSuccess) code = ReadValues(key.Get(), values);
        if (code != platform::kErrorSuccess) return code;
        for (const std::string& name : subkeys) {
            // Built like the folded keys of the plan, so that it can be looked up there.
            std::string child = folded + "\\" + FoldName(name);
            auto made = plan.keys.find(child);
            // A subkey counts as the set's own only when the set's first entry for it was its
            // creation.
            if (made == plan.keys.end() || made->second.existedBefore) {
                conflicts.push_back(at.Child(name).ShortName() + " was made since");
                AddPlace(report, at.Child(name), nullptr, false, true);
            }
        }
        // Only values the set never touched are reported here; those it did touch are compared in
        // the next loop.
        for (const ValueEntry& value : values)
            if (!plan.values.contains({folded, FoldName(value.name)})) {
                conflicts.push_back(ValueSubject(at, value.name) + " was set since");
                AddPlace(report, at, &value.name, false, true, value.type, value.data);
            }
    }
    for (auto& [id, change] : plan.values) {
        KeyPath at = plan.hive;
        at.subKey = change.key;
        std::optional<std::uint32_t> type;
        Bytes data;
        KeyHandle key;
        // If the key or the value is missing, type stays empty, which matches a change whose
        // afterType is empty.
        long code = RegOpenKeyEx(hive, change.key, KEY_QUERY_VALUE, key.Out());
        if (code == platform::kErrorSuccess) {
            std::uint32_t found = 0;
            code = RegQueryValueEx(key.Get(), change.name, found, data, kUnlimitedRoom);
            if (code == platform::kErrorSuccess) type = found;
        }
        // Not found is a state to compare, but any other failure ends the check, as nothing could
        // be said about this value.
        if (code != platform::kErrorSuccess && code != platform::kErrorFileNotFound) return code;
        // Types must agree first, and two missing values are equal without looking at data. Where
        // only a digest was kept, the size is compared before the hash, so data of another length
        // is never hashed.
        bool same = type == change.afterType &&
                    (!type || (change.afterDigest ? data.size() == change.afterDigest->size &&
                                                        platform::Sha256(data.data(), data.size()) == change.afterDigest->sha256
                                                  : data == change.afterData));
        if (!same) {
            conflicts.push_back(ValueSubject(at, change.name) + " has changed since");
            AddPlace(report, at, &change.name, change.afterType.has_value(), type.has_value(), type.value_or(REG_NONE),
                     data);
            // What the set left, where the journal kept it whole.
            platform::RegistryBatch::Seen& left = report.places.back().condition.seen;
            // With only a digest there are no bytes to show, so the place then says just that the
            // set left a value.
            if (change.afterType && !change.afterDigest) {
                left.type = *change.afterType;
                left.data = change.afterData;
            }
        } else
            change.seenData = std::move(data);
    }
    return platform::kErrorSuccess;
}

// Who made the newest change, with which program and when.
std::string ChangeNote(const std::optional<platform::JournalEntry>& entry) {
    // Gives an empty string for no entry, so the caller can append the result without a test.
    if (!entry) return {};
    return " (by " + entry->user + " with " + entry->program + " at " + UtcTime(entry->time) + ")";
}

// checked: the batch holds what the check found as its conditions, so that a
// write landing between the check and the batch fails the batch.
platform::RegistryBatch BuildBatch(const HivePlan& plan, bool checked) {
    // The steps are added in order: conditions, deleted keys from the top down, values, then
    // removal of the keys the set made. For a set that created key K with a value in it, the batch
    // holds one DeleteTree and no step for the value.
    platform::RegistryBatch batch;
    // Needs FindConflicts to have run on this plan without finding anything, since that fills
    // seenData. The condition uses those bytes because the journal may have kept only a digest.
    if (checked) {
        for (const auto& [folded, change] : plan.keys) batch.ExpectKey(change.key, change.existsAfter);
        for (const auto& [id, change] : plan.values) {
            if (change.afterType)
                batch.ExpectValue(change.key, change.name, *change.afterType, change.seenData);
            else
                batch.ExpectNoValue(change.key, change.name);
        }
    }
    std::vector<const KeyChange*> restore, remove;
    for (const auto& [folded, change] : plan.keys) {
        // Keys whose two flags are equal fall in neither list, as their existence did not change.
        if (change.existedBefore && !change.existsAfter) restore.push_back(&change);
        if (!change.existedBefore && change.existsAfter) remove.push_back(&change);
    }
    // Parents come before their children: A\B, depth 2, is created before A\B\C, depth 3.
    std::stable_sort(restore.begin(), restore.end(),
                     [](const KeyChange* a, const KeyChange* b) { return Depth(a->key) < Depth(b->key); });
    for (const KeyChange* change : restore) batch.CreateKey(change->key);
    for (const auto& [id, change] : plan.values) {
        // A value at or below a key about to be deleted goes with that tree. Both paths compared
        // are folded, as Below requires.
        bool underRemoved = std::any_of(remove.begin(), remove.end(), [&](const KeyChange* key) {
            return Below(id.first, FoldName(key->key));
        });
        if (underRemoved) continue;
        if (change.beforeType) {
            // The key is created first because a forced undo may find it gone. The empty path is
            // the hive itself and needs no creation.
            if (!change.key.empty()) batch.CreateKey(change.key);
            batch.SetValue(change.key, change.name, *change.beforeType, change.beforeData);
        } else {
            batch.DeleteValue(change.key, change.name);
        }
    }
    // Done last; the values in these trees were left out above, so nothing set earlier in the
    // batch is lost here.
    for (const KeyChange* change : remove) batch.DeleteTree(change->key);
    return batch;
}

}  // namespace

// Checks the arguments before any hive is opened, leaves the work to UndoChangeSet and turns its
// report into output and an exit status. Only the Done outcome returns 0.
int RunUndo(const std::vector<std::string>& args) {
    constexpr long kInvalid = platform::kErrorInvalidParameter;
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"f", "store"}, options, &reason)) return ReportError("undo: " + reason, kInvalid);
    if (options.help) return PrintHelp("undo");
    if (options.arguments.empty() || options.arguments.size() > 2)
        return ReportError("undo: give a change set and, for another machine, \\\\MACHINE", kInvalid);
    const std::string& set = options.arguments[0];
    if (!platform::IsChangeSetId(set)) return ReportError("undo: \"" + set + "\" is no change set id", kInvalid);
    std::string machine;
    if (options.arguments.size() == 2) {
        const std::string& target = options.arguments[1];
        // A size of 2 means the two backslashes stand alone with no name after them.
        if (!target.starts_with("\\\\") || target.size() == 2)
            return ReportError("undo: name the machine as \\\\MACHINE, not \"" + target + "\"", kInvalid);
        // Drops the two backslashes: \\BOX gives BOX.
        machine = target.substr(2);
    }

    const UndoReport report = UndoChangeSet(set, machine, options.force);
    switch (report.outcome) {
    case UndoReport::Outcome::Done:
        std::cout << "undone change set " << set;
        if (machine.empty() && !report.asChangeSet.empty()) std::cout << " (as change set " << report.asChangeSet << ")";
        std::cout << "\n";
        return 0;
    case UndoReport::Outcome::NotFound: return ReportError("undo: change set " + set, platform::kErrorFileNotFound);
    case UndoReport::Outcome::NotWhole:
        for (const std::string& refusal : report.lines) std::cerr << "vsreg: " << refusal << "\n";
        std::cerr << "vsreg: undo: change set " << set << " cannot be undone whole; nothing was changed" << std::endl;
        return 1;
    case UndoReport::Outcome::ChangedSince:
        for (const std::string& conflict : report.lines) std::cerr << "vsreg: " << conflict << "\n";
        // report.hive is set only when a batch met a change while being applied. Batches of
        // earlier hives may already have gone through by then, so the line limits its claim to
        // that one hive; after a conflict in the check it is empty and the claim covers
        // everything.
        std::cerr << "vsreg: undo: change set " << set << " was changed since; nothing was changed"
                  << (report.hive.empty() ? "" : " in " + report.hive) << " (/f undoes it anyway)" << std::endl;
        return 1;
    case UndoReport::Outcome::Failed: return ReportError(report.subject, report.code);
    }
    return 1;
}

// Works in stages: collect a plan from every hive, stop on refusals, check for conflicts unless
// forced, then apply the batches. No batch is applied until the earlier stages have passed for all
// plans, so a conflict in the last hive also keeps the first one unchanged.
UndoReport UndoChangeSet(const std::string& set, const std::string& machine, bool force) {
    UndoReport report;
    // Fills in the failure and returns a copy of the report, so a caller can return its result
    // directly.
    const auto failed = [&](std::string subject, long code) {
        report.outcome = UndoReport::Outcome::Failed;
        report.subject = std::move(subject);
        report.code = code;
        return report;
    };
    std::vector<std::unique_ptr<HivePlan>> plans;
    std::vector<RootKey> roots = {RootKey::LocalMachine, RootKey::Users};
    // The current user's hive is looked at only on this machine; KeyMeaning words its absence
    // elsewhere.
    if (machine.empty()) roots.push_back(RootKey::CurrentUser);
    for (RootKey root : roots) {
        auto plan = std::make_unique<HivePlan>();
        plan->hive.machine = machine;
        plan->hive.root = root;
        // Repeated in each loop over the hives, so that an error names the hive being worked on
        // and not the last one opened.
        NoteHive(plan->hive);
        long code = OpenHive(plan->hive, plan->handle);
        platform::JournalQuery query;
        query.subtree = true;
        query.changeSet = set;
        std::vector<platform::JournalEntry> entries;
        // Reads the journal only if the hive opened, so the tests below handle the first failure
        // of either step.
        if (code == platform::kErrorSuccess) code = RegReadJournal(plan->handle.Get(), query, entries);
        if (code == platform::kErrorNotSupported)
            return failed(plan->hive.ShortName() + ": that machine's registry keeps no change journal", code);
        if (code != platform::kErrorSuccess) return failed(plan->hive.ShortName(), code);
        // A hive without entries of this set gets no plan, so an empty list after the loop means
        // the set was found nowhere.
        if (entries.empty()) continue;
        AddEntries(*plan, entries);
        plans.push_back(std::move(plan));
    }
    if (plans.empty()) {
        report.outcome = UndoReport::Outcome::NotFound;
        return report;
    }

    // Refusals of all hives are gathered before stopping, so one run shows them all. This stage
    // ignores force, because /f cannot bring back data the journal did not keep.
    for (auto& plan : plans) report.lines.insert(report.lines.end(), plan->refusals.begin(), plan->refusals.end());
    if (!report.lines.empty()) {
        report.outcome = UndoReport::Outcome::NotWhole;
        return report;
    }
    if (!force) {
        for (auto& plan : plans) {
            NoteHive(plan->hive);
            long code = FindConflicts(*plan, report);
            if (code != platform::kErrorSuccess) return failed(plan->hive.ShortName(), code);
        }
        // Tested after all hives were checked, so the report lists the conflicts of each one.
        if (!report.lines.empty()) {
            report.outcome = UndoReport::Outcome::ChangedSince;
            return report;
        }
    }
    for (auto& plan : plans) {
        NoteHive(plan->hive);
        std::vector<platform::BatchConflict> changed;
        // Conditions go in only when the check ran; a forced undo has no seenData to expect and
        // writes whatever it finds. Each hive is a batch of its own, so a failure here does not
        // take back those already applied.
        long code = RegApplyBatch(plan->handle.Get(), BuildBatch(*plan, !force), &changed);
        // A mounted subtree checks no conditions; its files keep their own check.
        if (code == platform::kErrorNotSupported && !force)
            code = RegApplyBatch(plan->handle.Get(), BuildBatch(*plan, false));
        if (code == platform::kErrorChangedMeanwhile) {
            for (const platform::BatchConflict& conflict : changed) {
                // The conflict's path is relative to the hive, so it is joined with the hive to
                // get the full name for the message.
                KeyPath at = plan->hive;
                at.subKey = conflict.condition.path;
                report.lines.push_back(
                    (conflict.condition.key ? at.ShortName() : ValueSubject(at, conflict.condition.valueName)) +
                    " changed while undoing" + ChangeNote(conflict.lastChange));
                platform::BatchConflict place = conflict;
                // Stored as the short name with its hive, the same form AddPlace uses, so readers
                // of report.places meet one kind of path.
                place.condition.path = at.ShortName();
                report.places.push_back(std::move(place));
            }
            report.outcome = UndoReport::Outcome::ChangedSince;
            report.hive = plan->hive.ShortName();
            return report;
        }
        if (code != platform::kErrorSuccess) return failed("undo: " + plan->hive.ShortName(), code);
    }
    // outcome is not assigned on this path and keeps the default that UndoReport gives it.
    report.asChangeSet = platform::CurrentChangeSet();
    return report;
}

}  // namespace vsreg
