// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page's values, their store and their field checks.
#include "mail/MailSettings.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

constexpr char kPositiveIntegerText[] = "Please enter a positive integer.";
constexpr char kIntegerText[] = "Please enter an integer.";

std::string DecimalText(std::int32_t value) { return std::to_string(value); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Digits between blanks, at most 4294967295, with a sign when allowSign.
std::optional<long long> ParseDecimal(std::string_view text, bool allowSign) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    bool negative = false;
    if (allowSign && begin < end && (text[begin] == '-' || text[begin] == '+')) {
        negative = text[begin] == '-';
        ++begin;
    }
    if (begin == end) return std::nullopt;
    long long value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    return negative ? -value : value;
}

std::string RangeText(long long minimum, long long maximum) {
    return "Please enter an integer between " + std::to_string(minimum) + " and " + std::to_string(maximum) + ".";
}

std::optional<std::uint32_t> ParseUnsigned(std::string_view text) {
    const std::optional<long long> number = ParseDecimal(text, false);
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// An index of the list, or the name of one of its entries.
std::optional<std::string> TakeSeverity(std::int32_t& severity, std::string_view text) {
    for (std::size_t i = 0; i < kLogSeverityNames.size(); ++i) {
        if (SameLetters(text, kLogSeverityNames[i])) {
            severity = static_cast<std::int32_t>(i);
            return std::nullopt;
        }
    }
    const std::optional<long long> number = ParseDecimal(text, true);
    if (!number) return kIntegerText;
    if (*number < 0 || *number >= static_cast<long long>(kLogSeverityNames.size()))
        return RangeText(0, static_cast<long long>(kLogSeverityNames.size()) - 1);
    severity = static_cast<std::int32_t>(*number);
    return std::nullopt;
}

std::optional<std::string> TakeCheckState(std::int32_t& state, std::string_view text) {
    const std::optional<long long> number = ParseDecimal(text, true);
    if (!number) return kIntegerText;
    if (*number != 0 && *number != 1) return RangeText(0, 1);
    state = static_cast<std::int32_t>(*number);
    return std::nullopt;
}

std::optional<std::string> TakeUnsigned(std::uint32_t& value, std::string_view text) {
    const std::optional<std::uint32_t> number = ParseUnsigned(text);
    if (!number) return kPositiveIntegerText;
    value = *number;
    return std::nullopt;
}

}  // namespace

void MailSettings::Read(SettingsStore& settings) {
    mailServer = settings.ReadText(kMailSection, "MailServer", "");
    smtpPort = static_cast<std::uint32_t>(settings.ReadNumber(kMailSection, "SMTPPort", 25));
    timeout = static_cast<std::uint32_t>(settings.ReadNumber(kMailSection, "Timeout", 180));
    logSeverity = static_cast<std::int32_t>(settings.ReadNumber(kMailSection, "LogSeverity", 1));
    logMessages = static_cast<std::int32_t>(settings.ReadNumber(kMailSection, "LogMessages", 0));
}

void MailSettings::Write(SettingsStore& settings) const {
    settings.WriteText(kMailSection, "MailServer", mailServer);
    settings.WriteText(kMailSection, "SMTPPort", DecimalText(static_cast<std::int32_t>(smtpPort)));
    settings.WriteText(kMailSection, "Timeout", DecimalText(static_cast<std::int32_t>(timeout)));
    settings.WriteText(kMailSection, "LogSeverity", DecimalText(logSeverity));
    settings.WriteText(kMailSection, "LogMessages", DecimalText(logMessages));
}

std::optional<std::string> CheckMailTimeout(std::uint32_t timeout) {
    if (timeout >= kMinimumMailTimeout && timeout <= kMaximumMailTimeout) return std::nullopt;
    return RangeText(kMinimumMailTimeout, kMaximumMailTimeout);
}

bool IsMailValueName(std::string_view name) {
    return std::find(kMailValueNames.begin(), kMailValueNames.end(), name) != kMailValueNames.end();
}

std::optional<MailValueRefusal> TakeMailValues(MailSettings& settings,
                                               const std::vector<std::pair<std::string, std::string>>& texts) {
    const auto given = [&](std::string_view name) -> const std::string* {
        const std::string* text = nullptr;
        for (const auto& [n, t] : texts)
            if (n == name) text = &t;
        return text;
    };
    const auto refused = [](const char* name, std::string message) {
        return std::optional<MailValueRefusal>(MailValueRefusal{name, std::move(message)});
    };
    if (const std::string* text = given("MailServer")) settings.mailServer = *text;
    if (const std::string* text = given("SMTPPort"))
        if (auto message = TakeUnsigned(settings.smtpPort, *text)) return refused("SMTPPort", *message);
    if (const std::string* text = given("Timeout"))
        if (auto message = TakeUnsigned(settings.timeout, *text)) return refused("Timeout", *message);
    if (auto message = CheckMailTimeout(settings.timeout)) return refused("Timeout", *message);
    if (const std::string* text = given("LogMessages"))
        if (auto message = TakeCheckState(settings.logMessages, *text)) return refused("LogMessages", *message);
    if (const std::string* text = given("LogSeverity"))
        if (auto message = TakeSeverity(settings.logSeverity, *text)) return refused("LogSeverity", *message);
    return std::nullopt;
}
