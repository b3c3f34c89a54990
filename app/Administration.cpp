// Opening and closing one administration.
#include "app/Administration.h"

#include "config/RegistryTree.h"

Administration::Administration(std::unique_ptr<RegistryKey> connection, const std::string& machineName)
    : m_Connection(std::move(connection)) {
    EnsureKey(m_Connection->Handle(), kConfigurationRoot);
    m_RootKey = std::make_unique<RegistryKey>(*m_Connection, kConfigurationRoot, KEY_ALL_ACCESS);
    m_SettingsStore = std::make_unique<RegistrySettingsStore>(*m_RootKey);
    m_Context = std::make_unique<AdminContext>(*m_SettingsStore, *m_Connection, machineName);
    SetAdminContext(m_Context.get());
}

Administration::~Administration() {
    SetAdminContext(nullptr);
    m_Context.reset();
    m_SettingsStore.reset();
    m_RootKey.reset();
    m_Connection.reset();
}
