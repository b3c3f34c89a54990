// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing one administration.
#include "config/Administration.h"

#include "config/CRegistryException.h"
#include "platform/SystemError.h"
#include "platform/registry/TreeKey.h"

#include <memory>

namespace {

// The sections that the pages' listings create when missing.
const std::vector<std::string> kListedSections = {"Debug\\DebugIPList", "Templates"};

// The root opened with full access, created (every missing level) only when
// the open finds it missing: one step, one round trip to another machine,
// where making sure it exists and then opening it took two.
HKEY OpenOrCreateRoot(HKEY connection) {
    HKEY handle = nullptr;
    long code = RegOpenKeyEx(connection, kConfigurationRoot, KEY_ALL_ACCESS, &handle);
    if (code == platform::kErrorFileNotFound) code = RegCreateKey(connection, kConfigurationRoot, &handle);
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
    return handle;
}

// The root opened for reading only (or with full access, which a hive
// refuses before it looks for the key); missing, an empty key that answers
// every read as nothing stored, so nothing is created.
HKEY OpenRootWithoutCreating(HKEY connection, REGSAM access, bool& missing) {
    HKEY handle = nullptr;
    const long code = RegOpenKeyEx(connection, kConfigurationRoot, access, &handle);
    missing = code == platform::kErrorFileNotFound;
    if (missing) return new platform::TreeKey(std::make_shared<const platform::KeyTree>());
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
    return handle;
}

}  // namespace

Administration::Administration(std::unique_ptr<RegistryKey> connection, const std::string& machineName,
                               StartReads startReads, Access access)
    : m_access(access), m_connection(std::move(connection)) {
    std::vector<platform::SideRead> sideReads;
    if (access != Access::Change) {
        const REGSAM rights = access == Access::Read ? KEY_READ : KEY_ALL_ACCESS;
        m_rootKey =
            std::make_unique<RegistryKey>(OpenRootWithoutCreating(m_connection->Handle(), rights, m_rootMissing), true);
    } else if (startReads == StartReads::FromOneRead) {
        // On another machine the Data Sources page's list comes in the same round trip.
        if (!machineName.empty()) sideReads.push_back({kSystemDataSourceListKey, 0, {}});
        HKEY handle = nullptr;
        platform::KeyTree tree;
        const long code = RegCreateKeyAndReadTree(m_connection->Handle(), kConfigurationRoot, kListedSections,
                                                  &handle, tree, &sideReads);
        if (!handle) throw CRegistryException(code);
        m_rootKey = std::make_unique<RegistryKey>(handle, true);
        // A failed read leaves every read to be made as it comes.
        if (code == platform::kErrorSuccess) {
            m_startTree = std::move(tree);
            m_startStamp = RegChangeStamp(handle);
        }
    } else {
        m_rootKey = std::make_unique<RegistryKey>(OpenOrCreateRoot(m_connection->Handle()), true);
    }
    m_settingsStore = std::make_unique<RecordingSettingsStore>(*m_rootKey);
    m_context = std::make_unique<AdminContext>(*m_settingsStore, *m_connection, machineName);
    for (platform::SideRead& read : sideReads) m_context->KeepStartDataSourceList(std::move(read));
    SetAdminContext(m_context.get());
}

void Administration::BeginStartReads() {
    if (!m_startTree) return;
    m_settingsStore->UseSnapshot(std::move(*m_startTree), m_startStamp);
    m_startTree.reset();
}

void Administration::EndStartReads() { m_settingsStore->ForgetSnapshot(); }

Administration::~Administration() {
    SetAdminContext(nullptr);
    m_context.reset();
    m_settingsStore.reset();
    m_rootKey.reset();
    m_connection.reset();
}
