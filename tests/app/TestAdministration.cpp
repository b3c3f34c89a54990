// The tests' temporary machine and administration context.
#include "TestAdministration.h"

#include "config/CRegistryException.h"
#include "config/RegistryTree.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TestAdministration::TestAdministration(const std::string& machineName) {
    char pattern[] = "/tmp/vs-admin-test.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
    m_Directory = pattern;
    ::setenv("VESTREL_REGISTRY_DIR", (m_Directory + "/registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_Directory + "/config").c_str(), 1);
    ::setenv("VESTREL_SYSTEM_DIR", (m_Directory + "/etc").c_str(), 1);
    // unixODBC's files too: pages and tests never read or write the machine's own.
    ::setenv("ODBCSYSINI", (m_Directory + "/odbc").c_str(), 1);
    ::setenv("ODBCINI", (m_Directory + "/odbc/user.odbc.ini").c_str(), 1);
    std::filesystem::create_directories(m_Directory + "/etc");
    platform::ResetLocalRegistry();
    m_Connection = RegistryKey::Connect(std::string());
    EnsureKey(m_Connection->Handle(), kConfigurationRoot);
    m_Root = std::make_unique<RegistryKey>(*m_Connection, kConfigurationRoot, KEY_ALL_ACCESS);
    m_Store = std::make_unique<RegistrySettingsStore>(*m_Root);
    m_Context = std::make_unique<AdminContext>(*m_Store, *m_Connection, machineName);
    SetAdminContext(m_Context.get());
}

TestAdministration::~TestAdministration() {
    SetAdminContext(nullptr);
    m_Context.reset();
    m_Store.reset();
    m_Root.reset();
    m_Connection.reset();
    platform::ResetLocalRegistry();
    std::error_code ignored;
    std::filesystem::remove_all(m_Directory, ignored);
}

std::string TestAdministration::Value(const std::string& section, const std::string& name) const {
    try {
        RegistryKey key(*m_Root, section, KEY_READ);
        return key.GetText(name);
    } catch (const CRegistryException&) {
        return "<missing>";
    }
}

void TestAdministration::SetValue(const std::string& section, const std::string& name, const std::string& text) {
    m_Root->CreateSubKey(section)->SetText(name, text);
}
