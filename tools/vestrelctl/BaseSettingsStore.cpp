// SPDX-License-Identifier: GPL-3.0-or-later
// BaseSettingsStore: the reads of a base, as the registry store converts them.
#include "tools/vestrelctl/BaseSettingsStore.h"

#include "config/RegistryKey.h"

#include <cstdio>
#include <cstdlib>

// Answers settings reads from recorded values first and passes a read on to the store behind only
// where the records say nothing. Find gives ReadText and ReadNumber one of three answers: a
// recorded value, a record of its absence, or nullptr for a place the records do not name, and
// only nullptr leads to m_behind. ListTextValues goes by FindSection alone. A write ends the
// program, so whoever needs to write must be handed another store.
const platform::RegistryBatch::Seen* BaseSettingsStore::Find(const std::string& section,
                                                             const std::string& name) const {
    const std::string folded = platform::FoldName(section);
    const std::string foldedName = platform::FoldName(name);
    // These entries are compared as stored, so one is found only if its section and name are
    // already folded. The names under m_records.sections are folded here at the comparison.
    for (const auto& value : m_records.values)
        if (value.section == folded && value.name == foldedName) return &value.seen;
    if (const auto* listed = FindSection(section)) {
        for (const auto& [known, seen] : listed->values)
            if (platform::FoldName(known) == foldedName) return &seen;
        return &m_absent;  // the section was listed without it
    }
    return nullptr;
}

const RecordingSettingsStore::Records::Section* BaseSettingsStore::FindSection(const std::string& section) const {
    const std::string folded = platform::FoldName(section);
    for (const auto& listed : m_records.sections)
        if (platform::FoldName(listed.section) == folded) return &listed;
    return nullptr;
}

std::string BaseSettingsStore::ReadText(const std::string& section, const std::string& name,
                                        const std::string& defaultText) {
    const auto* seen = Find(section, name);
    if (!seen) return m_behind.ReadText(section, name, defaultText);
    // A recorded absence gives the default and is not looked up in m_behind. Data larger than
    // kTextRoom gives the default too, rather than a shortened text.
    if (!seen->present || seen->data.size() > RegistryKey::kTextRoom) return defaultText;
    return TextOfData(seen->data);
}

long BaseSettingsStore::ReadNumber(const std::string& section, const std::string& name, long defaultNumber) {
    const auto* seen = Find(section, name);
    if (!seen) return m_behind.ReadNumber(section, name, defaultNumber);
    if (!seen->present || seen->data.size() > RegistryKey::kNumberRoom) return defaultNumber;
    return NumberOfData(seen->type, seen->data);
}

void BaseSettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names) {
    SectionValues unlisted;
    ListTextValues(section, names, unlisted);
}

bool BaseSettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names,
                                       SectionValues& unlisted, MissingSection missing) {
    const auto* listed = FindSection(section);
    // A section in the records is answered without touching any store, so missing matters only on
    // this path.
    if (!listed) return m_behind.ListTextValues(section, names, unlisted, missing);
    names.clear();
    unlisted.clear();
    for (const auto& [name, seen] : listed->values) {
        // Values of other types are left out of both lists.
        if (seen.type != REG_SZ && seen.type != REG_EXPAND_SZ) continue;
        // A name of 1023 characters with 1024 bytes of data still goes to names; one more of
        // either moves the value, with its text, to unlisted.
        if (name.size() >= 1024 || seen.data.size() > 1024) unlisted.emplace_back(name, TextOfData(seen.data));
        else names.push_back(name);
    }
    return true;
}

namespace {

// Aborting keeps a caller from going on as if its write had been stored.
[[noreturn]] void NoWrites() {
    std::fputs("vestrelctl: a base takes no writes\n", stderr);
    std::abort();
}

}  // namespace

void BaseSettingsStore::WriteText(const std::string&, const std::string&, const std::string&) { NoWrites(); }
void BaseSettingsStore::DeleteSection(const std::string&) { NoWrites(); }
void BaseSettingsStore::ReplaceSection(const std::string&, const SectionValues&) { NoWrites(); }
