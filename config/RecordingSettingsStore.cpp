// SPDX-License-Identifier: GPL-3.0-or-later
// RecordingSettingsStore: reads go to the registry and leave what they found
// (the data, or its absence) as the condition of a later write there; the
// listing of a section records the whole section. Gathered writes become one
// RegApplyBatch on the root key, whose conditions are those records.
#include "config/RecordingSettingsStore.h"

#include "platform/SystemError.h"

#include <algorithm>

namespace {

using Seen = platform::RegistryBatch::Seen;

// Reads registry settings while recording what was found, and turns gathered writes into one
// conditional batch. Reads pass through RecordValue and RecordSection into maps keyed by folded
// names, here section and name joined by a newline that ExportRecords splits on again. After
// BeginCollecting, writes only join m_writes, and reads look there first. ApplyCollected has
// BuildBatch combine those writes with the records as conditions; a conflict drops writes, adds an
// override or is reported, and success makes the written state the new record.
std::string ValueId(const std::string& section, const std::string& name) {
    return platform::FoldName(section) + '\n' + platform::FoldName(name);
}

// The prefix keeps the condition on a key apart from the one on that key's value with an empty
// name. BuildBatch puts these ids in one list with its own "c" ids for whole sections, so the
// prefixes have to stay distinct.
std::string ConditionId(const platform::RegistryBatch::Condition& condition) {
    return (condition.key ? "k" : "v") + ValueId(condition.path, condition.valueName);
}

Seen KeySeen(bool present) {
    Seen seen;
    seen.present = present;
    return seen;
}

// The closing zero byte belongs to the data, as in RegistryKey::SetText: "ab" is three bytes.
// Without it, BuildBatch would not recognise an unchanged text.
Seen TextSeen(const std::string& text) {
    Seen seen{true, REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    seen.data.push_back(0);
    return seen;
}

}  // namespace

// A missing section or value is a valid answer: the record then has present false and the default
// as its meaning. nullptr is returned only when opening or querying fails for another reason, and
// then nothing is recorded.
const RecordingSettingsStore::ReadValue* RecordingSettingsStore::RecordValue(const std::string& section,
                                                                             const std::string& name, bool number,
                                                                             const std::string& defaultText,
                                                                             long defaultNumber) {
    const std::string id = ValueId(section, name);
    const std::string fallback = number ? std::to_string(defaultNumber) : defaultText;
    ReadValue read{Seen{}, fallback};
    HKEY handle = nullptr;
    const long opened = RegOpenKeyEx(m_store.ReadRoot().Handle(), section, KEY_READ, &handle);
    if (opened == platform::kErrorSuccess) {
        const RegistryKey key(handle, true);
        const long code = RegQueryValueEx(handle, name, read.seen.type, read.seen.data, kUnlimitedRoom);
        if (code == platform::kErrorSuccess) {
            read.seen.present = true;
            // Data beyond the room keeps the fallback as its meaning, yet seen holds all of it, so
            // a later condition still compares the complete value.
            if (read.seen.data.size() <= (number ? RegistryKey::kNumberRoom : RegistryKey::kTextRoom))
                read.meaning = number ? std::to_string(NumberOfData(read.seen.type, read.seen.data))
                                      : TextOfData(read.seen.data);
        } else if (code != platform::kErrorFileNotFound) {
            return nullptr;
        } else {
            // Clears whatever the query may have put into type and data, so that absence is
            // recorded in one form.
            read.seen = Seen{};
        }
    } else if (opened != platform::kErrorFileNotFound) {
        return nullptr;
    }
    // The condition is the latest read before the writes were gathered; a read
    // while gathering only answers.
    const auto [recorded, added] = m_values.try_emplace(id, read);
    if (added || !m_collecting) {
        recorded->second = read;
        return &recorded->second;
    }
    // The answer is held in a member because the caller gets a pointer to it. The next read of an
    // already recorded value while collecting overwrites it.
    m_fresh = read;
    return &m_fresh;
}

std::string RecordingSettingsStore::ReadText(const std::string& section, const std::string& name,
                                             const std::string& defaultText) {
    if (m_collecting) {
        if (const Write* write = CollectedFor(section, name)) {
            if (write->kind == Write::Kind::Text) return write->text;
            // Searched from the end, so the last of several entries with the same folded name
            // wins. A gathered Delete carries no values and so falls through to the default.
            for (auto it = write->values.rbegin(); it != write->values.rend(); ++it)
                if (platform::FoldName(it->first) == platform::FoldName(name)) return it->second;
            return defaultText;
        }
    }
    const ReadValue* read = RecordValue(section, name, false, defaultText, 0);
    return read ? read->meaning : defaultText;
}

long RecordingSettingsStore::ReadNumber(const std::string& section, const std::string& name, long defaultNumber) {
    // The default travels through ReadText as text and back: with 30 and a gathered Delete,
    // ReadText returns "30" and the result is 30.
    if (m_collecting && CollectedFor(section, name))
        return NumberOfText(ReadText(section, name, std::to_string(defaultNumber)));
    const ReadValue* read = RecordValue(section, name, true, std::string(), defaultNumber);
    return read ? NumberOfText(read->meaning) : defaultNumber;
}

void RecordingSettingsStore::WriteText(const std::string& section, const std::string& name, const std::string& text) {
    if (!m_collecting) {
        m_store.WriteText(section, name, text);
        return;
    }
    m_writes.push_back(Write{Write::Kind::Text, section, name, text, {}});
}

void RecordingSettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names) {
    SectionValues unlisted;
    ListTextValues(section, names, unlisted);
}

