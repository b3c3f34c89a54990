// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the remote registry tests: a temporary world with a
// local store and machine directories for the stand-in ssh, and a text dump
// of a key's whole subtree for comparisons.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/remote/RemoteRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace remote_test {

inline std::string Hex(const std::vector<std::uint8_t>& data) {
    std::string text;
    char digits[3];
    for (auto byte : data) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

inline std::vector<std::uint8_t> Text(std::string_view text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// Every key below key with its values, in enumeration order.
inline std::string Dump(HKEY key, const std::string& path = "") {
    std::string out = "[" + path + "]\n";
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        long code = RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom);
        if (code != 0) {
            if (code != 259) out += "  enumvalue " + std::to_string(code) + "\n";
            break;
        }
        out += "  " + name + " " + std::to_string(type) + " " + Hex(data) + "\n";
    }
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        long code = RegEnumKeyEx(key, i, name, kUnlimitedRoom);
        if (code != 0) {
            if (code != 259) out += "  enumkey " + std::to_string(code) + "\n";
            break;
        }
        HKEY sub = nullptr;
        code = RegOpenKeyEx(key, name, KEY_READ, &sub);
        if (code != 0) {
            out += "  open " + name + " " + std::to_string(code) + "\n";
            continue;
        }
        out += Dump(sub, path.empty() ? name : path + "\\" + name);
        RegCloseKey(sub);
    }
    return out;
}

// A temporary local store, machine directories "alpha" and "beta" for the
// stand-in ssh, and the remote connector installed.
class RemoteWorld : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vs-remote-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        machines = root / "machines";
        std::filesystem::create_directories(machines / "alpha");
        std::filesystem::create_directories(machines / "beta");
        setenv("VESTREL_SSH", STANDIN_SSH, 1);
        setenv("VESTREL_TEST_VSREG", VSREG_PATH, 1);
        setenv("VESTREL_TEST_MACHINES", machines.c_str(), 1);
        setenv("VESTREL_REGISTRY_DIR", (root / "local").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "local-config").c_str(), 1);
        unsetenv("VESTREL_TEST_NOISE");
        unsetenv("VESTREL_TEST_DELAY_MS");
        unsetenv("VESTREL_REMOTE_TIMEOUT");
        unsetenv("VESTREL_TEST_UNPRIVILEGED");
        unsetenv("VESTREL_TEST_CLOSE_OUTPUT");
        unsetenv("VESTREL_TEST_HOSTILE");
        platform::ResetLocalRegistry();
        platform::EnableRemoteRegistry();
    }

    void TearDown() override {
        platform::ResetLocalRegistry();
        std::filesystem::remove_all(root);
    }

    HKEY Connect(const std::string& name) {
        HKEY hive = nullptr;
        EXPECT_EQ(RegConnectRegistry("\\\\" + name, HKEY_LOCAL_MACHINE, &hive), 0);
        return hive;
    }

    // The machine store of a machine directory, read directly (no local key
    // may be open).
    std::string DumpMachine(const std::string& name) {
        setenv("VESTREL_REGISTRY_DIR", (machines / name / "registry").c_str(), 1);
        platform::ResetLocalRegistry();
        std::string dump = Dump(HKEY_LOCAL_MACHINE);
        setenv("VESTREL_REGISTRY_DIR", (root / "local").c_str(), 1);
        platform::ResetLocalRegistry();
        return dump;
    }

    // The machine names the stand-in ssh was started for.
    std::vector<std::string> Invocations() const {
        std::vector<std::string> names;
        std::ifstream in(machines / ".invocations");
        for (std::string line; std::getline(in, line);) names.push_back(line);
        return names;
    }

    int ServePid(const std::string& name) const {
        std::ifstream in(machines / name / "serve.pid");
        int pid = 0;
        in >> pid;
        return pid;
    }

    std::filesystem::path root;
    std::filesystem::path machines;
};

}  // namespace remote_test
