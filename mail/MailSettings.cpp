// SPDX-License-Identifier: GPL-3.0-or-later
// MailSettings: reading, writing and checking the Mail page's values.
#include "mail/MailSettings.h"

#include "platform/FieldText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// The stored form of a field: signed decimal text of its 32 bits.
std::string DecimalText(std::int32_t value) { return std::to_string(value); }

// The lengths are compared first because std::equal reads as many characters of b as a has. The
// casts are needed since tolower is undefined for negative char values.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The size is cast to int so that an index of -1 is compared as a signed number.
bool SelectsAnEntry(int index) {
    return index >= 0 && index < static_cast<int>(MailSettings::kLogSeverityNames.size());
}

}  // namespace

// Stored numbers are taken without a range check, so a Timeout outside the limits stays as it is
// until CheckTimeout or the page's field check sees it. The unsigned casts undo the signed form
// made by Write.
void MailSettings::Read(SettingsStore& settings) {
    mailServer = settings.ReadText(kSection, "MailServer", "");
    smtpPort = static_cast<unsigned int>(settings.ReadNumber(kSection, "SMTPPort", 25));
    timeout = static_cast<unsigned int>(settings.ReadNumber(kSection, "Timeout", 180));
    logSeverity = static_cast<int>(settings.ReadNumber(kSection, "LogSeverity", 1));
    logMessages = static_cast<int>(settings.ReadNumber(kSection, "LogMessages", 0));
}

void MailSettings::Write(SettingsStore& settings) const {
    settings.WriteText(kSection, "MailServer", mailServer);
    // Port 3000000000 is written as "-1294967296"; the cast in Read adds 4294967296 again and
    // gives the same port.
    settings.WriteText(kSection, "SMTPPort", DecimalText(static_cast<std::int32_t>(smtpPort)));
    settings.WriteText(kSection, "Timeout", DecimalText(static_cast<std::int32_t>(timeout)));
    settings.WriteText(kSection, "LogSeverity", DecimalText(logSeverity));
    settings.WriteText(kSection, "LogMessages", DecimalText(logMessages));
}

// Works on a copy and leaves this object alone: a LogSeverity of 7 is shown as -1 and a
// LogMessages of 5 as 1.
MailSettings MailSettings::AsShown() const {
    MailSettings shown = *this;
    if (!SelectsAnEntry(shown.logSeverity)) shown.logSeverity = -1;
    if (shown.logMessages != 0) shown.logMessages = 1;
    return shown;
}

std::optional<std::string> MailSettings::CheckTimeout(unsigned int value) {
    if (value >= kMinimumTimeout && value <= kMaximumTimeout) return std::nullopt;
    return platform::RangeText(kMinimumTimeout, kMaximumTimeout);
}

// Text that is not an unsigned number leaves value untouched.
std::optional<std::string> MailSettings::ParsePort(const std::string& text, unsigned int& value) {
    const std::optional<unsigned int> number = platform::ParseUnsignedField(text);
    if (!number) return platform::PositiveIntegerText();
    value = *number;
    return std::nullopt;
}

std::optional<std::string> MailSettings::ParseTimeout(const std::string& text, unsigned int& value) {
    const std::optional<unsigned int> number = platform::ParseUnsignedField(text);
    if (!number) return platform::PositiveIntegerText();
    // Assigned before the range check: for "1000001" the caller gets the range message and value
    // is already 1000001. Only text that fails to parse leaves value unchanged.
    value = *number;
    return CheckTimeout(value);
}

// Names are tried before numbers, so "warning" and "1" both give index 1.
bool MailSettings::ParseSeverity(const std::string& text, int& index) {
    for (std::size_t i = 0; i < kLogSeverityNames.size(); ++i) {
        if (SameLetters(text, kLogSeverityNames[i])) {
            index = static_cast<int>(i);
            return true;
        }
    }
    const std::optional<int> number = platform::ParseIntegerField(text);
    // -1 is let through by its own test because SelectsAnEntry rejects it; "3" fails, as the list
    // ends at index 2.
    if (!number || (*number != -1 && !SelectsAnEntry(*number))) return false;
    index = static_cast<int>(*number);
    return true;
}
