// SPDX-License-Identifier: GPL-3.0-or-later
// The client side of the protocol: starting the helper, skipping whatever
// precedes its greeting, agreeing on a version, and one frame out, one frame
// back for each exchange. Every failure breaks the connection for good; its
// reason is kept for LastFailure.
#include "platform/remote/RemoteConnection.h"

#include "platform/SystemError.h"
#include "platform/remote/RemoteCodec.h"
#include "platform/remote/RemoteKey.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace platform::remote {

namespace {

// Bounds the whole greeting phase: the noise before the marker and the greeting frame share one
// deadline.
constexpr std::chrono::seconds kGreetingTime{40};
constexpr std::chrono::seconds kAnswerTime{60};
constexpr std::chrono::milliseconds kExitGrace{2000};
// A greeting announcing a longer payload is malformed at once, without waiting for its bytes.
constexpr std::uint32_t kMaxGreetingSize = 64 * 1024;

std::atomic<std::uint64_t> g_roundTrips{0};
std::string g_lastFailure;
std::string g_secondWanted;                    // machine whose next Connect starts a second helper
std::shared_ptr<RemoteConnection> g_second;    // that helper, started, greeting not yet read

// VESTREL_REMOTE_TIMEOUT, whole seconds, replaces both waits when set.
std::chrono::seconds ConfiguredTime(std::chrono::seconds fallback) {
    // Only a whole decimal number from 1 to 86400 (one day) counts. "90" gives 90 seconds, while
    // "90s" stops at the s and falls back, as do "0", "-5" and a number too big for long, which
    // strtol clamps far above the limit.
    const char* text = std::getenv("VESTREL_REMOTE_TIMEOUT");
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds <= 0 || seconds > 86400) return fallback;
    return std::chrono::seconds(seconds);
}

std::vector<std::string> SshArguments(const std::string& machine) {
    // BatchMode keeps ssh from prompting for a password, and without a terminal the binary frames
    // pass unaltered. The keep-alive settings make ssh give up on a dead link after about 45
    // seconds (3 times 15).
    return {"-o", "BatchMode=yes",          "-o", "ConnectTimeout=10", "-o",    "ServerAliveInterval=15",
            "-o", "ServerAliveCountMax=3",  "-o", "ClearAllForwardings=yes",  "-o", "ForwardX11=no",
            "-o", "ForwardAgent=no",        "-o", "RequestTTY=no",     machine, "vsreg", "serve"};
}

std::string SshProgram() {
    const char* configured = std::getenv("VESTREL_SSH");
    return configured != nullptr && *configured != '\0' ? configured : "ssh";
}

// Versions 2 and 3 become "2, 3"; an empty list becomes "none", so the failure text always names
// something.
std::string VersionList(const std::vector<std::uint32_t>& versions) {
    std::string text;
    for (auto version : versions) text += (text.empty() ? "" : ", ") + std::to_string(version);
    return text.empty() ? "none" : text;
}

// System error codes are 16-bit and never negative; the protocol's own are among them.
bool IsPossibleCode(long code) { return code >= 0 && code <= 0xFFFF; }

std::string ImpossibleCode(long code) { return "the helper's answer holds the impossible code " + std::to_string(code); }

