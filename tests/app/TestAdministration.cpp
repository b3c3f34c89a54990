// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' temporary machine and administration context.
#include "TestAdministration.h"

#include "config/CRegistryException.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// Gives a test its own directory under /tmp, points the registry, configuration and ODBC
// environment variables into it, then builds an Administration there. Those variables belong to
// the whole process, so only one object should be alive at a time. The helpers work on sections
// below the administration's root key.
TestAdministration::TestAdministration(const std::string& machineName) {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/vs-admin-test.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
    m_directory = pattern;
    ::setenv("VESTREL_REGISTRY_DIR", (m_directory + "/registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_directory + "/config").c_str(), 1);
    ::setenv("VESTREL_SYSTEM_DIR", (m_directory + "/etc").c_str(), 1);
    // unixODBC's files too: pages and tests never read or write the machine's own.
    ::setenv("ODBCSYSINI", (m_directory + "/odbc").c_str(), 1);
    ::setenv("ODBCINI", (m_directory + "/odbc/user.odbc.ini").c_str(), 1);
    std::filesystem::create_directories(m_directory + "/etc");
    platform::ResetLocalRegistry();
    m_administration = std::make_unique<Administration>(RegistryKey::Connect(std::string()), machineName);
}

TestAdministration::~TestAdministration() {
    // The administration goes first, while the registry and directory it was built on still exist.
    m_administration.reset();
    platform::ResetLocalRegistry();
    // With an error code, remove_all reports filesystem errors here instead of throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

std::string TestAdministration::Value(const std::string& section, const std::string& name) const {
    try {
        RegistryKey key(m_administration->Root(), section, KEY_READ);
        return key.GetText(name);
    } catch (const CRegistryException&) {
        // A CRegistryException from opening the section or from reading the value gives this same
        // text.
        return "<missing>";
    }
}

bool TestAdministration::HasSection(const std::string& section) const {
    try {
        RegistryKey key(m_administration->Root(), section, KEY_READ);
        return true;
    } catch (const CRegistryException&) {
        return false;
    }
}

void TestAdministration::SetValue(const std::string& section, const std::string& name, const std::string& text) {
    m_administration->Root().CreateSubKey(section)->SetText(name, text);
}
