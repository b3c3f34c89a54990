// SPDX-License-Identifier: GPL-3.0-or-later
// show tags and the tag commands: the page's listing, the dialog's checks
// and the store's conditional writes, each write one change set.
#include "tools/vestrelctl/TagCommand.h"

#include "config/CRegistryException.h"
#include "config/RegistryMessage.h"
#include "platform/FieldText.h"
#include "platform/SystemError.h"
#include "platform/registry/Registry.h"
#include "tags/CustomTag.h"
#include "tags/CustomTagCheck.h"
#include "tools/vestrelctl/BaseSettingsStore.h"
#include "tools/vestrelctl/CtlBase.h"
#include "tools/vestrelctl/CtlValues.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using Records = RecordingSettingsStore::Records;

// The values a command line gives for a tag; the others keep what is stored
// (or a new tag's defaults).
struct TagValues {
    std::optional<std::string> name;  // set and validate: the new name
    std::optional<std::string> description;
    std::optional<std::string> libraryPath;
    std::optional<std::string> procedureName;
    std::optional<int> cacheLibrary;
};

// Takes --description, --library, --procedure, --cache (and --name when
// renaming is allowed), each as "--option VALUE" or "--option=VALUE", out of
// args. False with error set for a bad or missing value.
bool TakeTagValues(std::vector<std::string>& args, bool withName, TagValues& values, std::string& error) {
    struct Option {
        const char* name;
        std::optional<std::string>* text;
    };
    std::optional<std::string> cache;
    std::vector<Option> options = {{"--description", &values.description},
                                   {"--library", &values.libraryPath},
                                   {"--procedure", &values.procedureName},
                                   {"--cache", &cache}};
    if (withName) options.push_back({"--name", &values.name});
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) {
            return arg == o.name || arg.starts_with(std::string(o.name) + "=");
        });
        if (option == options.end()) {
            if (arg.starts_with("-") && arg != "-") {
                error = "unknown option " + arg;
                return false;
            }
            rest.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            *option->text = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            *option->text = args[++i];
        } else {
            error = std::string(option->name) + " needs a value";
            return false;
        }
    }
    if (cache) {
        int state = 0;
        if (!CheckStateOf(CtlJson(*cache), state)) {
            error = "--cache takes 0 or 1";
            return false;
        }
        values.cacheLibrary = state;
    }
    args = std::move(rest);
    return true;
}

void ApplyValues(const TagValues& values, CustomTag& tag) {
    if (values.name) tag.name = *values.name;
    if (values.description) tag.description = *values.description;
    if (values.libraryPath) tag.libraryPath = *values.libraryPath;
    if (values.procedureName) tag.procedureName = *values.procedureName;
    if (values.cacheLibrary) tag.cacheLibrary = *values.cacheLibrary;
}

CtlJson TagJson(const CustomTag& tag) {
    return {{"name", tag.name},
            {"description", tag.description},
            {"libraryPath", tag.libraryPath},
            {"procedureName", tag.procedureName},
            {"cacheLibrary", platform::CheckBoxState(tag.cacheLibrary)}};  // as the dialog's box shows it
}

// Whether the load found the tag's key.
bool IsStored(const CustomTag& tag) { return !tag.seen.empty() && tag.seen.front().key && tag.seen.front().seen.present; }

const char* FieldName(CustomTagField field) {
    switch (field) {
    case CustomTagField::Name: return "name";
    case CustomTagField::LibraryPath: return "libraryPath";
    case CustomTagField::ProcedureName: return "procedureName";
    case CustomTagField::Description: return "description";
    }
    return "name";
}

// The names as the page lists them: in alphabetical order without regard to
// letter case. Without the CustomTags key there are none, and the page's
// message goes to standard error as the page shows its box; any other
// failure raises.
std::vector<std::string> ListedTagNames() {
    std::vector<std::string> names;
    try {
        names = ListCustomTags();
    } catch (const CRegistryException& e) {
        if (e.Code() != platform::kErrorFileNotFound) throw;
        std::fprintf(stderr, "vestrelctl: %s\n", RegistryMessage(e.Code(), kConsequenceTagList).c_str());
        return {};
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return platform::FoldName(a) < platform::FoldName(b);
    });
    return names;
}

// A value name of the base (folded) as the store writes it, for the detail.
std::string StoredValueName(const std::string& folded) {
    for (const char* name : kCustomTagValues)
        if (platform::FoldName(name) == folded) return name;
    return folded;
}

