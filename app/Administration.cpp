// Opening and closing one administration.
#include "app/Administration.h"

#include "config/RegistryTree.h"

Administration::Administration(std::unique_ptr<RegistryKey> connection, const std::string& machineName)
    : m_connection(std::move(connection)) {
    EnsureKey(m_connection->Handle(), kConfigurationRoot);
    m_rootKey = std::make_unique<RegistryKey>(*m_connection, kConfigurationRoot, KEY_ALL_ACCESS);
    m_settingsStore = std::make_unique<RegistrySettingsStore>(*m_rootKey);
    m_context = std::make_unique<AdminContext>(*m_settingsStore, *m_connection, machineName);
    SetAdminContext(m_context.get());
}

Administration::~Administration() {
    SetAdminContext(nullptr);
    m_context.reset();
    m_settingsStore.reset();
    m_rootKey.reset();
    m_connection.reset();
}
