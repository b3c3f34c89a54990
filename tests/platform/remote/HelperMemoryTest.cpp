// SPDX-License-Identifier: GPL-3.0-or-later
// What the remote helper holds: hundreds of handles on a key with a 20 MB
// value, each opened with its snapshot and enumerated, keep the helper's
// memory to a few times the value, not the value times the handles; and the
// open keys' paths have a total budget.
#include "RemoteTestSupport.h"

#include "platform/SystemError.h"
#include "platform/remote/RegistryServer.h"

#include <sys/resource.h>

#include <fstream>
#include <sstream>

namespace {

using platform::remote::RegistryServer;

class HelperMemoryTest : public remote_test::RemoteWorld {};

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when unreadable.
long StatusKiB(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream words(line.substr(field.size() + 1));
        long kib = -1;
        words >> kib;
        return kib;
    }
    return -1;
}

TEST_F(HelperMemoryTest, HandlesOnALargeValueDoNotMultiplyTheHelpersMemory) {
    constexpr std::size_t kValueSize = 20u << 20;
    constexpr int kOpens = 300;
    constexpr long kBoundKiB = 200 * 1024;  // ten times the value; 300 copies would be 6 GB
    {
        setenv("VESTREL_REGISTRY_DIR", (machines / "alpha" / "registry").c_str(), 1);
        platform::ResetLocalRegistry();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Big", &key), 0);
        std::vector<std::uint8_t> large(kValueSize, 0x5a);
        ASSERT_EQ(RegSetValueEx(key, "Large", REG_BINARY, large.data(), large.size()), 0);
        ASSERT_EQ(RegSetValueEx(key, "Small", REG_BINARY, large.data(), 16), 0);
        RegCloseKey(key);
        setenv("VESTREL_REGISTRY_DIR", (root / "local").c_str(), 1);
        platform::ResetLocalRegistry();
    }
    HKEY hive = Connect("alpha");
    ASSERT_NE(hive, nullptr);
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyEx(hive, "Software", KEY_READ, &software), 0);  // the helper is up
    int pid = ServePid("alpha");
    ASSERT_GT(pid, 0);
    // Should the helper grow without bound, it fails here instead of taking the machine's memory.
    struct rlimit limit {4ul << 30, 4ul << 30};
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);

    std::vector<HKEY> keys;
    for (int i = 0; i < kOpens; ++i) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(software, "Big", KEY_READ, &key), 0) << i;
        keys.push_back(key);
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        // The value is too large for a snapshot: the enumeration reaches the helper.
        ASSERT_EQ(RegEnumValue(key, 0, name, 100, type, data, 1000), 234) << i;
        if (i % 100 == 0) {
            ASSERT_EQ(RegEnumValue(key, 1, name, 100, type, data, 1000), 0) << i;
            ASSERT_EQ(name, "Small");
            ASSERT_EQ(RegQueryValueEx(key, "Large", type, data, 1000), 234) << i;
        }
    }
    long peak = StatusKiB(pid, "VmHWM");
    long now = StatusKiB(pid, "VmRSS");
    for (HKEY key : keys) RegCloseKey(key);
    RegCloseKey(software);
    RegCloseKey(hive);
    ASSERT_GT(peak, 0);
    std::printf("helper after %d opens of a %zu MiB value: peak %ld MiB, now %ld MiB\n", kOpens, kValueSize >> 20,
                peak / 1024, now / 1024);
    EXPECT_LT(peak, kBoundKiB) << "peak " << peak / 1024 << " MiB, now " << now / 1024 << " MiB";
}

// Every open key's path is counted; past the total, an open gives 8 and
// nothing else changes, and a closed key gives its room back.
TEST_F(HelperMemoryTest, OpenKeysPathsHaveATotalBudget) {
    std::string deep;
    for (int level = 0; level < 250; ++level) deep += (level ? "\\" : "") + std::string(250, 'a' + level % 26);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, deep, &key), 0);
    RegCloseKey(key);

    using namespace platform::remote;
    RegistryServer server;
    Request open;
    open.op = Op::Open;
    open.handle = kHandleLocalMachine;
    open.id = kFirstKeyHandle;
    open.path = deep;
    open.access = KEY_READ;
    ASSERT_EQ(server.Execute(open).code, 0);
    // Opened again and again below the deep key: each holds the whole path.
    open.handle = kFirstKeyHandle;
    open.path = "";
    std::size_t opened = 1;
    long code = 0;
    for (std::uint32_t id = kFirstKeyHandle + 1; id < kFirstKeyHandle + kMaxOpenKeys; ++id) {
        open.id = id;
        code = server.Execute(open).code;
        if (code != 0) break;
        ++opened;
    }
    EXPECT_EQ(code, platform::kErrorNotEnoughMemory);
    EXPECT_GT(opened * deep.size(), RegistryServer::kMaxPathBytes * 9 / 10);
    EXPECT_LE(opened * deep.size(), RegistryServer::kMaxPathBytes);
    EXPECT_EQ(server.Execute(open).code, platform::kErrorNotEnoughMemory) << "the refused id stays free";

    Request close;
    close.op = Op::Close;
    close.handle = kFirstKeyHandle + 1;
    ASSERT_EQ(server.Execute(close).code, 0);
    EXPECT_EQ(server.Execute(open).code, 0);
    Request query;
    query.op = Op::Query;
    query.handle = open.id;
    query.name = "Missing";
    EXPECT_EQ(server.Execute(query).code, platform::kErrorFileNotFound);
}

}  // namespace
