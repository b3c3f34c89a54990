// SPDX-License-Identifier: GPL-3.0-or-later
// The server log line writer: where LogFilePath sends a line, its fallback to
// the system directory, and the line's format, against a real local hive and
// real temporary directories.
#include "config/ServerLogWriter.h"

#include "RegistryFixture.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that is missing or cannot be opened, as the stream just fails.
// A check on an absent log therefore sees no text and no exception.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file below dir, relative to it.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    // Directories are left out, so the empty ones the fixture lays out do not show up. The sort is
    // needed because the iterator's order is unspecified and callers compare the result with a
    // fixed list.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Lays out one work directory with a place for each possible destination: logs/Server for
// LogFilePath, system for the fallback and cwd for a path without a directory. A listing of the
// work directory then shows where a line went.
class ServerLogWriterTest : public RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        m_work = fs::path(m_dir) / "work";
        fs::create_directories(m_work / "logs" / "Server");
        fs::create_directories(m_work / "system");
        fs::create_directories(m_work / "cwd");
        setenv("VESTREL_SYSTEM_DIR", (m_work / "system").c_str(), 1);
        // Remembered before the change, so that TearDown can go back. The working directory moves
        // into the tree so that a bare file name lands where FilesBelow can see it.
        m_oldCwd = fs::current_path();
        fs::current_path(m_work / "cwd");
    }
    void TearDown() override {
        // Undone in reverse order of SetUp: the process leaves the work directory before the base
        // fixture is torn down.
        fs::current_path(m_oldCwd);
        unsetenv("VESTREL_SYSTEM_DIR");
        RegistryFixture::TearDown();
    }
    std::string W(const std::string& rel) const { return (m_work / rel).string(); }

    fs::path m_work;
    fs::path m_oldCwd;
};

