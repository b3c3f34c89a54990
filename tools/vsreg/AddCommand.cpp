// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg add: checks the whole request first (type, data, an existing value
// without /f), then creates every missing level of the key and sets the value;
// with /expect, both in one conditional batch.
#include "tools/vsreg/AddCommand.h"

#include "platform/SystemError.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/ExpectedValue.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

namespace vsreg {

namespace {

// Writes one registry key, and optionally one value in it, from a command line. Everything that
// can be judged from the arguments alone is settled before the hive is opened, so a malformed
// request never reaches the registry. After that there are two routes: a batch that carries the
// caller's expectation, or an overwrite check followed by separate create and set calls. Failures
// on either route are reported with the key or value they concern.
constexpr long kInvalid = platform::kErrorInvalidParameter;

// 0 when the value may be written: it is missing, or /f was given.
long CheckOverwrite(HKEY hive, const KeyPath& path, const std::string& valueName, bool force,
                    std::string* subject) {
    *subject = ValueSubject(path, valueName);
    KeyHandle key;
    // Query access is enough, as this only looks. A missing key implies a missing value, so there
    // is nothing to overwrite.
    long code = OpenKey(hive, path, KEY_QUERY_VALUE, key);
    if (code == platform::kErrorFileNotFound) return platform::kErrorSuccess;
    if (code != platform::kErrorSuccess) {
        *subject = path.ShortName();
        return code;
    }
    // A false result covers both a missing value and a failed query; the code tells them apart,
    // and only file-not-found permits the write.
    if (!ValueExists(key.Get(), valueName, &code))
        return code == platform::kErrorFileNotFound ? platform::kErrorSuccess : code;
    // Consulted only once the value is known to exist, so /f does not hide a key that cannot be
    // opened or queried.
    if (force) return platform::kErrorSuccess;
    *subject += ": the value exists, use /f to overwrite";
    return platform::kErrorAlreadyExists;
}

}  // namespace

int RunAdd(const std::vector<std::string>& args) {
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"v", "ve", "t", "d", "f", "store", "expect"}, options, &reason))
        return ReportError("add: " + reason, kInvalid);
    if (options.help) return PrintHelp("add");
    if (options.arguments.size() != 1) return ReportError("add: give exactly one KEY", kInvalid);
    if (options.valueName && options.defaultValue) return ReportError("add: /v and /ve exclude each other", kInvalid);
    // False for a plain "add KEY", which creates the key alone; the next checks refuse options
    // that would then have no value to act on.
    bool setsValue = options.valueName || options.defaultValue;
    if (!setsValue && (options.type || options.data))
        return ReportError("add: /t and /d need /v NAME or /ve", kInvalid);
    if (!setsValue && options.expect) return ReportError("add: /expect needs /v NAME or /ve", kInvalid);
    auto path = KeyPath::Parse(options.arguments[0], &reason);
    if (!path) return ReportError(options.arguments[0] + ": " + reason, kInvalid);

    // With /ve no name was given, and the empty name is how the registry addresses a key's default
    // value.
    std::string valueName = options.valueName.value_or("");
    std::uint32_t type = REG_SZ;
    if (options.type) {
        auto known = TypeFromName(*options.type);
        if (!known) return ReportError("add: unknown type " + *options.type, kInvalid);
        type = *known;
    }
    // Runs for a key-only request too, with REG_SZ and empty text; the result is then unused.
    auto data = ParseData(type, options.data.value_or(""), &reason);
    if (!data) return ReportError(ValueSubject(*path, valueName) + ": " + reason, kInvalid);

    KeyHandle hive, key;
    long code = OpenHive(*path, hive);
    if (code != platform::kErrorSuccess) return ReportError(path->ShortName(), code);
    if (options.expect) {
        // The condition covers what /f allows: the value is replaced only as it was seen.
        platform::RegistryBatch batch;
        // The reason may come back empty, in which case the message names just the value and the
        // code.
        code = ExpectAsSeen(hive.Get(), *path, valueName, *options.expect, batch, &reason);
        if (code != platform::kErrorSuccess)
            return ReportError(ValueSubject(*path, valueName) + (reason.empty() ? "" : ": " + reason), code);
        // The key goes in ahead of its value, since the value needs it. This route returns before
        // CheckOverwrite, so /f plays no part in it.
        batch.CreateKey(path->subKey);
        batch.SetValue(path->subKey, valueName, type, *data);
        return ApplyExpected(hive.Get(), *path, valueName, batch);
    }
    std::string subject;
    if (setsValue) {
        // Must come before RegCreateKey, so that a refused overwrite ends the command before any
        // write.
        code = CheckOverwrite(hive.Get(), *path, valueName, options.force, &subject);
        if (code != platform::kErrorSuccess) return ReportError(subject, code);
    }
    // Opens the key if it already exists, so adding an existing key without a value also succeeds.
    code = RegCreateKey(hive.Get(), path->subKey, key.Out());
    // Invalid-parameter can have other causes, so the depth is blamed only when the path below the
    // hive really has more than kMaxKeyDepth parts.
    if (code == kInvalid && platform::SplitKeyPath(path->subKey).size() > kMaxKeyDepth)
        return ReportError(path->ShortName() + ": a key may be at most " + std::to_string(kMaxKeyDepth) +
                               " levels deep",
                           code);
    if (code != platform::kErrorSuccess) return ReportError(path->ShortName(), code);
    if (!setsValue) return 0;
    code = RegSetValueEx(key.Get(), valueName, type, data->data(), data->size());
    if (code != platform::kErrorSuccess) return ReportError(ValueSubject(*path, valueName), code);
    return 0;
}

}  // namespace vsreg
