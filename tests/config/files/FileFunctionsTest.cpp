// SPDX-License-Identifier: GPL-3.0-or-later
// The shared file functions against a real temporary directory tree.
#include "config/FileFunctions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/SystemDirectory.h"
#include "platform/SystemError.h"

namespace {

namespace fs = std::filesystem;

// Runs the shared path, file and INI functions against real files. Each fixture test gets its own
// directory under /tmp with LOGS, system and file.txt in it, and VESTREL_SYSTEM_DIR points at
// system so that bare INI names resolve inside that tree. Environment changes go through a scoped
// object that remembers the old value and puts it back. Table-driven tests plant one state per
// case, call the function and check both its result and what is left on disk.
class ScopedEnv {
public:
    // Keeps the name pointer without copying it, so the name must outlive the object; the tests
    // pass literals. A null value unsets the variable, while "" sets it to empty text, and the
    // system directory test needs both.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change because setenv and unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Empty when the variable was not set before, which is different from having been set to empty
    // text.
    std::optional<std::string> old_;
};

class FileFunctionsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vs-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "LOGS");
        fs::create_directory(dir_ / "system");
        std::ofstream(dir_ / "file.txt") << "x";
        // Comes after the directory exists; setenv copies the text, so the temporary path string
        // may go away after this line.
        systemDir_.emplace("VESTREL_SYSTEM_DIR", (dir_ / "system").c_str());
    }
    void TearDown() override {
        // The variable is restored before the tree goes, so it never names a directory that has
        // been removed.
        systemDir_.reset();
        fs::remove_all(dir_);
    }
    std::string P(const std::string& rel) const { return (dir_ / rel).string(); }

    fs::path dir_;
    std::optional<ScopedEnv> systemDir_;
};

