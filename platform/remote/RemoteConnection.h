// SPDX-License-Identifier: GPL-3.0-or-later
// RemoteConnection: one connection to another machine's registry helper
// (`vsreg serve` over ssh), shared by the hive key it was made for and every
// key opened under it, and ended when the last of them is closed. It owns the
// handle numbers, sends deferred closes with the next frame, and knows every
// live key so that its own writes can drop the snapshots they make stale.
#pragma once

#include "platform/remote/RemoteProtocol.h"
#include "platform/remote/SshChannel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::remote {

class RemoteKey;

// A key path inside a hive: folded names, root first.
using FoldedPath = std::vector<std::string>;

class RemoteConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the helper on machine and reads its greeting. 0, or 1722 with
    // the reason kept for LastFailure.
    static long Connect(const std::string& machine, std::shared_ptr<RemoteConnection>& connection);
    // The next Connect to machine also starts a second helper there, which
    // the Connect after it takes: the second start and greeting overlap the
    // first connection's work instead of following it. A helper never taken
    // is ended with the process.
    static void PrepareSecondConnection(const std::string& machine);
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    const std::string& Machine() const { return m_machine; }
    // Whether the helper keeps a change journal (it greeted with version 2).
    bool HasJournal() const { return m_version >= kJournalVersion; }
    // Whether the helper checks a batch's conditions (version 3). Against an
    // older one a conditional batch is sent without them, with one warning
    // line on standard error per connection.
    bool ChecksConditions() const { return m_version >= kConditionVersion; }
    // Whether it checks a condition on a key's whole content (version 4);
    // for an older one the client reads the key first and sends the value
    // and key conditions the content condition stands for.
    bool ChecksContent() const { return m_version >= kContentVersion; }
    void WarnUncheckedOnce();
    bool Broken() const { return m_broken; }

    // Sends requests in one frame, behind the deferred closes, and fills one
    // answer per request. 0; 87 when the frame would be too large (nothing
    // sent); the helper's frame code when it refused the frame; 1722 when
    // the connection fails (it then stays broken), also for an answer in a
    // protocol version this program does not speak or with a code no helper
    // sends.
    long Exchange(const std::vector<Request>& requests, std::vector<Answer>& answers);
    // The deferred closes that will travel at the front of the next frame.
    std::size_t PendingCloses() const { return m_pendingCloses.size(); }

    // A free handle number for a new key; false when all are taken.
    bool AllocateHandle(std::uint32_t& id);
    // The key behind id was opened on the helper: close it with the next frame.
    void QueueClose(std::uint32_t id);
    // id was never opened on the helper: it is free again at once.
    void ReleaseHandle(std::uint32_t id);

    void Register(RemoteKey* key) { m_keys.insert(key); }
    void Unregister(RemoteKey* key) { m_keys.erase(key); }
    // Drop the snapshots a write through this connection made stale.
    void ValuesChanged(const FoldedPath& path);
    void KeysChanged(const FoldedPath& path);
    void SubtreeChanged(const FoldedPath& path);
    // Counts the writes made through the connection (each call above).
    std::uint64_t Changes() const { return m_changes; }

    // How long the helper may take for an answer, and for a whole stream of
    // answers (AnswerStream).
    std::chrono::seconds AnswerTime() const { return m_answerTime; }
    // Breaks the connection for good: 1722, with the reason kept for
    // LastFailure (the first reason only).
    long Fail(const std::string& reason);

    // Keeps one failure's reason for LastFailure.
    static void Report(const std::string& machine, const std::string& reason);
    // Round trips made by every connection of the process, for measurements.
    static std::uint64_t RoundTrips();
    // The reason of the last connection failure of the process; empty if none.
    static std::string LastFailure();

private:
    std::uint64_t m_changes = 0;
    explicit RemoteConnection(std::string machine);
    // Starts the ssh child; its greeting is read by ReadGreeting.
    long Launch();
    long ReadGreeting();
    long GreetingTimedOut();
    long EndedBeforeGreeting();
    long SendFrame(const std::vector<Request>& requests, std::vector<Answer>& answers);
    enum class FrameResult { Frame, End, Timeout, Malformed };
    FrameResult ReadFrame(std::vector<std::uint8_t>& payload, Clock::time_point deadline, std::uint32_t limit);

    std::string m_machine;
    SshChannel m_channel;
    std::vector<std::uint8_t> m_input;  // received, not yet used
    bool m_broken = false;
    std::uint32_t m_version = kProtocolVersion;
    bool m_warnedUnchecked = false;
    std::chrono::seconds m_greetingTime;
    std::chrono::seconds m_answerTime;
    std::vector<std::uint32_t> m_freeHandles;
    std::uint32_t m_nextHandle = kFirstKeyHandle;
    std::vector<std::uint32_t> m_pendingCloses;
    std::set<RemoteKey*> m_keys;
    std::string m_toldChangeSet;  // the change set the helper was last told
    std::string m_launchFailure;  // why a second connection's ssh did not start
};

}  // namespace platform::remote
