// SPDX-License-Identifier: GPL-3.0-or-later
// The SMTP reply reader of the project's mailer library: one reply (one or
// more lines "NNN-text", the last "NNN text" or "NNN") taken from the front of
// the bytes received so far. Lines end with CRLF or a bare LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace smtp {

inline constexpr std::size_t kMaxReplyLineLength = 4096;  // without the line end
inline constexpr std::size_t kMaxReplyLines = 256;

enum class ReplyStatus { Incomplete, Complete, Malformed };

struct Reply {
    int code = 0;          // 100 to 599
    std::string lastLine;  // the final line without its end, control characters as '?'
};

// Complete: reply is filled and *consumed (when given) is the number of
// bytes it took. Incomplete: more bytes are needed. Malformed: a line that
// does not begin with a code of 100 to 599 followed by '-', ' ' or its end,
// lines with different codes, a line over kMaxReplyLineLength or more than
// kMaxReplyLines lines.
ReplyStatus ReadReply(std::string_view received, Reply& reply, std::size_t* consumed = nullptr);

}  // namespace smtp