bool RecordingSettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names,
                                            SectionValues& unlisted, MissingSection missing) {
    if (m_collecting) {
        // The newest gathered Replace or Delete answers in place of the registry, and nothing is
        // recorded, since this is not what is stored.
        if (const Write* write = CollectedSection(section)) {
            names.clear();
            unlisted.clear();
            for (const auto& [name, text] : ReplacementResult(write->values)) {
                // A name or text of 1023 bytes is still listed; from 1024 on, the pair goes to
                // unlisted together with its text.
                if (name.size() >= 1024 || text.size() >= 1024) unlisted.emplace_back(name, text);
                else names.push_back(name);
            }
            return true;
        }
    }
    const bool listed = m_store.ListTextValues(section, names, unlisted, missing);
    // While collecting, the first record of a section stays, because it is the state the gathered
    // writes are based on. Outside collecting, each successful listing replaces the record.
    if (listed && (!m_collecting || !m_sections.contains(platform::FoldName(section))))
        RecordSection(section);
    return listed;
}

void RecordingSettingsStore::RecordSection(const std::string& section) {
    ReadSection read;
    HKEY handle = nullptr;
    const long opened = RegOpenKeyEx(m_store.ReadRoot().Handle(), section, KEY_READ, &handle);
    if (opened == platform::kErrorFileNotFound) {
        m_sections[platform::FoldName(section)] = read;
        return;
    }
    // On this failure m_sections is left untouched, so an earlier record of the section remains.
    if (opened != platform::kErrorSuccess) return;
    const RegistryKey key(handle, true);
    read.present = true;
    for (std::uint32_t index = 0;; ++index) {
        std::string name;
        Seen seen = KeySeen(true);
        const long code = RegEnumValue(handle, index, name, kUnlimitedRoom, seen.type, seen.data, kUnlimitedRoom);
        if (code == platform::kErrorNoMoreItems) break;
        if (code != platform::kErrorSuccess) return;  // no record: no condition
        read.values.emplace_back(name, seen);
    }
    std::string subkey;
    // Any code other than the end of the list counts as having subkeys, a failure included.
    // BuildBatch then passes no subkey list in its condition.
    read.hasSubkeys = RegEnumKeyEx(handle, 0, subkey, kUnlimitedRoom) != platform::kErrorNoMoreItems;
    // Stored only once the enumeration has reached its end, so a half-read section never becomes a
    // condition.
    m_sections[platform::FoldName(section)] = std::move(read);
}

void RecordingSettingsStore::DeleteSection(const std::string& section) {
    if (!m_collecting) {
        m_store.DeleteSection(section);
        return;
    }
    m_writes.push_back(Write{Write::Kind::Delete, section, {}, {}, {}});
}

void RecordingSettingsStore::ReplaceSection(const std::string& section, const SectionValues& values) {
    if (!m_collecting) {
        m_store.ReplaceSection(section, values);
        return;
    }
    // An empty name is not gathered; it would otherwise reach BuildBatch as a DeleteTree on an
    // empty path.
    if (section.empty()) return;
    m_writes.push_back(Write{Write::Kind::Replace, section, {}, {}, values});
}

// Starts with no writes and no overrides but keeps the records: what was read before this call
// becomes the conditions of the writes that follow.
void RecordingSettingsStore::BeginCollecting() {
    m_writes.clear();
    m_overrides.clear();
    m_collecting = true;
}

