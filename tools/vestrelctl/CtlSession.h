// SPDX-License-Identifier: GPL-3.0-or-later
// One run of vestrelctl: the global options, the administration opened when
// a command first needs it (locally or through `vsreg serve` over ssh), the
// output (JSON or text), the failures with their exit statuses and the
// conditional apply of a writing command.
#pragma once

#include "config/Administration.h"
#include "config/CRegistryException.h"
#include "config/RecordingSettingsStore.h"
#include "tools/vestrelctl/CtlStatus.h"

#include "tools/vestrelctl/CtlJson.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The options of every writing command.
struct WriteOptions {
    bool dryRun = false;
    bool force = false;       // a conflict is overwritten
    bool keepTheirs = false;  // only the values nobody else changed are written
    std::optional<std::string> base;  // from --base or --base-file
};

class CtlSession {
public:
    // Takes the global options out of args: -r MACHINE (also -R, --remote;
    // before the command) and --json (anywhere). args keeps the command and
    // its arguments. nullopt with error set for a bad option.
    static std::optional<CtlSession> FromArguments(std::vector<std::string>& args, std::string& error);
    CtlSession(std::optional<std::string> machineName, bool json);
    ~CtlSession();
    CtlSession(CtlSession&&) noexcept;
    CtlSession& operator=(CtlSession&&) noexcept;

    bool Json() const { return m_json; }
    // Another machine is administered, as the pages decide it: -r with a name
    // (-r with an empty name connects to "\\" alone but counts as local).
    bool IsRemote() const { return !MachineName().empty(); }
    const std::string& MachineName() const;

    // The administration, opened on first use with the access asked for: a
    // command that only reads asks for Read, so that a user who may read the
    // store but not change it gets its values; a writing command asks for
    // Try (it needs write access, which a dry run tests for the browser
    // page, and a refused check or a dry run creates nothing); ApplyChange
    // opens it with Change only when it writes and the root is missing.
    // Asking for more than it was opened with opens it again (what the
    // first one gave is gone).
    // Throws CRegistryException when the machine or its configuration root
    // cannot be reached.
    using Access = Administration::Access;
    Administration& Admin(Access access = Access::Change);
    RecordingSettingsStore& Settings(Access access = Access::Change) { return Admin(access).Settings(); }
    // What a writing command asks for: Try (its writes go through the
    // connection, or through ApplyChange).
    static Access WriteAccess(const WriteOptions&) { return Access::Try; }

    // The answer of a command that succeeded: with --json the object, else
    // the text (a line break is added when missing). Returns 0.
    int Print(const CtlJson& answer, const std::string& text) const;
    // A failure: the message (and detail) on standard error; with --json also
    // {"error": {"status", "message", "detail", ...extra}} on standard output.
    int Fail(CtlStatus status, const std::string& message, const std::string& detail = std::string(),
             const CtlJson& extra = CtlJson::object()) const;
    int Usage(const std::string& message) const { return Fail(CtlStatus::Usage, message); }
    // A registry failure: 1306 conflict (3), 5 access denied (5), every other
    // code unreachable or busy (4) with the code's meaning in the detail.
    // Access denied to this machine's store names in the detail (and in the
    // JSON error's "access") the groups that may change and read it.
    // message: a page's own registry message, in place of the common one.
    int FailRegistry(long code, const std::string& detail = std::string(),
                     const std::string& message = std::string()) const;
    // A failed change of the store as FailRegistry(code, detail, message);
    // for a change made elsewhere also one JSON object per place, as
    // FailConflict gives them.
    int FailRegistry(const CRegistryException& error, const std::string& message = std::string()) const;
    // Whether the connection to another machine was lost since it was made:
    // the store's reads then gave their defaults and its writes did nothing.
    bool ConnectionLost() const;
    // Status 4 for a lost connection, the reason in the detail.
    int FailConnectionLost() const;
    // What the pages switch off for another machine (-r): status 6, the
    // message naming what and the machine, the reason in the detail.
    int RefuseForRemote(const std::string& what, const std::string& reason) const;
    // A conflict of ApplyCollected: status 3 with the conflict lines in the
    // detail and one JSON object per place.
    int FailConflict(const std::vector<ChangedElsewhere>& changes) const;
    // A conflict with a command's own message and detail: status 3, one JSON
    // object per place (each one the command would change), and extra.
    int FailConflict(const std::string& message, const std::string& detail,
                     const std::vector<platform::BatchConflict>& places, CtlJson extra = CtlJson::object()) const;

    // Takes --dry-run, --base BASE, --base-file FILE (- for standard input),
    // --force and --keep-theirs out of args. False with error set for a bad
    // or missing value, or for --force with --keep-theirs.
    static bool TakeWriteOptions(std::vector<std::string>& args, WriteOptions& options, std::string& error);

    // One writing command as one conditional change set. show gives the
    // values the command changes (before its writes, and after them: reads
    // while collecting see the collected writes); write collects the writes,
    // or refuses (status and message). Without a base the conditions are
    // what show read; with one, what the base says was read. Prints the
    // answer {"changed", "before", "after"} and returns the status.
    struct Verdict {
        CtlStatus status = CtlStatus::Done;
        std::string message;
        std::string detail;
    };
    int ApplyChange(const WriteOptions& options, const std::function<CtlJson(SettingsStore&)>& show,
                    const std::function<Verdict(SettingsStore&, SettingsStore& start)>& write,
                    const std::string& what);

private:
    int FailRegistry(long code, const std::string& detail, const std::string& message, const CtlJson& extra) const;

    std::optional<std::string> m_machineName;
    bool m_json = false;
    std::unique_ptr<Administration> m_administration;
};
