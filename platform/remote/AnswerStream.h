// SPDX-License-Identifier: GPL-3.0-or-later
// AnswerStream: what one stream of answers from the helper (the items of a
// listing, the pages of a history) has cost the client so far. A stream
// holds at most its budget of bytes, and the client waits for its answers
// no longer than the connection's answer time in all (the caller's own work
// between them, other requests included, does not count); past either, the
// connection is broken (1722, with the reason), so a helper that never ends
// a stream can neither keep the client busy nor grow its memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace platform::remote {

class RemoteConnection;

class AnswerStream {
public:
    // Counted for every item besides its bytes, so that empty items count too.
    static constexpr std::size_t kItemCost = 64;

    // what: the stream in the failure's reason ("the list of subkeys").
    AnswerStream(std::string what, std::size_t budget) : m_what(std::move(what)), m_budget(budget) {}

    // Begins the stream anew (an enumeration from index 0).
    void Start();
    // One more item of `bytes` received after waiting `waited` for it (zero
    // for the further items of one answer): 0, or 1722 once the stream is
    // over its budget or its time (the connection is then broken).
    long Take(RemoteConnection& connection, std::size_t bytes, std::chrono::steady_clock::duration waited);

private:
    std::string m_what;
    std::size_t m_budget;
    std::chrono::steady_clock::duration m_waited{};
    std::size_t m_held = 0;
};

}  // namespace platform::remote
