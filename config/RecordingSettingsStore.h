// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store of the administrator: it keeps what the latest read of
// each value and section found in the registry and, while collecting, gathers the writes instead of making
// them, to apply them as one batch that holds only where what is stored is
// still what was read.
#pragma once

#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "platform/registry/BatchConflict.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A place that another writer changed since it was read.
struct ChangedElsewhere {
    platform::BatchConflict conflict;  // its path, what was read, what is stored, who changed it
    bool changedHere = false;          // whether the collected writes change it too
};

class RecordingSettingsStore : public SettingsStore {
public:
    explicit RecordingSettingsStore(const RegistryKey& root) : m_root(root), m_store(root) {}

    std::string ReadText(const std::string& section, const std::string& name,
                         const std::string& defaultText) override;
    long ReadNumber(const std::string& section, const std::string& name, long defaultNumber) override;
    void WriteText(const std::string& section, const std::string& name, const std::string& text) override;
    void ListTextValues(const std::string& section, std::vector<std::string>& names) override;
    bool ListTextValues(const std::string& section, std::vector<std::string>& names, SectionValues& unlisted,
                        MissingSection missing = MissingSection::Create) override;
    void DeleteSection(const std::string& section) override;
    void ReplaceSection(const std::string& section, const SectionValues& values) override;

    // Reads (the records included) answered from what the root held at one
    // moment; see RegistrySettingsStore::UseSnapshot.
    void UseSnapshot(platform::KeyTree tree, std::uint64_t stamp) { m_store.UseSnapshot(std::move(tree), stamp); }
    void ForgetSnapshot() { m_store.ForgetSnapshot(); }

    // From here on, writes are gathered; reads see them.
    void BeginCollecting();
    bool IsCollecting() const { return m_collecting; }

    // What to do with a place that another writer changed meanwhile and the
    // gathered writes change too. One the gathered writes leave as read is
    // always kept as the other writer left it.
    enum class OnConflict { Report, Overwrite, KeepTheirs };
    // Applies the gathered writes as one batch, all or nothing. 0 when
    // applied; collecting then ends and the records hold what was written.
    // 1306 (Report only) when a place the gathered writes change was changed
    // elsewhere: nothing is written, changes lists every place changed
    // elsewhere, and the gathered writes stay for another call. Any other
    // code: the batch's failure; nothing is written and the writes stay.
    long ApplyCollected(OnConflict mode, std::vector<ChangedElsewhere>& changes);
    // Drops the gathered writes and ends collecting.
    void DiscardCollected();

    // What the reads found, in a form that a later run takes back: each value
    // read (its data and type, or its absence) and each section listed.
    // Section and value names are as the store compares them (folded).
    struct Records {
        struct Value {
            std::string section;
            std::string name;
            platform::RegistryBatch::Seen seen;
            std::string meaning;  // what the read gave, as text
        };
        struct Section {
            std::string section;
            bool present = false;
            bool hasSubkeys = false;
            std::vector<std::pair<std::string, platform::RegistryBatch::Seen>> values;
        };
        std::vector<Value> values;
        std::vector<Section> sections;
    };
    Records ExportRecords() const;
    // Takes the records over as what was read (replacing the store's own
    // records of the same places): the conditions of later gathered writes.
    void ImportRecords(const Records& records);

    // The sections whose gathered writes were left out for another writer's
    // changes by the last ApplyCollected.
    const std::vector<std::string>& KeptSections() const { return m_keptSections; }

private:
    struct ReadValue {
        platform::RegistryBatch::Seen seen;
        std::string meaning;  // what the read gave, as text
    };
    struct ReadSection {
        bool present = false;
        bool hasSubkeys = false;
        std::vector<std::pair<std::string, platform::RegistryBatch::Seen>> values;
    };
    struct Write {
        enum class Kind { Text, Replace, Delete } kind;
        std::string section;
        std::string name;
        std::string text;
        SectionValues values;
        bool dropped = false;
    };

    // The value as stored, recorded on its first read; nullptr when the read failed.
    const ReadValue* RecordValue(const std::string& section, const std::string& name, bool number,
                                 const std::string& defaultText, long defaultNumber);
    // The section's values and whether it has subkeys, recorded raw; no record
    // when it cannot be listed.
    void RecordSection(const std::string& section);
    const Write* CollectedFor(const std::string& section, const std::string& name) const;
    const Write* CollectedSection(const std::string& section) const;
    bool ChangesHere(const Write& write) const;
    bool Touches(const Write& write, const platform::RegistryBatch::Condition& condition) const;
    platform::RegistryBatch BuildBatch() const;
    void RecordWritten();

    const RegistryKey& m_root;
    RegistrySettingsStore m_store;
    std::map<std::string, ReadValue> m_values;      // by folded section and name
    std::map<std::string, ReadSection> m_sections;  // by folded section
    bool m_collecting = false;
    std::vector<Write> m_writes;
    std::vector<std::string> m_keptSections;
    ReadValue m_fresh;  // the answer of a read after the recorded one
    std::map<std::string, platform::BatchConflict> m_overrides;  // conditions taken over from what is stored
};
