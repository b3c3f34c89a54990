// SPDX-License-Identifier: GPL-3.0-or-later
// CtlSession: options, the lazily opened administration, output, failures
// and the conditional apply.
#include "tools/vestrelctl/CtlSession.h"

#include "config/CRegistryException.h"
#include "config/CheckedChange.h"
#include "platform/SystemError.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/StoreAccess.h"
#include "platform/remote/RemoteRegistry.h"
#include "tools/vestrelctl/BaseSettingsStore.h"
#include "tools/vestrelctl/CtlBase.h"
#include "tools/vestrelctl/CtlValues.h"
#include "tools/vestrelctl/CtlJson.h"
#include "tools/vsreg/JournalText.h"
#include "tools/vsreg/JsonOutput.h"

#include <cstdio>

namespace {

// Carries a vestrelctl command from its global options to its exit status. FromArguments takes the
// options out, Admin opens the connection when it is first asked for, and Print and the Fail
// family write the answer and return the status. ApplyChange runs a write: it shows the page, lets
// the command's writes collect in the store, shows the page again, and then reports or applies the
// difference. Each return between BeginCollecting and a successful ApplyCollected has to discard
// what was collected.
constexpr char kMachinePrefix[] = "\\\\";

// The machine name as -r takes it: up to two leading backslashes dropped.
std::string MachineNameOf(std::string name) {
    // "srv", "\srv" and "\\srv" all give "srv"; a third backslash would stay. Admin puts the two
    // back in front when it connects.
    for (int i = 0; i < 2 && !name.empty() && name.front() == '\\'; ++i) name.erase(0, 1);
    return name;
}

// Absent gives null; a key that is there has no data of its own and gives true.
CtlJson SeenJson(const platform::RegistryBatch::Seen& seen, bool key) {
    if (!seen.present) return nullptr;
    if (key) return true;
    return CtlJson(vsreg::DataJson(seen.type, seen.data));
}

CtlJson ConflictJson(const ChangedElsewhere& change) {
    const auto& condition = change.conflict.condition;
    CtlJson object = {
        {"key", condition.path},
        {"name", condition.key ? CtlJson(nullptr) : CtlJson(condition.valueName)},
        {"read", SeenJson(condition.seen, condition.key)},
        {"stored", SeenJson(change.conflict.stored, condition.key)},
        {"changedBy", nullptr},
        {"program", nullptr},
        {"time", nullptr},
        {"changedHere", change.changedHere},
    };
    // The three members were set to null above, so an answer has them, in the same order, also
    // when no journal entry is known.
    if (const auto& entry = change.conflict.lastChange) {
        object["changedBy"] = entry->user;
        object["program"] = entry->program;
        object["time"] = vsreg::UtcTime(entry->time);
    }
    return object;
}

// The places of a change refused whole: each one it depended on.
CtlJson ConflictsJson(const std::vector<platform::BatchConflict>& places) {
    CtlJson objects = CtlJson::array();
    for (const platform::BatchConflict& place : places) objects.push_back(ConflictJson({place, true}));
    return objects;
}

}  // namespace

CtlSession::CtlSession(std::optional<std::string> machineName, bool json)
    : m_machineName(std::move(machineName)), m_json(json) {}

CtlSession::~CtlSession() = default;
CtlSession::CtlSession(CtlSession&&) noexcept = default;
CtlSession& CtlSession::operator=(CtlSession&&) noexcept = default;

// Takes --json at any position, but the machine options only before the first command word, so
// that a later -r reaches the command. "-r srv show --json" sets the machine srv and JSON output
// and leaves "show" in args. On an error args stays as it was.
std::optional<CtlSession> CtlSession::FromArguments(std::vector<std::string>& args, std::string& error) {
    bool json = false;
    std::optional<std::string> machine;
    std::vector<std::string> rest;
    bool commandSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
            continue;
        }
        if (!commandSeen && (arg == "-r" || arg == "-R" || arg == "--remote")) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a machine name";
                return std::nullopt;
            }
            machine = MachineNameOf(args[++i]);
            continue;
        }
        // "--remote=" is nine characters long, so "--remote=srv" gives "srv".
        if (!commandSeen && arg.starts_with("--remote=")) {
            machine = MachineNameOf(arg.substr(9));
            continue;
        }
        if (!commandSeen && arg.size() > 2 && (arg.starts_with("-r") || arg.starts_with("-R"))) {
            machine = MachineNameOf(arg.substr(2));
            continue;
        }
        // --help, -h and --version are let through as the command word; like any other, they end
        // the machine options.
        if (!commandSeen && arg.starts_with("-") && arg != "--help" && arg != "-h" && arg != "--version") {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        commandSeen = true;
        rest.push_back(arg);
    }
    args = std::move(rest);
    return CtlSession(std::move(machine), json);
}