// What the base says was read of the tag, as the conditions of its write:
// the key's presence, then each value read. A tag the base did not read was
// not there when it was made.
SeenConditions SeenOfBase(const Records& records, const std::string& name) {
    const std::string section = platform::FoldName(std::string(kCustomTagsKey) + "\\" + name);
    SeenConditions seen;
    platform::RegistryBatch::Condition key;
    key.key = true;
    key.path = name;
    seen.push_back(key);
    for (const Records::Value& value : records.values) {
        if (platform::FoldName(value.section) != section) continue;
        platform::RegistryBatch::Condition condition;
        condition.path = name;
        condition.valueName = StoredValueName(value.name);
        condition.seen = value.seen;
        seen.push_back(std::move(condition));
    }
    seen.front().seen.present = seen.size() > 1;
    return seen;
}

// A failed write of the store: the page's registry message with its
// consequence, the status of the code, the store's detail (for a change
// made elsewhere, every place concerned).
int FailStore(CtlSession& session, const CRegistryException& e, const char* consequence) {
    return session.FailRegistry(e, RegistryMessage(e.Code(), consequence));
}

int FailCheck(CtlSession& session, const CustomTagCheckFailure& failure) {
    return session.Fail(CtlStatus::Refused, failure.message, failure.detail, {{"field", FieldName(failure.field)}});
}

// The base of --base/--base-file, decoded; false after a usage failure.
bool DecodeTagBase(CtlSession& session, const WriteOptions& options, std::optional<Records>& records, int& status) {
    if (!options.base) return true;
    Records decoded;
    std::string error;
    if (!DecodeBase(*options.base, decoded, error)) {
        status = session.Usage("the base is not one that show gives: " + error);
        return false;
    }
    records = std::move(decoded);
    return true;
}

int Usage(CtlSession& session, const std::string& message) {
    return session.Usage(message + " (see vestrelctl tag --help)");
}

int ListTags(CtlSession& session, const std::vector<std::string>& args) {
    if (!args.empty()) return Usage(session, "tag list takes no arguments");
    session.Admin(CtlSession::Access::Read);
    const std::vector<std::string> names = ListedTagNames();
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return session.Print({{"tags", names}}, text);
}

// What the tag commands check: the tag as the dialog would hold it for
// NAME, the stored tag it was loaded as (previous name empty for a new one)
// and the given values over it.
struct Edit {
    std::string previousName;  // upper case; empty for a new tag
    CustomTag start;           // what was read (or the base saw); the defaults for a new tag
    CustomTag tag;             // start with the given values, in the form it is checked and saved
};

Edit NewTag(const std::string& name, const TagValues& values) {
    Edit edit;
    edit.start.name = name;
    edit.tag = edit.start;
    ApplyValues(values, edit.tag);
    NormaliseCustomTag(edit.tag);
    return edit;
}

Edit StoredTag(const CustomTag& start, const TagValues& values) {
    Edit edit;
    edit.previousName = UpperCaseTagName(start.name);
    edit.start = start;
    edit.start.name = edit.previousName;
    edit.tag = edit.start;
    edit.tag.seen.clear();
    ApplyValues(values, edit.tag);
    NormaliseCustomTag(edit.tag);
    return edit;
}

// The answer of a write: changed, the tag before and after (null when
// there is none), and dryRun when nothing was written for --dry-run.
int PrintWrite(CtlSession& session, const CtlJson& before, const CtlJson& after, bool dryRun, const std::string& text) {
    CtlJson answer = {{"changed", before != after}, {"before", before}, {"after", after}};
    if (dryRun) answer["dryRun"] = true;
    return session.Print(answer, text);
}

CustomTag Named(CustomTag tag, const std::string& name) {
    tag.name = name;
    return tag;
}

// --keep-theirs found the tag changed, added or deleted elsewhere: nothing
// is written.
int KeptTheirs(CtlSession& session, const std::string& name, const CtlJson& stored) {
    std::fprintf(stderr, "vestrelctl: the custom tag %s was changed elsewhere meanwhile; kept as the other program left it.\n",
                 name.c_str());
    return PrintWrite(session, stored, stored, false, "No change: the custom tag " + name + " was changed elsewhere.");
}

int FailAddedSince(CtlSession& session, const std::string& name) {
    return session.Fail(CtlStatus::Conflict, "Other changes were made to this configuration while it was open.",
                        std::string(kCustomTagsKey) + "\\" + name + ": added since the base was read.");
}