// The records and m_keptSections survive, so KeptSections can still be asked after ApplyCollected
// has ended the collecting.
void RecordingSettingsStore::DiscardCollected() {
    m_writes.clear();
    m_overrides.clear();
    m_collecting = false;
}

// The newest write that decides what a read of the value gives.
const RecordingSettingsStore::Write* RecordingSettingsStore::CollectedFor(const std::string& section,
                                                                          const std::string& name) const {
    for (auto it = m_writes.rbegin(); it != m_writes.rend(); ++it) {
        if (it->dropped || platform::FoldName(it->section) != platform::FoldName(section)) continue;
        // A Replace or Delete decides for every name in its section. A Text write gathered before
        // it is thus hidden, while one gathered after it is met first.
        if (it->kind != Write::Kind::Text || platform::FoldName(it->name) == platform::FoldName(name)) return &*it;
    }
    return nullptr;
}

const RecordingSettingsStore::Write* RecordingSettingsStore::CollectedSection(const std::string& section) const {
    for (auto it = m_writes.rbegin(); it != m_writes.rend(); ++it)
        if (!it->dropped && it->kind != Write::Kind::Text &&
            platform::FoldName(it->section) == platform::FoldName(section))
            return &*it;
    return nullptr;
}

// Whether the write leaves something else than what was read there; a value
// that was never read counts as changed.
bool RecordingSettingsStore::ChangesHere(const Write& write) const {
    if (write.kind == Write::Kind::Text) {
        const auto read = m_values.find(ValueId(write.section, write.name));
        // The comparison uses the meaning, which is the default where the value was absent. If a
        // read with default "5" found nothing, writing "5" counts as no change.
        return read == m_values.end() || read->second.meaning != write.text;
    }
    const auto read = m_sections.find(platform::FoldName(write.section));
    if (read == m_sections.end()) return true;
    if (write.kind == Write::Kind::Delete) return read->second.present;
    // The texts by name, in any order: a rewrite that only reorders changes nothing the operator sees.
    std::map<std::string, std::string> written;
    // Folded names as map keys make differences in letter case irrelevant, and of duplicate names
    // the last text stands.
    for (const auto& [name, text] : write.values) written[platform::FoldName(name)] = text;
    std::map<std::string, std::string> before;
    for (const auto& [name, seen] : read->second.values)
        if (seen.type == REG_SZ || seen.type == REG_EXPAND_SZ) before[platform::FoldName(name)] = TextOfData(seen.data);
    return written != before;
}

bool RecordingSettingsStore::Touches(const Write& write, const platform::RegistryBatch::Condition& condition) const {
    const std::string path = platform::FoldName(condition.path);
    const std::string section = platform::FoldName(write.section);
    // A Replace or Delete of "A" touches a condition on "A\B", since the whole tree goes; a Text
    // write does not. The added backslash keeps "AB" from matching "A".
    if (path != section) return write.kind != Write::Kind::Text && path.starts_with(section + "\\");  // its subkey
    // Within the same section, a Text write touches only the condition on its own value, never one
    // on the key.
    return write.kind != Write::Kind::Text ||
           (!condition.key && platform::FoldName(condition.valueName) == platform::FoldName(write.name));
}

