// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page's values: their read with defaults, their save, the kept
// forms of typed texts and the log directory's checks.
#include "debugging/DebugSettings.h"

#include "config/FileFunctions.h"
#include "config/ListedSection.h"
#include "config/TrimBlanks.h"
#include "platform/FieldText.h"

#include <algorithm>
#include <cstdint>

namespace {

// Moves the debug and logging values between a settings store and plain members, and applies the
// rules for typed text. Read and Write cover the same sections and names, with the switches
// written as decimal text. The trimmed forms serve both the address list and the length check, and
// a check answers with a message to refuse or with nothing to accept.
std::string DecimalText(int value) { return std::to_string(static_cast<std::int32_t>(value)); }

}  // namespace

void DebugSettings::Read(SettingsStore& settings, MissingSection missing) {
    *this = DebugSettings();
    // The reset above makes each member its own default: a missing WriteSQLInfo reads as 1, the
    // other switches as 0. Without it, a second Read would fall back to the values of the first.
    writeDebugInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteDebugInfo", writeDebugInfo));
    writeBenchmarkingInfo =
        static_cast<int>(settings.ReadNumber(kDebugSection, "WriteBenchmarkingInfo", writeBenchmarkingInfo));
    writeQueryInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteQueryInfo", writeQueryInfo));
    writeSqlInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteSQLInfo", writeSqlInfo));
    logFilePath = settings.ReadText(kLoggingSection, "LogFilePath", std::string());
    adminEMail = settings.ReadText(kLoggingSection, "AdminEMail", std::string());
    debugAddresses = ReadAddresses(settings, missing);
}

std::vector<std::string> DebugSettings::ReadAddresses(SettingsStore& settings, MissingSection missing) {
    return ReadListedNames(settings, kAddressSection, missing);
}

void DebugSettings::Write(SettingsStore& settings) const {
    settings.WriteText(kDebugSection, "WriteDebugInfo", DecimalText(writeDebugInfo));
    settings.WriteText(kDebugSection, "WriteBenchmarkingInfo", DecimalText(writeBenchmarkingInfo));
    settings.WriteText(kDebugSection, "WriteQueryInfo", DecimalText(writeQueryInfo));
    settings.WriteText(kDebugSection, "WriteSQLInfo", DecimalText(writeSqlInfo));
    settings.WriteText(kLoggingSection, "LogFilePath", logFilePath);
    settings.WriteText(kLoggingSection, "AdminEMail", adminEMail);
    WriteAddresses(settings, debugAddresses);
}

void DebugSettings::WriteAddresses(SettingsStore& settings, const std::vector<std::string>& addresses) {
    SectionValues values;
    // The address becomes the value's name and its text stays empty, which is why reading the
    // names alone restores the list.
    for (const std::string& address : addresses) values.emplace_back(address, std::string());
    RewriteListedSection(settings, kAddressSection, values);
}

std::string DebugSettings::TypedLogFilePath(std::string_view typed) { return TrimBlanks(typed); }

std::string DebugSettings::TypedAdminEMail(std::string_view typed) { return TrimBlanks(typed); }

std::string DebugSettings::TypedAddress(std::string_view typed) { return TrimBlanks(typed); }

bool DebugSettings::AddAddress(std::vector<std::string>& addresses, std::string_view typed) {
    std::string address = TypedAddress(typed);
    // Tested after trimming, so a text of blanks adds nothing. Duplicates are not looked for.
    if (address.empty()) return false;
    addresses.push_back(std::move(address));
    return true;
}

bool DebugSettings::RemoveAddress(std::vector<std::string>& addresses, const std::string& address) {
    // Only the first match goes: removing A from A, B, A leaves B, A.
    const auto found = std::find(addresses.begin(), addresses.end(), address);
    if (found == addresses.end()) return false;
    addresses.erase(found);
    return true;
}

std::optional<std::string> DebugSettings::CheckLogFilePathLength(const std::string& typed, const std::string& read) {
    // The untrimmed texts are compared first, so a stored path of 300 characters passes while
    // untouched, but is measured and refused once a blank is added. Exactly 255 characters pass,
    // 256 do not.
    if (typed == read || platform::FieldLength(TypedLogFilePath(typed)) <= static_cast<std::size_t>(kLogFilePathLimit))
        return std::nullopt;
    return platform::MaxCharsText(kLogFilePathLimit);
}

std::optional<std::string> DebugSettings::CheckLogDirectory(const std::string& path, bool remote) {
    // The remote test stands first so that another machine's path is never looked up on this one.
    // An empty path is accepted.
    if (remote || path.empty() || IsDirectory(path)) return std::nullopt;
    return std::string(kInvalidDirectory);
}
