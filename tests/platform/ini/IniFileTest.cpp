// SPDX-License-Identifier: GPL-3.0-or-later
// INI files on disk: reads, writes that keep the rest of the file, modes and
// owners, links, crash safety and concurrent writers in separate processes.
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/SystemError.h"

namespace {

namespace fs = std::filesystem;
using platform::IniFile;

// Tests the INI engine against real files in a fresh temporary directory for each test. Most tests
// put exact bytes on disk, make one IniFile call and compare the bytes, modes and directory
// listing, so leftover lock or temporary files show up too. Questions about rights, killed writers
// and concurrency are answered by forked children, which report through their exit status because
// a failed expectation in a child does not reach the parent's test result. The tests on switching
// users need root and are skipped without it.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const fs::path& path, const std::string& text) {
    // Truncates and writes in place, past the engine and its lock, so a test can play an outside
    // program.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
    // type.
    return st.st_mode & 07777;
}

std::vector<std::string> DirectoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, and the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a forked child and returns its wait status.
template <typename Body>
int RunInChild(Body body) {
    // The child leaves through _exit, so it neither returns into the test runner nor runs the
    // parent's exit handlers. A body may exit earlier with its own code; one that simply returns
    // counts as 0.
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class IniFileTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vs-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Only the name is set; the file does not exist until a test or a write makes it.
        path_ = dir_ / "KORIN.INI";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path path_;
};

TEST_F(IniFileTest, ReadsGiveDefaultsWhenFileSectionOrKeyMissing) {
    IniFile file(path_.string());
    EXPECT_EQ(file.ReadProfileString("A", "k", "dflt"), "dflt");
    EXPECT_EQ(file.ReadValue("A", "k"), std::nullopt);
    EXPECT_TRUE(file.ListSections().empty());
    platform::IniDocument document;
    // The read calls above turn a missing file into a default, no value or an empty list. Load is
    // the one that tells the reason.
    EXPECT_EQ(file.Load(&document), platform::kErrorFileNotFound);

    WriteBytes(path_, "[A]\nk=v\n");
    EXPECT_EQ(file.ReadProfileString("B", "k", "dflt"), "dflt");
    EXPECT_EQ(file.ReadProfileString("A", "j", "dflt"), "dflt");
    EXPECT_EQ(file.ReadProfileString("a", "K", "dflt"), "v");
}

// The room includes one place for a terminator: 11 gives 10 characters, and the default room gives
// 254. The default text is cut in the same way, while ReadValue returns all 300 characters.
TEST_F(IniFileTest, ProfileReadsAreCutToTheRoom) {
    IniFile file(path_.string());
    ASSERT_EQ(file.WriteValue("A", "long", std::string(300, 'x')), 0);
    EXPECT_EQ(file.ReadProfileString("A", "long", ""), std::string(254, 'x'));
    EXPECT_EQ(file.ReadProfileString("A", "long", "", 11), std::string(10, 'x'));
    EXPECT_EQ(file.ReadProfileString("A", "missing", std::string(300, 'd')), std::string(254, 'd'));
    EXPECT_EQ(file.ReadValue("A", "long"), std::string(300, 'x'));
}

TEST_F(IniFileTest, NothingIsCachedBetweenCalls) {
    IniFile file(path_.string());
    WriteBytes(path_, "[A]\nk=1\n");
    EXPECT_EQ(file.ReadValue("A", "k"), "1");
    WriteBytes(path_, "[A]\nk=2\n");
    EXPECT_EQ(file.ReadValue("A", "k"), "2");
    // The same object wrote this, yet k stays 2: a write starts from the file as it is now, not
    // from what an earlier read saw.
    ASSERT_EQ(file.WriteValue("A", "j", "3"), 0);
    EXPECT_EQ(ReadBytes(path_), "[A]\nk=2\nj=3\n");
}