platform::RegistryBatch RecordingSettingsStore::BuildBatch() const {
    platform::RegistryBatch batch;
    std::vector<std::string> conditioned;
    // Adds at most one condition per place. Conditions describe the state before the batch, so a
    // second write to the same value has nothing further to expect.
    const auto expect = [&](bool key, const std::string& path, const std::string& name, const Seen& read) {
        platform::RegistryBatch::Condition condition{key, path, name, read};
        const std::string id = ConditionId(condition);
        if (std::find(conditioned.begin(), conditioned.end(), id) != conditioned.end()) return;
        conditioned.push_back(id);
        // After an Overwrite conflict, the state that the conflict reported replaces the one read,
        // so the next attempt expects what is there now.
        if (const auto taken = m_overrides.find(id); taken != m_overrides.end()) condition.seen = taken->second.stored;
        // For a key only its presence is compared, so type and data are cleared.
        if (key) condition.seen = KeySeen(condition.seen.present);
        batch.conditions.push_back(std::move(condition));
    };
    // The section exactly as read: no value added, none removed or changed,
    // and no subkey where it had none (a replacement of a section with subkeys
    // is no listing's); an Overwrite takes over what another writer left there.
    const auto expectContent = [&](const std::string& path, const ReadSection& read) {
        std::vector<platform::KeyTree::Value> values;
        for (const auto& [name, seen] : read.values) values.push_back({name, seen.type, seen.data});
        std::vector<std::string> subkeys;
        bool present = true;
        for (const auto& [id, taken] : m_overrides) {
            const platform::RegistryBatch::Condition& place = taken.condition;
            if (platform::FoldName(place.path) == platform::FoldName(path) && place.key) {
                present = taken.stored.present;
            } else if (platform::FoldName(place.path) == platform::FoldName(path)) {
                // The value as read is taken out before the reported one is put in, so no name
                // appears twice; a value that is now absent is only taken out.
                std::erase_if(values, [&](const auto& value) {
                    return platform::FoldName(value.name) == platform::FoldName(place.valueName);
                });
                if (taken.stored.present) values.push_back({place.valueName, taken.stored.type, taken.stored.data});
            } else if (place.key && platform::FoldName(place.path).starts_with(platform::FoldName(path) + "\\")) {
                // The part after the section's path and one backslash: for path "A", the place
                // "A\B" gives "B".
                const std::string name = place.path.substr(path.size() + 1);
                std::erase_if(subkeys, [&](const std::string& key) {
                    return platform::FoldName(key) == platform::FoldName(name);
                });
                if (taken.stored.present) subkeys.push_back(name);
            }
        }
        // If an override says that the section itself is gone, its absence is the whole condition
        // and the collected values no longer matter.
        if (!present) {
            batch.conditions.push_back({true, path, std::string(), KeySeen(false)});
            return;
        }
        if (read.hasSubkeys) batch.ExpectValuesOnly(path, std::move(values));
        else batch.ExpectContent(path, std::move(values), std::move(subkeys));
    };
    // Operations keep the order in which the writes were gathered, so a Text write after a Replace
    // of its section is not deleted by it.
    for (const Write& write : m_writes) {
        if (write.dropped) continue;
        if (write.kind == Write::Kind::Text) {
            // A value that was never read has no record and is written without a condition.
            if (const auto read = m_values.find(ValueId(write.section, write.name)); read != m_values.end())
                expect(false, write.section, write.name, read->second.seen);
            batch.CreateKey(write.section);
            batch.SetText(write.section, write.name, write.text);
            continue;
        }
        // A section without a record is replaced or deleted without a condition, and the test for
        // an unchanged section is skipped too.
        const auto read = m_sections.find(platform::FoldName(write.section));
        const SectionValues result = ReplacementResult(write.values);
        if (read != m_sections.end()) {
            const ReadSection& section = read->second;
            // A section already as the replacement would leave it is not written.
            bool holds = write.kind == Write::Kind::Delete || result.empty() ? !section.present : false;
            // Stricter than ChangesHere: order, the exact letters of the names, type and bytes all
            // have to agree. A section read as a, b and replaced by b, a is therefore written
            // again.
            if (write.kind == Write::Kind::Replace && !result.empty() && section.present && !section.hasSubkeys &&
                section.values.size() == result.size()) {
                holds = true;
                for (std::size_t i = 0; i < result.size() && holds; ++i)
                    holds = section.values[i].first == result[i].first &&
                            section.values[i].second == TextSeen(result[i].second);
            }
            // Adds neither an operation nor a condition, so this write cannot cause a conflict.
            if (holds) continue;
            // Once per section: a later write there expects what the first one read.
            const std::string id = "c" + platform::FoldName(write.section);
            if (std::find(conditioned.begin(), conditioned.end(), id) == conditioned.end()) {
                conditioned.push_back(id);
                if (section.present) expectContent(write.section, section);
                else expect(true, write.section, std::string(), KeySeen(false));
            }
        }
        // Deleting first removes values that the replacement does not name. An empty replacement
        // stops after this step, leaving the section absent.
        batch.DeleteTree(write.section);
        if (write.kind == Write::Kind::Delete || result.empty()) continue;
        batch.CreateKey(write.section);
        for (const auto& [name, text] : write.values) batch.SetText(write.section, name, text);
    }
    return batch;
}

// After the batch: what was written is what a later batch expects there.
void RecordingSettingsStore::RecordWritten() {
    // Goes in the order of gathering, so for several writes to the same place the last one stays
    // recorded.
    for (const Write& write : m_writes) {
        if (write.dropped) continue;
        if (write.kind == Write::Kind::Text) {
            m_values[ValueId(write.section, write.name)] = ReadValue{TextSeen(write.text), write.text};
            continue;
        }
        ReadSection written;
        const SectionValues result = write.kind == Write::Kind::Delete ? SectionValues() : ReplacementResult(write.values);
        // An empty replacement leaves no section, so it is recorded as absent, like a Delete.
        // hasSubkeys stays false because the whole tree was deleted.
        written.present = !result.empty();
        for (const auto& [name, text] : result) written.values.emplace_back(name, TextSeen(text));
        m_sections[platform::FoldName(write.section)] = std::move(written);
    }
}

