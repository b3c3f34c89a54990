// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on an open configuration root key, which it uses and
// does not own.
#pragma once

#include "config/RegistryKey.h"
#include "config/SettingsStore.h"

// The configuration root, relative to the local-machine hive.
inline constexpr const char* kConfigurationRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";

class RegistrySettingsStore : public SettingsStore {
public:
    explicit RegistrySettingsStore(const RegistryKey& root) : m_root(root) {}

    std::string ReadText(const std::string& section, const std::string& name,
                         const std::string& defaultText) override;
    long ReadNumber(const std::string& section, const std::string& name, long defaultNumber) override;
    void WriteText(const std::string& section, const std::string& name, const std::string& text) override;
    void ListTextValues(const std::string& section, std::vector<std::string>& names) override;
    bool ListTextValues(const std::string& section, std::vector<std::string>& names, SectionValues& unlisted,
                        MissingSection missing = MissingSection::Create) override;
    void DeleteSection(const std::string& section) override;
    // One RegApplyBatch on the root key: one transaction of the local store, one
    // request over a connection to another machine; none when the section read
    // first already is what the batch would leave.
    void ReplaceSection(const std::string& section, const SectionValues& values) override;

private:
    const RegistryKey& m_root;
};