CtlJson StoredJson(const std::string& name) {
    const CustomTag stored = LoadCustomTag(name);
    if (!IsStored(stored)) return nullptr;
    CtlJson json = TagJson(stored);
    json["name"] = UpperCaseTagName(name);
    return json;
}

int AddTag(CtlSession& session, std::vector<std::string>& args) {
    WriteOptions options;
    TagValues values;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error) || !TakeTagValues(args, false, values, error))
        return Usage(session, error);
    if (args.size() != 1) return Usage(session, "tag add takes one NAME");
    std::optional<Records> base;
    int status = 0;
    if (!DecodeTagBase(session, options, base, status)) return status;
    session.Admin(CtlSession::WriteAccess(options));
    const Edit edit = NewTag(args[0], values);
    if (const auto failure = CheckCustomTag(edit.tag, edit.previousName)) return FailCheck(session, *failure);
    CustomTag tag = edit.tag;
    const std::string name = UpperCaseTagName(tag.name);
    CtlJson after = TagJson(tag);
    after["name"] = name;
    if (options.dryRun) return PrintWrite(session, nullptr, after, true, "Would add the custom tag " + name + ".");
    // The conditions: no key of the name (SaveCustomTag adds it), and the
    // base's view of that key when one is given.
    if (base) tag.seen = SeenOfBase(*base, name);
    try {
        SaveCustomTag("", tag);
    } catch (const CRegistryException& e) {
        return FailStore(session, e, kConsequenceTagRename);
    }
    return PrintWrite(session, nullptr, StoredJson(name), false, "Added the custom tag " + name + ".");
}

int SetTag(CtlSession& session, std::vector<std::string>& args) {
    WriteOptions options;
    TagValues values;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error) || !TakeTagValues(args, true, values, error))
        return Usage(session, error);
    if (args.size() != 1) return Usage(session, "tag set takes one NAME");
    std::optional<Records> base;
    int status = 0;
    if (!DecodeTagBase(session, options, base, status)) return status;
    const std::string previousName = UpperCaseTagName(args[0]);
    RecordingSettingsStore& settings = session.Settings(CtlSession::WriteAccess(options));  // opens the administration
    const CustomTag current = LoadCustomTag(previousName);

    // Where the command starts: what the base saw, or what is stored now.
    CustomTag start = current;
    SeenConditions seen = current.seen;
    bool fromBase = false;
    if (base) {
        SeenConditions baseSeen = SeenOfBase(*base, previousName);
        if (baseSeen.front().seen.present) {
            BaseSettingsStore view(*base, settings);
            start = ReadCustomTag(view, previousName);
            seen = std::move(baseSeen);
            fromBase = true;
        } else if (IsStored(current) && !options.force) {
            // Added elsewhere since the base was read: not changed unseen.
            if (options.keepTheirs) return KeptTheirs(session, previousName, TagJson(Named(current, previousName)));
            return FailAddedSince(session, previousName);
        }
    }
    if (!fromBase && !IsStored(current))
        return session.Fail(CtlStatus::Refused, "There is no custom tag " + previousName + ".");
    const Edit edit = StoredTag(start, values);
    if (const auto failure = CheckCustomTag(edit.tag, edit.previousName)) return FailCheck(session, *failure);

    CustomTag tag = edit.tag;
    if (fromBase && options.keepTheirs) {
        if (!IsStored(current)) return KeptTheirs(session, previousName, nullptr);
        // A value another program changed since the base keeps its change.
        const auto keep = [](auto& ours, const auto& read, const auto& now) {
            if (read != now) ours = now;
        };
        keep(tag.description, start.description, current.description);
        keep(tag.libraryPath, start.libraryPath, current.libraryPath);
        keep(tag.procedureName, start.procedureName, current.procedureName);
        keep(tag.cacheLibrary, start.cacheLibrary, current.cacheLibrary);
    }
    // Overwritten or merged: against what is stored now.
    if (fromBase && (options.force || options.keepTheirs)) seen = current.seen;
    tag.seen = seen;

    // Before: what is stored now, as the framework's writes report it.
    const CtlJson before = IsStored(current) ? TagJson(Named(current, previousName)) : CtlJson(nullptr);
    CtlJson after = TagJson(tag);
    after["name"] = UpperCaseTagName(tag.name);
    const std::string name = after["name"].get<std::string>();
    if (before == after)
        return PrintWrite(session, before, after, false,
                          "No change: the custom tag " + previousName + " already holds these values.");
    if (options.dryRun)
        return PrintWrite(session, before, after, true,
                          "Would change the custom tag " + previousName + ":\n" + DifferenceText(before, after));
    try {
        SaveCustomTag(previousName, tag);
    } catch (const CRegistryException& e) {
        return FailStore(session, e, kConsequenceTagRename);
    }
    after = StoredJson(name);
    return PrintWrite(session, before, after, false,
                      "Changed the custom tag " + previousName + ":\n" + DifferenceText(before, after));
}

