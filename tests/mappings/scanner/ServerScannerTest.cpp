// SPDX-License-Identifier: GPL-3.0-or-later
// The server scanner notification with fixture libraries: the entry called
// with the directory, a missing entry, a missing or unloadable library, a
// configured full path, an unreadable configuration root, and the marker
// files that decide whether start-up notifies at all.
#include "mappings/ServerScanner.h"

#include "RegistryFixture.h"

#include <dlfcn.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Drives the scanner notification end to end and judges it by what it leaves on disk. The fixture
// class sets up a work directory, the log path in the registry and the environment; a test then
// calls NotifyServerScanner and compares two files: the record that the fixture library appends
// to, and the SERVSCAN log. The table tests clear what the case before left, since both files and
// the registry outlive a single call. The two tests at the end are phases of one scenario, picked
// by an environment variable: the set-up phase must run before the read-only one.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    // A file that cannot be opened contributes no characters, so a missing record or log reads as
    // an empty string, which the tests take as "not called" or "nothing logged".
    text << in.rdbuf();
    return text.str();
}

// The messages of the SERVSCAN lines, in order; each line must be an "Error".
std::vector<std::string> LoggedMessages(const fs::path& log) {
    std::vector<std::string> messages;
    std::istringstream lines(ReadAll(log));
    std::string line;
    // The date and the time must be eight characters each, and group 1 is the message. The greedy
    // group runs to the last quote of the line, so quotes inside a message are kept.
    const std::regex format("^\"Error\",\"TID=[0-9]+\",\"[0-9/]{8}\",\"[0-9:]{8}\",\"(.*)\"$");
    for (std::smatch match; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, match, format)) << line;
        // A failed match leaves the results empty, so the whole line is stored and shows up in the
        // caller's comparison instead of vanishing.
        messages.push_back(match.size() > 1 ? match[1].str() : line);
    }
    return messages;
}

