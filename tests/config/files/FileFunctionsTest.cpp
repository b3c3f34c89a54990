// SPDX-License-Identifier: GPL-3.0-or-later
// The shared file functions against a real temporary directory tree.
#include "config/FileFunctions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/SystemDirectory.h"
#include "platform/SystemError.h"

namespace {

namespace fs = std::filesystem;

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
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
    std::optional<std::string> old_;
};

class FileFunctionsTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vs-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "LOGS");
        fs::create_directory(dir_ / "system");
        std::ofstream(dir_ / "file.txt") << "x";
        systemDir_.emplace("VESTREL_SYSTEM_DIR", (dir_ / "system").c_str());
    }
    void TearDown() override {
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
    const Case cases[] = {
        {P("LOGS"), true},        {P("LOGS") + "  ", true}, {P("LOGS") + "/", true}, {P("LOGS") + "/ \t", true},
        {P("file.txt"), false},   {P("missing"), false},    {"", false},             {"   ", false},
        {"/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDirectory(c.path), c.expected) << "'" << c.path << "'";
}

TEST_F(FileFunctionsTest, UnlistableDirectoryIsNoDirectory) {
    if (::geteuid() == 0) GTEST_SKIP() << "root lists every directory";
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
    std::ofstream(P("big.log")) << std::string(10 * 1024, 'x');
    EXPECT_TRUE(CreateEmptyFile(P("big.log")));
    EXPECT_EQ(fs::file_size(P("big.log")), 0u);
    EXPECT_TRUE(CreateEmptyFile(P("LOGS/ERRORS.LOG")));
    EXPECT_TRUE(FileExists(P("LOGS/ERRORS.LOG")));
    EXPECT_FALSE(CreateEmptyFile(P("missing/ERRORS.LOG")));
    EXPECT_FALSE(CreateEmptyFile(P("LOGS")));
}

TEST(PathFunctions, DirectoryOfAndSplitPath) {
    struct Case {
        const char* path;
        const char* directoryOf;
        const char* directory;
        const char* baseName;
        const char* extension;
    };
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
        ScopedEnv empty("VESTREL_SYSTEM_DIR", "");
        EXPECT_EQ(platform::SystemDirectory(), "/etc/vestrel");
    }
    ScopedEnv set("VESTREL_SYSTEM_DIR", "/srv/vestrel/etc//");
    EXPECT_EQ(platform::SystemDirectory(), "/srv/vestrel/etc");
}

TEST(SystemDirectory, ProgramPathIsTheRunningProgram) {
    std::string path = platform::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(fs::path(path).filename(), "test_config_files");
}

TEST_F(FileFunctionsTest, IniTextInTheSystemDirectory) {
    EXPECT_EQ(IniFilePath("KORIN.INI"), P("system/KORIN.INI"));
    EXPECT_EQ(IniFilePath(P("other.ini")), P("other.ini"));
    EXPECT_EQ(ReadIniText("Sales", "DBUserID", "none", "KORIN.INI"), "none");

    ASSERT_TRUE(WriteIniText("Sales", "DBUserID", "scott", "KORIN.INI"));
    ASSERT_TRUE(WriteIniText("Sales", "Long", std::string(300, 'q'), "KORIN.INI"));
    EXPECT_EQ(ReadIniText("SALES", "dbuserid", "", "KORIN.INI"), "scott");
    EXPECT_EQ(ReadIniText("Sales", "Long", "", "KORIN.INI"), std::string(254, 'q'));
    EXPECT_EQ(ReadIniText("Sales", "DBPassword", "dflt", "KORIN.INI"), "dflt");
    EXPECT_EQ(ReadIniText("Stock", "DBUserID", "dflt", "KORIN.INI"), "dflt");

    struct stat st {};
    ASSERT_EQ(::stat(P("system/KORIN.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a new credential file is readable by its owner only";
}

TEST_F(FileFunctionsTest, IniTextDropsOneEnclosingPairOfQuotesAndTrimsTheDefault) {
    {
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
    platform::SetLastError(0);
    EXPECT_FALSE(WriteIniText("A", "k", "v", P("missing/KORIN.INI")));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_FALSE(WriteIniText("A", "k", "two\nlines", "KORIN.INI"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
}

}  // namespace
