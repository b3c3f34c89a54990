// SPDX-License-Identifier: GPL-3.0-or-later
// Another user for tests run as root: the unprivileged user of
// run-unprivileged.sh (made by it when missing), as owner of what a test
// plants, and a command started as that user and stopped by its id.
#pragma once

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

struct OtherUser {
    uid_t uid;
    gid_t gid;
};

// The user, or nothing when not run as root. script: run-unprivileged.sh.
inline std::optional<OtherUser> FindOtherUser(const std::string& script) {
    if (::geteuid() != 0) return std::nullopt;
    if (std::system(("bash '" + script + "' true").c_str()) != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("vsunpriv");
    if (entry == nullptr) return std::nullopt;
    return OtherUser{entry->pw_uid, entry->pw_gid};
}

// A shell command run as that user, in a process group of its own, until
// Stop (or the object's end) ends the group.
class OtherUserProcess {
public:
    OtherUserProcess(const std::string& script, const std::string& command) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::execlp("bash", "bash", script.c_str(), "/bin/sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~OtherUserProcess() { Stop(); }
    OtherUserProcess(const OtherUserProcess&) = delete;
    OtherUserProcess& operator=(const OtherUserProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    void Stop() {
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};
