// SPDX-License-Identifier: GPL-3.0-or-later
// SshChannel: the ssh child process of one remote connection, started
// without a shell, and bounded reads and writes on its standard input and
// output. Its standard error is collected (and, once forwarding is on,
// copied line by line to ours) while the channel waits for anything.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::remote {

class SshChannel {
public:
    using Clock = std::chrono::steady_clock;
    enum class ReadResult { Data, End, Timeout, Error };

    SshChannel() = default;
    ~SshChannel();
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;

    // Starts program (looked up on PATH) with args. False with the reason
    // when it cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& args, std::string& reason);

    // Writes every byte before deadline; false when the child is gone, its
    // input is closed or the time is up.
    bool Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline);
    // Appends what the child's output holds (waiting until deadline for
    // something to arrive).
    ReadResult ReadSome(std::vector<std::uint8_t>& buffer, Clock::time_point deadline);

    // Reads the rest of the child's standard error, until it ends or deadline
    // (also while it keeps writing).
    void DrainErrors(Clock::time_point deadline);
    // The last non-empty line the child wrote on standard error; a line cut
    // off at the end counts only when no whole line came before it.
    std::string LastErrorLine() const;
    // From now on copy each line of the child's standard error to ours,
    // after prefix; what was collected so far is dropped.
    void ForwardErrors(std::string prefix);

    // Ends the child: closes its input, gives it grace to exit, then sends
    // SIGTERM and at last SIGKILL. Returns the wait status, -1 when unknown.
    int Finish(std::chrono::milliseconds grace);
    bool Running() const { return m_pid > 0; }

private:
    bool ReadErrors();
    void DiscardOutput(std::chrono::milliseconds wait);
    void CloseAll();

    pid_t m_pid = -1;
    int m_in = -1;   // the child's standard input (a socket, so writes never raise SIGPIPE)
    int m_out = -1;  // the child's standard output
    int m_err = -1;  // the child's standard error
    std::string m_errors;
    bool m_forward = false;
    std::string m_prefix;
    int m_status = -1;
};

}  // namespace platform::remote