TEST_F(FileFunctionsTest, IsDirectory) {
    struct Case {
        std::string path;
        bool expected;
    };
    // Trailing blanks and a trailing slash do not count, even combined as in "LOGS/ \t". A path of
    // blanks only is as good as empty and gives false, yet "/" must survive the trimming as the
    // root.
    const Case cases[] = {
        {P("LOGS"), true},        {P("LOGS") + "  ", true}, {P("LOGS") + "/", true}, {P("LOGS") + "/ \t", true},
        {P("file.txt"), false},   {P("missing"), false},    {"", false},             {"   ", false},
        {"/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDirectory(c.path), c.expected) << "'" << c.path << "'";
}

TEST_F(FileFunctionsTest, UnlistableDirectoryIsNoDirectory) {
    // Permission bits do not stop root from listing, so the mode set below would have no effect.
    if (::geteuid() == 0) GTEST_SKIP() << "root lists every directory";
    // Mode 0300 leaves write and search permission but no read: the directory exists and can be
    // entered, yet listing it fails. The mode is put back afterwards so that TearDown can clear
    // the tree.
    ASSERT_EQ(::chmod(P("LOGS").c_str(), 0300), 0);
    EXPECT_FALSE(IsDirectory(P("LOGS")));
    ::chmod(P("LOGS").c_str(), 0700);
}

TEST_F(FileFunctionsTest, FileExists) {
    EXPECT_TRUE(FileExists(P("file.txt")));
    EXPECT_FALSE(FileExists(P("LOGS")));
    EXPECT_FALSE(FileExists(P("missing")));
    EXPECT_FALSE(FileExists(""));
}

TEST_F(FileFunctionsTest, CreateEmptyFileCreatesOrEmpties) {
    // Starts with 10240 bytes, so the size of 0 below proves that an existing file is emptied and
    // not just left alone.
    std::ofstream(P("big.log")) << std::string(10 * 1024, 'x');
    EXPECT_TRUE(CreateEmptyFile(P("big.log")));
    EXPECT_EQ(fs::file_size(P("big.log")), 0u);
    EXPECT_TRUE(CreateEmptyFile(P("LOGS/ERRORS.LOG")));
    EXPECT_TRUE(FileExists(P("LOGS/ERRORS.LOG")));
    // A missing parent directory is not created on the way.
    EXPECT_FALSE(CreateEmptyFile(P("missing/ERRORS.LOG")));
    EXPECT_FALSE(CreateEmptyFile(P("LOGS")));
}

TEST_F(FileFunctionsTest, CreateEmptyFileNeverFollowsALinkAndEmptiesOnlyAPlainFile) {
    std::ofstream(P("target")) << "keep";
    struct Case {
        const char* name;
        // Puts the case's kind of entry at the path before the call; the "missing" case plants
        // nothing.
        std::function<void(const fs::path&)> plant;  // at LOGS/ERRORS.LOG
        int error;                                    // 0: emptied or created
    };
    // Each refused kind has its own errno: ELOOP for symbolic links, whatever they point to,
    // EINVAL for a FIFO and EMLINK for a file with a second name. Opening a FIFO for writing
    // normally blocks until a reader comes, so that case also shows that the call returns.
    const std::vector<Case> cases = {
        {"plain file", [](const fs::path& at) { std::ofstream(at) << "old lines"; }, 0},
        {"missing", [](const fs::path&) {}, 0},
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(P("target"), at); }, ELOOP},
        {"dangling link", [&](const fs::path& at) { fs::create_symlink(P("made-by-the-link"), at); }, ELOOP},
        {"link to a directory", [&](const fs::path& at) { fs::create_directory_symlink(P("system"), at); }, ELOOP},
        {"FIFO without reader", [](const fs::path& at) { ::mkfifo(at.c_str(), 0666); }, EINVAL},
        {"hard link", [&](const fs::path& at) { fs::create_hard_link(P("target"), at); }, EMLINK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = P("LOGS/ERRORS.LOG");
        // Removes the entry itself, not what a link points to, and does not throw when nothing is
        // there, as in the first round.
        fs::remove(at);
        c.plant(at);
        // Cleared so that an errno left by an earlier case cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(CreateEmptyFile(at.string()), c.error == 0);
        if (c.error == 0) {
            // symlink_status looks at the entry itself; a plain status would follow a link and
            // report its target as a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
            EXPECT_EQ(fs::file_size(at), 0u);
        } else {
            EXPECT_EQ(errno, c.error);
        }
        // "keep" is four bytes, so emptying it through a symbolic or hard link would show here as
        // 0.
        EXPECT_EQ(fs::file_size(P("target")), 4u) << "what a link points to stays as it is";
        EXPECT_FALSE(fs::exists(P("made-by-the-link")));
    }
    // ELOOP gets a sentence of its own that explains the refusal; other codes get the path, the
    // system's text and a full stop.
    EXPECT_EQ(DescribeFileError("/m/LOG/ERRORS.LOG", ELOOP),
              "/m/LOG/ERRORS.LOG is a symbolic link, which is not followed in a directory that others can write.");
    EXPECT_EQ(DescribeFileError("/m/LOG/ERRORS.LOG", ENOENT), "/m/LOG/ERRORS.LOG: No such file or directory.");
}

TEST_F(FileFunctionsTest, ReadingOpensOnlyAnExistingPlainFileAndMakesNothing) {
    std::ofstream(P("target")) << "keep";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;  // at LOGS/ERRORS.LOG
        int error;                                    // 0: opened for reading
    };
    const std::vector<Case> cases = {
        {"plain file", [](const fs::path& at) { std::ofstream(at) << "old lines"; }, 0},
        {"missing", [](const fs::path&) {}, ENOENT},
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(P("target"), at); }, ELOOP},
        {"dangling link", [&](const fs::path& at) { fs::create_symlink(P("made-by-the-link"), at); }, ELOOP},
        {"FIFO without writer", [](const fs::path& at) { ::mkfifo(at.c_str(), 0666); }, EINVAL},
        {"hard link", [&](const fs::path& at) { fs::create_hard_link(P("target"), at); }, EMLINK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = P("LOGS/ERRORS.LOG");
        fs::remove(at);
        c.plant(at);
        errno = 0;
        // Preset to the opposite of what is expected, so the false below must have been stored by
        // the call.
        bool created = true;
        const int fd = OpenPlainFile(at.string(), O_RDONLY, true, &created);
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            char text[16] = {};
            // "old lines" has nine characters, so all of it fits into the 16-byte buffer in one
            // read.
            EXPECT_EQ(::read(fd, text, sizeof text), 9);
            EXPECT_EQ(::write(fd, "x", 1), -1) << "opened for reading only";
            ::close(fd);
            EXPECT_FALSE(created);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
        }
        // The planted entry is still there after success and refusal alike, and only the missing
        // case leaves the path empty. symlink_status makes a dangling link count as present.
        EXPECT_EQ(fs::exists(fs::symlink_status(at)), c.error != ENOENT) << "nothing is made";
        EXPECT_FALSE(fs::exists(P("made-by-the-link")));
    }
}

