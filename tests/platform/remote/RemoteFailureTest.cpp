// SPDX-License-Identifier: GPL-3.0-or-later
// Every way a remote connection can fail gives 1722 and says why, without
// hanging; machine names that could become ssh options never reach ssh.
#include "RemoteTestSupport.h"

#include "platform/remote/RemoteProtocol.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>

namespace {

// Runs the public registry calls against a remote world whose ssh program is chosen by an
// environment variable, and checks the returned code together with the text of LastRemoteFailure.
// The first tests stop at connecting, including names that must be turned away before ssh is
// started. The later ones connect first, then lose the helper, have frames refused or receive
// answers that never end. DumpMachine then shows what the machine really stored, which tells a
// refused change from one that was done. Loops over several cases call TearDown and SetUp
// themselves, so one case's broken connection does not reach the next.
class RemoteFailureTest : public remote_test::RemoteWorld {};

// One way to fail: prepare runs in the fresh world just before the connect and changes either the
// machine's directory or the environment. The machine is given without its leading backslashes,
// and the reason has to appear somewhere in the failure text, not make up all of it.
struct FailureCase {
    const char* name;
    std::function<void(const std::filesystem::path& machines)> prepare;
    const char* machine;
    const char* reason;  // expected in the failure text
};

const FailureCase kFailures[] = {
    {"unknown host", [](const auto&) {}, "gamma", "Could not resolve hostname gamma"},
    {"vsreg missing there", [](const auto& machines) { std::ofstream(machines / "alpha" / "no-vsreg"); }, "alpha",
     "vsreg was not found there (exit status 127)"},
    {"ssh program missing", [](const auto&) { setenv("VESTREL_SSH", "/nonexistent/ssh", 1); }, "alpha",
     "cannot start /nonexistent/ssh: No such file or directory"},
    {"helper never greets",
     [](const auto&) {
         setenv("VESTREL_SSH", FAKES_DIR "/silent-helper", 1);
         // Keeps the wait short and is also the number in the expected text, so the two change
         // together.
         setenv("VESTREL_REMOTE_TIMEOUT", "1", 1);
     },
     "alpha", "no answer within 1 seconds"},
    {"helper of another protocol version", [](const auto&) { setenv("VESTREL_SSH", FAKES_DIR "/other-version-helper", 1); },
     "alpha", "speaks protocol version 99, this program speaks version 1"},
    {"endless output without a greeting",
     [](const auto&) { setenv("VESTREL_TEST_NOISE", std::string(70000, 'x').c_str(), 1); }, "alpha",
     "no vsreg helper answered"},
    {"ssh fails with only blank lines on standard error",
     [](const auto&) { setenv("VESTREL_SSH", FAKES_DIR "/blank-error-ssh", 1); }, "alpha",
     "ssh failed (exit status 255)"},
    {"endless standard error, no greeting",
     [](const auto&) {
         setenv("VESTREL_SSH", FAKES_DIR "/stderr-flood", 1);
         // Standard error that keeps flowing is no answer and must not push the time-out back.
         setenv("VESTREL_REMOTE_TIMEOUT", "1", 1);
     },
     "alpha", "no answer within 1 seconds"},
    {"endless standard error after the output ended",
     [](const auto&) {
         setenv("VESTREL_SSH", FAKES_DIR "/stderr-flood", 1);
         // Unlike the case before, no time-out is set and the expected reason is not the time-out
         // text, so the ended output has to settle the failure.
         setenv("VESTREL_TEST_CLOSE_OUTPUT", "1", 1);
     },
     "alpha", "debug1: still here"},
};

TEST_F(RemoteFailureTest, EachFailureToConnectGives1722AndItsReason) {
    for (const auto& failure : kFailures) {
        // TearDown comes first because gtest has already run SetUp once; the last SetUp of the
        // loop is matched by gtest's own TearDown.
        TearDown();  // a fresh world for each case
        SetUp();
        failure.prepare(machines);
        // Starts as something other than null, so the check below proves that a failed connect
        // clears the handle.
        HKEY hive = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegConnectRegistry(std::string("\\\\") + failure.machine, HKEY_LOCAL_MACHINE, &hive), 1722)
            << failure.name;
        EXPECT_EQ(hive, nullptr) << failure.name;
        std::string text = platform::LastRemoteFailure();
        EXPECT_NE(text.find(std::string("Cannot connect to the registry of ") + failure.machine + ": "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(failure.reason), std::string::npos) << failure.name << ": " << text;
    }
}

TEST_F(RemoteFailureTest, NamesThatAreNoHostNamesNeverReachSsh) {
    // Besides shell characters and white space, the list has a dash at the start and one right
    // after the @, either of which could make ssh read an option, and a name of 256 characters,
    // which is too long.
    const std::string kNames[] = {"-oProxyCommand=touch /tmp/x", "alpha beta", "al;pha", "alpha\n", "user@-x",
                                  "a/b", "'alpha'", "$(id)", "al\tpha", "\\alpha", std::string(256, 'a')};
    for (const std::string& machine : kNames) {
        HKEY hive = nullptr;
        EXPECT_EQ(RegConnectRegistry("\\\\" + machine, HKEY_LOCAL_MACHINE, &hive), 1722) << machine;
        EXPECT_NE(platform::LastRemoteFailure().find("this is not a machine name"), std::string::npos);
    }
    // Checked once after the loop: the log of ssh starts must still be empty after all the names.
    EXPECT_TRUE(Invocations().empty());
    // The forms that have to stay allowed: a user before the @, dots, digits and inner hyphens, a
    // bracketed IPv6 address and one with a zone. They go to the validator directly, without a
    // connection.
    for (const char* good : {"alpha", "root@alpha", "alpha.example-1.org", "[::1]", "fe80::1%eth0"})
        EXPECT_TRUE(platform::remote::IsValidMachineName(good)) << good;
}

TEST_F(RemoteFailureTest, OnlyTheMachineAndUsersHivesAreOffered) {
    HKEY hive = nullptr;
    // The answer is 6, an invalid handle, and not 1722: the hive is turned down before a
    // connection is tried.
    EXPECT_EQ(RegConnectRegistry("\\\\alpha", HKEY_CURRENT_USER, &hive), 6);
    EXPECT_EQ(hive, nullptr);
    EXPECT_TRUE(Invocations().empty());
}

TEST_F(RemoteFailureTest, TwoBackslashesAloneNameTheLocalMachine) {
    HKEY hive = nullptr;
    EXPECT_EQ(RegConnectRegistry("\\\\", HKEY_LOCAL_MACHINE, &hive), 0);
    // The result is the predefined handle itself, not a new one.
    EXPECT_EQ(hive, HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(Invocations().empty());
}

TEST_F(RemoteFailureTest, ADroppedConnectionGives1722ForEverythingAfter) {
    auto data = remote_test::Text("x");
    // The first request after the loss: a set on an open key, or an open and a set in one frame.
    const std::function<long(HKEY hive, HKEY key)> firsts[] = {
        [&](HKEY, HKEY key) { return RegSetValueEx(key, "After", REG_SZ, data.data(), data.size()); },
        [&](HKEY hive, HKEY) { return RegSetKeyValue(hive, "Software\\Dropped", "After", REG_SZ, data.data(), data.size()); },
    };
    for (const auto& first : firsts) {
        TearDown();
        SetUp();
        HKEY hive = Connect("alpha");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(hive, "Software\\Dropped", &key), 0);
        ASSERT_EQ(RegSetValueEx(key, "Before", REG_SZ, data.data(), data.size()), 0);
        // SIGKILL gives the helper no chance to finish work or say goodbye, so the loss has to be
        // noticed by the next call.
        ASSERT_EQ(::kill(ServePid("alpha"), SIGKILL), 0);

        EXPECT_EQ(first(hive, key), 1722);
        EXPECT_NE(platform::LastRemoteFailure().find("the connection was lost"), std::string::npos)
            << platform::LastRemoteFailure();
        std::uint32_t type = 0;
        std::vector<std::uint8_t> read;
        // Even a value that was stored before the loss is not served any more.
        EXPECT_EQ(RegQueryValueEx(key, "Before", type, read, 100), 1722);
        std::string name;
        EXPECT_EQ(RegEnumKeyEx(hive, 0, name, 100), 1722);
        HKEY other = nullptr;
        EXPECT_EQ(RegOpenKeyEx(hive, "Software", KEY_READ, &other), 1722);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(RegSetKeyValue(hive, "Software", "Later", REG_SZ, data.data(), data.size()), 1722);
        RegCloseKey(key);
        RegCloseKey(hive);
        // Before was acknowledged with 0 and so must have outlived the kill, while After and Later
        // must be missing. In the dump 1 is the type REG_SZ, and 7800 is the letter x with its
        // terminating zero.
        EXPECT_EQ(DumpMachine("alpha"), "[]\n[Software]\n[Software\\Dropped]\n  Before 1 7800\n");
    }
}

// A refused frame was not carried out: the closes it held must travel again
// before their handle numbers are given to new keys.
TEST_F(RemoteFailureTest, AFrameTheHelperRefusedIsNotTakenAsDone) {
    setenv("VESTREL_SSH", FAKES_DIR "/refuse-close-relay", 1);
    HKEY hive = Connect("alpha");
    ASSERT_NE(hive, nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(hive, "Software\\A", &key), 0);
    RegCloseKey(key);
    std::vector<long> codes;
    // The close of A travels with the first create of B, and that frame is refused: 87. The second
    // try must carry the close again and gives 0; C and D then show that handle numbers can be
    // given out afresh.
    for (const char* path : {"Software\\B", "Software\\B", "Software\\C", "Software\\D"}) {
        key = nullptr;
        codes.push_back(RegCreateKey(hive, path, &key));
        // The refused create leaves key null, so there is nothing to close for it.
        if (key != nullptr) RegCloseKey(key);
    }
    EXPECT_EQ(codes, (std::vector<long>{87, 0, 0, 0}));
    RegCloseKey(hive);
    EXPECT_EQ(DumpMachine("alpha"), "[]\n[Software]\n[Software\\A]\n[Software\\B]\n[Software\\C]\n[Software\\D]\n");
}

// The open, set and close of a set below a key travel in one frame; when
// that frame is refused, none of them was done and the handle is free again.
TEST_F(RemoteFailureTest, ARefusedSetBelowAKeyIsNotTakenAsDone) {
    setenv("VESTREL_SSH", FAKES_DIR "/refuse-close-relay", 1);
    HKEY hive = Connect("alpha");
    ASSERT_NE(hive, nullptr);
    auto data = remote_test::Text("x");
    std::vector<long> codes;
    // The first set of A is refused as a whole and gives 87; the same call repeated must succeed,
    // and so must the one for B.
    for (const char* path : {"Software\\A", "Software\\A", "Software\\B"})
        codes.push_back(RegSetKeyValue(hive, path, "V", REG_SZ, data.data(), data.size()));
    EXPECT_EQ(codes, (std::vector<long>{87, 0, 0}));
    RegCloseKey(hive);
    EXPECT_EQ(DumpMachine("alpha"), "[]\n[Software]\n[Software\\A]\n  V 1 7800\n[Software\\B]\n  V 1 7800\n");
}

// Failed sets below keys, failing at the open, at the create or at the set,
// give their handle numbers back: far more of them than the helper holds
// handles leave the connection working.
TEST_F(RemoteFailureTest, FailedSetsBelowKeysKeepNoHandle) {
    HKEY hive = Connect("alpha");
    HKEY doomed = nullptr;
    ASSERT_EQ(RegCreateKey(hive, "Software\\Doomed", &doomed), 0);
    // The handle doomed stays open while its key is deleted, so each later use of it gives 1018.
    ASSERT_EQ(RegDeleteKey(hive, "Software\\Doomed"), 0);
    std::string tooDeep;
    for (int i = 0; i < 600; ++i) tooDeep += "D\\";
    // The length is passed because the string would otherwise end at the embedded zero.
    const std::string badName("a\0b", 3);
    auto data = remote_test::Text("x");
    struct Failure {
        HKEY key;
        std::string path;
        std::string name;
        long code;
    };
    const Failure failures[] = {{doomed, "", "V", 1018}, {hive, tooDeep, "V", 87}, {hive, "Software", badName, 87}};
    std::vector<std::string> wrong;
    for (std::uint32_t i = 0; i < platform::remote::kMaxOpenKeys + 100; ++i) {
        // The three kinds take turns: 0 is the deleted key, 1 the path of 600 levels, 2 the bad
        // value name.
        const Failure& f = failures[i % 3];
        long code = RegSetKeyValue(f.key, f.path, f.name, REG_SZ, data.data(), data.size());
        // Keeps the first five surprises at most, so a broken connection does not fill the output
        // with thousands of lines.
        if (code != f.code && wrong.size() < 5) wrong.push_back(std::to_string(i) + ": " + std::to_string(code));
    }
    // gtest evaluates the message only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(RegSetKeyValue(hive, "Software\\Kept", "V", REG_SZ, data.data(), data.size()), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(hive, "Software\\Kept", KEY_READ, &key), 0);
    RegCloseKey(key);
    RegCloseKey(doomed);
    RegCloseKey(hive);
}

// A helper at the other end that never ends an answer stream, or answers in
// a version or with a code no helper sends (tests/fakes/ssh/endless-helper):
// the read ends with 1722 and the reason, within the time-out, and the
// connection stays broken.
TEST_F(RemoteFailureTest, AHelperThatNeverEndsItsAnswersGives1722AndTheReason) {
    using Clock = std::chrono::steady_clock;
    // Reads until the first failure; gives up (the test fails) after 30 s.
    auto listing = [](bool values) {
        // values is captured by copy, since the outer lambda's parameter is gone by the time the
        // returned function runs.
        return [values](HKEY key) {
            const auto guard = Clock::now() + std::chrono::seconds(30);
            for (std::uint32_t index = 0; Clock::now() < guard; ++index) {
                std::string name;
                std::uint32_t type = 0;
                std::vector<std::uint8_t> data;
                long code = values ? RegEnumValue(key, index, name, kUnlimitedRoom, type, data, kUnlimitedRoom)
                                   : RegEnumKeyEx(key, index, name, kUnlimitedRoom);
                // Any code ends the loop, including the one for a normal end of the list, which
                // then fails the comparison with 1722.
                if (code != 0) return code;
            }
            // Reached only when the guard time is up; 0 is not 1722, so the case fails instead of
            // hanging. The L keeps the return type the same as that of code.
            return 0L;
        };
    };
    auto history = [](HKEY key) {
        std::vector<platform::JournalEntry> entries;
        return RegReadJournal(key, platform::JournalQuery{}, entries);
    };
    // Serves both as the read of the last two cases and as the follow-up request that must fail in
    // every case.
    auto open = [](HKEY key) {
        HKEY child = nullptr;
        long code = RegOpenKeyEx(key, "Software", KEY_READ, &child);
        if (child != nullptr) RegCloseKey(child);
        return code;
    };
    struct Case {
        const char* mode;
        std::function<long(HKEY key)> read;
        const char* reason;
    };
    // A history that repeats entry 5 is caught as making no progress; one that keeps descending
    // does progress, so only the time limit can stop it.
    const Case cases[] = {
        {"endless", listing(false), "the list of subkeys from the helper did not end within 2 seconds"},
        {"endless", listing(true), "the list of values from the helper did not end within 2 seconds"},
        {"endless", history, "the helper's history makes no progress (entry 5 after 5)"},
        {"descending", history, "the history from the helper did not end within 2 seconds"},
        {"version", open, "the helper answered in protocol version 99, this program speaks version 1, 2, 3"},
        {"code", open, "the helper's answer holds the impossible code -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.reason);
        TearDown();
        SetUp();
        setenv("VESTREL_SSH", FAKES_DIR "/endless-helper", 1);
        // The 2 seconds reappear in the expected texts and lie well below the 30 seconds of the
        // guard in listing.
        setenv("VESTREL_REMOTE_TIMEOUT", "2", 1);
        setenv("VESTREL_TEST_HOSTILE", c.mode, 1);
        HKEY hive = Connect("alpha");
        ASSERT_NE(hive, nullptr);
        EXPECT_EQ(c.read(hive), 1722);
        EXPECT_NE(platform::LastRemoteFailure().find(c.reason), std::string::npos) << platform::LastRemoteFailure();
        // A second request, sent after the failure, shows that the connection is not taken up
        // again.
        EXPECT_EQ(open(hive), 1722);
        RegCloseKey(hive);
    }
    unsetenv("VESTREL_TEST_HOSTILE");
}

TEST_F(RemoteFailureTest, AValueTooLargeForOneFrameIsRefusedAndTheConnectionStays) {
    HKEY hive = Connect("alpha");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(hive, "Software\\Big", &key), 0);
    std::vector<std::uint8_t> huge(5u << 20, 1);
    // 87 and not 1722: the value is refused but the connection is kept, as the sets of 3 MiB below
    // prove by succeeding.
    EXPECT_EQ(RegSetValueEx(key, "Huge", REG_BINARY, huge.data(), huge.size()), 87);
    EXPECT_EQ(RegSetKeyValue(key, "New", "Huge", REG_BINARY, huge.data(), huge.size()), 87);
    std::vector<std::uint8_t> fits(3u << 20, 2);
    EXPECT_EQ(RegSetValueEx(key, "Fits", REG_BINARY, fits.data(), fits.size()), 0);
    EXPECT_EQ(RegSetKeyValue(key, "Made", "Fits", REG_BINARY, fits.data(), fits.size()), 0);
    // The empty path opens the key itself again, so both values are read back through handles that
    // did not write them.
    for (const char* path : {"", "Made"}) {
        HKEY reader = nullptr;
        ASSERT_EQ(RegOpenKeyEx(key, path, KEY_READ, &reader), 0) << path;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> read;
        EXPECT_EQ(RegQueryValueEx(reader, "Fits", type, read, kUnlimitedRoom), 0) << path;
        EXPECT_EQ(read, fits) << path;
        RegCloseKey(reader);
    }
    HKEY none = nullptr;
    // The refused set would have created New on the way; 2 means that the key is not there.
    EXPECT_EQ(RegOpenKeyEx(key, "New", KEY_READ, &none), 2) << "nothing of a refused frame is done";
    RegCloseKey(key);
    RegCloseKey(hive);
}

}  // namespace
