// SPDX-License-Identifier: GPL-3.0-or-later
// A settings store whose reads give what a base says was read (the values
// as a caller saw them when it read); places the base does not name are
// read from the store behind it. It takes no writes.
#pragma once

#include "config/RecordingSettingsStore.h"

class BaseSettingsStore : public SettingsStore {
public:
    BaseSettingsStore(RecordingSettingsStore::Records records, SettingsStore& behind)
        : m_records(std::move(records)), m_behind(behind) {}

    const RecordingSettingsStore::Records& Records() const { return m_records; }

    std::string ReadText(const std::string& section, const std::string& name,
                         const std::string& defaultText) override;
    long ReadNumber(const std::string& section, const std::string& name, long defaultNumber) override;
    void ListTextValues(const std::string& section, std::vector<std::string>& names) override;
    bool ListTextValues(const std::string& section, std::vector<std::string>& names, SectionValues& unlisted,
                        MissingSection missing = MissingSection::Create) override;
    // Writes are a fault of the caller: they stop the program.
    void WriteText(const std::string& section, const std::string& name, const std::string& text) override;
    void DeleteSection(const std::string& section) override;
    void ReplaceSection(const std::string& section, const SectionValues& values) override;

private:
    // The value as the base saw it; nullptr when the base does not name it.
    const platform::RegistryBatch::Seen* Find(const std::string& section, const std::string& name) const;
    const RecordingSettingsStore::Records::Section* FindSection(const std::string& section) const;

    RecordingSettingsStore::Records m_records;
    SettingsStore& m_behind;
    platform::RegistryBatch::Seen m_absent;
};