TEST_F(FileFunctionsTest, AGroupSharedFileMadeHereTakesItsDirectorysGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory another group";
    const gid_t group = 65534;
    // An owner of -1 leaves the owner as it is and changes the group only.
    ASSERT_EQ(::chown(P("LOGS").c_str(), static_cast<uid_t>(-1), group), 0);
    // With this mask the group write bit is cleared from the mode given at creation, so finding it
    // in the first case shows that the function takes care of it separately.
    const mode_t old = ::umask(022);
    struct Case {
        bool groupShared;
        bool existing;
        gid_t group;
        bool groupWrites;
    };
    // A new shared file takes the directory's group and becomes group-writable; a new unshared one
    // keeps the process's group without that bit. Asking for sharing changes nothing on a file
    // that already exists.
    const std::vector<Case> cases = {
        {true, false, group, true},
        {false, false, ::getegid(), false},
        {true, true, ::getegid(), false},  // an existing file keeps its group and mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.groupShared) + std::to_string(c.existing));
        const std::string path = P("LOGS/MESSAGES.LOG");
        fs::remove(path);
        if (c.existing) std::ofstream(path) << "x";
        // Starts as the opposite of the expected value, so the call has to set it in both
        // directions.
        bool created = !c.existing;
        // Unlike the read-only open tested above, opening for writing makes a missing file.
        const int fd = OpenPlainFile(path, O_WRONLY, c.groupShared, &created);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(created, !c.existing);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_gid, c.group);
        EXPECT_EQ((info.st_mode & S_IWGRP) != 0, c.groupWrites);
        EXPECT_EQ(info.st_mode & S_IWOTH, 0u);
    }
    ::umask(old);
}

