// SPDX-License-Identifier: GPL-3.0-or-later
// Option parsing of vsreg's commands.
#include "tools/vsreg/CommandOptions.h"

#include <algorithm>
#include <array>
#include <span>

namespace vsreg {

namespace {

// Sorts a command's arguments into positional ones, flags and options with a value.
// CommandOptions::Parse passes a command's own list of options and AsksForStoreKeys passes this
// whole table, and both end in ParseAllowing, which goes through the arguments once from left to
// right. There an argument is tried as a help request, then as a name from this table, then as
// something shaped like an option, and what remains is positional. A name added here also needs a
// branch in ParseAllowing, because a name without one sets overwriteFile.
constexpr std::array<std::string_view, 13> kOptionNames{"v", "ve", "va", "s", "t", "d", "f", "y",
                                                         "json", "since", "user", "store", "expect"};

// The option name of an argument such as "/V" or "-ve", or empty.
std::string OptionName(std::string_view arg) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return {};
    std::string name;
    for (char c : arg.substr(1)) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    bool known = std::find(kOptionNames.begin(), kOptionNames.end(), name) != kOptionNames.end();
    return known ? name : std::string{};
}

// "/x" to "/xyz" (or with -): an option, not a file path or a value.
bool LooksLikeOption(std::string_view arg) {
    // Asked after OptionName found no known name, so a mistyped short option is refused instead of
    // becoming a positional argument. "/q" and "/tmp" are refused; "-12" has digits and stays
    // positional.
    if (arg.size() < 2 || arg.size() > 4 || (arg[0] != '/' && arg[0] != '-')) return false;
    for (char c : arg.substr(1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

}  // namespace

bool IsHelpArgument(std::string_view arg) { return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help"; }

namespace {

bool ParseAllowing(const std::vector<std::string>& args, std::span<const std::string_view> allowed,
                   CommandOptions& options, std::string* error);

}  // namespace

bool AsksForStoreKeys(const std::vector<std::string>& args, std::vector<std::string>& arguments) {
    CommandOptions options;
    std::string ignored;
    // Every option allowed: the command's own parse refuses what it does not take.
    if (!ParseAllowing(args, kOptionNames, options, &ignored) || !options.storeKeys) return false;
    // Written only on success; on a false return the caller's vector is untouched.
    arguments = std::move(options.arguments);
    return true;
}

bool CommandOptions::Parse(const std::vector<std::string>& args, std::initializer_list<std::string_view> allowed,
                           CommandOptions& options, std::string* error) {
    return ParseAllowing(args, {allowed.begin(), allowed.size()}, options, error);
}

namespace {

bool ParseAllowing(const std::vector<std::string>& args, std::span<const std::string_view> allowed,
                   CommandOptions& options, std::string* error) {
    // Clears what an earlier parse left, so the check for repeated options sees this command line
    // alone.
    options = CommandOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help does not end the parse: a bad option after it still makes the whole parse fail.
        if (IsHelpArgument(arg)) {
            options.help = true;
            continue;
        }
        std::string name = OptionName(arg);
        if (name.empty()) {
            if (LooksLikeOption(arg)) {
                *error = "unknown option " + arg;
                return false;
            }
            options.arguments.push_back(arg);
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            *error = "option " + arg + " does not belong to this command";
            return false;
        }
        // A non-null text marks an option with a value; flag is then not used. For the remaining
        // names text is null and flag decides, with "y" as its last case.
        std::optional<std::string>* text = name == "v" ? &options.valueName
                                           : name == "t" ? &options.type
                                           : name == "d" ? &options.data
                                           : name == "since" ? &options.since
                                           : name == "user" ? &options.user
                                           : name == "expect" ? &options.expect
                                                         : nullptr;
        bool* flag = name == "ve" ? &options.defaultValue
                     : name == "va" ? &options.allValues
                     : name == "s"  ? &options.recursive
                     : name == "f"  ? &options.force
                     : name == "json" ? &options.json
                     : name == "store" ? &options.storeKeys
                                    : &options.overwriteFile;
        // An empty string given as a value counts as given, since has_value is tested and not the
        // text.
        bool repeated = text ? text->has_value() : *flag;
        if (repeated) {
            *error = "option " + arg + " is given twice";
            return false;
        }
        if (!text) {
            *flag = true;
            continue;
        }
        // The next argument is taken as it stands, even if it looks like an option: "/d /f" stores
        // "/f" as data and leaves force unset.
        if (i + 1 >= args.size()) {
            *error = "option " + arg + " needs a value";
            return false;
        }
        *text = args[++i];
    }
    return true;
}

}  // namespace

}  // namespace vsreg
