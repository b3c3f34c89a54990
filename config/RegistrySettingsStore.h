// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on an open configuration root key, which it uses and
// does not own.
#pragma once

#include "config/RegistryKey.h"
#include "config/SettingsStore.h"
#include "platform/registry/KeyTree.h"

#include <cstdint>
#include <memory>

// The configuration root, relative to the local-machine hive.
inline constexpr const char* kConfigurationRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";

// What a deletion of a section and a write of each value in order leave: each
// name once (letter case aside), where and as it first appears, with its last
// text.
SectionValues ReplacementResult(const SectionValues& values);

class RegistrySettingsStore : public SettingsStore {
public:
    explicit RegistrySettingsStore(const RegistryKey& root);
    ~RegistrySettingsStore() override;

    // Reads and listings are answered from tree, what the root held at one
    // moment (RegReadTree), while the root's change stamp is still stamp:
    // the first write after it, by the store or around it, sends them to the
    // root again. A listing that would create a section the tree lacks goes
    // to the root too.
    void UseSnapshot(platform::KeyTree tree, std::uint64_t stamp);
    void ForgetSnapshot();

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

    // The key reads come from: the snapshot's root while it holds, else the root.
    const RegistryKey& ReadRoot();

private:
    // The section as the snapshot holds it; null without one or when it lacks it.
    std::unique_ptr<RegistryKey> SnapshotSection(const std::string& section);

    const RegistryKey& m_root;
    std::unique_ptr<RegistryKey> m_snapshot;
    std::uint64_t m_snapshotStamp = 0;
};
