// RegistrySettingsStore: each operation opens the section's key, does its
// work and closes it; a CRegistryException never leaves an operation.
#include "config/RegistrySettingsStore.h"

#include "config/CRegistryException.h"
#include "config/RegistryTree.h"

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
    try {
        EnsureKey(m_root.Handle(), section);
        RegistryKey(m_root, section, KEY_ALL_ACCESS).SetText(name, text);
    } catch (const CRegistryException&) {
    }
}

void RegistrySettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names) {
    names.clear();  // a failure before the listing leaves no stale names behind
    try {
        EnsureKey(m_root.Handle(), section);
        RegistryKey(m_root, section, KEY_ALL_ACCESS).ListTextValueNames(names);
    } catch (const CRegistryException&) {
    }
}

bool RegistrySettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names,
                                           SectionValues& unlisted) {
    names.clear();
    unlisted.clear();
    try {
        EnsureKey(m_root.Handle(), section);
        RegistryKey(m_root, section, KEY_ALL_ACCESS).ListTextValueNames(names, unlisted);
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
