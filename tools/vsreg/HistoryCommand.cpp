// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg history: reads the journal of the key's hive (local, or through the
// remote helper) and prints the entries newest first.
#include "tools/vsreg/HistoryCommand.h"

#include "platform/SystemError.h"
#include "platform/registry/Journal.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/JournalText.h"
#include "tools/vsreg/JsonOutput.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

#include <ctime>
#include <iostream>

namespace vsreg {

// Turns the arguments into a journal query and prints the entries as lines or as one JSON list.
// RunHistory checks options, key and /since before it touches a hive, then hands ReadHistory a
// callback that prints each page as it arrives, so a long journal is not held in memory whole. The
// callback shares opened with the code after the call, which needs it when a later page fails.
int RunHistory(const std::vector<std::string>& args) {
    constexpr long kInvalid = platform::kErrorInvalidParameter;
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"s", "since", "user", "json", "store"}, options, &reason))
        return ReportError("history: " + reason, kInvalid);
    if (options.help) return PrintHelp("history");
    if (options.arguments.size() > 1) return ReportError("history: give at most one KEY", kInvalid);
    std::string keyText = options.arguments.empty() ? "HKLM" : options.arguments[0];
    auto path = KeyPath::Parse(keyText, &reason);
    if (!path) return ReportError(keyText + ": " + reason, kInvalid);

    platform::JournalQuery query;
    query.key = path->subKey;
    // Without KEY the query covers all of HKLM, as if /s had been given.
    query.subtree = options.recursive || options.arguments.empty();
    if (options.user) query.user = *options.user;
    if (options.since) {
        auto since = ParseSince(*options.since, static_cast<std::int64_t>(std::time(nullptr)));
        if (!since)
            return ReportError("history: /since takes YYYY-MM-DD[THH:MM[:SS]] (UTC) or an age such as 7d, 12h, 30m",
                               kInvalid);
        query.since = *since;
    }

    // Each entry's own key is put into this root for printing, so the subkey asked for is cleared.
    KeyPath root = *path;
    root.subKey.clear();
    bool first = true;   // no entry printed yet
    bool opened = false; // the JSON list is open
    const long code = ReadHistory(*path, query, [&](const std::vector<platform::JournalEntry>& entries) {
        if (options.json && !opened) std::cout << "[";
        // Set for an empty page too, and a successful read delivers at least one page, so an empty
        // journal prints [] and the closing bracket has its partner.
        opened = true;
        for (const auto& entry : entries) {
            if (options.json)
                std::cout << (first ? "" : ",") << JsonText(EntryJson(root, entry));
            else
                std::cout << EntryLine(root, entry) << "\n";
            first = false;
        }
    });
    if (code == platform::kErrorNotSupported)
        return ReportError(path->ShortName() + ": that machine's registry keeps no change journal", code);
    if (code != platform::kErrorSuccess) {
        // The list stays without its ], so partial output does not parse as a complete answer.
        if (opened && options.json) std::cout << std::endl;
        return ReportError(path->ShortName(), code);
    }
    if (options.json) std::cout << "]\n";
    std::cout.flush();
    return 0;
}

// Walks back by sequence number: each full page sets before to its last entry, and a short page
// ends the walk. 2500 entries come as 1000, 1000 and 500; exactly 2000 need a third read, whose
// empty page is handed on too.
long ReadHistory(const KeyPath& path, platform::JournalQuery query,
                 const std::function<void(const std::vector<platform::JournalEntry>&)>& page) {
    KeyHandle hive;
    NoteHive(path);
    long code = OpenHive(path, hive);
    // Page by page, newest first, each handed on before the next is read.
    constexpr std::size_t kPage = 1000;
    query.limit = kPage;
    while (code == platform::kErrorSuccess) {
        std::vector<platform::JournalEntry> entries;
        code = RegReadJournal(hive.Get(), query, entries);
        if (code != platform::kErrorSuccess) break;
        page(entries);
        if (entries.size() < kPage) break;
        // Only a full page gets here, so back() has an entry. If the sequence did not fall, the
        // loop could repeat without end.
        if (query.before != 0 && entries.back().sequence >= query.before) break;  // a page that goes nowhere
        query.before = entries.back().sequence;
    }
    return code;
}

}  // namespace vsreg