TEST_F(IniFileTest, WriteKeepsEveryOtherByte) {
    // The last line has no line ending, so adding a key to [Stock] must first finish
    // "DBUserID=stock" with the file's own CR LF. The blanks after "sales" belong to an untouched
    // line and have to survive.
    const std::string before =
        "; credentials of the data sources\r\n"
        "[Sales]\r\n"
        "DBUserID = sales  \r\n"
        "DBPassword = 0011\r\n"
        "\r\n"
        "# spare\r\n"
        "[Stock]\r\n"
        "DBUserID=stock";
    IniFile file(path_.string());
    WriteBytes(path_, before);
    ASSERT_EQ(file.WriteValue("SALES", "dbpassword", "AABB"), 0);
    ASSERT_EQ(file.WriteValue("Stock", "DBPassword", "CC"), 0);
    EXPECT_EQ(ReadBytes(path_),
              "; credentials of the data sources\r\n"
              "[Sales]\r\n"
              "DBUserID = sales  \r\n"
              "DBPassword = AABB\r\n"
              "\r\n"
              "# spare\r\n"
              "[Stock]\r\n"
              "DBUserID=stock\r\n"
              "DBPassword=CC\r\n");
    EXPECT_EQ(file.ListSections(), (std::vector<std::string>{"Sales", "Stock"}));
    EXPECT_EQ(file.ListKeys("stock"), (std::vector<std::string>{"DBUserID", "DBPassword"}));
}

TEST_F(IniFileTest, InvalidWriteIsRefusedWithoutCreatingTheFile) {
    IniFile file(path_.string());
    EXPECT_EQ(file.WriteValue("A", "k", "two\nlines"), platform::kErrorInvalidParameter);
    EXPECT_EQ(file.WriteValue("", "k", "v"), platform::kErrorInvalidParameter);
    // The names and the value are refused before the file is made, so a bad call leaves no empty
    // INI file behind.
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, DirectoryIsNoIniFile) {
    fs::create_directory(dir_ / "sub");
    IniFile file((dir_ / "sub").string());
    // Reading a directory falls back to the default like a missing file; only the changing calls
    // report an error.
    EXPECT_EQ(file.ReadProfileString("A", "k", "dflt"), "dflt");
    EXPECT_EQ(file.WriteValue("A", "k", "v"), platform::kErrorAccessDenied);
    EXPECT_EQ(file.DeleteKey("A", "k"), platform::kErrorAccessDenied);
    EXPECT_EQ(DirectoryEntries(dir_), std::vector<std::string>{"sub"}) << "no lock file beside the directory";
}

TEST_F(IniFileTest, NewFileTakesTheCallersModeWithoutUmask) {
    // This mask would turn 0644 into 0600 if the mode were merely passed to open, so the 0644
    // expected below shows that the mode is applied in full.
    mode_t old = ::umask(077);
    ASSERT_EQ(IniFile(path_.string()).WriteValue("A", "k", "v", 0600), 0);
    // Without a mode argument a new file gets 0644.
    ASSERT_EQ(IniFile((dir_ / "odbc.ini").string()).WriteValue("A", "k", "v"), 0);
    ::umask(old);
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "odbc.ini"), 0644u);
    EXPECT_EQ(DirectoryEntries(dir_),
              (std::vector<std::string>{"KORIN.INI", "KORIN.INI.lock", "odbc.ini", "odbc.ini.lock"}));
    EXPECT_EQ(ModeOf(dir_ / "KORIN.INI.lock"), 0600u);
}

TEST_F(IniFileTest, ExistingModeAndOwnerAreKept) {
    WriteBytes(path_, "[A]\nk=1\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    // Only root can give a file to another owner, so an ordinary run checks the mode alone.
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path_.c_str(), 4321, 4322), 0);
    }
    // The 0600 passed here applies to new files only; this one exists and keeps 0640.
    ASSERT_EQ(IniFile(path_.string()).WriteValue("A", "k", "2", 0600), 0);
    EXPECT_EQ(ModeOf(path_), 0640u);
    if (root) {
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(ReadBytes(path_), "[A]\nk=2\n");
}

TEST_F(IniFileTest, WriteThroughSymbolicLinkUpdatesTheTarget) {
    fs::path target = dir_ / "real.ini";
    WriteBytes(target, "[A]\nk=1\n");
    fs::create_symlink(target, path_);
    ASSERT_EQ(IniFile(path_.string()).WriteValue("A", "k", "2"), 0);
    // Replacing the file at the link's own path would leave a regular file there and the target
    // unchanged, so the link has to be resolved first.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ReadBytes(target), "[A]\nk=2\n");
}

