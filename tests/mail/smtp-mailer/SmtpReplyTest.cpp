// SPDX-License-Identifier: GPL-3.0-or-later
// The SMTP reply reader: complete, incomplete and malformed replies.
#include "SmtpReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using smtp::ReplyStatus;

// The consumed count includes the line ends and stops after the last line of the first reply.
// "250-a", "250-b" and "250 c" with their CR LF take 7 bytes each, so 21 are consumed and "221
// next" is left for the next read.
TEST(SmtpReply, Table) {
    struct Case {
        std::string received;
        ReplyStatus status;
        int code;
        std::string lastLine;
        std::size_t consumed;
    };
    // With "220 " in front this makes a line of exactly 4096 characters, the longest accepted, and
    // 4098 bytes with CR LF. A lone CR after it may still become a line end, so that is
    // incomplete; one more character is malformed, and an overlong line is refused even before its
    // end arrives.
    const std::string longText(4096 - 4, 'x');
    const std::vector<Case> cases = {
        {"220 ready\r\n", ReplyStatus::Complete, 220, "220 ready", 11},
        {"220 ready\n", ReplyStatus::Complete, 220, "220 ready", 10},
        {"250\r\n", ReplyStatus::Complete, 250, "250", 5},
        {"250-a\r\n250-b\r\n250 c\r\n221 next", ReplyStatus::Complete, 250, "250 c", 21},
        {"554 no \x01service\r\n", ReplyStatus::Complete, 554, "554 no ?service", 17},
        {"220 " + longText + "\r\n", ReplyStatus::Complete, 220, "220 " + longText, 4098},
        {"", ReplyStatus::Incomplete, 0, "", 0},
        {"220 rea", ReplyStatus::Incomplete, 0, "", 0},
        {"250-a\r\n250-b\r\n", ReplyStatus::Incomplete, 0, "", 0},
        {"220 " + longText + "\r", ReplyStatus::Incomplete, 0, "", 0},
        {"220 " + longText + "x\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"220 " + longText + "xx", ReplyStatus::Malformed, 0, "", 0},
        {"HTTP/1.1 400 Bad Request\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"22 short\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"2200 ready\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"099 low\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"600 high\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"250-a\r\n251 b\r\n", ReplyStatus::Malformed, 0, "", 0},
        {"220\tready\r\n", ReplyStatus::Malformed, 0, "", 0},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, so the long lines do not fill the failure output.
        SCOPED_TRACE(c.received.substr(0, 40));
        smtp::Reply reply;
        std::size_t consumed = 0;
        EXPECT_EQ(smtp::ReadReply(c.received, reply, &consumed), c.status);
        // For the other two statuses the table's code, line and count are only fillers and are not
        // compared.
        if (c.status != ReplyStatus::Complete) continue;
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.lastLine, c.lastLine);
        EXPECT_EQ(consumed, c.consumed);
    }
}

// The last line counts towards the limit too: kMaxReplyLines continuation lines and the end are
// one too many.
TEST(SmtpReply, TooManyLinesIsMalformed) {
    std::string many;
    for (std::size_t i = 0; i < smtp::kMaxReplyLines; ++i) many += "250-more\r\n";
    smtp::Reply reply;
    EXPECT_EQ(smtp::ReadReply(many + "250 end\r\n", reply), ReplyStatus::Malformed);
    // "250-more" with CR LF is 10 bytes, so this removes one whole line and the reply has exactly
    // the permitted number.
    many.erase(0, 10);
    EXPECT_EQ(smtp::ReadReply(many + "250 end\r\n", reply), ReplyStatus::Complete);
}

}  // namespace
