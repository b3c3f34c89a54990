// SPDX-License-Identifier: GPL-3.0-or-later
// The budget of one answer stream.
#include "platform/remote/AnswerStream.h"

#include "platform/remote/RemoteConnection.h"

namespace platform::remote {

// Adds up what one stream has cost over successive Take calls; without Start before a new
// enumeration, it would inherit the cost of the last one.
void AnswerStream::Start() {
    m_waited = {};
    m_held = 0;
}

long AnswerStream::Take(RemoteConnection& connection, std::size_t bytes, std::chrono::steady_clock::duration waited) {
    m_held += bytes + kItemCost;
    m_waited += waited;
    // An item of 100 bytes counts as 164, and reaching the budget exactly still passes.
    if (m_held > m_budget)
        return connection.Fail(m_what + " from the helper goes past " + std::to_string(m_budget >> 20) +
                               " MiB without an end");
    if (m_waited > connection.AnswerTime())
        return connection.Fail(m_what + " from the helper did not end within " +
                               std::to_string(connection.AnswerTime().count()) + " seconds");
    return 0;
}

}  // namespace platform::remote
