// SPDX-License-Identifier: GPL-3.0-or-later
// RegistrySettingsStore: each operation opens the section's key, does its
// work and closes it; a CRegistryException never leaves an operation. The
// writing operations open the section with full access and create it only
// when that finds it missing, which is what making sure it exists and then
// opening it gives, in one step less (one round trip to another machine).
#include "config/RegistrySettingsStore.h"

#include "config/CRegistryException.h"
#include "config/RegistryTree.h"
#include "platform/SystemError.h"

namespace {

// The section opened with full access, created (every missing level) when
// it does not exist.
HKEY OpenForWriting(const RegistryKey& root, const std::string& section) {
    HKEY handle = nullptr;
    long code = RegOpenKeyEx(root.Handle(), section, KEY_ALL_ACCESS, &handle);
    if (code == platform::kErrorFileNotFound) code = RegCreateKey(root.Handle(), section, &handle);
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
    return handle;
}

}  // namespace

std::string RegistrySettingsStore::ReadText(const std::string& section, const std::string& name,
                                            const std::string& defaultText) {
    try {
        return RegistryKey(m_root, section, KEY_READ).GetText(name);
    } catch (const CRegistryException&) {
        return defaultText;
    }
}

long RegistrySettingsStore::ReadNumber(const std::string& section, const std::string& name,
                                       long defaultNumber) {
    try {
        return RegistryKey(m_root, section, KEY_READ).GetNumber(name);
    } catch (const CRegistryException&) {
        return defaultNumber;
    }
}

void RegistrySettingsStore::WriteText(const std::string& section, const std::string& name,
                                      const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    // Opens or creates the section and sets the value; like every write, a failure is not reported.
    RegSetKeyValue(m_root.Handle(), section, name, REG_SZ, data.data(), data.size());
}

void RegistrySettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names) {
    names.clear();  // a failure before the listing leaves no stale names behind
    try {
        RegistryKey(OpenForWriting(m_root, section), true).ListTextValueNames(names);
    } catch (const CRegistryException&) {
    }
}

bool RegistrySettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names,
                                           SectionValues& unlisted) {
    names.clear();
    unlisted.clear();
    try {
        RegistryKey(OpenForWriting(m_root, section), true).ListTextValueNames(names, unlisted);
        return true;
    } catch (const CRegistryException&) {
        return false;
    }
}

void RegistrySettingsStore::DeleteSection(const std::string& section) {
    try {
        DeleteKeyTree(m_root, section);
    } catch (const CRegistryException&) {
    }
}

void RegistrySettingsStore::ReplaceSection(const std::string& section, const SectionValues& values) {
    if (section.empty()) return;
    platform::RegistryBatch batch;
    batch.DeleteTree(section);
    if (!values.empty()) batch.CreateKey(section);
    for (const auto& [name, text] : values) batch.SetText(section, name, text);
    // A failure of the batch left the old section; like every write, it is not reported.
    RegApplyBatch(m_root.Handle(), batch);
}
