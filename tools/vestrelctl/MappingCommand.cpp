// SPDX-License-Identifier: GPL-3.0-or-later
// The mappings' commands over the page's rules (MappingList, MappingStore):
// each edit is one conditional change set of the section Templates.
#include "tools/vestrelctl/MappingCommand.h"

#include "mappings/MappingList.h"
#include "mappings/MappingStore.h"
#include "tools/vestrelctl/CtlValues.h"
#include "tools/vestrelctl/MappingInput.h"

#include <functional>
#include <optional>

namespace {

// Loads the mappings into a MappingList, changes the list and saves it back whole. RunMapping
// sorts the words and hands Edit a small function that makes one change; Edit wraps it in the show
// and write steps that ApplyChange takes. SetMappingsPage instead puts a complete given list in
// place. In both, a refusal by the list becomes a Refused verdict before SaveMappings is reached.
constexpr char kWhat[] = "the mappings";

// What the page's list shows; a read that creates nothing.
MappingList ReadList(SettingsStore& settings) { return MappingList(LoadMappings(settings, MissingSection::Leave)); }

CtlSession::Verdict Refused(const MappingRefusal& refusal) {
    return {CtlStatus::Refused, refusal.message, refusal.detail};
}

// One edit of the list as one conditional change set.
int Edit(CtlSession& session, const WriteOptions& options,
         const std::function<std::optional<MappingRefusal>(MappingList&)>& edit) {
    const auto show = [&](SettingsStore& settings) { return ShowMappingsPage(session, settings); };
    // The list is read from start and saved to settings. The two stores have different roles, so
    // they must not be swapped.
    const auto write = [&](SettingsStore& settings, SettingsStore& start) -> CtlSession::Verdict {
        MappingList list = ReadList(start);
        if (const auto refusal = edit(list)) return Refused(*refusal);
        // Saves All(), while the output uses Shown(); a mapping held but not shown would be lost
        // if Shown() were saved.
        SaveMappings(settings, list.All());
        return {};
    };
    return session.ApplyChange(options, show, write, kWhat);
}

int List(CtlSession& session, const std::vector<std::string>& args) {
    if (!args.empty()) return session.Usage("mapping list takes no arguments nor options");
    const MappingList list = ReadList(session.Settings(CtlSession::Access::Read));
    std::string text;
    // The same line form that MappingsOfText reads, so this output can serve as the value of set
    // mappings.
    for (const Mapping& mapping : list.Shown()) text += mapping.logicalPath + "\t" + mapping.directoryName + "\n";
    return session.Print({{"mappings", MappingsJson(list.Shown())}}, text);
}

}  // namespace

CtlJson ShowMappingsPage(CtlSession&, SettingsStore& settings) {
    return {{"mappings", MappingsJson(ReadList(settings).Shown())}};
}

CtlSession::Verdict SetMappingsPage(CtlSession& session, SettingsStore& settings, const CtlJson& values) {
    const CtlJson& given = values.at("mappings");
    // A value typed as NAME=VALUE arrives as a text, one from an --input file usually as a JSON
    // array; each form has its own reader.
    const std::optional<std::vector<Mapping>> wanted =
        given.is_string() ? MappingsOfText(given.get<std::string>()) : MappingsOfJson(given);
    if (!wanted) {
        return UsageVerdict("mappings takes a list of {\"logicalPath\", \"directory\"} objects, or lines of a "
                            "logical path, a tab and a directory");
    }
    MappingList list = ReadList(settings);
    if (const auto refusal = list.SetShownChecked(*wanted, session.IsRemote())) return Refused(*refusal);
    SaveMappings(settings, list.All());
    return {};
}

int RunMapping(CtlSession& session, std::vector<std::string>& args) {
    // Handled before the write options are taken, so they are still in args and List refuses them.
    if (!args.empty() && args[0] == "list") return List(session, {args.begin() + 1, args.end()});
    WriteOptions options;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error)) return session.Usage(error);
    if (args.empty()) return session.Usage("mapping needs list, add, replace or delete");
    const std::string command = args[0];
    std::vector<std::string> operands(args.begin() + 1, args.end());
    // The known options are gone by now, so what still starts with "--" is unknown. Testing this
    // before the operand count names the mistyped option instead of complaining about the count.
    for (const std::string& operand : operands) {
        if (operand.starts_with("--")) return session.Usage("unknown option \"" + operand + "\" of mapping " + command);
    }
    const bool remote = session.IsRemote();
    if (command == "add" || command == "replace") {
        if (operands.size() != 2) return session.Usage("mapping " + command + " takes LOGICAL DIRECTORY");
        const Mapping entry{operands[0], operands[1]};
        // The lambdas hold entry and remote by reference, which works because Edit finishes before
        // this scope ends.
        if (command == "add") return Edit(session, options, [&](MappingList& list) { return list.Add(entry, remote); });
        return Edit(session, options, [&](MappingList& list) { return list.Replace(entry, remote); });
    }
    if (command == "delete") {
        if (operands.size() != 1) return session.Usage("mapping delete takes LOGICAL");
        return Edit(session, options, [&](MappingList& list) { return list.Delete(operands[0]); });
    }
    return session.Usage("unknown mapping command \"" + command + "\" (list, add, replace, delete)");
}
