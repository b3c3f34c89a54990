// SPDX-License-Identifier: GPL-3.0-or-later
// The symmetric password scrambling and the key from the machine's settings.
#include "config/PasswordScrambler.h"

#include <cctype>
#include <utility>

#include "config/SystemSettings.h"
#include "platform/SystemError.h"
#include "platform/ini/IniFile.h"

namespace {

// Turns a password into hexadecimal text and back by exclusive-or with a repeated key, taking the
// key from the settings file. FromSettings loads the file and lets only a key that passes
// IsValidKey reach the constructor, which itself checks nothing. Scramble and Unscramble therefore
// each test for an empty key first, because the index modulo the key length would otherwise divide
// by zero. The key's characters enter as their character codes, not as the hexadecimal values they
// spell.
constexpr std::size_t kKeyLength = 8;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One stored pair as a byte: two hex digits, or white space then one digit.
std::optional<unsigned char> PairValue(char first, char second) {
    int low = HexDigitValue(second);
    // The second character has to be a digit, so " 7" gives 7 while "7 " is refused.
    if (low < 0) return std::nullopt;
    if (std::isspace(static_cast<unsigned char>(first))) return static_cast<unsigned char>(low);
    int high = HexDigitValue(first);
    if (high < 0) return std::nullopt;
    return static_cast<unsigned char>(high * 16 + low);
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

PasswordScrambler::PasswordScrambler(std::string key) : m_key(std::move(key)) {}

// Lower case is refused here, although HexDigitValue accepts it in a stored password.
bool PasswordScrambler::IsValidKey(std::string_view key) {
    if (key.size() != kKeyLength) return false;
    for (char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::optional<PasswordScrambler> PasswordScrambler::FromSettings(std::string* error) {
    std::string path = SystemSettingsPath();
    std::string setting = "the setting " + std::string(kScrambleKeySetting) + " in section [" +
                          std::string(kSystemSettingsSection) + "] of " + path;
    platform::IniDocument settings;
    long code = platform::IniFile(path).Load(&settings);
    // An absent file or folder is told to the operator as a key not set; other failures carry the
    // meaning of their code.
    if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
        SetError(error, "The password scrambling key is not set: the settings file " + path + " does not exist.");
        return std::nullopt;
    }
    if (code != platform::kErrorSuccess) {
        SetError(error, "The password scrambling key cannot be read: the settings file " + path + " cannot be read (" +
                            platform::ErrorMeaning(code) + ").");
        return std::nullopt;
    }
    std::optional<std::string> key = settings.Value(kSystemSettingsSection, kScrambleKeySetting);
    if (!key || key->empty()) {
        SetError(error, "The password scrambling key is not set: " + setting + " is missing.");
        return std::nullopt;
    }
    if (!IsValidKey(*key)) {
        SetError(error, "The password scrambling key is not valid: " + setting +
                            " must be exactly eight characters, each 0-9 or A-F.");
        return std::nullopt;
    }
    return PasswordScrambler(std::move(*key));
}

std::string PasswordScrambler::Scramble(std::string_view plain) const {
    if (m_key.empty()) return {};
    std::string stored;
    stored.reserve(plain.size() * 2);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // With '1' (0x31) as the key character, 'A' (0x41) becomes 0x70 and is stored as "70". The
        // same exclusive-or in Unscramble gives 0x41 again.
        unsigned char byte = static_cast<unsigned char>(plain[i]) ^ static_cast<unsigned char>(m_key[i % m_key.size()]);
        stored += kHexDigits[byte >> 4];
        stored += kHexDigits[byte & 0x0F];
    }
    return stored;
}

std::string PasswordScrambler::Unscramble(std::string_view stored) const {
    if (m_key.empty()) return {};
    // Five stored characters make two pairs; the fifth is never read.
    std::size_t count = stored.size() / 2;
    std::string plain;
    plain.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<unsigned char> byte = PairValue(stored[2 * i], stored[2 * i + 1]);
        // One unreadable pair discards the bytes already decoded, so no partial password is
        // returned.
        if (!byte) return {};
        plain += static_cast<char>(*byte ^ static_cast<unsigned char>(m_key[i % m_key.size()]));
    }
    return plain;
}
