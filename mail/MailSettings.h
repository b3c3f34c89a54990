// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page's values of the configuration section Mail: their defaults,
// how they are read and written, and the checks of the page's fields, for the
// page and vestrelctl alike.
#pragma once

#include "config/SettingsStore.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr char kMailSection[] = "Mail";

inline constexpr std::uint32_t kMinimumMailTimeout = 1;
inline constexpr std::uint32_t kMaximumMailTimeout = 1000000;

// The entries of the error log severity list; LogSeverity is the index of
// the chosen one, and any other index selects none.
inline constexpr std::array<const char*, 3> kLogSeverityNames = {"Information", "Warning", "Error"};

// The values the page edits, in the order of its data exchange.
inline constexpr std::array<const char*, 5> kMailValueNames = {"MailServer", "SMTPPort", "Timeout", "LogMessages",
                                                               "LogSeverity"};

struct MailSettings {
    std::string mailServer;         // MailServer: the SMTP server's name or address
    std::uint32_t smtpPort = 25;    // SMTPPort: only its form is checked
    std::uint32_t timeout = 180;    // Timeout: seconds
    std::int32_t logMessages = 0;   // LogMessages: the check box state
    std::int32_t logSeverity = 1;   // LogSeverity: the list's index

    // The five values in the page's order of reading (MailServer, SMTPPort,
    // Timeout, LogSeverity, LogMessages); a value that cannot be read gives
    // its default.
    void Read(SettingsStore& settings);
    // The five values in the same order, MailServer as it is and the numbers
    // as signed decimal text of their 32 bits (a port above 2147483647 is
    // stored negative and reads back as the same port).
    void Write(SettingsStore& settings) const;

    bool operator==(const MailSettings&) const = default;
};

// A Timeout outside kMinimumMailTimeout..kMaximumMailTimeout: the range
// message of the page's edit. Else nothing.
std::optional<std::string> CheckMailTimeout(std::uint32_t timeout);

bool IsMailValueName(std::string_view name);

struct MailValueRefusal {
    std::string name;     // the value refused
    std::string message;  // its field's message
};

// Takes the texts given for some of kMailValueNames (names checked by the
// caller; a name given twice: the later text) the way the page's data
// exchange takes its fields, in its order: MailServer as it is; SMTPPort
// and Timeout as unsigned decimal numbers (the edits' rule and message),
// Timeout's range checked whether it was given or kept; LogMessages as 0 or
// 1; LogSeverity as a list index 0..2 or an entry's name (letter case
// aside). The first refusal stops, as the exchange does; the values taken
// before it stay in settings.
std::optional<MailValueRefusal> TakeMailValues(MailSettings& settings,
                                               const std::vector<std::pair<std::string, std::string>>& texts);
