// SPDX-License-Identifier: GPL-3.0-or-later
// Password scrambling: a password is stored as the hexadecimal digits (two
// capitals per byte) of its bytes combined by exclusive-or with a key stream,
// the eight-character key repeated. The key is the machine's setting
// ScrambleKey in vestrel.conf; there is no built-in key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class PasswordScrambler {
public:
    explicit PasswordScrambler(std::string key);

    // The scrambler with the key of the setting ScrambleKey; nullopt, with a
    // text for the operator in *error (when given), when the settings file or
    // the setting is missing or the key is not valid.
    static std::optional<PasswordScrambler> FromSettings(std::string* error);

    // A key: exactly eight characters, each 0-9 or A-F.
    static bool IsValidKey(std::string_view key);

    // The stored form of a password; empty text for an empty password (and
    // when the key is empty).
    std::string Scramble(std::string_view plain) const;

    // The password of a stored form: pairs of characters, each read as one
    // hexadecimal number (leading white space skipped, either letter case);
    // a last odd character is ignored. Empty text when a pair is not a
    // hexadecimal number (or the key is empty).
    std::string Unscramble(std::string_view stored) const;

    const std::string& Key() const { return m_key; }

private:
    std::string m_key;
};
