// SPDX-License-Identifier: GPL-3.0-or-later
// ServerSettings: reading, writing and checking the request limits.
#include "server/ServerSettings.h"

#include "platform/FieldText.h"

#include <cstdint>

namespace {

// The stored form of a field: signed decimal text of its 32 bits.
std::string DecimalText(std::int32_t value) { return std::to_string(value); }

}  // namespace

// Values are taken as stored, without a range check, so a limit outside 1 to 100000 can be held
// until CheckLimit is applied. A stored -1 becomes 4294967295 in the unsigned limits.
void ServerSettings::Read(SettingsStore& settings) {
    limitRequests = static_cast<int>(settings.ReadNumber(kSection, "LimitRequests", 1));
    maxRequests = static_cast<unsigned int>(settings.ReadNumber(kSection, "MaxRequests", 15));
    limitTime = static_cast<int>(settings.ReadNumber(kSection, "LimitTime", 1));
    maxSeconds = static_cast<unsigned int>(settings.ReadNumber(kSection, "MaxSeconds", 60));
}

void ServerSettings::Write(SettingsStore& settings) const {
    settings.WriteText(kSection, "LimitRequests", DecimalText(limitRequests));
    // The cast keeps the 32 bits and mirrors Read: 4294967295 is written as "-1", which Read turns
    // back into 4294967295.
    settings.WriteText(kSection, "MaxRequests", DecimalText(static_cast<std::int32_t>(maxRequests)));
    settings.WriteText(kSection, "LimitTime", DecimalText(limitTime));
    settings.WriteText(kSection, "MaxSeconds", DecimalText(static_cast<std::int32_t>(maxSeconds)));
}

std::optional<std::string> ServerSettings::CheckLimit(unsigned int value) {
    // Both bounds are allowed: 1 and 100000 pass, 0 and 100001 return the range text.
    if (value >= kMinimumLimit && value <= kMaximumLimit) return std::nullopt;
    return platform::RangeText(kMinimumLimit, kMaximumLimit);
}

std::optional<std::string> ServerSettings::ParseLimit(const std::string& text, unsigned int& value) {
    const std::optional<unsigned int> number = platform::ParseUnsignedField(text);
    if (!number) return platform::PositiveIntegerText();
    // Assigned before the range check, so "100001" sets value and still returns a message, whereas
    // unparsable text leaves value alone. Callers must go by the returned message.
    value = *number;
    return CheckLimit(value);
}
