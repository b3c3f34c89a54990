// SPDX-License-Identifier: GPL-3.0-or-later
// history and undo over vsreg's journal reading and undo.
#include "tools/vestrelctl/HistoryUndoCommand.h"

#include "config/Administration.h"
#include "platform/SystemError.h"
#include "platform/registry/Journal.h"
#include "tools/vsreg/HistoryCommand.h"
#include "tools/vsreg/JournalText.h"
#include "tools/vsreg/UndoCommand.h"

#include <ctime>

namespace {

// history starts its query at this key and takes in the subtree below it, so changes recorded
// elsewhere in the hive are not asked for.
constexpr char kRootPath[] = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";

// Only the machine and the root are set, with no key below them. RunHistory uses the result both
// to read the journal and to render each entry, so the two agree on the machine.
vsreg::KeyPath MachineHive(const CtlSession& session) {
    vsreg::KeyPath hive;
    hive.machine = session.MachineName();
    hive.root = vsreg::RootKey::LocalMachine;
    return hive;
}

// The value of option at args[i] (moving i past it), or nullopt when missing.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i) {
    // When the option is the last argument, i stays where it is. Otherwise, with "--since", "7d"
    // and i at 0, this returns "7d" and leaves i at 1, and the caller's loop goes on at 2.
    if (i + 1 >= args.size()) return std::nullopt;
    return args[++i];
}

}  // namespace

int RunHistory(CtlSession& session, std::vector<std::string>& args) {
    // The options narrow this one query and can be combined. One given twice overwrites itself, so
    // the last value counts.
    platform::JournalQuery query;
    query.key = kRootPath;
    query.subtree = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--since") {
            const auto text = OptionValue(args, i);
            // A missing value and one that cannot be parsed both end as nullopt and share one
            // message. The current time is passed along because an age such as 7d needs a moment
            // to count back from.
            const auto since = text ? vsreg::ParseSince(*text, static_cast<std::int64_t>(std::time(nullptr)))
                                    : std::nullopt;
            if (!since)
                return session.Usage("--since takes YYYY-MM-DD[THH:MM[:SS]] (UTC) or an age such as 7d, 12h, 30m");
            query.since = *since;
        } else if (arg == "--user") {
            const auto user = OptionValue(args, i);
            if (!user) return session.Usage("--user needs a user name");
            query.user = *user;
        } else if (arg == "--set") {
            const auto set = OptionValue(args, i);
            // The test for a missing value has to come first, since *set may not be read on an
            // empty optional.
            if (!set || !platform::IsChangeSetId(*set)) return session.Usage("--set needs a change set id");
            query.changeSet = *set;
        } else {
            return session.Usage("history takes --since TIME, --user NAME and --set SET, not \"" + arg + "\"");
        }
    }
    const vsreg::KeyPath hive = MachineHive(session);
    CtlJson entries = CtlJson::array();
    std::string text;
    // The entries arrive in pages, and each is added to the JSON and to the text in the same
    // order. Nothing is printed until the code is known, so a read that fails halfway shows no
    // partial history.
    const long code = vsreg::ReadHistory(hive, query, [&](const std::vector<platform::JournalEntry>& page) {
        for (const platform::JournalEntry& entry : page) {
            entries.push_back(CtlJson(vsreg::EntryJson(hive, entry)));
            text += vsreg::EntryLine(hive, entry) + "\n";
        }
    });
    // This code is picked out before the general failure below, so that a machine without a
    // journal gets its own explanation.
    if (code == platform::kErrorNotSupported)
        return session.Fail(CtlStatus::Unreachable, "That machine's registry keeps no change journal.",
                            "Its vsreg is of a version without the journal.");
    if (code != platform::kErrorSuccess) return session.FailRegistry(code);
    // With no entries the text becomes a sentence, while the JSON still carries an empty list.
    return session.Print({{"entries", entries}}, text.empty() ? "No changes in the journal." : text);
}

int RunUndo(CtlSession& session, std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> sets;
    // --force may stand before or after the set. Any other argument with a leading dash is refused
    // here, so a mistyped option is not taken for a change set.
    for (const std::string& arg : args) {
        if (arg == "--force") force = true;
        else if (arg.starts_with("-")) return session.Usage("undo takes SET and --force, not \"" + arg + "\"");
        else sets.push_back(arg);
    }
    if (sets.size() != 1) return session.Usage("undo needs one change set (see vestrelctl history)");
    const std::string& set = sets[0];
    // The id is checked before UndoChangeSet is called, so a malformed one never gets as far as
    // the journal.
    if (!platform::IsChangeSetId(set)) return session.Usage("\"" + set + "\" is no change set id");
    const vsreg::UndoReport report = vsreg::UndoChangeSet(set, session.MachineName(), force);
    // The report's lines are prepared twice, as text for the detail and as the JSON list "places";
    // the two refusals that name places pass on both.
    std::string lines;
    for (const std::string& line : report.lines) lines += line + "\n";
    CtlJson places = CtlJson::array();
    for (const std::string& line : report.lines) places.push_back(line);
    switch (report.outcome) {
    case vsreg::UndoReport::Outcome::Done: {
        // changeSet is always in the answer: null unless the report names the change set the undo
        // was recorded as.
        CtlJson answer = {{"undone", set}, {"changeSet", nullptr}};
        if (!report.asChangeSet.empty()) answer["changeSet"] = report.asChangeSet;
        return session.Print(answer, "Undone change set " + set +
                                         (report.asChangeSet.empty() ? "." : " (as change set " + report.asChangeSet + ")."));
    }
    case vsreg::UndoReport::Outcome::NotFound:
        return session.Fail(CtlStatus::Refused, "Change set " + set + " is not in the journal.");
    case vsreg::UndoReport::Outcome::NotWhole:
        return session.Fail(CtlStatus::Refused, "Change set " + set + " cannot be undone whole; nothing was changed.",
                            lines, {{"places", places}});
    // This outcome has the status Conflict, unlike the Refused of the two before it, so a caller
    // can tell the case where --force helps.
    case vsreg::UndoReport::Outcome::ChangedSince:
        return session.Fail(CtlStatus::Conflict,
                            "Change set " + set + " was changed since; nothing was changed (--force undoes it anyway).",
                            lines, {{"places", places}});
    case vsreg::UndoReport::Outcome::Failed:
        if (report.code == platform::kErrorNotSupported)
            return session.Fail(CtlStatus::Unreachable, "That machine's registry keeps no change journal.",
                                report.subject);
        return session.FailRegistry(report.code);
    }
    // Each case above returns, so this is reached only by an outcome the switch does not name; it
    // is then reported by its registry code.
    return session.FailRegistry(report.code);
}
