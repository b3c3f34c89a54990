// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary machine with its own hives for registry-layer tests.
#pragma once

#include "config/CRegistryException.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// The code of the CRegistryException that action raises, 0 when none.
inline long CodeOf(const std::function<void()>& action) {
    // Only registry exceptions are turned into a code. Any other exception passes through and
    // fails the test.
    try {
        action();
    } catch (const CRegistryException& e) {
        return e.Code();
    }
    return 0;
}

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vsreg-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("VESTREL_REGISTRY_DIR", (m_dir + "/registry").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
        platform::ResetLocalRegistry();
        HKEY root = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, kConfigurationRoot, &root), 0);
        // The true hands the handle over: m_root closes it when it is reset in TearDown.
        m_root = std::make_unique<RegistryKey>(root, true);
        m_store = std::make_unique<RegistrySettingsStore>(*m_root);
    }
    void TearDown() override {
        // Undone in reverse order: the store goes before the key it was built on, the key before
        // the registry is reset, and the directory last.
        m_store.reset();
        m_root.reset();
        platform::ResetLocalRegistry();
        std::filesystem::remove_all(m_dir);
    }

    // Sets a raw value below the root, creating the key.
    void SetRaw(const std::string& path, const std::string& name, std::uint32_t type,
                const std::vector<std::uint8_t>& data) {
        HKEY key = nullptr;
        // Also used on keys that exist already, so a test can set several values in one section. A
        // failed assertion here leaves only this helper, not the calling test.
        ASSERT_EQ(RegCreateKey(m_root->Handle(), path, &key), 0);
        ASSERT_EQ(RegSetValueEx(key, name, type, data.data(), data.size()), 0);
        RegCloseKey(key);
    }
    void SetString(const std::string& path, const std::string& name, const std::string& text) {
        std::vector<std::uint8_t> data(text.begin(), text.end());
        // The closing zero is part of the stored data: "1" is stored as two bytes.
        data.push_back(0);
        SetRaw(path, name, REG_SZ, data);
    }
    bool Exists(const std::string& path) {
        HKEY key = nullptr;
        // A failure of whatever kind counts as not existing.
        if (RegOpenKeyEx(m_root->Handle(), path, KEY_READ, &key) != 0) return false;
        RegCloseKey(key);
        return true;
    }

    std::string m_dir;
    std::unique_ptr<RegistryKey> m_root;
    std::unique_ptr<RegistrySettingsStore> m_store;
};
