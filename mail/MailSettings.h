// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page's settings of the section Mail: the SMTP server, its port,
// the connection time-out, the error log's severity and message logging;
// their defaults, stored form and field checks, for the page and vestrelctl.
#pragma once

#include "config/SettingsStore.h"

#include <array>
#include <optional>
#include <string>

struct MailSettings {
    static constexpr const char* kSection = "Mail";
    static constexpr unsigned int kMinimumTimeout = 1;
    static constexpr unsigned int kMaximumTimeout = 1000000;
    // The entries of the error log severity list; LogSeverity is the index
    // of the chosen one, and any other index selects none (-1).
    static constexpr std::array<const char*, 3> kLogSeverityNames = {"Information", "Warning", "Error"};

    std::string mailServer;       // the SMTP server's name or address
    unsigned int smtpPort = 25;   // only its form is checked
    unsigned int timeout = 180;   // seconds
    int logMessages = 0;          // check state
    int logSeverity = 1;          // index in kLogSeverityNames

    // MailServer, SMTPPort, Timeout, LogSeverity and LogMessages, in that
    // order, each with its default when it cannot be read.
    void Read(SettingsStore& settings);
    // The five values in the order of Read: MailServer as it is, the numbers
    // as signed decimal text of their 32 bits (a port above 2147483647 is
    // stored negative and reads back as the same port). Write failures are
    // not reported (the store absorbs them).
    void Write(SettingsStore& settings) const;

    // The values as the page's controls show them and its data exchange
    // takes them back: a LogSeverity that selects no entry becomes -1, a
    // LogMessages other than 0 becomes 1.
    MailSettings AsShown() const;

    // The check of a Timeout once it is a number: the range message, or nothing.
    static std::optional<std::string> CheckTimeout(unsigned int value);
    // SMTPPort as typed (an unsigned decimal number, any): the field's
    // message, or nothing with value set.
    static std::optional<std::string> ParsePort(const std::string& text, unsigned int& value);
    // Timeout as typed: the field's message (not a positive integer, out of
    // range), or nothing with value set.
    static std::optional<std::string> ParseTimeout(const std::string& text, unsigned int& value);
    // LogSeverity as a list index (-1 for none, as the page stores a stored
    // index that selects nothing) or an entry's name in any letter case.
    // False for anything else, index unchanged.
    static bool ParseSeverity(const std::string& text, int& index);

    bool operator==(const MailSettings&) const = default;
};
