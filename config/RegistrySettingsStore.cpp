// SPDX-License-Identifier: GPL-3.0-or-later
// RegistrySettingsStore: each operation opens the section's key, does its
// work and closes it; a CRegistryException never leaves an operation. The
// writing operations open the section with full access and create it only
// when that finds it missing, which is what making sure it exists and then
// opening it gives, in one step less (one round trip to another machine).
// Replacing a section reads it first and writes only when it would change.
#include "config/RegistrySettingsStore.h"

#include "config/CRegistryException.h"
#include "config/RegistryTree.h"
#include "platform/SystemError.h"
#include "platform/registry/TreeKey.h"

#include <algorithm>
#include <map>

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


// Whether the section is already what result describes: no section for no
// values, else exactly these text values in this order and no subkeys. A read
// that fails counts as a difference. What was read goes into seen as its
// conditions.
bool Holds(const RegistryKey& root, const std::string& section, const SectionValues& result,
           platform::RegistryBatch& seen) {
    HKEY handle = nullptr;
    const long code = RegOpenKeyEx(root.Handle(), section, KEY_READ, &handle);
    if (code == platform::kErrorFileNotFound) seen.ExpectKey(section, false);
    if (code == platform::kErrorFileNotFound) return result.empty();
    if (code != platform::kErrorSuccess) return false;
    const RegistryKey key(handle, true);
    seen.ExpectKey(section, true);
    if (result.empty()) return false;
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t index = 0;
    for (;; ++index) {
        const long listed = RegEnumValue(handle, index, name, kUnlimitedRoom, type, data, kUnlimitedRoom);
        if (listed == platform::kErrorNoMoreItems) break;
        if (listed != platform::kErrorSuccess) return false;
        seen.ExpectValue(section, name, type, data);
        if (index >= result.size()) return false;
        const auto& [wantedName, wantedText] = result[index];
        if (type != REG_SZ || name != wantedName || data.size() != wantedText.size() + 1 || data.back() != 0 ||
            !std::equal(wantedText.begin(), wantedText.end(), data.begin()))
            return false;
    }
    return index == result.size() && RegEnumKeyEx(handle, 0, name, kUnlimitedRoom) == platform::kErrorNoMoreItems;
}

}  // namespace

SectionValues ReplacementResult(const SectionValues& values) {
    SectionValues result;
    std::map<std::string, std::size_t> position;  // by folded name
    for (const auto& [name, text] : values) {
        const auto [found, added] = position.try_emplace(platform::FoldName(name), result.size());
        if (added) result.emplace_back(name, text);
        else result[found->second].second = text;
    }
    return result;
}

RegistrySettingsStore::RegistrySettingsStore(const RegistryKey& root) : m_root(root) {}

RegistrySettingsStore::~RegistrySettingsStore() = default;

void RegistrySettingsStore::UseSnapshot(platform::KeyTree tree, std::uint64_t stamp) {
    m_snapshot = std::make_unique<RegistryKey>(new platform::TreeKey(std::make_shared<const platform::KeyTree>(std::move(tree))), true);
    m_snapshotStamp = stamp;
}

void RegistrySettingsStore::ForgetSnapshot() { m_snapshot.reset(); }

const RegistryKey& RegistrySettingsStore::ReadRoot() {
    if (m_snapshot && RegChangeStamp(m_root.Handle()) != m_snapshotStamp) m_snapshot.reset();
    return m_snapshot ? *m_snapshot : m_root;
}

std::unique_ptr<RegistryKey> RegistrySettingsStore::SnapshotSection(const std::string& section) {
    const RegistryKey& root = ReadRoot();
    if (&root == &m_root) return nullptr;
    HKEY handle = nullptr;
    if (RegOpenKeyEx(root.Handle(), section, KEY_READ, &handle) != platform::kErrorSuccess) return nullptr;
    return std::make_unique<RegistryKey>(handle, true);
}

std::string RegistrySettingsStore::ReadText(const std::string& section, const std::string& name,
                                            const std::string& defaultText) {
    try {
        return RegistryKey(ReadRoot(), section, KEY_READ).GetText(name);
    } catch (const CRegistryException&) {
        return defaultText;
    }
}

long RegistrySettingsStore::ReadNumber(const std::string& section, const std::string& name,
                                       long defaultNumber) {
    try {
        return RegistryKey(ReadRoot(), section, KEY_READ).GetNumber(name);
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
        if (const auto key = SnapshotSection(section)) {
            key->ListTextValueNames(names);
            return;
        }
        RegistryKey(OpenForWriting(m_root, section), true).ListTextValueNames(names);
    } catch (const CRegistryException&) {
    }
}

bool RegistrySettingsStore::ListTextValues(const std::string& section, std::vector<std::string>& names,
                                           SectionValues& unlisted, MissingSection missing) {
    names.clear();
    unlisted.clear();
    try {
        if (missing == MissingSection::Leave) {
            HKEY handle = nullptr;
            const long code = RegOpenKeyEx(ReadRoot().Handle(), section, KEY_READ, &handle);
            if (code == platform::kErrorFileNotFound) return true;
            if (code != platform::kErrorSuccess) throw CRegistryException(code);
            RegistryKey(handle, true).ListTextValueNames(names, unlisted);
            return true;
        }
        if (const auto key = SnapshotSection(section)) {
            key->ListTextValueNames(names, unlisted);
            return true;
        }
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

// A section that already holds what the batch would leave is not written.
// The batch holds what that check read as its conditions, so a write landing
// between the check and the batch makes it change nothing; the check is then
// made again, a few times.
void RegistrySettingsStore::ReplaceSection(const std::string& section, const SectionValues& values) {
    if (section.empty()) return;
    constexpr int kAttempts = 3;
    const SectionValues result = ReplacementResult(values);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        platform::RegistryBatch batch;
        if (Holds(m_root, section, result, batch)) return;
        batch.DeleteTree(section);
        if (!values.empty()) batch.CreateKey(section);
        for (const auto& [name, text] : values) batch.SetText(section, name, text);
        // A failure of the batch left the old section; like every write, it is not reported.
        long code = RegApplyBatch(m_root.Handle(), batch, nullptr);
        if (code == platform::kErrorNotSupported) {  // a mounted subtree checks no conditions
            batch.conditions.clear();
            code = RegApplyBatch(m_root.Handle(), batch);
        }
        if (code != platform::kErrorChangedMeanwhile) return;
    }
}
