// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the Mail page's values as typed (vestrelctl's
// NAME=VALUE and --input): any text for SMTPPort, Timeout and LogSeverity.
// An accepted port is the number its digits spell, an accepted Timeout is in
// its range, an accepted severity is -1 or an index of the list; a refused
// text leaves the value as it was, and every refusal is a field message.
#include "mail/MailSettings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    unsigned int port = 7;
    if (const auto message = MailSettings::ParsePort(text, port)) {
        if (*message != "Please enter a positive integer." || port != 7) std::abort();
    } else {
        std::string digits;
        for (char c : text)
            if (c >= '0' && c <= '9') digits += c;
        if (digits.empty() || std::stoull(digits) != port) std::abort();
    }
    unsigned int timeout = 7;
    if (const auto message = MailSettings::ParseTimeout(text, timeout)) {
        if (message->rfind("Please enter ", 0) != 0) std::abort();
    } else if (timeout < MailSettings::kMinimumTimeout || timeout > MailSettings::kMaximumTimeout) {
        std::abort();
    }
    int severity = 99;
    if (MailSettings::ParseSeverity(text, severity)) {
        if (severity < -1 || severity >= static_cast<int>(MailSettings::kLogSeverityNames.size())) std::abort();
    } else if (severity != 99) {
        std::abort();
    }
    return 0;
}