TEST_F(ServerLogWriterTest, LogFilePathDecidesWhereTheLineGoes) {
    struct Case {
        const char* name;
        // Runs after the loop has removed the Logging key and the earlier files, so a case has to
        // set up whatever it needs itself.
        std::function<void()> configure;
        // The complete list in sorted order: a line in the wrong place, or in two places, fails
        // the case as well as a missing one.
        std::vector<std::string> files;  // below the work directory afterwards
    };
    const std::string dir = W("logs/Server");
    // Three outcomes are told apart: a usable directory takes the line, an unusable one sends it
    // to the system directory, and a value that is absent, of another type or too long writes
    // nothing, not even to the fallback.
    const std::vector<Case> cases = {
        {"directory keeps its letter case", [&] { SetString("Logging", "LogFilePath", dir); },
         {"logs/Server/SERVSCAN.LOG"}},
        {"trailing slash adds none", [&] { SetString("Logging", "LogFilePath", dir + "/"); },
         {"logs/Server/SERVSCAN.LOG"}},
        {"missing directory falls back", [&] { SetString("Logging", "LogFilePath", W("logs/none")); },
         {"system/SERVSCAN.LOG"}},
        {"a file as directory falls back", [&] {
             // The path exists but is no directory, so no log can be opened below it. The file
             // itself stays and is therefore in the expected list.
             std::ofstream(W("logs/file")) << "x";
             SetString("Logging", "LogFilePath", W("logs/file"));
         },
         {"logs/file", "system/SERVSCAN.LOG"}},
        {"empty value is the bare file name", [&] { SetString("Logging", "LogFilePath", ""); },
         {"cwd/SERVSCAN.LOG"}},
        {"no value writes nothing", [&] { SetString("Logging", "Other", dir); }, {}},
        {"no Logging key writes nothing", [] {}, {}},
        {"number-typed value writes nothing",
         [&] { SetRaw("Logging", "LogFilePath", REG_DWORD, {1, 0, 0, 0}); }, {}},
        {"expandable text is not the text type", [&] {
             // The same text as in the first case, ended by a zero byte, so the type is the one
             // difference that can stop the line.
             std::vector<std::uint8_t> data(dir.begin(), dir.end());
             data.push_back(0);
             SetRaw("Logging", "LogFilePath", REG_EXPAND_SZ, data);
         },
         {}},
        {"a value over the room writes nothing",
         [&] { SetString("Logging", "LogFilePath", dir + std::string(2100, '/')); }, {}},
        {"no fallback either loses the line", [&] {
             // Neither directory exists. The empty expectation also shows that the writer creates
             // no missing directories.
             SetString("Logging", "LogFilePath", W("logs/none"));
             setenv("VESTREL_SYSTEM_DIR", W("system/none").c_str(), 1);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is not checked, so a key that is not there is no failure.
        RegDeleteKey(m_root->Handle(), "Logging");
        for (const char* sub : {"logs/Server/SERVSCAN.LOG", "system/SERVSCAN.LOG", "cwd/SERVSCAN.LOG", "logs/file"})
            fs::remove(m_work / sub);
        // Set again for each case because the last one points it elsewhere. It has to come before
        // configure(), which may override it.
        setenv("VESTREL_SYSTEM_DIR", W("system").c_str(), 1);
        c.configure();
        // The mixed-case name shows that the file name is put in capitals, while the directory
        // keeps its letters.
        WriteLogLine("servScan", "Error", "one line");
        EXPECT_EQ(FilesBelow(m_work), c.files);
    }
}

// The log directory may be writable by others: what they plant as the log
// file is not written through, and the line goes to the fallback.
TEST_F(ServerLogWriterTest, APlantedLinkOrSpecialFileIsNotWrittenThrough) {
    const fs::path log = m_work / "logs/Server/SERVSCAN.LOG";
    const fs::path target = m_work / "target";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases = {
        {"link to a file", [&] {
             // The text is a marker: a writer that truncates the target or appends to it changes
             // "keep".
             std::ofstream(target) << "keep";
             fs::create_symlink(target, log);
         }},
        {"dangling link", [&] { fs::create_symlink(target, log); }},
        {"FIFO without reader", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }},
        {"hard link", [&] {
             // A hard link is a regular file under a second name, so a check for links or special
             // files alone would not notice it; its link count of 2 does differ.
             std::ofstream(target) << "keep";
             fs::create_hard_link(target, log);
         }},
    };
    SetString("Logging", "LogFilePath", W("logs/Server"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a symbolic link leaves its target, so both are named. A leftover log would make
        // the next plant fail because the name is taken.
        for (const fs::path& path : {log, target, m_work / "system/SERVSCAN.LOG"}) fs::remove(path);
        c.plant();
        // Taken after planting: true for the link to a file and the hard link, false for the
        // dangling link and the FIFO. In the dangling case a target that appears later was created
        // through the link.
        const bool hadTarget = fs::exists(target);
        // In the FIFO case the call must also return: a blocking open for writing would wait for a
        // reader that never comes.
        WriteLogLine("SERVSCAN", "Error", "one line");
        EXPECT_EQ(fs::exists(target), hadTarget);
        if (hadTarget) {
            EXPECT_EQ(ReadAll(target), "keep");
        }
        // Exactly one line break means the line was neither lost nor written twice; a missing
        // fallback file reads as empty and counts 0.
        const std::string fallback = ReadAll(m_work / "system/SERVSCAN.LOG");
        EXPECT_EQ(std::count(fallback.begin(), fallback.end(), '\n'), 1) << "the line went to the fallback";
    }
}

TEST_F(ServerLogWriterTest, FindLogFileAndFallbackPaths) {
    EXPECT_EQ(FindLogFile("SERVSCAN"), std::nullopt);
    SetString("Logging", "LogFilePath", "/var/log/Vestrel");
    EXPECT_EQ(FindLogFile("servscan"), "/var/log/Vestrel/SERVSCAN.LOG");
    // A closing backslash counts as a separator, so no slash is added. The text is not checked
    // against the file system: no such directory is needed for an answer.
    SetString("Logging", "LogFilePath", "C:\\LOGS\\");
    EXPECT_EQ(FindLogFile("SERVSCAN"), "C:\\LOGS\\SERVSCAN.LOG");
    // LogFilePath still holds the backslash path here, so the fallback depends on the system
    // directory alone.
    EXPECT_EQ(FindFallbackLogFile("ServScan"), W("system/SERVSCAN.LOG"));
}

TEST_F(ServerLogWriterTest, LinesAreAppendedInTheQuotedFormat) {
    SetString("Logging", "LogFilePath", W("logs/Server"));
    // The %s and the inner quotes must come out unchanged: the message is data, not a format
    // string, and quotes are not doubled.
    WriteLogLine("SERVSCAN", "Error", "The library file 'lib%s,\"x\".so' could not be located.");
    // Each line break character becomes one space, so "\r\n" gives two: "two lines  joined". One
    // call thus stays one line in the file.
    WriteLogLine("SERVSCAN", "Warn\"ing", "two\nlines\r\njoined");

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Months count from 0 and years from 1900, so a tm_year of 125 is printed as 25.
    char date[32];
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", unsigned(local.tm_mon + 1) % 100, unsigned(local.tm_mday) % 100,
                  unsigned(local.tm_year) % 100);
    // The kernel's thread number, not a pthread handle. It matches because the test reads it on
    // the thread that wrote the lines.
    const std::string tid = "TID=" + std::to_string(static_cast<long>(syscall(SYS_gettid)));

    const std::string text = ReadAll(m_work / "logs/Server/SERVSCAN.LOG");
    const std::regex line1("^\"Error\",\"" + tid + "\",\"" + std::string(date) +
                           "\",\"[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\","
                           "\"The library file 'lib%s,\"x\"\\.so' could not be located\\.\"\n");
    // The leading line break ties this entry to the end of the one before it, and the closing one
    // ends the text. Date and time are checked by shape alone here.
    const std::regex line2("\n\"Warn\"ing\",\"" + tid + "\",\"[0-9/]{8}\",\"[0-9:]{8}\",\"two lines  joined\"\n$");
    EXPECT_TRUE(std::regex_search(text, line1)) << text;
    EXPECT_TRUE(std::regex_search(text, line2)) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

}  // namespace
