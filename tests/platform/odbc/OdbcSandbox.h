// SPDX-License-Identifier: GPL-3.0-or-later
// A sandbox of unixODBC's own locations for tests: ODBCSYSINI, ODBCINI and
// HOME in a fresh temporary directory, the local hives there too, the ODBC
// subtrees mounted, and odbcinst.ini naming the real Debian drivers.
#pragma once

#include "platform/odbc/OdbcSubtrees.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Points the process environment at a temporary directory, writes the configuration there and then
// mounts the ODBC subtrees, so that a derived test, the registry calls it makes and the tools it
// starts through Run all work on the same files. Tests prepare and inspect those files with
// WriteFile and ReadFile. The environment belongs to the whole process, so two of these fixtures
// cannot be active at once.
class OdbcSandbox : public ::testing::Test {
protected:
    static constexpr const char* kSqliteDriverLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

    void SetUp() override {
        char pattern[] = "/tmp/vs-odbc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // mkdtemp creates the directory with mode 0700; this lets other users pass through it too.
        chmod(m_dir.c_str(), 0755);
        std::filesystem::create_directories(m_dir + "/etc");
        std::filesystem::create_directories(m_dir + "/home");
        std::filesystem::create_directories(m_dir + "/skel");
        std::filesystem::create_directories(m_dir + "/system");
        setenv("ODBCSYSINI", (m_dir + "/etc").c_str(), 1);
        setenv("ODBCINI", UserIni().c_str(), 1);
        setenv("HOME", (m_dir + "/home").c_str(), 1);
        // Values inherited from the caller could lead unixODBC away from the files set up here.
        unsetenv("ODBCINSTINI");
        unsetenv("ODBCSEARCH");
        setenv("VESTREL_REGISTRY_DIR", (m_dir + "/registry").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir + "/home/.config").c_str(), 1);
        setenv("VESTREL_SYSTEM_DIR", (m_dir + "/system").c_str(), 1);
        // Besides the two real drivers, Gone names a library in a folder that is not created, for
        // tests of a driver that is registered but absent.
        WriteFile(m_dir + "/etc/odbcinst.ini",
                  "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + std::string(kSqliteDriverLibrary) +
                      "\n\n[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver\n"
                      "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n\n"
                      "[Gone]\nDescription=A driver whose library is missing\nDriver=" +
                      m_dir + "/missing/libgone.so\n");
        WriteFile(m_dir + "/system/vestrel.conf",
                  "[Settings]\nScrambleKey=1A2B3C4D\nDefaultUserOdbcIni=" + DefaultIni() + "\n");
        // Reset after the environment is set and before the mount, so that no state from an
        // earlier directory is carried into this test.
        platform::ResetLocalRegistry();
        // The lambda holds its own copy of the path and so does not depend on this object's
        // lifetime.
        std::string defaultIni = DefaultIni();
        platform::MountOdbcSubtrees([defaultIni] { return defaultIni; });
    }
    void TearDown() override {
        // The subtrees go first, then the registry state, and the files last, once nothing is
        // mounted on them.
        platform::UnmountOdbcSubtrees();
        platform::ResetLocalRegistry();
        std::filesystem::remove_all(m_dir);
    }

    std::string SystemIni() const { return m_dir + "/etc/odbc.ini"; }
    std::string UserIni() const { return m_dir + "/home/.odbc.ini"; }
    std::string DefaultIni() const { return m_dir + "/skel/.odbc.ini"; }
    std::string Dir() const { return m_dir; }

    static void WriteFile(const std::string& path, const std::string& text) {
        // Binary mode keeps CRLF and LF exactly as given, which tests comparing whole files rely
        // on.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // A file that does not exist reads as an empty string, the same as an empty one.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs a shell command line in the sandbox's environment; its standard
    // output, and its exit status in *status.
    static std::string Run(const std::string& command, int* status = nullptr) {
        std::string output;
        // The redirection is appended to the text, so in a command made of several parts it covers
        // the last part.
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        // *status is left untouched when the shell cannot be started, so callers preset it to a
        // value they do not expect.
        if (!pipe) return output;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        int rc = pclose(pipe);
        // A command ended by a signal has no exit status and is reported as -1.
        if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return output;
    }

    std::string m_dir;
};
