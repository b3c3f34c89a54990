// SPDX-License-Identifier: GPL-3.0-or-later
// ConnectionAttempt: spawning the helper, feeding it, reading its report.
#include "platform/odbc/ConnectionAttempt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Runs the helper as a child process, with one pipe to its standard input and one from its
// standard output. The constructor spawns it, writes the request and closes the input pipe;
// ReadReport gathers the output in m_text until it ends, and Finish reaps the child and parses
// that text. A failed start sets m_failure and leaves m_report at -1, so the reading methods
// return true at once and Finish passes the reason on. A positive m_pid means a child still to be
// reaped.
extern char** environ;

namespace platform {

namespace {

constexpr const char* kHelperName = "vestrel-odbc-connect";

// One write may take only part of the data: when 4 of 10 bytes are taken, the next call offers the
// 6 from offset 4.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ConnectionAttempt::ConnectionAttempt(const std::string& helperPath, const std::string& dsn,
                                     const std::string& userId, const std::string& password)
    : m_helperPath(helperPath) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        m_failure = std::strerror(errno);
        return;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        m_failure = std::strerror(errno);
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes lose close-on-exec, so the helper keeps just these two; were input[1]
    // also open in it, it would never see its input end.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(kHelperName), nullptr};
    int spawned = posix_spawn(&m_pid, helperPath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // posix_spawn returns the error number itself, and m_pid has no defined value after a failure.
    if (spawned != 0) {
        m_pid = -1;
        m_failure = helperPath + ": " + std::strerror(spawned);
        ::close(input[1]);
        ::close(output[0]);
        return;
    }
    // Only the report is read without waiting; the helper's end stays blocking.
    ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
    m_report = output[0];
    // A helper that ends early must not end this process through SIGPIPE.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // Each text ends in a zero byte, so an empty one keeps its place: "db", "" and "pw" give db,
    // 0, 0, pw, 0.
    std::string request = dsn + '\0' + userId + '\0' + password + '\0';
    WriteAll(input[1], request);
    ::sigaction(SIGPIPE, &previous, nullptr);
    std::fill(request.begin(), request.end(), '\0');
    ::close(input[1]);
}

ConnectionAttempt::~ConnectionAttempt() {
    if (m_pid > 0) Cancel();
    CloseReport();
}

void ConnectionAttempt::CloseReport() {
    if (m_report >= 0) ::close(m_report);
    m_report = -1;
}

void ConnectionAttempt::Reap() {
    if (m_pid <= 0) return;
    while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    // The system may give a reaped id to another process, so it must not be signalled or waited
    // for again.
    m_pid = -1;
}

bool ConnectionAttempt::ReadReport() {
    char buffer[4096];
    while (m_report >= 0) {
        ssize_t n = ::read(m_report, buffer, sizeof buffer);
        if (n > 0) {
            m_text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        // End of output or a read error; closing sets m_report to -1, which ends this loop and
        // makes later calls return true.
        CloseReport();
    }
    return true;
}

bool ConnectionAttempt::WaitForReport(std::chrono::milliseconds timeout) {
    // A fixed end time keeps partial output and interrupted polls from lengthening the wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ReadReport()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{m_report, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return ReadReport();
    }
    return true;
}

void ConnectionAttempt::Cancel() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        m_cancelled = true;
    }
    Reap();
    CloseReport();
}

ConnectionResult ConnectionAttempt::Finish() {
    ConnectionResult result;
    if (!m_failure.empty()) {
        result.failure = m_failure;
        return result;
    }
    if (m_cancelled) {
        result.failure = "the connection attempt was cancelled";
        return result;
    }
    while (!WaitForReport(std::chrono::hours(1))) {
    }
    // Reaped only after the output has ended, since a helper blocked on a full pipe would never
    // exit.
    Reap();
    if (!ParseConnectionReport(m_text, &result)) {
        // A failed parse may have filled in some records already.
        result = ConnectionResult();
        result.failure = m_helperPath + " gave no report (exit status " +
                         std::to_string(WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1) + ")";
    }
    return result;
}

}  // namespace platform
