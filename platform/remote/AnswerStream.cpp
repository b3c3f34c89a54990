// SPDX-License-Identifier: GPL-3.0-or-later
// The budget of one answer stream.
#include "platform/remote/AnswerStream.h"

#include "platform/remote/RemoteConnection.h"

namespace platform::remote {

void AnswerStream::Start() {
    m_started = true;
    m_start = std::chrono::steady_clock::now();
    m_held = 0;
}

long AnswerStream::Take(RemoteConnection& connection, std::size_t bytes) {
    if (!m_started) Start();
    m_held += bytes + kItemCost;
    if (m_held > m_budget)
        return connection.Fail(m_what + " from the helper goes past " + std::to_string(m_budget >> 20) +
                               " MiB without an end");
    if (std::chrono::steady_clock::now() - m_start > connection.AnswerTime())
        return connection.Fail(m_what + " from the helper did not end within " +
                               std::to_string(connection.AnswerTime().count()) + " seconds");
    return 0;
}

}  // namespace platform::remote
