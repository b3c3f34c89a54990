// SPDX-License-Identifier: GPL-3.0-or-later
// The mappings' commands over the page's rules (MappingList, MappingStore):
// each edit is one conditional change set of the section Templates.
#include "tools/vestrelctl/MappingCommand.h"

#include "mappings/MappingList.h"
#include "mappings/MappingStore.h"
#include "tools/vestrelctl/CtlValues.h"

#include <functional>
#include <optional>

namespace {

constexpr char kWhat[] = "the mappings";

CtlJson MappingsJson(const std::vector<Mapping>& mappings) {
    CtlJson list = CtlJson::array();
    for (const Mapping& mapping : mappings)
        list.push_back({{"logicalPath", mapping.logicalPath}, {"directory", mapping.directoryName}});
    return list;
}

// What the page's list shows; a read that creates nothing.
MappingList ReadList(SettingsStore& settings) { return MappingList(LoadMappings(settings, MissingSection::Leave)); }

std::optional<std::vector<Mapping>> MappingsOfJson(const CtlJson& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<Mapping> mappings;
    for (const CtlJson& item : list) {
        if (!item.is_object() || item.size() != 2 || !item.contains("logicalPath") || !item.contains("directory") ||
            !item["logicalPath"].is_string() || !item["directory"].is_string())
            return std::nullopt;
        mappings.push_back({item["logicalPath"].get<std::string>(), item["directory"].get<std::string>()});
    }
    return mappings;
}

// The command line's form: the list's entries one a line, split at the first
// tab; or the JSON array that show prints.
std::optional<std::vector<Mapping>> MappingsOfText(const std::string& text) {
    const CtlJson json = CtlJson::parse(text, nullptr, false);
    if (json.is_array()) return MappingsOfJson(json);
    std::vector<Mapping> mappings;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) return std::nullopt;
        mappings.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return mappings;
}

CtlSession::Verdict Refused(const MappingRefusal& refusal) {
    return {CtlStatus::Refused, refusal.message, refusal.detail};
}

// One edit of the list as one conditional change set.
int Edit(CtlSession& session, const WriteOptions& options,
         const std::function<std::optional<MappingRefusal>(MappingList&)>& edit) {
    const auto show = [&](SettingsStore& settings) { return ShowMappingsPage(session, settings); };
    const auto write = [&](SettingsStore& settings, SettingsStore& start) -> CtlSession::Verdict {
        MappingList list = ReadList(start);
        if (const auto refusal = edit(list)) return Refused(*refusal);
        SaveMappings(settings, list.All());
        return {};
    };
    return session.ApplyChange(options, show, write, kWhat);
}

int List(CtlSession& session, const std::vector<std::string>& args) {
    if (!args.empty()) return session.Usage("mapping list takes no arguments nor options");
    const MappingList list = ReadList(session.Settings());
    std::string text;
    for (const Mapping& mapping : list.Shown()) text += mapping.logicalPath + "\t" + mapping.directoryName + "\n";
    return session.Print({{"mappings", MappingsJson(list.Shown())}}, text);
}

}  // namespace

CtlJson ShowMappingsPage(CtlSession&, SettingsStore& settings) {
    return {{"mappings", MappingsJson(ReadList(settings).Shown())}};
}

CtlSession::Verdict SetMappingsPage(CtlSession& session, SettingsStore& settings, const CtlJson& values) {
    const CtlJson& given = values.at("mappings");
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
    if (!args.empty() && args[0] == "list") return List(session, {args.begin() + 1, args.end()});
    WriteOptions options;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error)) return session.Usage(error);
    if (args.empty()) return session.Usage("mapping needs list, add, replace or delete");
    const std::string command = args[0];
    std::vector<std::string> operands(args.begin() + 1, args.end());
    for (const std::string& operand : operands) {
        if (operand.starts_with("--")) return session.Usage("unknown option \"" + operand + "\" of mapping " + command);
    }
    const bool remote = session.IsRemote();
    if (command == "add" || command == "replace") {
        if (operands.size() != 2) return session.Usage("mapping " + command + " takes LOGICAL DIRECTORY");
        const Mapping entry{operands[0], operands[1]};
        if (command == "add") return Edit(session, options, [&](MappingList& list) { return list.Add(entry, remote); });
        return Edit(session, options, [&](MappingList& list) { return list.Replace(entry, remote); });
    }
    if (command == "delete") {
        if (operands.size() != 1) return session.Usage("mapping delete takes LOGICAL");
        return Edit(session, options, [&](MappingList& list) { return list.Delete(operands[0]); });
    }
    return session.Usage("unknown mapping command \"" + command + "\" (list, add, replace, delete)");
}
