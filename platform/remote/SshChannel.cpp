// SPDX-License-Identifier: GPL-3.0-or-later
// The ssh child: posix_spawnp with its three standard descriptors replaced,
// every descriptor of ours close-on-exec so that a later child never keeps
// this one's streams open, and poll-based waits with deadlines.
#include "platform/remote/SshChannel.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts one child process with its three standard streams tied to this process, exchanges bytes
// with it under deadlines and ends it. Start fills m_pid and the three descriptors that the other
// methods work on; a descriptor of -1 means that stream is closed. While Write or ReadSome waits,
// standard error is polled beside the main stream and goes through ReadErrors, which collects it
// in m_errors or forwards it. Once Finish has reaped the child, m_pid is -1 again; the destructor
// calls Finish when that has not happened yet.
extern char** environ;

namespace platform::remote {

namespace {

constexpr std::size_t kMaxCollectedErrors = 8 * 1024;

// Turns a deadline into a poll timeout. A passed deadline gives 0, so poll still reports what is
// ready without waiting; it never gives a negative number, which poll would take as "wait for
// ever". The upper cap keeps the cast to int in range.
int MillisecondsUntil(SshChannel::Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SshChannel::Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Setting fd to -1 makes a second call harmless and keeps a descriptor number the system has since
// reused from being closed by mistake.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void WriteToStderr(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        // A signal can interrupt the write before any byte is taken, so it is tried again; any
        // other failure drops the rest of the text.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

SshChannel::~SshChannel() {
    if (m_pid > 0) Finish(std::chrono::milliseconds(2000));
    CloseAll();
}

bool SshChannel::Start(const std::string& program, const std::vector<std::string>& args, std::string& reason) {
    int in[2], out[2], err[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        reason = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        reason = std::string("cannot create a pipe: ") + std::strerror(errno);
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        reason = std::string("cannot create a pipe: ") + std::strerror(errno);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps exactly these three descriptors
    // while the originals vanish at its exec.
    posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored SIGPIPE and a blocked signal mask would both survive exec. The child therefore
    // starts with SIGPIPE at its default action and with no signal blocked.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    // The child's ends are closed just below whether or not the spawn worked. If this process kept
    // out[1] or err[1] open, reading would never reach end of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[1]), ::close(out[1]), ::close(err[1]);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        reason = "cannot start " + program + ": " + std::strerror(rc);
        ::close(in[0]), ::close(out[0]), ::close(err[0]);
        return false;
    }
    m_pid = pid;
    m_in = in[0];
    m_out = out[0];
    m_err = err[0];
    return true;
}

bool SshChannel::Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (m_in < 0) return false;
        pollfd fds[2] = {{m_in, POLLOUT, 0}, {m_err, POLLIN, 0}};
        // Standard error is the second entry, so passing a count of 1 leaves it out once it has
        // closed; fds[1] is looked at only while m_err is open.
        int ready = ::poll(fds, m_err >= 0 ? 2 : 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // Standard error is emptied during the write as well: a child blocked on a full error pipe
        // would stop reading its input, and both sides would wait for each other.
        if (m_err >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) ReadErrors();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        if (!(fds[0].revents & POLLOUT)) {
            if (Clock::now() >= deadline) return false;  // standard error alone never extends the wait
            continue;
        }
        // MSG_NOSIGNAL turns a vanished reader into an error return instead of SIGPIPE.
        // MSG_DONTWAIT makes send take only what fits, so the deadline is checked again in poll
        // before the remainder goes out.
        ssize_t sent = ::send(m_in, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

SshChannel::ReadResult SshChannel::ReadSome(std::vector<std::uint8_t>& buffer, Clock::time_point deadline) {
    for (;;) {
        if (m_out < 0) return ReadResult::End;
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        int ready = ::poll(fds, m_err >= 0 ? 2 : 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReadResult::Error;
        if (ready == 0) return ReadResult::Timeout;
        if (m_err >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) ReadErrors();
        // Only standard error woke the poll. The time is checked here because a child that keeps
        // writing errors would otherwise keep this loop going past the deadline.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (Clock::now() >= deadline) return ReadResult::Timeout;
            continue;
        }
        std::uint8_t chunk[64 * 1024];
        // A hang-up can arrive while bytes are still in the pipe. Reading first delivers those
        // bytes, and only a read of 0 counts as the end.
        ssize_t got = ::read(m_out, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadResult::Error;
        if (got == 0) {
            // With m_out at -1, later calls return End at once.
            CloseFd(m_out);
            return ReadResult::End;
        }
        // One successful read ends the call, so buffer grows by 1 to 65536 bytes and may hold only
        // part of a message; earlier contents stay in front.
        buffer.insert(buffer.end(), chunk, chunk + got);
        return ReadResult::Data;
    }
}

// Reads what standard error holds; false when it has ended.
bool SshChannel::ReadErrors() {
    char chunk[4096];
    ssize_t got = ::read(m_err, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) {
        CloseFd(m_err);
        return false;
    }
    m_errors.append(chunk, static_cast<std::size_t>(got));
    // Only whole lines are copied, and the unfinished tail waits for its newline. With "ab\ncd"
    // collected, the prefix and "ab\n" go out and "cd" stays in m_errors.
    if (m_forward) {
        std::size_t end = m_errors.rfind('\n');
        if (end == std::string::npos) return true;
        std::string lines = m_errors.substr(0, end + 1);
        m_errors.erase(0, end + 1);
        std::string out;
        for (std::size_t start = 0; start < lines.size();) {
            std::size_t stop = lines.find('\n', start);
            out += m_prefix + lines.substr(start, stop + 1 - start);
            start = stop + 1;
        }
        WriteToStderr(out);
    }
    // Drops the oldest bytes, since LastErrorLine needs the end of the text.
    if (m_errors.size() > kMaxCollectedErrors) m_errors.erase(0, m_errors.size() - kMaxCollectedErrors);
    return true;
}

void SshChannel::DrainErrors(Clock::time_point deadline) {
    while (m_err >= 0) {
        pollfd fd = {m_err, POLLIN, 0};
        int ready = ::poll(&fd, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // The clock is checked after each read too, because poll keeps succeeding while the child
        // keeps writing.
        if (ready <= 0 || !ReadErrors() || Clock::now() >= deadline) return;
    }
}

namespace {

// The last line of text that is not blank; empty when there is none.
std::string LastNonBlankLine(std::string_view rest) {
    // Walks back one line at a time. "a\nb \n\n" first yields two empty lines, then "b ", which is
    // returned as "b".
    while (!rest.empty()) {
        std::size_t cut = rest.rfind('\n');
        std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        rest = rest.substr(0, cut == std::string_view::npos ? 0 : cut);
        std::size_t last = line.find_last_not_of(" \r");
        if (last != std::string_view::npos) return std::string(line.substr(0, last + 1));
    }
    return {};
}

}  // namespace

std::string SshChannel::LastErrorLine() const {
    // A line cut off by the end of the process (killed mid-write) counts only
    // when no whole line came before it.
    std::string_view errors = m_errors;
    // For "first\nsec" the search covers only "first" and returns it; for "sec" alone there is no
    // newline, so the partial line is used.
    std::size_t end = errors.rfind('\n');
    if (end != std::string_view::npos) {
        std::string whole = LastNonBlankLine(errors.substr(0, end));
        if (!whole.empty()) return whole;
    }
    return LastNonBlankLine(errors);
}

void SshChannel::ForwardErrors(std::string prefix) {
    m_errors.clear();
    m_prefix = std::move(prefix);
    m_forward = true;
}

int SshChannel::Finish(std::chrono::milliseconds grace) {
    // Closing the input comes first: end of file is the child's cue to exit by itself within
    // grace.
    CloseFd(m_in);
    // After the child has been reaped, a further call returns the stored status and sends no
    // signal to a process id that may belong to another process by now.
    if (m_pid <= 0) return m_status;
    auto waitUntil = [&](Clock::time_point deadline) {
        for (;;) {
            int status = 0;
            pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            // ECHILD means there is no such child left to wait for, so its status is unknown and
            // recorded as -1.
            if (done == m_pid || (done < 0 && errno == ECHILD)) {
                m_status = done == m_pid ? status : -1;
                m_pid = -1;
                return true;
            }
            if (Clock::now() >= deadline) return false;
            DiscardOutput(std::chrono::milliseconds(2));
        }
    };
    // Three rounds follow one another: grace, then 500 ms after SIGTERM, then up to 5 s after
    // SIGKILL. With the destructor's grace of 2000 ms that adds up to about 7.5 s at worst.
    if (!waitUntil(Clock::now() + grace)) {
        ::kill(m_pid, SIGTERM);
        if (!waitUntil(Clock::now() + std::chrono::milliseconds(500))) {
            ::kill(m_pid, SIGKILL);
            waitUntil(Clock::now() + std::chrono::seconds(5));
        }
    }
    CloseFd(m_out);
    // The limit matters because a process started by the child may still hold the error pipe open,
    // and then end of file would not come.
    if (m_forward) DrainErrors(Clock::now() + std::chrono::milliseconds(100));
    CloseFd(m_err);
    return m_status;
}

// Reads and drops the child's output for up to wait, so that a child with a
// full pipe can still exit.
void SshChannel::DiscardOutput(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    // poll skips negative descriptors, so with both streams closed this is just a pause that keeps
    // the loop in Finish from spinning.
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
    if (m_out >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        std::uint8_t chunk[4096];
        if (::read(m_out, chunk, sizeof chunk) <= 0) CloseFd(m_out);
    }
    if (m_err >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadErrors();
}

void SshChannel::CloseAll() {
    CloseFd(m_in);
    CloseFd(m_out);
    CloseFd(m_err);
}

}  // namespace platform::remote