// The static gives the returned reference something to refer to after the call. An empty result
// does not prove that no machine was given, as the option may carry an empty name; code that needs
// to know asks m_machineName.
const std::string& CtlSession::MachineName() const {
    static const std::string kLocal;
    return m_machineName ? *m_machineName : kLocal;
}

// Keeps the open administration while its access is enough, which relies on the Access values
// being ordered from less to more. Otherwise it is replaced, and references from an earlier call
// are no longer valid.
Administration& CtlSession::Admin(Access access) {
    if (m_administration && m_administration->GetAccess() >= access) return *m_administration;
    // The old administration is gone before the new connection is made. If connecting throws, none
    // is held and the next call tries again.
    m_administration.reset();
    std::unique_ptr<RegistryKey> connection;
    if (m_machineName) {
        // As vestrel-admin -r: also an empty name goes to "\\" alone.
        connection = std::make_unique<RegistryKey>(kMachinePrefix + *m_machineName, HKEY_LOCAL_MACHINE);
    } else {
        connection = RegistryKey::Connect(std::string());
    }
    m_administration = std::make_unique<Administration>(std::move(connection), MachineName(),
                                                        Administration::StartReads::AsMade, access);
    return *m_administration;
}

// With --json the text is ignored and the answer is printed even if text is empty. Without it, an
// empty text prints nothing, and a line break is added only where the text lacks one.
int CtlSession::Print(const CtlJson& answer, const std::string& text) const {
    if (m_json) {
        std::fputs((CtlJsonText(answer) + "\n").c_str(), stdout);
    } else if (!text.empty()) {
        std::fputs(text.c_str(), stdout);
        if (text.back() != '\n') std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return ExitCode(CtlStatus::Done);
}

// The message goes to stderr in both modes; with --json an error object also goes to stdout, so a
// program reading stdout still gets a document.
int CtlSession::Fail(CtlStatus status, const std::string& message, const std::string& detail,
                     const CtlJson& extra) const {
    std::fprintf(stderr, "vestrelctl: %s\n", message.c_str());
    if (!detail.empty()) std::fprintf(stderr, "%s%s", detail.c_str(), detail.back() == '\n' ? "" : "\n");
    if (m_json) {
        CtlJson error = {{"status", ExitCode(status)}, {"message", message}, {"detail", detail}};
        // Set last, so a member of extra named status, message or detail would replace the one
        // above.
        for (const auto& [name, value] : extra.items()) error[name] = value;
        std::fputs((CtlJsonText({{"error", error}}) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return ExitCode(status);
}

int CtlSession::FailRegistry(long code, const std::string& detail, const std::string& pageMessage) const {
    return FailRegistry(code, detail, pageMessage, CtlJson::object());
}

int CtlSession::FailRegistry(const CRegistryException& error, const std::string& message) const {
    CtlJson extra = CtlJson::object();
    // Just this code brings conflicts into the answer; for other codes the member is left out
    // rather than given empty.
    if (error.Code() == platform::kErrorChangedMeanwhile) extra["conflicts"] = ConflictsJson(error.Conflicts());
    return FailRegistry(error.Code(), error.Detail(), message, extra);
}

int CtlSession::FailRegistry(long code, const std::string& detail, const std::string& pageMessage,
                             const CtlJson& extra) const {
    // The fallback: a code that is neither a conflict nor a denied access ends as Unreachable.
    CtlStatus status = CtlStatus::Unreachable;
    if (code == platform::kErrorChangedMeanwhile) status = CtlStatus::Conflict;
    if (code == platform::kErrorAccessDenied) status = CtlStatus::AccessDenied;
    std::string message = pageMessage.empty() ? CRegistryException(code).GetDescription() : pageMessage;
    std::string why = detail;
    // Replaces the page's message too, since the lost computer is the cause whatever the page was
    // doing. A detail from the caller goes before the remote layer's text.
    if (code == platform::kErrorRpcServerUnavailable) {
        message = "Unable to connect to remote computer " + MachineName() + ".";
        if (why.empty()) why = platform::LastRemoteFailure();
    }
    // Keeps the detail from being empty: code 5 without one gives "Error 5: ", its meaning and a
    // full stop.
    if (why.empty()) why = "Error " + std::to_string(code) + ": " + platform::ErrorMeaning(code) + ".";
    CtlJson members = extra;
    // Who was refused on this machine is told what membership lets them in;
    // an INI file says itself why it refused.
    if (code == platform::kErrorAccessDenied && !m_machineName) {
        const std::string& file = platform::IniFile::LastFailure();
        const std::string hive = platform::MachineHivePath();
        const std::string reason = file.empty() ? platform::StoreAccessDeniedText(hive) : file;
        // The caller's detail may already contain the reason; the search keeps it from being
        // printed twice.
        if (why.find(reason) == std::string::npos) why += "\n" + reason;
        const std::string hint = file.empty() ? platform::StoreAccessHint(hive) : std::string();
        if (!hint.empty()) members["access"] = hint;
    }
    return Fail(status, message, why, members);
}

// Goes by the failure text that the platform layer keeps, so it must be asked after the reads it
// is to judge. Without a machine name it is false whatever that text says.
bool CtlSession::ConnectionLost() const {
    return m_machineName.has_value() && !platform::LastRemoteFailure().empty();
}

int CtlSession::FailConnectionLost() const {
    return Fail(CtlStatus::Unreachable, "The connection to " + MachineName() + " was lost; the command did not complete.",
                platform::LastRemoteFailure());
}

int CtlSession::RefuseForRemote(const std::string& what, const std::string& reason) const {
    return Fail(CtlStatus::NotForRemote, what + " is not available for another machine (" + MachineName() + ").",
                reason);
}

int CtlSession::FailConflict(const std::vector<ChangedElsewhere>& changes) const {
    CtlJson objects = CtlJson::array();
    for (const ChangedElsewhere& change : changes) objects.push_back(ConflictJson(change));
    return Fail(CtlStatus::Conflict, kChangedMeanwhileMessage, ChangesDetail(changes), {{"conflicts", objects}});
}

// extra is taken by value because a member is added to it. It must be an object or null, as
// setting a member by name throws on other JSON kinds.
int CtlSession::FailConflict(const std::string& message, const std::string& detail,
                             const std::vector<platform::BatchConflict>& places, CtlJson extra) const {
    extra["conflicts"] = ConflictsJson(places);
    return Fail(CtlStatus::Conflict, message, detail, extra);
}

// Takes the write options out wherever they stand and leaves the other words in their order: "A=1
// --dry-run B=2" leaves "A=1 B=2". On an error args is unchanged, but options may already hold
// what was read before it.
bool CtlSession::TakeWriteOptions(std::vector<std::string>& args, WriteOptions& options, std::string& error) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--keep-theirs") {
            options.keepTheirs = true;
        } else if (arg == "--base" || arg == "--base-file") {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // A copy, because ReadInputText is given base both as the file to read and as the
            // place for its text; the error below therefore takes the name from args. If a base is
            // given more than once, the last one counts.
            std::string base = args[++i];
            if (arg == "--base-file" && !ReadInputText(base, base)) {
                error = "cannot read the base file " + args[i];
                return false;
            }
            options.base = base;
        } else {
            rest.push_back(arg);
        }
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (options.force && options.keepTheirs) {
        error = "--force and --keep-theirs exclude each other";
        return false;
    }
    args = std::move(rest);
    return true;
}

// show is called on the store before and after the write, and on the base store for a dry run with
// a base. write gets the store to write to and the store that gives the start values. Both may run
// twice, so they must be repeatable.
int CtlSession::ApplyChange(const WriteOptions& options, const std::function<CtlJson(SettingsStore&)>& show,
                            const std::function<Verdict(SettingsStore&, SettingsStore&)>& write,
                            const std::string& what) {
    RecordingSettingsStore& store = Settings(WriteAccess(options));
    const CtlJson before = show(store);
    // Reads over a lost connection give defaults: nothing they say is used.
    if (ConnectionLost()) return FailConnectionLost();
    std::unique_ptr<BaseSettingsStore> baseStore;
    if (options.base) {
        RecordingSettingsStore::Records records;
        std::string error;
        if (!DecodeBase(*options.base, records, error)) return Usage("the base is not one that show gives: " + error);
        baseStore = std::make_unique<BaseSettingsStore>(std::move(records), store);
        // Passed from baseStore, since records was moved from one line above.
        store.ImportRecords(baseStore->Records());
    }
    // With a base, write starts from what the caller saw when it was shown; without one, from the
    // store itself. The base store may serve only for reading, as a write to it aborts.
    SettingsStore& start = baseStore ? static_cast<SettingsStore&>(*baseStore) : store;
    store.BeginCollecting();
    const Verdict verdict = write(store, start);
    if (verdict.status != CtlStatus::Done) {
        store.DiscardCollected();
        return Fail(verdict.status, verdict.message, verdict.detail);
    }
    // Reads through the collected writes, so after is the page as it would be once they are
    // applied.
    CtlJson after = show(store);
    if (ConnectionLost()) {
        store.DiscardCollected();
        return FailConnectionLost();
    }
    CtlJson answer = {{"changed", after != before}, {"before", before}, {"after", after}};
    // before is what the store gave at the start, not what the base saw: a value set to what is
    // already stored needs no write, even if the base holds another.
    if (after == before) {
        store.DiscardCollected();
        return Print(answer, "No change: " + what + " already holds these values.");
    }
    if (!options.dryRun && Admin(Access::Try).RootMissing()) {
        // Nothing is stored yet: made now, and the command run again on it.
        store.DiscardCollected();
        // May replace the administration, so store is not used from here on; the new run fetches
        // it again. The recursion ends because the root is expected to exist after this call.
        Admin(Access::Change);
        return ApplyChange(options, show, write, what);
    }
    if (options.dryRun) {
        // Discarded before the base is shown below: places the base does not name are read from
        // store and should give what is stored, not the collected writes.
        store.DiscardCollected();
        // A value written as the base saw it that another program changed since
        // stays as that program left it (also with --force): so would the apply.
        if (baseStore && after.is_object() && before.is_object()) {
            const CtlJson seen = show(*baseStore);
            // If the base saw 30, another program stored 40 and the command writes 30, the value
            // equals the base and the preview shows 40. Had the command written 50, it would
            // differ from the base and 50 would stay.
            for (auto& [name, value] : after.items())
                if (seen.contains(name) && before.contains(name) && value == seen[name] && before[name] != seen[name])
                    value = before[name];
            answer["after"] = after;
            answer["changed"] = after != before;
        }
        answer["dryRun"] = true;
        return Print(answer, "Would change " + what + ":\n" + DifferenceText(before, after));
    }
    // TakeWriteOptions refuses the two options together, so the order of the tests decides nothing
    // for options that come from there.
    const auto mode = options.force        ? RecordingSettingsStore::OnConflict::Overwrite
                      : options.keepTheirs ? RecordingSettingsStore::OnConflict::KeepTheirs
                                           : RecordingSettingsStore::OnConflict::Report;
    std::vector<ChangedElsewhere> changes;
    const long code = store.ApplyCollected(mode, changes);
    if (code == platform::kErrorChangedMeanwhile) {
        store.DiscardCollected();
        return FailConflict(changes);
    }
    // Other failures carry no detail here, so FailRegistry makes one from the code.
    if (code != platform::kErrorSuccess) {
        store.DiscardCollected();
        return FailRegistry(code);
    }
    // Applied whole where nothing changed meanwhile: what is stored is what the
    // collected show gave. Otherwise other writers' values were kept: read them.
    if (!changes.empty()) {
        after = show(store);
        if (ConnectionLost()) return FailConnectionLost();  // written; what is stored now was not read
        answer["after"] = after;
        answer["changed"] = after != before;
    }
    std::string text = "Changed " + what + ":\n" + DifferenceText(before, after);
    // The command still ends as Done. The places go into the answer and to stderr, so stdout holds
    // the answer alone.
    if (!changes.empty()) {
        CtlJson kept = CtlJson::array();
        for (const ChangedElsewhere& change : changes) kept.push_back(ConflictJson(change));
        answer["changedElsewhere"] = kept;
        // Kept as the other program left it unless this command changed it too
        // and --force overwrote it.
        std::fprintf(stderr, "vestrelctl: changed elsewhere meanwhile:\n%s\n", ChangesDetail(changes).c_str());
    }
    return Print(answer, text);
}