int DeleteTag(CtlSession& session, std::vector<std::string>& args) {
    WriteOptions options;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error)) return Usage(session, error);
    if (args.size() != 1) return Usage(session, "tag delete takes one NAME");
    std::optional<Records> base;
    int status = 0;
    if (!DecodeTagBase(session, options, base, status)) return status;
    const std::string& name = args[0];
    session.Admin(CtlSession::WriteAccess(options));
    const CustomTag current = LoadCustomTag(name);
    SeenConditions seen = current.seen;
    const CtlJson before = IsStored(current) ? TagJson(Named(current, UpperCaseTagName(name))) : CtlJson(nullptr);
    if (base && !options.force) {
        seen = SeenOfBase(*base, name);
        if (!seen.front().seen.present && IsStored(current)) {
            // Added elsewhere since the base was read: not deleted unseen.
            if (options.keepTheirs) return KeptTheirs(session, UpperCaseTagName(name), before);
            return FailAddedSince(session, UpperCaseTagName(name));
        }
    }
    if (!IsStored(current))
        return PrintWrite(session, nullptr, nullptr, false, "No change: there is no custom tag " + UpperCaseTagName(name) + ".");
    if (options.dryRun)
        return PrintWrite(session, before, nullptr, true, "Would delete the custom tag " + UpperCaseTagName(name) + ".");
    try {
        DeleteCustomTag(name, seen);
    } catch (const CRegistryException& e) {
        if (e.Code() == platform::kErrorChangedMeanwhile && options.keepTheirs) {
            std::fprintf(stderr, "%s\n", e.Detail().c_str());
            return KeptTheirs(session, UpperCaseTagName(name), StoredJson(name));
        }
        return FailStore(session, e, kConsequenceTagDelete);
    }
    return PrintWrite(session, before, nullptr, false, "Deleted the custom tag " + UpperCaseTagName(name) + ".");
}

int ValidateTag(CtlSession& session, std::vector<std::string>& args) {
    TagValues values;
    std::string error;
    if (!TakeTagValues(args, true, values, error)) return Usage(session, error);
    if (args.size() != 1) return Usage(session, "tag validate takes one NAME");
    session.Admin(CtlSession::Access::Read);
    // As the page's Settings for a stored tag, as its Add for another name.
    const CustomTag stored = LoadCustomTag(UpperCaseTagName(args[0]));
    const bool known = IsStored(stored);
    if (!known && values.name) return Usage(session, "--name renames a stored tag; there is no custom tag " + args[0]);
    const Edit edit = known ? StoredTag(stored, values) : NewTag(args[0], values);
    if (const auto failure = CheckCustomTag(edit.tag, edit.previousName)) return FailCheck(session, *failure);
    const bool libraryChecked = !session.IsRemote();
    CtlJson answer = {{"valid", true}, {"as", known ? "set" : "add"}, {"libraryChecked", libraryChecked},
                      {"tag", TagJson(edit.tag)}};
    return session.Print(answer, "The custom tag " + edit.tag.name + " passes the checks" +
                                     (libraryChecked ? "." : " (its library is not checked on another machine)."));
}

}  // namespace

CtlJson ShowTagsPage(CtlSession&, SettingsStore& settings) {
    CtlJson tags = CtlJson::array();
    for (const std::string& name : ListedTagNames()) tags.push_back(TagJson(ReadCustomTag(settings, name)));
    return {{"tags", tags}};
}


int RunTag(CtlSession& session, std::vector<std::string>& args) {
    if (args.empty()) return Usage(session, "tag needs list, add, set, delete or validate");
    const std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "list") return ListTags(session, rest);
    if (command == "add") return AddTag(session, rest);
    if (command == "set") return SetTag(session, rest);
    if (command == "delete") return DeleteTag(session, rest);
    if (command == "validate") return ValidateTag(session, rest);
    return Usage(session, "unknown tag command \"" + command + "\"");
}
