// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page's values: their read with defaults, their save, the kept
// forms of typed texts and the log directory's checks.
#include "debugging/DebugSettings.h"

#include "config/FileFunctions.h"
#include "config/ListedSection.h"
#include "config/TrimBlanks.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kMaxCharsMessage[] = "Please enter no more than %1 characters.";

std::string DecimalText(int value) { return std::to_string(static_cast<std::int32_t>(value)); }

// The number of UTF-16 units of UTF-8 text: a four-byte sequence counts two.
std::size_t Utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;  // a leading byte
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

void DebugSettings::Read(SettingsStore& settings) {
    *this = DebugSettings();
    writeDebugInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteDebugInfo", writeDebugInfo));
    writeBenchmarkingInfo =
        static_cast<int>(settings.ReadNumber(kDebugSection, "WriteBenchmarkingInfo", writeBenchmarkingInfo));
    writeQueryInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteQueryInfo", writeQueryInfo));
    writeSqlInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteSQLInfo", writeSqlInfo));
    logFilePath = settings.ReadText(kLoggingSection, "LogFilePath", std::string());
    adminEMail = settings.ReadText(kLoggingSection, "AdminEMail", std::string());
    debugAddresses = ReadListedNames(settings, kAddressSection);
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
    for (const std::string& address : addresses) values.emplace_back(address, std::string());
    RewriteListedSection(settings, kAddressSection, values);
}

std::string DebugSettings::TypedLogFilePath(std::string_view typed) { return TrimBlanks(typed); }

std::string DebugSettings::TypedAdminEMail(std::string_view typed) { return TrimBlanks(typed); }

std::string DebugSettings::TypedAddress(std::string_view typed) { return TrimBlanks(typed); }

bool DebugSettings::AddAddress(std::vector<std::string>& addresses, std::string_view typed) {
    std::string address = TypedAddress(typed);
    if (address.empty()) return false;
    addresses.push_back(std::move(address));
    return true;
}

bool DebugSettings::RemoveAddress(std::vector<std::string>& addresses, const std::string& address) {
    const auto found = std::find(addresses.begin(), addresses.end(), address);
    if (found == addresses.end()) return false;
    addresses.erase(found);
    return true;
}

std::optional<std::string> DebugSettings::CheckLogFilePathLength(const std::string& path, const std::string& read) {
    if (Utf16Length(path) <= static_cast<std::size_t>(kLogFilePathLimit) || path == read) return std::nullopt;
    std::string message = kMaxCharsMessage;
    message.replace(message.find("%1"), 2, std::to_string(kLogFilePathLimit));
    return message;
}

std::optional<std::string> DebugSettings::CheckLogDirectory(const std::string& path, bool remote) {
    if (remote || path.empty() || IsDirectory(path)) return std::nullopt;
    return std::string(kInvalidDirectory);
}
