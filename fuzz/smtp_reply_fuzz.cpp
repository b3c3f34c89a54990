// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the mailer library's SMTP reply reader: any bytes a
// server may send. A complete reply takes at least one whole line and no more
// than was received, its code is in range and its last line is printable; the
// same bytes cut before the reply's last line feed never read as complete.
#include "SmtpReply.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    smtp::Reply reply;
    std::size_t consumed = 0;
    if (smtp::ReadReply(received, reply, &consumed) != smtp::ReplyStatus::Complete) return 0;
    if (consumed == 0 || consumed > size || received[consumed - 1] != '\n') std::abort();
    if (reply.code < 100 || reply.code > 599) std::abort();
    if (reply.lastLine.size() < 3 || reply.lastLine.size() > smtp::kMaxReplyLineLength) std::abort();
    for (char c : reply.lastLine)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    smtp::Reply cut;
    if (smtp::ReadReply(received.substr(0, consumed - 1), cut) == smtp::ReplyStatus::Complete) std::abort();
    return 0;
}