bool IsMapped(const std::string& path) {
    // With RTLD_NOLOAD nothing is loaded: a handle comes back only if the library is already in
    // the process. That handle is a new reference, which the dlclose below gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

class ServerScannerTest : public RegistryFixture {
protected:
    void SetUp() override {
        // m_work is built from m_dir, so the base set-up goes first; TearDown undoes the steps in
        // reverse.
        RegistryFixture::SetUp();
        m_work = fs::path(m_dir) / "work";
        fs::create_directories(m_work / "logs");
        fs::create_directories(m_work / "server");
        setenv("VESTREL_SYSTEM_DIR", (m_work / "system").c_str(), 1);
        setenv("VS_SCANNER_RECORD", (m_work / "record").c_str(), 1);
        SetString("Logging", "LogFilePath", (m_work / "logs").string());
    }
    void TearDown() override {
        unsetenv("VS_SCANNER_RECORD");
        unsetenv("VESTREL_SYSTEM_DIR");
        RegistryFixture::TearDown();
    }
    std::vector<std::string> Logged() { return LoggedMessages(m_work / "logs/SERVSCAN.LOG"); }
    std::string Recorded() { return ReadAll(m_work / "record"); }

    fs::path m_work;
};

using Lines = std::vector<std::string>;

TEST_F(ServerScannerTest, NotificationOutcomes) {
    std::ofstream(m_work / "plain.so") << "no library";
    const std::string plain = (m_work / "plain.so").string();
    struct Case {
        const char* name;
        const char* serverScanDll;  // nullptr: no value
        std::string recorded;
        Lines logged;
    };
    // An empty record means that the entry was not called. The configured name holds "%s" and must
    // come out unchanged in the message, so it may not be used as a format string. The text file
    // plain.so exists but is no library, which gives error 193 rather than "could not be located".
    const std::vector<Case> cases = {
        {"full path is loaded and called", FIXTURE_SCANNER, "/srv/vestrel/bin\n", {}},
        {"entry missing", FIXTURE_SCANNER_WITHOUT_ENTRY, "",
         {"The procedure named 'VSUpdateMappings' could not be found in the server scanner DLL. Please verify "
          "that you are using the correct version of the DLL."}},
        {"default name not found", nullptr, "", {"The library file 'libvssrvscan.so' could not be located."}},
        {"configured name not found", "/opt/none/lib%sscan.so", "",
         {"The library file '/opt/none/lib%sscan.so' could not be located."}},
        {"not a library", plain.c_str(), "",
         {"Windows NT error number 193 occurred while attempting to load the library " + plain + "."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_work / "logs/SERVSCAN.LOG");
        fs::remove(m_work / "record");
        // Without this the case with no value would still find the ServerScanDLL of the case
        // before it.
        RegDeleteKey(m_root->Handle(), "Server");
        if (c.serverScanDll) SetString("Server", "ServerScanDLL", c.serverScanDll);
        NotifyServerScanner("/srv/vestrel/bin");
        EXPECT_EQ(Recorded(), c.recorded);
        EXPECT_EQ(Logged(), c.logged);
        // Neither library may stay mapped, whether its entry was found or not.
        EXPECT_FALSE(IsMapped(FIXTURE_SCANNER));
        EXPECT_FALSE(IsMapped(FIXTURE_SCANNER_WITHOUT_ENTRY));
    }
}

TEST_F(ServerScannerTest, EntryLookupFailureKeepsTheLibraryOwnedUntilReturned) {
    platform::SharedLibrary library(FIXTURE_SCANNER_WITHOUT_ENTRY);
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_EQ(FindScannerProcedure(library, "VSUpdateMappings"), nullptr);
    EXPECT_NE(FindScannerProcedure(library, "VSUpdateMapping"), nullptr);
    // After Free the same lookup logs error 6 instead of the missing entry. The successful lookup
    // logs nothing, so four lookups give two lines.
    library.Free();
    EXPECT_EQ(FindScannerProcedure(library, "VSUpdateMappings"), nullptr);
    EXPECT_EQ(Logged(), (Lines{"The procedure named 'VSUpdateMappings' could not be found in the server scanner "
                               "DLL. Please verify that you are using the correct version of the DLL.",
                               "Windows NT error number 6 occurred while attempting to lookup the functino "
                               "'VSUpdateMappings'."}));
}

TEST_F(ServerScannerTest, MarkerFilesDecide) {
    const fs::path dir = m_work / "server";
    auto reset = [&] {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* marker : kServerMarkerFiles) std::ofstream(dir / marker) << "";
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool server;
    };
    const std::vector<Case> cases = {
        {"all four", [] {}, true},
        {"one missing", [&] { fs::remove(dir / "libnsvs.so"); }, false},
        {"one is a directory", [&] {
             fs::remove(dir / "libwsvs.so");
             fs::create_directory(dir / "libwsvs.so");
         },
         false},
        {"other letter case", [&] {
             fs::rename(dir / "libisvs.so", dir / "LIBISVS.SO");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes remove or rename markers, so each case starts from a rebuilt directory with
        // all of them.
        reset();
        c.change();
        EXPECT_EQ(IsServerProgramDirectory(dir.string()), c.server);
        EXPECT_EQ(IsServerProgramDirectory(dir.string() + "/"), c.server);
    }
}

// Run by unprivileged.sh: root lays out a machine naming the scanner, then a
// user who may only read that machine's hive is notified.
std::string Phase() {
    // An unset variable gives an empty phase, so an ordinary run skips both tests below.
    const char* phase = std::getenv("VESTREL_UNPRIV_PHASE");
    return phase ? phase : "";
}

TEST(UnprivilegedScannerSetup, LaysOutMachine) {
    if (Phase() != "setup") GTEST_SKIP() << "run by unprivileged.sh";
    platform::ResetLocalRegistry();
    RegistryKey hive(HKEY_LOCAL_MACHINE, false);
    auto root = hive.CreateSubKey(kConfigurationRoot);
    root->CreateSubKey("Server")->SetText("ServerScanDLL", std::getenv("VS_SCANNER_FIXTURE"));
    root->CreateSubKey("Logging")->SetText("LogFilePath", std::getenv("VS_SCANNER_LOGS"));
}

TEST(UnprivilegedScanner, ReadOnlyOperatorGetsTheConfiguredScanner) {
    if (Phase() != "readonly") GTEST_SKIP() << "run by unprivileged.sh";
    platform::ResetLocalRegistry();
    NotifyServerScanner("/srv/vestrel/bin");
    EXPECT_EQ(ReadAll(std::getenv("VS_SCANNER_RECORD")), "/srv/vestrel/bin\n");
    // An empty log directory shows that the notification worked without reporting an error.
    EXPECT_TRUE(fs::is_empty(std::getenv("VS_SCANNER_LOGS")));
}

}  // namespace
