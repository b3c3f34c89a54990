// SPDX-License-Identifier: GPL-3.0-or-later
// Access rights from the operating system, run by unprivileged.sh: a setup
// phase as root lays out two machines, then the checks run as a user who may
// only read the first machine's hive and may not read the second one's.
#include "RegistryFixture.h"
#include "config/RegistryTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Phase() {
    const char* phase = std::getenv("VESTREL_UNPRIV_PHASE");
    return phase ? phase : "";
}

TEST(UnprivilegedSetup, LaysOutMachine) {
    if (Phase() != "setup") GTEST_SKIP() << "run by unprivileged.sh";
    platform::ResetLocalRegistry();
    RegistryKey root(HKEY_LOCAL_MACHINE, false);
    auto config = root.CreateSubKey(kConfigurationRoot);
    RegistrySettingsStore store(*config);
    store.WriteText("Server", "MaxRequests", "250");
    EXPECT_EQ(store.ReadNumber("Server", "MaxRequests", 15), 250);
}

TEST(Unprivileged, ReadOnlyHiveReadsWorkWritesAreLost) {
    if (Phase() != "readonly") GTEST_SKIP() << "run by unprivileged.sh";
    platform::ResetLocalRegistry();
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kConfigurationRoot));
    EXPECT_EQ(CodeOf([] { RegistryKey(HKEY_LOCAL_MACHINE, kConfigurationRoot, KEY_ALL_ACCESS); }), 5);

    RegistryKey root(HKEY_LOCAL_MACHINE, kConfigurationRoot, KEY_READ);
    RegistrySettingsStore store(root);
    EXPECT_EQ(store.ReadNumber("Server", "MaxRequests", 15), 250);
    store.WriteText("Server", "MaxRequests", "7");
    store.WriteText("NewSection", "Value", "1");
    store.DeleteSection("Server");
    EXPECT_EQ(store.ReadNumber("Server", "MaxRequests", 15), 250);
    EXPECT_FALSE(KeyExists(root.Handle(), "NewSection"));
    EXPECT_EQ(CodeOf([&] { root.CreateSubKey("Other"); }), 5);
}

TEST(Unprivileged, UnreadableHiveDeniesEverything) {
    if (Phase() != "unreadable") GTEST_SKIP() << "run by unprivileged.sh";
    platform::ResetLocalRegistry();
    EXPECT_EQ(CodeOf([] { KeyExists(HKEY_LOCAL_MACHINE, kConfigurationRoot); }), 5);
    RegistryKey hive(HKEY_LOCAL_MACHINE, false);
    RegistrySettingsStore store(hive);
    EXPECT_EQ(store.ReadNumber(std::string(kConfigurationRoot) + "\\Server", "MaxRequests", 15), 15);
}

}  // namespace
