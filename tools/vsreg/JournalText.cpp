// SPDX-License-Identifier: GPL-3.0-or-later
// Journal entries as vsreg prints them.
#include "tools/vsreg/JournalText.h"

#include "tools/vsreg/JsonOutput.h"
#include "tools/vsreg/ValueData.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace vsreg {

namespace {

// Turns journal entries into printed lines or JSON objects, and times into text and back.
// EntryLine and EntryJson build the key from the hive's machine and root plus the entry's own key,
// then describe the old and new side of a value through DataText or SideJson. Those two decide
// alike: no type means no value, a digest stands in for the data, and data that was not kept
// leaves only the type. ParseSince reads dates through ReadNumber and Expect, which share one
// position that moves forward on success only.
std::string HexOf(const platform::Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

// One side of a value entry: its data, or what the journal kept of it.
std::string DataText(const std::optional<std::uint32_t>& type, const Bytes& data, bool kept,
                     const std::optional<platform::DataDigest>& digest) {
    if (!type) return "(none)";
    if (digest) return TypeName(*type) + " (" + std::to_string(digest->size) + " bytes, sha256 " + HexOf(digest->sha256) + ")";
    if (!kept) return TypeName(*type) + " (data not kept)";
    return TypeName(*type) + " " + DisplayData(*type, data);
}

// Readers tell the cases apart by the fields: null for no value, size and sha256 in place of data,
// or type alone when nothing was kept.
nlohmann::json SideJson(const std::optional<std::uint32_t>& type, const Bytes& data, bool kept,
                        const std::optional<platform::DataDigest>& digest) {
    if (!type) return nullptr;
    if (digest) return {{"type", TypeName(*type)}, {"size", digest->size}, {"sha256", HexOf(digest->sha256)}};
    if (!kept) return {{"type", TypeName(*type)}};
    return TypedDataJson(type, data);
}

// The width is fixed: from_chars has to use up exactly that many characters. In 2026-7-01 the
// month would be read from "7-", where it stops after the 7 and fails, so months and days need
// their leading zero.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t digits, int& out) {
    if (pos + digits > text.size()) return false;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + digits, out);
    if (ec != std::errc() || end != text.data() + pos + digits) return false;
    pos += digits;
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::string UtcTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::optional<std::int64_t> ParseSince(std::string_view text, std::int64_t now) {
    // No date ends in d, h or m, so the last letter decides the form; m means minutes. With now at
    // 1000000, 7d gives 1000000 - 7 * 86400 = 395200.
    if (text.size() >= 2 && (text.back() == 'd' || text.back() == 'h' || text.back() == 'm')) {
        std::int64_t count = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, count);
        // Everything before the unit must be part of the number. The cap keeps the product small:
        // 999999 days are about 8.6e10 seconds, far inside 64 bits.
        if (ec == std::errc() && end == text.data() + text.size() - 1 && count >= 0 && count < 1000000) {
            std::int64_t unit = text.back() == 'd' ? 86400 : text.back() == 'h' ? 3600 : 60;
            return now - count * unit;
        }
        return std::nullopt;
    }
    std::tm tm{};
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadNumber(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, month) ||
        !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, day))
        return std::nullopt;
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
        ++pos;
        if (!ReadNumber(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, minute))
            return std::nullopt;
        // The comma operator steps over the colon before the seconds are read; without a colon
        // they stay 0. For 2026-12-20T09:58:11Z pos goes from 16 to 17, then 19, and the Z brings
        // it to 20, the full length.
        if (pos < text.size() && text[pos] == ':' && !(++pos, ReadNumber(text, pos, 2, second))) return std::nullopt;
        if (pos < text.size() && text[pos] == 'Z') ++pos;
        if (pos != text.size()) return std::nullopt;
    }
    // Second 60, as in a leap second, is let through; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm takes the fields as UTC, where mktime would apply the local time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

std::string EntryLine(const KeyPath& hive, const platform::JournalEntry& entry) {
    using Action = platform::JournalEntry::Action;
    KeyPath key = hive;
    key.subKey = entry.key;
    std::string line = UtcTime(entry.time) + "  " + entry.changeSet + "  " + entry.user + "  " + entry.program + "  " +
                       std::string(platform::ActionName(entry.action)) + "  " + key.ShortName();
    if (entry.action == Action::SetValue || entry.action == Action::DeleteValue) {
        // A value really named (Default) prints in quotes, so it stays distinct from the unnamed
        // one.
        line += entry.valueName.empty() ? "  (Default)" : "  \"" + entry.valueName + "\"";
        // A change outside the store (an ODBC attribute) keeps neither types nor data.
        if (entry.withoutData && !entry.oldType && !entry.newType)
            line += "  (data not kept)";
        else
            line += ": " + DataText(entry.oldType, entry.oldData, entry.OldDataKept(), entry.oldDigest) + " -> " +
                    DataText(entry.newType, entry.newData, entry.NewDataKept(), entry.newDigest);
    } else if (entry.withoutData) {
        line += "  (data not kept)";
    }
    return line;
}

nlohmann::json EntryJson(const KeyPath& hive, const platform::JournalEntry& entry) {
    using Action = platform::JournalEntry::Action;
    KeyPath key = hive;
    key.subKey = entry.key;
    nlohmann::json object = {{"sequence", entry.sequence},
                             {"changeSet", entry.changeSet},
                             {"time", UtcTime(entry.time)},
                             {"user", entry.user},
                             {"program", entry.program},
                             {"action", platform::ActionName(entry.action)},
                             {"key", key.ShortName()},
                             {"withoutData", entry.withoutData}};
    // Entries with another action lack value, old and new altogether instead of holding null
    // there.
    if (entry.action == Action::SetValue || entry.action == Action::DeleteValue) {
        object["value"] = entry.valueName;
        object["old"] = SideJson(entry.oldType, entry.oldData, entry.OldDataKept(), entry.oldDigest);
        object["new"] = SideJson(entry.newType, entry.newData, entry.NewDataKept(), entry.newDigest);
    }
    return object;
}

}  // namespace vsreg