TEST_F(IniFileTest, DeletesDoNotCreateAMissingFile) {
    IniFile file(path_.string());
    EXPECT_EQ(file.DeleteKey("A", "k"), 0);
    EXPECT_EQ(file.DeleteSection("A"), 0);
    // Deleting from a missing file succeeds and does not even leave a lock file.
    EXPECT_TRUE(DirectoryEntries(dir_).empty());

    WriteBytes(path_, "[A]\nk=1\nj=2\n\n[B]\nx=1\n");
    EXPECT_EQ(file.DeleteKey("a", "J"), 0);
    EXPECT_EQ(file.DeleteSection("b"), 0);
    // The blank line before [B] belongs to the text ahead of it and stays.
    EXPECT_EQ(ReadBytes(path_), "[A]\nk=1\n\n");
}

TEST_F(IniFileTest, EditAppliesSeveralChangesTogether) {
    IniFile file(path_.string());
    // Edit hands the parsed document to the function and writes the result once if the function
    // returns true. The last argument lets it create the missing file.
    ASSERT_EQ(file.Edit(
                  [](platform::IniDocument& document) {
                      return document.SetValue("DSN", "Driver", "SQLite3") &&
                             document.SetValue("DSN", "Database", "/tmp/x.db");
                  },
                  true),
              0);
    EXPECT_EQ(ReadBytes(path_), "[DSN]\nDriver=SQLite3\nDatabase=/tmp/x.db\n");
    // A change that declines leaves a missing file missing.
    fs::remove(path_);
    // Returning false means that there is nothing to write, which is a success and not an error.
    ASSERT_EQ(file.Edit([](platform::IniDocument&) { return false; }, true), 0);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, WriteRightsComeFromTheSystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    WriteBytes(path_, "[A]\nk=1\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    // Anyone may create and rename files in this directory, so the refusal expected below must
    // come from the file's own mode and not from the directory.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    int status = RunInChild([&] {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it. The codes 10 to 13 tell which step failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        IniFile file(path_.string());
        if (file.ReadValue("A", "k") != "1") ::_exit(11);
        if (file.WriteValue("A", "k", "2") != platform::kErrorAccessDenied) ::_exit(12);
        // A new file in the same open directory is allowed, which shows that the refusal before it
        // concerned the existing file.
        if (IniFile((dir_ / "new.ini").string()).WriteValue("A", "k", "2") != 0) ::_exit(13);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(path_), "[A]\nk=1\n");
}

// A file administered by a group (owned by another user, the group may
// write): a member rewrites it, keeping its group and mode; where the group
// may only read, the member's write is refused and the file stays as it was.
TEST_F(IniFileTest, GroupMembersRewriteAFileTheirGroupMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    constexpr gid_t kGroup = 4322;
    struct Case {
        mode_t mode;
        long expected;
        const char* text;
    };
    for (const Case& c : {Case{0660, 0, "[A]\nk=2\n"}, Case{0640, platform::kErrorAccessDenied, "[A]\nk=1\n"}}) {
        SCOPED_TRACE(c.mode);
        WriteBytes(path_, "[A]\nk=1\n");
        ASSERT_EQ(::chown(path_.c_str(), 4321, kGroup), 0);
        ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
        // The open directory would let any user replace the file, so the two cases differ only in
        // the group's right to write.
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        int status = RunInChild([&] {
            const gid_t groups[] = {kGroup};
            // The user gets the file's group only as a supplementary one, and all of this must
            // happen before setuid gives up root.
            if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            ::_exit(IniFile(path_.string()).WriteValue("A", "k", "2") == c.expected ? 0 : 11);
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadBytes(path_), c.text);
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, kGroup);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // A successful write puts a new file in place, which belongs to the writer because an
        // unprivileged process cannot give files away. After a refusal the old file and its owner
        // remain.
        EXPECT_EQ(st.st_uid, c.expected == 0 ? 65534u : 4321u);
    }
}

