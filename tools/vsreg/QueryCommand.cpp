// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg query: a key's header line, its values indented as
// "    NAME    TYPE    DATA", a blank line, then its subkeys (their names, or
// with /s each subkey in full, depth first). With /json: a list of
// {"key", "values", "subkeys"} objects, one per key shown.
#include "tools/vsreg/QueryCommand.h"

#include "platform/SystemError.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/JsonOutput.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

#include <iostream>
#include <optional>

namespace vsreg {

namespace {

struct QueryRun {
    std::optional<std::string> valueName;  // only this value (empty for the default)
    bool recursive = false;
    int matches = 0;
    std::string failedSubject;
    bool json = false;
    nlohmann::json keys = nlohmann::json::array();
};

std::string DisplayKeyName(const KeyPath& path) {
    std::string prefix = path.machine.empty() ? std::string{} : "\\\\" + path.machine + "\\";
    return prefix + path.LongName();
}

void PrintValue(const ValueEntry& value) {
    std::cout << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << TypeName(value.type)
              << "    " << DisplayData(value.type, value.data) << "\n";
}

// Prints key (open, with its subkey names): its values and, without /s, the
// names of its subkeys.
long PrintKey(HKEY key, const KeyPath& path, const std::vector<std::string>& subkeys, QueryRun& run) {
    std::vector<ValueEntry> values;
    long code = ReadValues(key, values);
    if (code != platform::kErrorSuccess) return code;
    std::vector<const ValueEntry*> shown;
    for (const ValueEntry& value : values)
        if (!run.valueName || platform::FoldName(value.name) == platform::FoldName(*run.valueName))
            shown.push_back(&value);
    run.matches += static_cast<int>(shown.size());
    if (run.json) {
        if (run.valueName && shown.empty()) return platform::kErrorSuccess;
        nlohmann::json object = {{"key", DisplayKeyName(path)}, {"values", nlohmann::json::array()}};
        for (const ValueEntry* value : shown) object["values"].push_back(ValueJson(value->name, value->type, value->data));
        if (!run.valueName) object["subkeys"] = subkeys;
        run.keys.push_back(std::move(object));
        return platform::kErrorSuccess;
    }
    if (!run.valueName || !shown.empty()) {
        std::cout << DisplayKeyName(path) << "\n";
        for (const ValueEntry* value : shown) PrintValue(*value);
        std::cout << "\n";
    }
    if (!run.recursive && !run.valueName)
        for (const std::string& name : subkeys) std::cout << DisplayKeyName(path.Child(name)) << "\n";
    return platform::kErrorSuccess;
}

// Prints the key at path and, with /s, its subtree. Returns an error code
// with run.failedSubject naming the key that failed.
long PrintTree(HKEY hive, const KeyPath& path, QueryRun& run) {
    auto visit = [&run](HKEY key, const KeyPath& at, std::vector<std::string>& subkeys) -> long {
        long code = PrintKey(key, at, subkeys, run);
        if (!run.recursive) subkeys.clear();
        return code;
    };
    KeyPath failed;
    long code = WalkTree(hive, path.subKey, path, KEY_READ, visit, nullptr, &failed);
    if (code != platform::kErrorSuccess) run.failedSubject = failed.ShortName();
    return code;
}

}  // namespace

int RunQuery(const std::vector<std::string>& args) {
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"v", "ve", "s", "json", "store"}, options, &reason))
        return ReportError("query: " + reason, platform::kErrorInvalidParameter);
    if (options.help) return PrintHelp("query");
    if (options.arguments.size() != 1)
        return ReportError("query: give exactly one KEY", platform::kErrorInvalidParameter);
    if (options.valueName && options.defaultValue)
        return ReportError("query: /v and /ve exclude each other", platform::kErrorInvalidParameter);
    auto path = KeyPath::Parse(options.arguments[0], &reason);
    if (!path) return ReportError(options.arguments[0] + ": " + reason, platform::kErrorInvalidParameter);

    KeyHandle hive, key;
    long code = OpenHive(*path, hive);
    if (code == platform::kErrorSuccess) code = ResolveStoredCase(hive.Get(), *path);
    if (code == platform::kErrorSuccess) code = OpenKey(hive.Get(), *path, KEY_READ, key);
    if (code != platform::kErrorSuccess) return ReportError(path->ShortName(), code);
    key.Close();

    QueryRun run;
    run.recursive = options.recursive;
    run.json = options.json;
    if (options.defaultValue) run.valueName = std::string{};
    if (options.valueName) run.valueName = options.valueName;
    code = PrintTree(hive.Get(), *path, run);
    if (code != platform::kErrorSuccess) return ReportError(run.failedSubject, code);
    if (run.valueName && run.matches == 0)
        return ReportError(ValueSubject(*path, *run.valueName), platform::kErrorFileNotFound);
    if (run.json) PrintJson(run.keys);
    return 0;
}

}  // namespace vsreg
