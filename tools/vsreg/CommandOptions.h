// SPDX-License-Identifier: GPL-3.0-or-later
// The arguments of one vsreg command: positional arguments and the options
// /v NAME, /ve, /va, /s, /t TYPE, /d DATA, /f, /y, /json, /since TIME,
// /user NAME, /store and /expect JSON (also written -v ...,
// option letters in any case). Only known option names count as options, so
// an absolute path such as /tmp/backup.reg stays a positional argument.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsreg {

struct CommandOptions {
    std::vector<std::string> arguments;
    std::optional<std::string> valueName;  // /v
    std::optional<std::string> type;       // /t
    std::optional<std::string> data;       // /d
    std::optional<std::string> since;      // /since
    std::optional<std::string> user;       // /user
    std::optional<std::string> expect;     // /expect
    bool defaultValue = false;             // /ve
    bool allValues = false;                // /va
    bool recursive = false;                // /s
    bool force = false;                    // /f
    bool overwriteFile = false;            // /y
    bool json = false;                     // /json
    bool storeKeys = false;                // /store
    bool help = false;                     // /?, -h or --help

    // Parses args for a command that takes the options named in allowed
    // ("v", "ve", ...). Returns false and sets *error for an option of another
    // command, a repeated option or a missing option value.
    static bool Parse(const std::vector<std::string>& args, std::initializer_list<std::string_view> allowed,
                      CommandOptions& options, std::string* error);
};

bool IsHelpArgument(std::string_view arg);

// Whether the command line of a command asks for the store's own keys
// (/store): then the odbc.ini files are not mounted over them; arguments
// gets its positional arguments (keys, files, machines).
bool AsksForStoreKeys(const std::vector<std::string>& args, std::vector<std::string>& arguments);

}  // namespace vsreg