// A writer that dies part-way through writing the new text (its file size
// limit kills it) leaves the old file whole; one whose write fails reports it,
// leaves the file as it was and removes its temporary file.
TEST_F(IniFileTest, FailedOrKilledWriterLeavesTheOldFile) {
    // About 2000 bytes, below the 8192-byte limit set later, while the 65536-byte value is well
    // above it, so only the new text hits the limit.
    std::string before = "; keep\n[A]\nk=" + std::string(2000, 'a') + "\n";
    WriteBytes(path_, before);
    const std::string huge(64 * 1024, 'z');

    int killed = RunInChild([&] {
        // Exceeding this limit raises SIGXFSZ, whose default action ends the process in the middle
        // of the write.
        struct rlimit limit {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        IniFile(path_.string()).WriteValue("A", "k", huge);
    });
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_EQ(WTERMSIG(killed), SIGXFSZ);
    EXPECT_TRUE(ReadBytes(path_) == before) << "the old file was damaged";

    auto entries = DirectoryEntries(dir_);
    // The INI file, its lock file and the temporary file. A dot sorts before the letters, so the
    // temporary file is entry 0.
    ASSERT_EQ(entries.size(), 3u) << "the killed writer left its temporary file";
    EXPECT_EQ(entries[0].rfind(".KORIN.INI.", 0), 0u);
    // The next writer removes it under the lock, even one whose own write fails.
    int failed = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, exceeding the limit makes the write fail instead of killing the
        // process, so this writer lives to report the error and clean up.
        struct rlimit limit {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(IniFile(path_.string()).WriteValue("A", "k", huge) == 0 ? 1 : 0);
    });
    ASSERT_TRUE(WIFEXITED(failed));
    EXPECT_EQ(WEXITSTATUS(failed), 0) << "the failed write was reported as success";
    EXPECT_TRUE(ReadBytes(path_) == before) << "the old file was damaged";
    // Both temporary files must be gone: the one of the killed writer and the one of the writer
    // that just failed.
    EXPECT_EQ(DirectoryEntries(dir_), (std::vector<std::string>{"KORIN.INI", "KORIN.INI.lock"}));
}

TEST_F(IniFileTest, LeftoverTemporaryFilesOfTheFileAreRemovedByTheNextWriter) {
    WriteBytes(path_, "[A]\nk=1\n");
    fs::create_directory(dir_ / "sub");
    // A leftover is a dot, the INI file's name, another dot and exactly six letters or digits, the
    // form that mkostemp gives. The names in the next list each miss one part of it.
    const std::vector<std::string> leftovers = {".KORIN.INI.a1B2c3", ".KORIN.INI.ZZZZZZ"};
    const std::vector<std::string> kept = {
        ".KORIN.INI.abc",          // not six characters
        ".KORIN.INI.abcdefg",      // seven
        ".KORIN.INI.ab-def",       // not made by mkostemp
        ".odbc.ini.a1B2c3",        // another file's
        ".KORIN.INI.x.a1B2c3",     // another file's (KORIN.INI.x)
        "KORIN.INI.a1B2c3",        // no leading dot
        "KORIN.INI.bak",
    };
    for (const auto& name : leftovers) WriteBytes(dir_ / name, "[A]\nk=0\n");
    for (const auto& name : kept) WriteBytes(dir_ / name, "keep");
    // This name and the next fit the pattern, so only the file type saves them from removal.
    fs::create_directory(dir_ / ".KORIN.INI.dir123");                       // not a regular file
    fs::create_symlink(dir_ / "KORIN.INI.bak", dir_ / ".KORIN.INI.link12");  // nor a link

    ASSERT_EQ(IniFile(path_.string()).WriteValue("A", "k", "2"), 0);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".KORIN.INI.dir123", ".KORIN.INI.link12", "KORIN.INI", "KORIN.INI.lock", "sub"});
    std::sort(expected.begin(), expected.end());
    // The full list is compared, so removing too much fails just as removing too little does.
    EXPECT_EQ(DirectoryEntries(dir_), expected);
    EXPECT_EQ(ReadBytes(path_), "[A]\nk=2\n");
    // The link that matched the pattern points here; its target must not have been touched through
    // it.
    EXPECT_EQ(ReadBytes(dir_ / "KORIN.INI.bak"), "keep");
}

