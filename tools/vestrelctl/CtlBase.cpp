// SPDX-License-Identifier: GPL-3.0-or-later
// EncodeBase and DecodeBase: the records as JSON, the JSON as base64.
#include "tools/vestrelctl/CtlBase.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {

// Turns the records of a store's reads into one line of base64 text and back. EncodeBase writes
// values and sections as JSON arrays whose members are known by position, and DecodeBase reads the
// same positions, so the two must change together, and kVersion with them. The helpers throw on
// bad content; DecodeBase catches that, puts the reason in error and leaves the caller's records
// as they were.
constexpr int kVersion = 1;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bits come in eight at a time and leave six at a time from the top; the mask drops those already
// given out. The single byte 0x41 gives 0x41 >> 2 = 16, 'Q', then its last two bits moved up by
// four, again 16, 'Q', and is padded to "QQ==".
std::string Base64(const std::string& bytes) {
    std::string text;
    std::uint32_t bits = 0;
    int count = 0;
    for (const unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            text += kAlphabet[(bits >> count) & 0x3F];
        }
    }
    // Two or four bits are left here; they are filled up with zero bits on the right to make a
    // last character.
    if (count > 0) text += kAlphabet[(bits << (6 - count)) & 0x3F];
    while (text.size() % 4 != 0) text += '=';
    return text;
}

// Blanks and line breaks are skipped; nullopt for any other foreign character.
std::optional<std::string> FromBase64(const std::string& text) {
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    bool ended = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // Padding just marks the end: it is not counted, so "QQ" decodes as "QQ==" does, but a
        // further alphabet character after it is refused.
        if (c == '=') {
            ended = true;
            continue;
        }
        // strchr also finds the terminating zero of kAlphabet, so a zero byte in the text would
        // pass as index 64 without this test.
        const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!at || ended) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(at - kAlphabet);
        count += 6;
        // Fewer than eight bits are held before each character, so one character completes at most
        // one byte. What is left at the end is dropped.
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

std::string Hex(const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : data) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Takes the lower-case digits that Hex writes, two per byte: "4a" gives 4 * 16 + 10 = 74. Upper
// case, other characters and an odd length throw.
std::vector<std::uint8_t> FromHex(const std::string& text) {
    if (text.size() % 2 != 0) throw std::invalid_argument("odd hex data");
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto digit = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            throw std::invalid_argument("bad hex data");
        };
        data.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    }
    return data;
}

// An absent value becomes null, which keeps it apart from a present one without data, written as
// its type and an empty text.
nlohmann::json SeenJson(const platform::RegistryBatch::Seen& seen) {
    if (!seen.present) return nullptr;
    return nlohmann::json::array({seen.type, Hex(seen.data)});
}

// A negative or fractional number is not unsigned to the parser and is refused, as is one above 32
// bits, which the cast would otherwise cut.
std::uint32_t TypeOf(const nlohmann::json& json) {
    if (!json.is_number_unsigned() || json.get<std::uint64_t>() > 0xFFFFFFFFu)
        throw std::invalid_argument("a value type is no 32-bit number");
    return static_cast<std::uint32_t>(json.get<std::uint64_t>());
}

// null gives back the Seen as it was made, so its default must be an absent value. An array that
// is too short throws from at().
platform::RegistryBatch::Seen SeenOf(const nlohmann::json& json) {
    platform::RegistryBatch::Seen seen;
    if (json.is_null()) return seen;
    seen.present = true;
    seen.type = TypeOf(json.at(0));
    seen.data = FromHex(json.at(1).get<std::string>());
    return seen;
}

}  // namespace

// Names and texts are kept as hex, since they may hold any bytes: the
// document is always valid UTF-8.
std::string EncodeBase(const RecordingSettingsStore::Records& records) {
    const auto hex = [](const std::string& text) { return Hex({text.begin(), text.end()}); };
    nlohmann::json values = nlohmann::json::array();
    for (const auto& value : records.values)
        values.push_back({hex(value.section), hex(value.name), SeenJson(value.seen), hex(value.meaning)});
    nlohmann::json sections = nlohmann::json::array();
    for (const auto& section : records.sections) {
        nlohmann::json listed = nlohmann::json::array();
        // Since listed is an array, the braces append a pair as an array; on an object push_back
        // would take them as a key and its value.
        for (const auto& [name, seen] : section.values) listed.push_back({hex(name), SeenJson(seen)});
        sections.push_back({hex(section.section), section.present, section.hasSubkeys, listed});
    }
    return Base64(nlohmann::json{{"v", kVersion}, {"values", values}, {"sections", sections}}.dump());
}

bool DecodeBase(const std::string& text, RecordingSettingsStore::Records& records, std::string& error) {
    const std::optional<std::string> bytes = FromBase64(text);
    if (!bytes) {
        error = "it is not base64 text";
        return false;
    }
    const auto asText = [](const nlohmann::json& json) {
        const std::vector<std::uint8_t> data = FromHex(json.get<std::string>());
        return std::string(data.begin(), data.end());
    };
    try {
        const nlohmann::json document = nlohmann::json::parse(*bytes);
        // A document without "v" throws in at() and ends in the catch below; another number is
        // told apart as another version.
        if (document.at("v") != kVersion) {
            error = "it is of another version";
            return false;
        }
        RecordingSettingsStore::Records read;
        for (const auto& value : document.at("values"))
            read.values.push_back({asText(value.at(0)), asText(value.at(1)), SeenOf(value.at(2)), asText(value.at(3))});
        for (const auto& section : document.at("sections")) {
            RecordingSettingsStore::Records::Section listed{asText(section.at(0)), section.at(1).get<bool>(),
                                                            section.at(2).get<bool>(), {}};
            for (const auto& value : section.at(3)) listed.values.emplace_back(asText(value.at(0)), SeenOf(value.at(1)));
            read.sections.push_back(std::move(listed));
        }
        records = std::move(read);
        return true;
    } catch (const std::exception& failure) {  // nlohmann's parse and type errors, bad hex
        error = failure.what();
        return false;
    }
}
