// SPDX-License-Identifier: GPL-3.0-or-later
// show server / set server over ServerSettings, the rules the page applies.
#include "tools/vestrelctl/ServerPageCommand.h"

#include "platform/FieldText.h"
#include "server/ServerSettings.h"
#include "tools/vestrelctl/CtlValues.h"

// Gives the four values of ServerSettings as JSON and sets them from such an object. SetServerPage
// fills a default ServerSettings field by field and writes it only when all four have passed, so a
// bad value leaves the store unchanged. The object must hold all four names, since at() throws for
// a missing one.
CtlJson ShowServerPage(CtlSession&, SettingsStore& settings) {
    ServerSettings server;
    server.Read(settings);
    // The switches as their check boxes show them.
    return {{"LimitRequests", platform::CheckBoxState(server.limitRequests)},
            {"MaxRequests", server.maxRequests},
            {"LimitTime", platform::CheckBoxState(server.limitTime)},
            {"MaxSeconds", server.maxSeconds}};
}

CtlSession::Verdict SetServerPage(CtlSession&, SettingsStore& settings, const CtlJson& values) {
    ServerSettings server;
    // Returns nothing for a good value. A wrong JSON form is a usage error, while a text that
    // ParseLimit turns down is a Refused verdict quoting it.
    const auto limit = [&](const char* name, unsigned int& value) -> std::optional<CtlSession::Verdict> {
        std::string text;
        if (!FieldTextOf(values.at(name), text)) return UsageVerdict(std::string(name) + " takes a number");
        if (const auto message = ServerSettings::ParseLimit(text, value))
            return CtlSession::Verdict{CtlStatus::Refused, *message, "The value of " + std::string(name) + ", \"" + text + "\", was refused."};
        return std::nullopt;
    };
    // A switch has no Refused case: whatever CheckStateOf does not take is a usage error.
    const auto check = [&](const char* name, int& state) -> std::optional<CtlSession::Verdict> {
        if (!CheckStateOf(values.at(name), state)) return UsageVerdict(std::string(name) + " takes 0 or 1");
        return std::nullopt;
    };
    // The order of the page's data exchange: the first bad field stops it.
    if (auto refused = limit("MaxRequests", server.maxRequests)) return *refused;
    if (auto refused = check("LimitRequests", server.limitRequests)) return *refused;
    if (auto refused = check("LimitTime", server.limitTime)) return *refused;
    if (auto refused = limit("MaxSeconds", server.maxSeconds)) return *refused;
    server.Write(settings);
    return {};
}
