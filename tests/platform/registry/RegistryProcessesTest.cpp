// SPDX-License-Identifier: GPL-3.0-or-later
// Several processes on one hive: writes are visible to the others as soon as
// the call returns, deletions reach open handles elsewhere (1018), and
// concurrent writers lose nothing.
#include "TempHives.h"

#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

// Handed to posix_spawn so that the helper gets this process's variables, which decide where the
// hives are.
extern char** environ;

namespace {

// Runs the helper process with args; its exit code and standard output.
std::pair<int, std::string> RunHelper(const std::vector<std::string>& args) {
    std::string command = REGISTRY_TEST_HELPER;
    // Single quotes make the shell pass each argument as one word and leave the backslash in
    // "Software\Seen" alone. An argument must therefore not contain a single quote itself.
    for (const std::string& arg : args) command += " '" + arg + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // -1 lies outside the range of exit codes (0 to 255), so a helper that did not start or did
    // not exit normally cannot be taken for one that returned a code.
    if (!pipe) return {-1, {}};
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // Waits for the helper to end, so whatever it wrote to the hive is done when this function
    // returns.
    int status = pclose(pipe);
    // Takes off one line end, so that a printed "3" and its newline compare equal to "3".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Starts the helper and returns at once, unlike RunHelper. The caller owns the process and has to
// collect it with waitpid; -1 means it could not be started.
pid_t SpawnHelper(const std::vector<std::string>& args) {
    std::vector<std::string> all = {REGISTRY_TEST_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of the vector, so it must be complete before this loop:
    // growing it later could move the strings away.
    for (std::string& arg : all) argv.push_back(arg.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

class RegistryProcessesTest : public TempHives {};

}  // namespace

TEST_F(RegistryProcessesTest, WritesAreSeenByAnotherProcessAtOnce) {
    Key key;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Seen", key.out()), 0);
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(SetText(key, "Round", std::to_string(round)), 0);
        // The number changes with each round, so a stale read would show: in round 3 the helper
        // must print "3", not the "2" of the round before.
        EXPECT_EQ(RunHelper({"read", "Software\\Seen", "Round"}), std::make_pair(0, std::to_string(round)));
        ASSERT_EQ(RunHelper({"write", "Software\\Seen", "Back", std::to_string(round)}).first, 0);
        // Read through the handle opened before the helper wrote, so an open key has to notice
        // foreign writes without being reopened.
        EXPECT_EQ(GetText(key, "Back"), std::to_string(round));
    }
}

TEST_F(RegistryProcessesTest, KeyDeletedByAnotherProcessGives1018) {
    Key parent, doomed;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Doomed", doomed.out()), 0);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, parent.out()), 0);
    // This listing also fills the enumeration cache, without which the last check of the test
    // would prove nothing about it.
    EXPECT_EQ(Subkeys(parent), std::vector<std::string>{"Doomed"});

    ASSERT_EQ(RunHelper({"delete", "Software\\Doomed"}).first, 0);
    // 1018 means the key was deleted under an open handle. Writing must not bring it back, and
    // reading must not pass it off as a missing value (2).
    EXPECT_EQ(SetText(doomed, "V", "1"), 1018);
    EXPECT_EQ(GetText(doomed, "V"), "<1018>");
    EXPECT_EQ(Subkeys(parent), std::vector<std::string>{}) << "the enumeration cache sees the other process";
}

TEST_F(RegistryProcessesTest, ConcurrentWritersLoseNothing) {
    constexpr int kCount = 150;
    Key shared;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Shared", shared.out()), 0);
    std::vector<pid_t> workers = {SpawnHelper({"stress", "1", std::to_string(kCount)}),
                                  SpawnHelper({"stress", "2", std::to_string(kCount)})};
    for (pid_t pid : workers) ASSERT_GT(pid, 0);

    // Read and write alongside them until both are done.
    int running = 2, reads = 0;
    // -1 marks a worker that is still running; no exit code can be negative.
    std::vector<int> status(2, -1);
    while (running > 0) {
        // One new name per round, numbered by the same counter that is raised below, so at the end
        // the counter equals the number of values written here.
        ASSERT_EQ(SetText(shared, "main-" + std::to_string(reads), "x"), 0);
        std::string name;
        std::uint32_t index = 0;
        long rc;
        while ((rc = RegEnumKeyEx(shared, index, name, kUnlimitedRoom)) == 0) ++index;
        // The enumeration has to run to its regular end (259) even while the workers write; any
        // other code would be a failure caused by them.
        ASSERT_EQ(rc, 259);
        ++reads;
        for (std::size_t i = 0; i < workers.size(); ++i) {
            // A worker that has been collected must not be waited for again, as its process id is
            // no longer valid.
            if (status[i] != -1) continue;
            int raw = 0;
            // With WNOHANG the call gives 0 while the worker runs, so the loop goes on reading and
            // writing instead of blocking.
            if (waitpid(workers[i], &raw, WNOHANG) == workers[i]) {
                // A worker ended by a signal gets 128, which is neither "running" nor success: the
                // loop can finish and the check after it fails.
                status[i] = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
                --running;
            }
        }
    }
    EXPECT_EQ(status, (std::vector<int>{0, 0}));

    std::vector<std::string> values = ValueNames(shared);
    // Each worker adds 150 values to the shared key and this process one per round: with 40
    // rounds, 2 * 150 + 40 = 340.
    EXPECT_EQ(values.size(), static_cast<std::size_t>(2 * kCount + reads));
    for (const char* worker : {"w1", "w2"}) {
        Key keys;
        ASSERT_EQ(RegOpenKeyEx(shared, worker, KEY_READ, keys.out()), 0);
        // The workers also create subkeys, each below a key of its own, so lost key creations are
        // counted apart from lost values.
        EXPECT_EQ(Subkeys(keys).size(), static_cast<std::size_t>(kCount)) << worker;
    }
    EXPECT_EQ(GetText(shared, "w2-" + std::to_string(kCount - 1)), std::to_string(kCount - 1));
}