TEST(PathFunctions, DirectoryOfAndSplitPath) {
    struct Case {
        const char* path;
        const char* directoryOf;
        const char* directory;
        const char* baseName;
        const char* extension;
    };
    // DirectoryOf keeps the final slash, while SplitPath drops it except for the root. The
    // extension starts after the last dot, so "c.tar.gz" gives "c.tar" and "gz". A leading dot
    // belongs to the base name: ".profile" has no extension, but ".odbc.ini" splits into ".odbc"
    // and "ini".
    const Case cases[] = {
        {"/srv/vestrel/bin/vsadmin.bin", "/srv/vestrel/bin/", "/srv/vestrel/bin", "vsadmin", "bin"},
        {"/PROGRAM.EXE", "/", "/", "PROGRAM", "EXE"},
        {"/SERVER/NOEXT.", "/SERVER/", "/SERVER", "NOEXT", ""},
        {"/SERVER/NOEXT", "/SERVER/", "/SERVER", "NOEXT", ""},
        {"/a.b/c.tar.gz", "/a.b/", "/a.b", "c.tar", "gz"},
        {"/etc/.odbc.ini", "/etc/", "/etc", ".odbc", "ini"},
        {"/etc/.profile", "/etc/", "/etc", ".profile", ""},
        {"/srv/logs/", "/srv/logs/", "/srv/logs", "", ""},
        {"vsadmin", "", "", "vsadmin", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryOf(c.path), c.directoryOf) << c.path;
        // The "?" marks show that each output is overwritten even when its result is empty.
        std::string directory = "?", baseName = "?", extension = "?";
        SplitPath(c.path, &directory, &baseName, &extension);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(baseName, c.baseName) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
}

// The family does not depend on whether a service manager can be reached.
TEST(OSFamily, AlwaysTheFamilyWithServices) {
    for (const char* bus : {"unix:path=/tmp/none", ""}) {
        ScopedEnv set("VESTREL_SERVICE_BUS", bus);
        EXPECT_EQ(GetOSFamily(), 0) << bus;
    }
}

TEST(SystemDirectory, FromTheEnvironmentOrTheDefault) {
    {
        ScopedEnv unset("VESTREL_SYSTEM_DIR", nullptr);
        EXPECT_EQ(platform::SystemDirectory(), "/etc/vestrel");
    }
    {
        // A variable set to empty text counts as not set.
        ScopedEnv empty("VESTREL_SYSTEM_DIR", "");
        EXPECT_EQ(platform::SystemDirectory(), "/etc/vestrel");
    }
    // All trailing slashes are dropped, here two of them.
    ScopedEnv set("VESTREL_SYSTEM_DIR", "/srv/vestrel/etc//");
    EXPECT_EQ(platform::SystemDirectory(), "/srv/vestrel/etc");
}

TEST(SystemDirectory, ProgramPathIsTheRunningProgram) {
    std::string path = platform::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(FileExists(path));
    // Tied to the name of the test executable, so renaming that build target means changing this
    // text too.
    EXPECT_EQ(fs::path(path).filename(), "test_config_files");
}

TEST_F(FileFunctionsTest, IniTextInTheSystemDirectory) {
    // A bare name lands in the system directory, while a name with a path is used as it stands.
    EXPECT_EQ(IniFilePath("KORIN.INI"), P("system/KORIN.INI"));
    EXPECT_EQ(IniFilePath(P("other.ini")), P("other.ini"));
    EXPECT_EQ(ReadIniText("Sales", "DBUserID", "none", "KORIN.INI"), "none");

    ASSERT_TRUE(WriteIniText("Sales", "DBUserID", "scott", "KORIN.INI"));
    // Stores 300 characters, of which the read below gives back the first 254.
    ASSERT_TRUE(WriteIniText("Sales", "Long", std::string(300, 'q'), "KORIN.INI"));
    // Section and key names are found whatever their case.
    EXPECT_EQ(ReadIniText("SALES", "dbuserid", "", "KORIN.INI"), "scott");
    EXPECT_EQ(ReadIniText("Sales", "Long", "", "KORIN.INI"), std::string(254, 'q'));
    EXPECT_EQ(ReadIniText("Sales", "DBPassword", "dflt", "KORIN.INI"), "dflt");
    EXPECT_EQ(ReadIniText("Stock", "DBUserID", "dflt", "KORIN.INI"), "dflt");

    struct stat st {};
    ASSERT_EQ(::stat(P("system/KORIN.INI").c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits as well, so none of those may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a new credential file is readable by its owner only";
}

TEST_F(FileFunctionsTest, IniTextDropsOneEnclosingPairOfQuotesAndTrimsTheDefault) {
    {
        // The file is written directly to get the quotes in exactly as shown; the block closes the
        // stream, so everything is on disk before the first read.
        std::ofstream file(P("system/KORIN.INI"));
        file << "[Q]\n"
                "double=\"scott tiger\"\n"
                "single='scott'\n"
                "nested=\"'x'\"\n"
                "twice=\"\"x\"\"\n"
                "mixed=\"x'\n"
                "open=\"x\n"
                "inner=a\"b\"c\n"
                "lone=\"\n"
                "empty=\"\"\n"
                "padded=  \"  x  \"  \n"
                "long=\"" << std::string(300, 'q') << "\"\n";
    }
    struct Case {
        const char* key;
        const char* defaultValue;
        std::string expected;
    };
    // One matching outer pair goes, and blanks inside it stay. Unequal, single or inner quotes are
    // left alone. The pair is dropped before the cut to 254: cutting first would leave "long" with
    // an unmatched opening quote. A present but empty value beats the default "d". Defaults lose
    // trailing blanks only and keep their quotes.
    const Case cases[] = {
        {"double", "", "scott tiger"},
        {"single", "", "scott"},
        {"nested", "", "'x'"},
        {"twice", "", "\"x\""},
        {"mixed", "", "\"x'"},
        {"open", "", "\"x"},
        {"inner", "", "a\"b\"c"},
        {"lone", "", "\""},
        {"empty", "d", ""},
        {"padded", "", "  x  "},
        {"long", "", std::string(254, 'q')},
        {"missing", "dflt  \t ", "dflt"},
        {"missing", "  lead", "  lead"},
        {"missing", "\"quoted\" ", "\"quoted\""},
        {"missing", "   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadIniText("Q", c.key, c.defaultValue, "KORIN.INI"), c.expected) << c.key << " / " << c.defaultValue;
}

TEST_F(FileFunctionsTest, FailedIniWriteIsReported) {
    // Cleared first so that the code checked below comes from the failed write.
    platform::SetLastError(0);
    EXPECT_FALSE(WriteIniText("A", "k", "v", P("missing/KORIN.INI")));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    // An INI value takes up one line, so text with a line break is refused as a bad parameter
    // instead of spilling into a second line.
    EXPECT_FALSE(WriteIniText("A", "k", "two\nlines", "KORIN.INI"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
}

}  // namespace