// Whatever stands at the lock path other than a regular file is refused with
// 5 and a reason, before anything is written; a link is never followed.
TEST_F(IniFileTest, LockPathThatIsNoRegularFileIsRefused) {
    struct Case {
        const char* name;
        // Puts the obstacle at the lock path; the directory is passed as well for cases that need
        // a link target.
        void (*make)(const fs::path& lock, const fs::path& dir);
    };
    // The dangling link catches an open that would create the link's target. The fifo catches one
    // that would wait for a process at the other end, which would hang the test.
    const Case cases[] = {
        {"link to a file", [](const fs::path& lock, const fs::path& dir) {
             WriteBytes(dir / "victim", "victim");
             fs::create_symlink(dir / "victim", lock);
         }},
        {"dangling link", [](const fs::path& lock, const fs::path& dir) { fs::create_symlink(dir / "made", lock); }},
        {"link to a directory", [](const fs::path& lock, const fs::path& dir) {
             fs::create_directory(dir / "d");
             fs::create_symlink(dir / "d", lock);
         }},
        {"directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
        {"fifo", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        fs::path dir = dir_ / "case";
        fs::remove_all(dir);
        fs::create_directory(dir);
        fs::path ini = dir / "KORIN.INI";
        WriteBytes(ini, "[A]\nk=1\n");
        c.make(dir / "KORIN.INI.lock", dir);
        // Taken after the obstacle is made, so the comparison below finds a temporary file or a
        // created link target.
        auto before = DirectoryEntries(dir);
        IniFile file(ini.string());
        EXPECT_EQ(file.WriteValue("A", "k", "2"), platform::kErrorAccessDenied) << c.name;
        EXPECT_NE(IniFile::LastFailure().find("KORIN.INI.lock is not a regular file"), std::string::npos)
            << c.name << ": " << IniFile::LastFailure();
        // A delete changes the file too, so it takes the same lock and is refused in the same way.
        EXPECT_EQ(file.DeleteKey("A", "k"), platform::kErrorAccessDenied) << c.name;
        EXPECT_EQ(ReadBytes(ini), "[A]\nk=1\n") << c.name;
        EXPECT_EQ(DirectoryEntries(dir), before) << c.name << ": nothing was made";
        if (fs::exists(dir / "victim")) {
            EXPECT_EQ(ReadBytes(dir / "victim"), "victim") << c.name;
        }
    }
    // A regular lock file left by an earlier writer is used as before.
    fs::remove_all(dir_ / "case");
    WriteBytes(path_.string() + ".lock", "");
    EXPECT_EQ(IniFile(path_.string()).WriteValue("A", "k", "3"), 0);
    // A success clears the reason that the refused calls above left.
    EXPECT_TRUE(IniFile::LastFailure().empty());
}

// Who can hold a file's lock: another user (a separate process) tries to
// take it and keep it while root writes. The lock opens to those who may
// write the file only, an earlier version's lock readable by everyone is
// narrowed at the next write, and a writer waits for a held lock at most
// kLockWait, then gets 170 and a text saying the file is busy.
TEST_F(IniFileTest, OnlyWritersCanHoldTheLockAndAHeldLockEndsIn170) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    constexpr gid_t kGroup = 4322;
    struct Case {
        const char* name;
        mode_t mode;                // of the INI file, owned by root and kGroup
        bool groupMember;           // the other user is in kGroup
        bool earlierLock;           // a lock file with mode 0644 is there before
        bool held;                  // the other user gets the lock
        mode_t lockMode;
    };
    // The lock file's mode follows who may write the INI file: 0644 and 0640 let only the owner
    // write, so the lock is 0600, while 0660 opens it to the group as 0660. Opening the lock for
    // reading is enough to flock it, which is why the old 0644 lock must be narrowed.
    const Case cases[] = {
        {"reader of the file", 0644, false, false, false, 0600},
        {"reader of an earlier lock", 0644, false, true, false, 0600},
        {"group member who may only read", 0640, true, false, false, 0600},
        {"group member who may write", 0660, true, false, true, 0660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = dir_ / "case";
        fs::remove_all(dir);
        fs::create_directory(dir);
        // mkdtemp makes the directory for its owner alone. Others need to pass through it here, or
        // the holder would fail at the path and not at the lock's mode.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        fs::path ini = dir / "KORIN.INI";
        std::string lock = ini.string() + ".lock";
        WriteBytes(ini, "[A]\nk=1\n");
        ASSERT_EQ(::chown(ini.c_str(), 0, kGroup), 0);
        ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
        if (c.earlierLock) {
            WriteBytes(lock, "");
            ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
        }
        // This first write creates the lock file, or narrows the one already there, before the
        // other user tries it.
        ASSERT_EQ(IniFile(ini.string()).WriteValue("A", "k", "2"), 0);
        EXPECT_EQ(ModeOf(lock), c.lockMode);

        // The holder sends one byte once its attempt is over, so the parent does not start the
        // timed write before the lock is either held or refused.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t holder = ::fork();
        if (holder == 0) {
            const gid_t groups[] = {kGroup};
            // With a count of 0 the list is ignored and the user ends up in no supplementary
            // group.
            if (::setgroups(c.groupMember ? 1 : 0, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            int fd = ::open(lock.c_str(), O_RDONLY);
            // LOCK_NB gives an answer at once instead of waiting. The descriptor stays open while
            // the process pauses, which keeps the lock until the parent kills it.
            char got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            if (::write(ready[1], &got, 1) != 1) ::_exit(11);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(got == 'y', c.held);

        // The write, in a child that an endless wait cannot keep.
        auto started = std::chrono::steady_clock::now();
        // The alarm ends a writer that hangs, and the exit check below then fails. Code 0 means
        // written, 2 busy with the right text, 1 busy without it, and 3 some other error.
        int status = RunInChild([&] {
            ::alarm(30);
            long code = IniFile(ini.string()).WriteValue("A", "k", "3");
            if (code == platform::kErrorBusy && IniFile::LastFailure().find("KORIN.INI is busy") == std::string::npos)
                ::_exit(1);
            ::_exit(code == 0 ? 0 : code == platform::kErrorBusy ? 2 : 3);
        });
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the writer was still waiting after 30 s";
        // The lock is still held throughout the write in the group member's case, so code 2 is the
        // only right answer there; in the other cases nothing stands in the way.
        EXPECT_EQ(WEXITSTATUS(status), c.held ? 2 : 0);
        if (c.held) {
            // The wait has to last its full time, with a tenth of a second allowed for timer
            // differences; giving up at once would also return busy.
            EXPECT_GE(waited, IniFile::kLockWait.count() - 0.1);
            EXPECT_EQ(ReadBytes(ini), "[A]\nk=2\n");
        } else {
            EXPECT_LT(waited, 5.0);
            // The first write left k=2, so a 3 shows that the second one went through.
            EXPECT_EQ(ReadBytes(ini), "[A]\nk=3\n");
        }
    }
}

// The engine itself reads and writes values raw: quotes stay, nothing is cut.
TEST_F(IniFileTest, ValuesAreReadAndWrittenRaw) {
    IniFile file(path_.string());
    // A lone quote and an opening quote without a partner would trip code that strips pairs. The
    // lengths of 1000 and 401 lie above the 254 characters at which profile reads are cut.
    const std::string values[] = {"\"quoted\"", "'single'", "\"", std::string(1000, 'v'), "\"" + std::string(400, 'w') + "\""};
    for (const auto& value : values) {
        ASSERT_EQ(file.WriteValue("Raw", "k", value), 0);
        EXPECT_EQ(file.ReadValue("Raw", "k"), value);
    }
    // All values went to the same key, so only the last one is left in the file.
    EXPECT_EQ(ReadBytes(path_), "[Raw]\nk=" + values[4] + "\n");
}

// While another process rewrites the file again and again, a reader always
// finds the section at the file's end.
TEST_F(IniFileTest, ReaderNeverSeesAPartialFile) {
    WriteBytes(path_, "[Data]\nblob=x\n\n[End]\nmark=1\n");
    pid_t writer = ::fork();
    if (writer == 0) {
        IniFile file(path_.string());
        for (int i = 0; i < 300; ++i) {
            // The length runs from 1000 to 121000 characters and changes with each round. If the
            // file were written in place, a reader would often find it cut off before [End].
            if (file.WriteValue("Data", "blob", std::string(1000 + (i % 7) * 20000, 'a' + i % 26)) != 0) ::_exit(1);
        }
        ::_exit(0);
    }
    IniFile file(path_.string());
    int reads = 0;
    int torn = 0;
    int status = 0;
    // Keeps a stuck writer from hanging the whole run; it is killed and reaped before the test
    // fails.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(writer, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        // [End] stands last, so a missing mark means that the reader saw an incomplete file.
        if (file.ReadValue("End", "mark") != "1") ++torn;
        ++reads;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
        FAIL() << "the writer did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Without a single read during the writing, a count of no torn reads would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(file.ReadValue("End", "mark"), "1");
}

TEST_F(IniFileTest, TwoWritingProcessesLoseNothing) {
    constexpr int kKeys = 200;
    std::vector<pid_t> writers;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            IniFile file(path_.string());
            for (int i = 0; i < kKeys; ++i) {
                // The process number is part of the key, so the two writers share sections but no
                // keys. With p = 1 and i = 7 the key p1k7 goes to Odd with the value 7.
                std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
                // Both processes write both sections, one of which neither has created yet.
                if (file.WriteValue(i % 2 ? "Odd" : "Even", key, std::to_string(i), 0600) != 0) ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    IniFile file(path_.string());
    // Two writers with 200 keys each make 400. If one wrote back a text it had read before the
    // other's change, keys would be missing here.
    EXPECT_EQ(file.ListKeys("Odd").size() + file.ListKeys("Even").size(), 2u * kKeys);
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kKeys; ++i) {
            std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
            EXPECT_EQ(file.ReadValue(i % 2 ? "Odd" : "Even", key), std::to_string(i)) << key;
        }
    }
    // Both processes may try to create a section at the same moment; it must still end up in the
    // file once.
    EXPECT_EQ(file.ListSections().size(), 2u);
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(DirectoryEntries(dir_), (std::vector<std::string>{"KORIN.INI", "KORIN.INI.lock"}));
}

// Rewrites the file in place, as unixODBC's tools do: no lock, no new file.
void RewriteInPlace(const fs::path& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // An assertion is allowed here because the function returns void; it records the failure and
    // ends only this function, not the calling test.
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// A tool that takes no lock changes the file while a change is made (inside
// the change, after the file was read): the change is made again on the
// tool's text, and nothing of the tool's is undone.
TEST_F(IniFileTest, InPlaceRewritesMeanwhileAreNotUndone) {
    const std::string before = "[Ours]\nX=0\n";
    const std::string theirs = before + "[Theirs]\nA=1\n";
    struct Case {
        const char* name;
        // Called with the number of the attempt, starting at 1. A case that leaves a writer
        // running puts it in the thread, which the loop joins.
        std::function<void(int call, std::thread& late)> meddle;
        long code;
        std::string after;
    };
    const fs::path path = path_;
    const std::vector<Case> cases = {
        {"rewritten once",
         [&](int call, std::thread&) {
             // Only the first attempt is disturbed, so the second works on the new text. K=1 lands
             // at the end of [Ours], ahead of [Theirs]: before is 11 characters long, and the
             // expected text is split there.
             if (call == 1) RewriteInPlace(path, theirs);
         },
         0, theirs.substr(0, before.size()) + "K=1\n" + theirs.substr(before.size())},
        // Same size and, most likely, the same modification time: told by the text.
        {"rewritten once, same size",
         [&](int call, std::thread&) {
             // The new text is also 11 characters long, so comparing sizes would miss it and X
             // would fall back to 0.
             if (call == 1) RewriteInPlace(path, "[Ours]\nX=9\n");
         },
         0, "[Ours]\nX=9\nK=1\n"},
        {"truncated, written while the change waits",
         [&](int call, std::thread& late) {
             if (call != 1) return;
             // The file stays empty for about 100 ms while the descriptor is open. Taking that
             // empty text as the tool's result would lose both sections, so the change has to wait
             // for the text to arrive.
             int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
             late = std::thread([fd, &theirs] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 ssize_t ignored = ::write(fd, theirs.data(), theirs.size());
                 (void)ignored;
                 ::close(fd);
             });
         },
         0, theirs.substr(0, before.size()) + "K=1\n" + theirs.substr(before.size())},
        {"rewritten every time",
         [&](int call, std::thread&) { RewriteInPlace(path, "[Theirs]\nA=" + std::to_string(call) + "\n"); },
         platform::kErrorBusy, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path_, before);
        int calls = 0;
        std::thread late;
        long rc = IniFile(path_.string()).Edit(
            [&](platform::IniDocument& document) {
                // The document has been read by now, so meddling here falls between the read and
                // the write. The count grows with each repeated attempt.
                c.meddle(++calls, late);
                return document.SetValue("Ours", "K", "1");
            },
            false);
        // The thread may still be writing, and destroying a joinable std::thread ends the program,
        // so it is joined before the file is compared.
        if (late.joinable()) late.join();
        EXPECT_EQ(rc, c.code);
        // Given up: the tool's last text stands, nothing of the change.
        EXPECT_EQ(ReadBytes(path_), c.code == 0 ? c.after : "[Theirs]\nA=" + std::to_string(calls) + "\n");
    }
}

}  // namespace
