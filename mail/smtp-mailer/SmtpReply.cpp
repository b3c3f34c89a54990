// SPDX-License-Identifier: GPL-3.0-or-later
// The SMTP reply reader.
#include "SmtpReply.h"

namespace smtp {

namespace {

// Reads a reply from the front of the given bytes and keeps nothing between calls: while the
// result is Incomplete, the caller adds bytes and asks again from the start. ReadReply walks the
// lines, holding each to the code of the first, until one without '-' after its code ends the
// reply. Only then are reply and consumed written, the text by way of Printable.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Printable(std::string_view line) {
    std::string text(line);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

}  // namespace

ReplyStatus ReadReply(std::string_view received, Reply& reply, std::size_t* consumed) {
    std::size_t start = 0;
    int code = 0;
    for (std::size_t lines = 0; lines < kMaxReplyLines; ++lines) {
        const std::size_t end = received.find('\n', start);
        const std::size_t available = (end == std::string_view::npos ? received.size() : end) - start;
        // Tested before the missing line end, so that a line that never ends is given up at 4098
        // bytes instead of staying Incomplete for ever.
        if (available > kMaxReplyLineLength + 1) return ReplyStatus::Malformed;  // +1: the CR
        if (end == std::string_view::npos) return ReplyStatus::Incomplete;

        std::string_view line = received.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxReplyLineLength) return ReplyStatus::Malformed;
        if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
            return ReplyStatus::Malformed;
        const int lineCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (lineCode < 100 || lineCode > 599) return ReplyStatus::Malformed;
        // 0 can stand for "no code yet", as the range test above lets nothing below 100 through.
        if (code != 0 && lineCode != code) return ReplyStatus::Malformed;
        code = lineCode;
        const char separator = line.size() > 3 ? line[3] : ' ';
        if (separator != '-' && separator != ' ') return ReplyStatus::Malformed;
        start = end + 1;
        if (separator == ' ') {
            reply.code = code;
            reply.lastLine = Printable(line);
            if (consumed) *consumed = start;
            return ReplyStatus::Complete;
        }
    }
    return ReplyStatus::Malformed;
}

}  // namespace smtp
