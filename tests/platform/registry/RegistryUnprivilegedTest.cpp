// SPDX-License-Identifier: GPL-3.0-or-later
// Rights from the operating system, run by unprivileged.sh as an
// unprivileged user on hives that root prepared. VESTREL_TEST_UNPRIVILEGED
// names the case; without it these tests are skipped.
#include "TempHives.h"

#include <chrono>
#include <thread>

namespace {

// An unset variable and an empty one give the same result, which the fixture takes as a sign to
// skip.
std::string Phase() {
    const char* phase = std::getenv("VESTREL_TEST_UNPRIVILEGED");
    return phase ? phase : "";
}

// Every write, every open that asks for a write right, and create.
std::vector<std::pair<const char*, long>> Writes() {
    Key key;
    platform::RegistryBatch batch;
    // One text value in an existing key, so the batch is refused for lack of rights and not for a
    // missing key.
    batch.SetText("Software\\Test", "X", "1");
    return {
        {"set value", SetText(HKEY_LOCAL_MACHINE, "X", "1")},
        {"delete value", RegDeleteValue(HKEY_LOCAL_MACHINE, "X")},
        {"delete key", RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Test\\Child")},
        {"batch", RegApplyBatch(HKEY_LOCAL_MACHINE, batch)},
        {"create existing", RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Test", key.out())},
        {"create new", RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\New", key.out())},
        {"open for write", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", KEY_WRITE, key.out())},
        {"open read and write", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", KEY_READ_WRITE, key.out())},
        {"open all access", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", KEY_ALL_ACCESS, key.out())},
        {"open root for set value", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_READ | KEY_SET_VALUE, key.out())},
        {"open missing for write", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Missing", KEY_WRITE, key.out())},
    };
}

// Not built on TempHives: these tests have to run on the hives prepared beforehand, not on fresh
// ones that the user would own.
class RegistryUnprivileged : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (Phase().empty()) GTEST_SKIP() << "run by unprivileged.sh";
        // Root passes file permission checks, so the writes expected to fail would succeed.
        ASSERT_NE(geteuid(), 0u) << "must run unprivileged";
        // Starts each test from the files, not from what an earlier test in this process left
        // open.
        platform::ResetLocalRegistry();
    }
};

}  // namespace

TEST_F(RegistryUnprivileged, ReadOnlyHiveReadsAndRefusesWrites) {
    // Both phases run this test, so its checks must hold whether or not a writer is active.
    if (Phase() != "readonly" && Phase() != "readonly-live") GTEST_SKIP();
    Key test, missing;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_READ, missing.out()), 0);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\test", KEY_READ, test.out()), 0);
    EXPECT_EQ(GetText(test, "Name"), "Value");
    // Only the value's presence is checked, as a live writer keeps changing the number.
    EXPECT_NE(GetText(test, "Counter"), "<2>") << "the writer's last values are read from the WAL";
    EXPECT_EQ(Subkeys(test), std::vector<std::string>{"Child"});
    // Not sorted by name, or Counter would come first.
    EXPECT_EQ(ValueNames(test), (std::vector<std::string>{"Name", "Counter"}));
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Missing", KEY_READ, missing.out()), 2);
    // This covers opening a missing key for writing: the answer is 5, although the read just above
    // gets 2 for the same path. The missing right is reported first.
    for (const auto& [what, code] : Writes()) EXPECT_EQ(code, 5) << what;
}

TEST_F(RegistryUnprivileged, ReadOnlyHiveSeesALiveWritersChanges) {
    if (Phase() != "readonly-live") GTEST_SKIP();
    Key test;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", KEY_READ, test.out()), 0);
    std::string first = GetText(test, "Counter");
    // A failed read comes back as a code in angle brackets, so a "<" means there is no number to
    // compare.
    ASSERT_EQ(first.find('<'), std::string::npos) << first;
    // The steady clock is not moved by changes to the system time, so the limit of ten seconds
    // holds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string now = first;
    // Polls through the one open handle until the value differs, every 20 ms and so at most about
    // 500 times. A writer that stands still ends in the failing check below instead of an endless
    // loop.
    while (now == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = GetText(test, "Counter");
    }
    EXPECT_NE(now, first);
    // Compared as numbers, since as text "10" would sort before "9".
    EXPECT_GT(std::stol(now), std::stol(first));
}

TEST_F(RegistryUnprivileged, UnreadableHiveRefusesEverything) {
    if (Phase() != "unreadable") GTEST_SKIP();
    Key key;
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // Even the root is refused. A store that cannot be read must not pass for a missing one, whose
    // root opens with 0.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_READ, key.out()), 5);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", KEY_READ, key.out()), 5);
    EXPECT_EQ(RegEnumKeyEx(HKEY_LOCAL_MACHINE, 0, name, kUnlimitedRoom), 5);
    EXPECT_EQ(RegEnumValue(HKEY_LOCAL_MACHINE, 0, name, kUnlimitedRoom, type, data, kUnlimitedRoom), 5);
    EXPECT_EQ(RegQueryValueEx(HKEY_LOCAL_MACHINE, "Name", type, data, kUnlimitedRoom), 5);
    for (const auto& [what, code] : Writes()) EXPECT_EQ(code, 5) << what;
}

TEST_F(RegistryUnprivileged, MissingStoreInAnotherUsersDirectoryReadsEmpty) {
    if (Phase() != "missing") GTEST_SKIP();
    Key key;
    std::string name;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_READ, key.out()), 0);
    // The codes of an empty hive: 2 for a key and 259 for the enumeration, with no hint that the
    // store is missing.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, key.out()), 2);
    EXPECT_EQ(RegEnumKeyEx(HKEY_LOCAL_MACHINE, 0, name, kUnlimitedRoom), 259);
    // Writing would have to create the store in a directory that belongs to another user, so every
    // write is denied, as are the opens that ask for write rights.
    for (const auto& [what, code] : Writes()) EXPECT_EQ(code, 5) << what;
    // The refused writes must not leave a file behind either.
    EXPECT_FALSE(std::filesystem::exists(platform::MachineHivePath()));
}
