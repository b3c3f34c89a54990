// SPDX-License-Identifier: GPL-3.0-or-later
// The Server page's settings: the two request limits of the section Server,
// their switches, defaults, check and stored form.
#pragma once

#include "config/SettingsStore.h"

#include <optional>
#include <string>

struct ServerSettings {
    static constexpr const char* kSection = "Server";
    // The bounds of MaxRequests and MaxSeconds, whether or not their switch is on.
    static constexpr unsigned int kMinimumLimit = 1;
    static constexpr unsigned int kMaximumLimit = 100000;

    int limitRequests = 1;         // check state: whether maxRequests applies
    unsigned int maxRequests = 15;  // requests processed at the same time
    int limitTime = 1;             // check state: whether maxSeconds applies
    unsigned int maxSeconds = 60;   // seconds after which a request times out

    // LimitRequests, MaxRequests, LimitTime and MaxSeconds, in that order, each
    // with its default when it cannot be read.
    void Read(SettingsStore& settings);
    // The four values as signed decimal text, in the order of Read. Write
    // failures are not reported (the store absorbs them).
    void Write(SettingsStore& settings) const;

    // The check of a limit once it is a number: the range message, or nothing.
    static std::optional<std::string> CheckLimit(unsigned int value);
    // A limit as typed: the field's message (not a positive integer, out of
    // range), or nothing with value set.
    static std::optional<std::string> ParseLimit(const std::string& text, unsigned int& value);

    bool operator==(const ServerSettings&) const = default;
};