RecordingSettingsStore::Records RecordingSettingsStore::ExportRecords() const {
    Records records;
    for (const auto& [id, read] : m_values) {
        // Splits at the first newline, so one inside a value name would stay in the name.
        const std::size_t split = id.find('\n');
        records.values.push_back(Records::Value{id.substr(0, split), id.substr(split + 1), read.seen, read.meaning});
    }
    for (const auto& [section, read] : m_sections)
        records.sections.push_back(Records::Section{section, read.present, read.hasSubkeys, read.values});
    return records;
}

void RecordingSettingsStore::ImportRecords(const Records& records) {
    for (const Records::Value& value : records.values)
        m_values[ValueId(value.section, value.name)] = ReadValue{value.seen, value.meaning};
    for (const Records::Section& section : records.sections)
        m_sections[platform::FoldName(section.section)] = ReadSection{section.present, section.hasSubkeys, section.values};
}

long RecordingSettingsStore::ApplyCollected(OnConflict mode, std::vector<ChangedElsewhere>& changes) {
    constexpr int kAttempts = 8;
    m_keptSections.clear();
    // Each attempt builds the batch anew, because the handling of conflicts below drops writes and
    // adds overrides. After eight attempts that still meet changes, the conflict code is returned
    // and the writes stay gathered.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        platform::RegistryBatch batch = BuildBatch();
        long code = platform::kErrorSuccess;
        std::vector<platform::BatchConflict> conflicts;
        // With no operations left, for instance when all writes were dropped, nothing is sent and
        // the attempt counts as a success.
        if (!batch.operations.empty()) code = RegApplyBatch(m_root.Handle(), batch, &conflicts);
        if (code == platform::kErrorNotSupported && !batch.conditions.empty()) {  // a mounted subtree
            batch.conditions.clear();
            code = RegApplyBatch(m_root.Handle(), batch);
        }
        if (code == platform::kErrorSuccess) {
            // Has to run before DiscardCollected, which empties the list of writes it reads.
            RecordWritten();
            DiscardCollected();
            // A section left to another writer is recorded as it is now.
            for (const std::string& section : m_keptSections) {
                // Only a section that had a record is read again. Erasing first means that a
                // failed listing leaves no record instead of an outdated one.
                if (m_sections.erase(platform::FoldName(section))) RecordSection(section);
            }
            return code;
        }
        if (code != platform::kErrorChangedMeanwhile) return code;
        bool report = false;
        for (const platform::BatchConflict& conflict : conflicts) {
            ChangedElsewhere change{conflict, false};
            // Worked out before any write is dropped for this conflict, since dropped writes no
            // longer count as changing the place.
            for (const Write& write : m_writes)
                if (!write.dropped && Touches(write, conflict.condition) && ChangesHere(write)) change.changedHere = true;
            if (!change.changedHere || mode == OnConflict::KeepTheirs) {
                for (Write& write : m_writes) {
                    if (write.dropped || !Touches(write, conflict.condition)) continue;
                    // The whole write goes, not just the part in conflict: a Replace of ten values
                    // is left out entirely when one of them is kept as the other writer left it.
                    write.dropped = true;
                    m_keptSections.push_back(write.section);
                }
                // What the other writer left is the condition of a later write there.
                m_values[ValueId(conflict.condition.path, conflict.condition.valueName)] =
                    ReadValue{conflict.stored, TextOfData(conflict.stored.data)};
            } else if (mode == OnConflict::Overwrite) {
                // BuildBatch picks this up in the next attempt. A further change at the same place
                // replaces the entry.
                m_overrides[ConditionId(conflict.condition)] = conflict;
            } else {
                // The loop goes on, so that changes receives all conflicts of this attempt before
                // the call returns.
                report = true;
            }
            const auto same = [&](const ChangedElsewhere& known) {
                return ConditionId(known.conflict.condition) == ConditionId(conflict.condition);
            };
            // A place that conflicts in several attempts is listed once, as it was first met.
            if (std::none_of(changes.begin(), changes.end(), same)) changes.push_back(std::move(change));
        }
        if (report) return code;
    }
    return platform::kErrorChangedMeanwhile;
}
