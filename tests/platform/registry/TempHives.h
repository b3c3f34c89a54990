// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture with the local hives in a fresh temporary directory.
#pragma once

#include "RegistryHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

// Gives each test an empty directory and points two environment variables at places below it.
// ResetLocalRegistry runs after the variables are set, and again before the directory is removed.
class TempHives : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vs-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // mkdtemp leaves the directory to its owner alone; this lets other users enter and read
        // it.
        chmod(m_dir.c_str(), 0755);
        setenv("VESTREL_REGISTRY_DIR", RegistryDir().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
        platform::ResetLocalRegistry();
    }
    void TearDown() override {
        platform::ResetLocalRegistry();
        std::filesystem::remove_all(m_dir);
    }

    std::string RegistryDir() const { return m_dir + "/registry"; }
    std::string MachineFile() const { return RegistryDir() + "/machine.db"; }

    std::string m_dir;
};
