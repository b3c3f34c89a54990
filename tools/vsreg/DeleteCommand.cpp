// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg delete: never asks; without /f it names what it would delete and
// refuses. A key tree is deleted deepest key first; the values of /va go in
// one all-or-nothing batch.
#include "tools/vsreg/DeleteCommand.h"

#include "platform/SystemError.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/ExpectedValue.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

namespace vsreg {

namespace {

// Deletes one value, all values of a key, or a key with its subtree, as the options choose.
// RunDelete checks the command line first, then opens the hive and the key, and only then looks at
// /f, so a wrong path or a missing value is reported as such and not as a lack of /f. A single
// value goes directly or, with /expect, through a conditional batch; DeleteAllValues and DeleteKey
// do the larger jobs and return the exit status.
constexpr long kInvalid = platform::kErrorInvalidParameter;

int RefuseWithoutForce(const std::string& subject) {
    return ReportError(subject + ": not deleted, use /f to delete", kInvalid);
}

// A key is deleted by name from its parent, so the path is split at the last backslash:
// "Software\App" gives parent "Software" and name "App". Without a backslash the parent subkey is
// empty, which is the hive's root. The path must not be a root itself; RunDelete refuses that
// beforehand.
int DeleteKey(HKEY hive, const KeyPath& path) {
    KeyPath parentPath = path;
    std::size_t cut = parentPath.subKey.rfind('\\');
    std::string name = cut == std::string::npos ? parentPath.subKey : parentPath.subKey.substr(cut + 1);
    parentPath.subKey.resize(cut == std::string::npos ? 0 : cut);
    KeyHandle parent;
    long code = OpenKey(hive, parentPath, KEY_ALL_ACCESS, parent);
    if (code != platform::kErrorSuccess) return ReportError(parentPath.ShortName(), code);
    KeyPath failed;
    // Passed as the walk's leave step, with no visit step, so a key is removed after the keys
    // below it. A failure ends the command with the keys deleted so far gone.
    auto leave = [](HKEY from, const std::string& child, const KeyPath&) -> long { return RegDeleteKey(from, child); };
    code = WalkTree(parent.Get(), name, path, KEY_ALL_ACCESS, nullptr, leave, &failed);
    if (code != platform::kErrorSuccess) return ReportError(failed.ShortName(), code);
    return 0;
}

int DeleteAllValues(HKEY key, const KeyPath& path) {
    std::vector<ValueEntry> values;
    long code = ReadValues(key, values);
    if (code != platform::kErrorSuccess) return ReportError(path.ShortName(), code);
    platform::RegistryBatch batch;
    // The empty subkey means the key the batch is applied to, unlike the /expect batch in
    // RunDelete, which is applied to the hive and names the full subkey.
    for (const ValueEntry& value : values) batch.DeleteValue("", value.name);
    code = RegApplyBatch(key, batch);
    if (code != platform::kErrorSuccess) return ReportError(path.ShortName(), code);
    return 0;
}

}  // namespace

int RunDelete(const std::vector<std::string>& args) {
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"v", "ve", "va", "f", "store", "expect"}, options, &reason))
        return ReportError("delete: " + reason, kInvalid);
    if (options.help) return PrintHelp("delete");
    if (options.arguments.size() != 1) return ReportError("delete: give exactly one KEY", kInvalid);
    int choices = (options.valueName ? 1 : 0) + (options.defaultValue ? 1 : 0) + (options.allValues ? 1 : 0);
    // /va does not satisfy /expect, since the expectation describes a single value.
    if (options.expect && !options.valueName && !options.defaultValue)
        return ReportError("delete: /expect needs /v NAME or /ve", kInvalid);
    if (choices > 1) return ReportError("delete: /v, /ve and /va exclude each other", kInvalid);
    auto path = KeyPath::Parse(options.arguments[0], &reason);
    if (!path) return ReportError(options.arguments[0] + ": " + reason, kInvalid);

    KeyHandle hive, key;
    long code = OpenHive(*path, hive);
    if (code == platform::kErrorSuccess) code = OpenKey(hive.Get(), *path, KEY_ALL_ACCESS, key);
    if (code != platform::kErrorSuccess) return ReportError(path->ShortName(), code);

    if (options.valueName || options.defaultValue) {
        // /ve leaves valueName unset, so the name becomes empty, which stands for the default
        // value.
        std::string name = options.valueName.value_or("");
        std::string subject = ValueSubject(*path, name);
        if (!ValueExists(key.Get(), name, &code)) return ReportError(subject, code);
        if (!options.force) return RefuseWithoutForce(subject);
        if (options.expect) {
            platform::RegistryBatch batch;
            // The condition and the deletion go into the same batch, so the value is not deleted
            // if it changes after this comparison. An empty reason means the value could not be
            // read, and the code alone explains it.
            code = ExpectAsSeen(hive.Get(), *path, name, *options.expect, batch, &reason);
            if (code != platform::kErrorSuccess)
                return ReportError(subject + (reason.empty() ? "" : ": " + reason), code);
            batch.DeleteValue(path->subKey, name);
            return ApplyExpected(hive.Get(), *path, name, batch);
        }
        code = RegDeleteValue(key.Get(), name);
        return code == platform::kErrorSuccess ? 0 : ReportError(subject, code);
    }
    if (options.allValues) {
        if (!options.force) return RefuseWithoutForce(path->ShortName() + ", all values");
        return DeleteAllValues(key.Get(), *path);
    }
    // Tested after the value branches, so values directly in a root key can still be deleted.
    if (path->IsRoot()) return ReportError(path->ShortName() + ": a root key cannot be deleted", kInvalid);
    // Refused before anything goes: the walk would delete data sources and
    // then stop at the subtree's own key.
    if (!options.storeKeys && HoldsOdbcSubtree(*path))
        return ReportError(path->ShortName() + ": holds " + OdbcSubtreeKey(*path).ShortName() + ", " +
                               kOdbcSubtreeStays + "; nothing was deleted",
                           platform::kErrorAccessDenied);
    if (!options.force) return RefuseWithoutForce(path->ShortName() + " and every key below it");
    // Closes the command's own handle on the key before the walk deletes it; DeleteKey works from
    // the hive.
    key.Close();
    return DeleteKey(hive.Get(), *path);
}

}  // namespace vsreg
