// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing one administration.
#include "app/Administration.h"

#include "config/CRegistryException.h"
#include "platform/SystemError.h"

namespace {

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

}  // namespace

Administration::Administration(std::unique_ptr<RegistryKey> connection, const std::string& machineName)
    : m_connection(std::move(connection)) {
    m_rootKey = std::make_unique<RegistryKey>(OpenOrCreateRoot(m_connection->Handle()), true);
    m_settingsStore = std::make_unique<RegistrySettingsStore>(*m_rootKey);
    m_context = std::make_unique<AdminContext>(*m_settingsStore, *m_connection, machineName);
    SetAdminContext(m_context.get());
}

namespace {

// The sections that the pages' listings create when missing.
const std::vector<std::string> kListedSections = {"Debug\\DebugIPList", "Templates"};

}  // namespace

void Administration::BeginStartReads() {
    platform::KeyTree tree;
    // Without the snapshot every read goes to the root, as it would anyway.
    if (RegReadTree(m_rootKey->Handle(), kListedSections, tree) != platform::kErrorSuccess) return;
    m_settingsStore->UseSnapshot(std::move(tree), RegChangeStamp(m_rootKey->Handle()));
}

void Administration::EndStartReads() { m_settingsStore->ForgetSnapshot(); }

Administration::~Administration() {
    SetAdminContext(nullptr);
    m_context.reset();
    m_settingsStore.reset();
    m_rootKey.reset();
    m_connection.reset();
}