// Compares whole names, so {"ab"} does not start with {"a"}. Equal paths count as a match, and the
// size test comes first because std::equal would otherwise read past the shorter path.
bool StartsWith(const FoldedPath& path, const FoldedPath& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

// Starts nothing: the child comes from Launch, or from Connect for a second helper. The
// environment is read anew for each connection.
RemoteConnection::RemoteConnection(std::string machine)
    : m_machine(std::move(machine)),
      m_greetingTime(ConfiguredTime(kGreetingTime)),
      m_answerTime(ConfiguredTime(kAnswerTime)) {}

// Also runs after Fail has already finished the channel, so Finish has to bear being called again.
RemoteConnection::~RemoteConnection() { m_channel.Finish(kExitGrace); }

// On failure the caller's pointer is left as it was; it is set only once a version has been agreed
// on.
long RemoteConnection::Connect(const std::string& machine, std::shared_ptr<RemoteConnection>& connection) {
    std::shared_ptr<RemoteConnection> made;
    // Moving the waiting helper out empties g_second, so it is handed over once. One waiting for
    // another machine stays where it is.
    if (g_second && g_second->m_machine == machine) {
        made = std::move(g_second);
    } else {
        made.reset(new RemoteConnection(machine));
        long code = made->Launch();
        if (code != 0) return code;
        // Starting the second helper here, after the first launch but before the first greeting is
        // read, lets both ssh logins run at the same time. Clearing the wish first makes it good
        // for one extra helper only.
        if (g_secondWanted == machine) {
            g_secondWanted.clear();
            std::shared_ptr<RemoteConnection> second(new RemoteConnection(machine));
            // A start that failed is reported by the Connect that takes it.
            if (!second->m_channel.Start(SshProgram(), SshArguments(machine), second->m_launchFailure) &&
                second->m_launchFailure.empty())
                second->m_launchFailure = "the ssh program cannot be started";
            // A helper still waiting for another machine is let go by this assignment, and its
            // destructor ends it.
            g_second = std::move(second);
        }
    }
    // A start failure stored earlier goes through Fail only now, so LastFailure changes when the
    // connection is asked for and not while the first one is being made.
    long code = made->m_launchFailure.empty() ? made->ReadGreeting() : made->Fail(made->m_launchFailure);
    if (code != 0) return code;
    connection = std::move(made);
    return 0;
}

// Only notes the wish; a later call for another machine replaces it.
void RemoteConnection::PrepareSecondConnection(const std::string& machine) { g_secondWanted = machine; }

void RemoteConnection::Report(const std::string& machine, const std::string& reason) {
    g_lastFailure = "Cannot connect to the registry of " + machine + ": " + reason;
}

std::uint64_t RemoteConnection::RoundTrips() { return g_roundTrips.load(); }

std::string RemoteConnection::LastFailure() { return g_lastFailure; }

// Returns the same code on every call, so callers can return its result directly. Nothing resets
// m_broken, and later calls keep the first reason, which is usually the cause of what follows.
long RemoteConnection::Fail(const std::string& reason) {
    if (m_broken) return kErrorRpcServerUnavailable;
    m_broken = true;
    Report(m_machine, reason);
    m_channel.Finish(std::chrono::milliseconds(200));
    return kErrorRpcServerUnavailable;
}

long RemoteConnection::Launch() {
    std::string reason;
    if (!m_channel.Start(SshProgram(), SshArguments(m_machine), reason)) return Fail(reason);
    return 0;
}

long RemoteConnection::ReadGreeting() {
    auto deadline = Clock::now() + m_greetingTime;
    for (;;) {
        // The marker counts only within the first 64 KiB, however the
        // output happened to be split into reads.
        const std::size_t limit = kMaxNoiseBeforeGreeting + kGreetingMarker.size();
        // The search restarts at the front after each read, so a marker split between two reads is
        // still found. The window has room for the largest permitted noise plus the marker itself.
        auto searched = m_input.begin() + static_cast<std::ptrdiff_t>(std::min(m_input.size(), limit));
        auto found = std::search(m_input.begin(), searched, kGreetingMarker.begin(), kGreetingMarker.end());
        if (found != searched) {
            // Bytes behind the marker stay in m_input: they may already hold part or all of the
            // greeting frame.
            m_input.erase(m_input.begin(), found + kGreetingMarker.size());
            break;
        }
        // Tested after the search, so a marker that ends exactly at the limit is still accepted.
        if (m_input.size() >= limit)
            return Fail("no vsreg helper answered (nothing but other output in the first 64 KiB)");
        auto result = m_channel.ReadSome(m_input, deadline);
        if (result == SshChannel::ReadResult::Timeout) return GreetingTimedOut();
        if (result != SshChannel::ReadResult::Data) return EndedBeforeGreeting();
    }
    std::vector<std::uint8_t> payload;
    switch (ReadFrame(payload, deadline, kMaxGreetingSize)) {
    case FrameResult::Frame: break;
    case FrameResult::Timeout: return GreetingTimedOut();
    case FrameResult::End: return EndedBeforeGreeting();
    case FrameResult::Malformed: return Fail("the helper's greeting is malformed");
    }
    Greeting greeting;
    if (!DecodeGreeting(payload.data(), payload.size(), greeting)) return Fail("the helper's greeting is malformed");
    // Picks the highest version both sides know: an offer of 2 and 3 gives 3 if both are supported
    // here. Zero stands for no common version.
    std::uint32_t chosen = 0;
    for (auto version : greeting.versions)
        if (std::find(std::begin(kSupportedVersions), std::end(kSupportedVersions), version) !=
            std::end(kSupportedVersions))
            chosen = std::max(chosen, version);
    if (chosen == 0)
        return Fail("the vsreg helper there speaks protocol version " + VersionList(greeting.versions) +
                    ", this program speaks version " +
                    VersionList({std::begin(kSupportedVersions), std::end(kSupportedVersions)}));
    m_version = chosen;
    // Done only after a successful greeting; until then a failure quotes the last error line in
    // its own reason.
    m_channel.ForwardErrors(m_machine + ": ");
    return 0;
}

long RemoteConnection::GreetingTimedOut() {
    // The helper has used up its time, so it gets no grace; Fail alone would grant it another 200
    // ms.
    m_channel.Finish(std::chrono::milliseconds(0));
    return Fail("no answer within " + std::to_string(m_greetingTime.count()) + " seconds");
}

// The helper's output ended before its greeting: tell why from how the child ended.
long RemoteConnection::EndedBeforeGreeting() {
    // The error output is drained before the child is finished and its last line taken, since
    // ssh's explanation may arrive after standard output has closed.
    m_channel.DrainErrors(Clock::now() + kExitGrace);
    int status = m_channel.Finish(kExitGrace);
    std::string last = m_channel.LastErrorLine();
    std::string suffix = last.empty() ? "" : " (" + last + ")";
    if (status == -1) return Fail("the connection ended before the helper answered" + suffix);
    // Has to precede WEXITSTATUS, which means something only for a child that exited normally.
    if (WIFSIGNALED(status))
        return Fail("the ssh program ended by signal " + std::to_string(WTERMSIG(status)) + suffix);
    // Shells report 127 for a command not found and 126 for one that cannot be run. ssh uses 255
    // for its own errors, so there its last line alone is the best reason.
    switch (int code = WEXITSTATUS(status)) {
    case 127: return Fail("vsreg was not found there (exit status 127); it must be on the PATH of the login");
    case 126: return Fail("vsreg cannot be run there (exit status 126)");
    case 255: return Fail(last.empty() ? "ssh failed (exit status 255)" : last);
    default:
        return Fail("the remote command ended with status " + std::to_string(code) + " before it answered" + suffix);
    }
}

RemoteConnection::FrameResult RemoteConnection::ReadFrame(std::vector<std::uint8_t>& payload,
                                                          Clock::time_point deadline, std::uint32_t limit) {
    for (;;) {
        // The buffer is examined before any read, because an earlier read may have brought this
        // frame already; waiting first could run into the deadline for nothing.
        if (m_input.size() >= kFrameHeaderSize) {
            std::uint32_t length = GetFrameLength(m_input.data());
            // The length is checked before the payload is awaited, so a senseless prefix fails at
            // once and cannot make m_input grow without bound.
            if (length == 0 || length > limit) return FrameResult::Malformed;
            if (m_input.size() >= kFrameHeaderSize + length) {
                // The payload is copied before the erase, which invalidates these iterators. Bytes
                // beyond the frame stay for the next call.
                auto begin = m_input.begin() + kFrameHeaderSize;
                payload.assign(begin, begin + length);
                m_input.erase(m_input.begin(), begin + length);
                return FrameResult::Frame;
            }
        }
        auto result = m_channel.ReadSome(m_input, deadline);
        if (result == SshChannel::ReadResult::Timeout) return FrameResult::Timeout;
        if (result != SshChannel::ReadResult::Data) return FrameResult::End;
    }
}

long RemoteConnection::Exchange(const std::vector<Request>& requests, std::vector<Answer>& answers) {
    answers.clear();
    if (m_broken) return kErrorRpcServerUnavailable;
    // When closes and requests do not fit together, frames of closes alone go first. Each
    // successful one shortens the queue, so the loop ends; a failure returns before the requests
    // are sent.
    while (!m_pendingCloses.empty() && m_pendingCloses.size() + requests.size() > kMaxRequestsPerFrame) {
        std::vector<Answer> ignored;
        long code = SendFrame({}, ignored);
        if (code != 0) return code;
    }
    return SendFrame(requests, answers);
}

// One frame: the deferred closes, then requests.
long RemoteConnection::SendFrame(const std::vector<Request>& requests, std::vector<Answer>& answers) {
    RequestFrame frame;
    frame.version = m_version;
    // The helper journals this frame's writes under the caller's change set:
    // the join goes first whenever that set changed, and the deferred closes
    // leave room for it (else the writes would join the previous set).
    std::string changeSet;
    bool join = false;
    // A frame of closes alone writes nothing, so it needs no join.
    if (HasJournal() && !requests.empty()) {
        changeSet = CurrentChangeSet();
        join = changeSet != m_toldChangeSet;
    }
    std::size_t needed = requests.size() + (join ? 1 : 0);
    // Comes before the subtraction below, which is unsigned and would wrap around. Were the limit
    // 100, 98 requests and a join would leave room for one close; the rest would stay queued.
    if (needed > kMaxRequestsPerFrame) return kErrorInvalidParameter;
    std::size_t closes = std::min(m_pendingCloses.size(), kMaxRequestsPerFrame - needed);
    for (std::size_t i = 0; i < closes; ++i) {
        Request close;
        close.op = Op::Close;
        close.handle = m_pendingCloses[i];
        frame.requests.push_back(std::move(close));
    }
    std::size_t told = 0;
    if (join) {
        Request request;
        request.op = Op::ChangeSet;
        request.handle = kHandleLocalMachine;
        request.name = changeSet;
        frame.requests.push_back(std::move(request));
        told = 1;
    }
    frame.requests.insert(frame.requests.end(), requests.begin(), requests.end());
    auto payload = EncodeRequestFrame(frame);
    // Nothing has been sent or changed yet: the closes stay queued and the connection remains
    // usable.
    if (payload.size() > kMaxFrameSize) return kErrorInvalidParameter;

    // One deadline covers both sending the frame and receiving the whole answer.
    auto deadline = Clock::now() + m_answerTime;
    auto bytes = MakeFrame(payload);
    if (!m_channel.Write(bytes.data(), bytes.size(), deadline)) return Fail("the connection was lost");
    ++g_roundTrips;

    std::vector<std::uint8_t> received;
    switch (ReadFrame(received, deadline, kMaxFrameSize)) {
    case FrameResult::Frame: break;
    case FrameResult::Timeout:
        return Fail("no answer within " + std::to_string(m_answerTime.count()) + " seconds");
    case FrameResult::End: return Fail("the connection was lost");
    case FrameResult::Malformed: return Fail("the helper's answer is malformed");
    }
    AnswerFrame answer;
    if (!DecodeAnswerFrame(received.data(), received.size(), answer)) return Fail("the helper's answer is malformed");
    // (A refused frame states the helper's own version, not the frame's.)
    if (std::find(std::begin(kSupportedVersions), std::end(kSupportedVersions), answer.version) ==
        std::end(kSupportedVersions))
        return Fail("the helper answered in protocol version " + std::to_string(answer.version) +
                    ", this program speaks version " +
                    VersionList({std::begin(kSupportedVersions), std::end(kSupportedVersions)}));
    if (answer.code == kCodeVersion) return Fail("the helper refused protocol version " + std::to_string(m_version));
    if (!IsPossibleCode(answer.code)) return Fail(ImpossibleCode(answer.code));
    if (answer.code != 0) return answer.code;  // nothing was done: the closes stay queued
    // Answers are matched to requests by position, closes and join included, so the slicing below
    // depends on equal counts.
    if (answer.answers.size() != frame.requests.size()) return Fail("the helper's answer is malformed");
    for (const Answer& each : answer.answers)
        if (!IsPossibleCode(each.code)) return Fail(ImpossibleCode(each.code));
    // The closes were carried out: their handle numbers may be used again.
    m_freeHandles.insert(m_freeHandles.end(), m_pendingCloses.begin(), m_pendingCloses.begin() + closes);
    m_pendingCloses.erase(m_pendingCloses.begin(), m_pendingCloses.begin() + closes);
    // Remembered only after the helper accepted the frame; after a refusal the next frame with
    // requests sends the join again.
    if (told) m_toldChangeSet = changeSet;
    // Callers see only the answers to their own requests. With 2 closes, a join and 3 requests, 6
    // answers arrive and the first 3 are dropped. A request's own error code stays in its answer,
    // while the exchange itself returns 0.
    answers.assign(std::make_move_iterator(answer.answers.begin() + static_cast<std::ptrdiff_t>(closes + told)),
                   std::make_move_iterator(answer.answers.end()));
    return 0;
}

bool RemoteConnection::AllocateHandle(std::uint32_t& id) {
    // Freed numbers are used before new ones. A number whose close is still queued counts as taken
    // until a frame has carried the close out.
    if (!m_freeHandles.empty()) {
        id = m_freeHandles.back();
        m_freeHandles.pop_back();
        return true;
    }
    if (m_nextHandle - kFirstKeyHandle >= kMaxOpenKeys) return false;
    id = m_nextHandle++;
    return true;
}

void RemoteConnection::QueueClose(std::uint32_t id) {
    // A broken connection sends no more frames, so a close queued on it would never leave.
    if (!m_broken) m_pendingCloses.push_back(id);
}

void RemoteConnection::ReleaseHandle(std::uint32_t id) { m_freeHandles.push_back(id); }

void RemoteConnection::ValuesChanged(const FoldedPath& path) {
    ++m_changes;
    // Several open keys may share one path, so all are visited. DropValues must not register or
    // unregister keys, as that would change the set during the loop.
    for (RemoteKey* key : m_keys)
        if (key->Path() == path) key->DropValues();
}

void RemoteConnection::KeysChanged(const FoldedPath& path) {
    ++m_changes;
    // Reaches the keys strictly above path: for {"a","b"} those at {} and {"a"}, but not {"a","b"}
    // itself, whose own list of subkeys is unaffected.
    for (RemoteKey* key : m_keys)
        if (key->Path().size() < path.size() && StartsWith(path, key->Path())) key->DropKeys();
}

void RemoteConnection::SubtreeChanged(const FoldedPath& path) {
    ++m_changes;
    // Reaches the key at path and everything below it: for {"a"} also {"a","b"}, but not the root.
    // The parent's list of subkeys needs KeysChanged as well.
    for (RemoteKey* key : m_keys)
        if (StartsWith(key->Path(), path)) {
            key->DropValues();
            key->DropKeys();
        }
}

void RemoteConnection::WarnUncheckedOnce() {
    if (m_warnedUnchecked) return;
    // Set per connection, so another connection to the same machine warns again.
    m_warnedUnchecked = true;
    std::fprintf(stderr,
                 "warning: the vsreg helper on %s speaks protocol version %u, which checks no conditions: changes "
                 "made there meanwhile may be overwritten\n",
                 m_machine.c_str(), static_cast<unsigned>(m_version));
}

}  // namespace platform::remote
