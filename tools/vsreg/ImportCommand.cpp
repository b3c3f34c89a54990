// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg import: parses and checks the whole file first, so a fault anywhere
// changes nothing; then opens every hive the file names (on the machine the
// command line names, the local one by default) and applies its
// operations through one RegApplyBatch per hive, and one more for the keys
// of each hive's odbc.ini file (Software\ODBC\ODBC.INI, a file and not the
// store, so not in the store's transaction). Each batch is all or nothing; a
// file that spans several of them is applied batch by batch, so a failing
// batch leaves those before it applied, and the error names them.
// With /json it prints the command's change set and whether the journal
// holds an entry of it (null when the machine keeps no journal), for
// callers that report changes.
#include "tools/vsreg/ImportCommand.h"
#include "tools/vsreg/FileReading.h"

#include "platform/SystemError.h"
#include "platform/registry/Journal.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/JsonOutput.h"
#include "tools/vsreg/RegFileReader.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace vsreg {

namespace {

constexpr long kInvalid = platform::kErrorInvalidParameter;

// The operations of one hive, or of its odbc.ini file's keys, in file order.
struct HiveBatch {
    KeyPath hive;  // machine and root; no subkey
    bool odbc = false;
    KeyHandle handle;
    platform::RegistryBatch batch;

    std::string Name() const;
};

bool SameHive(const KeyPath& a, const KeyPath& b) {
    return a.root == b.root && platform::FoldName(a.machine) == platform::FoldName(b.machine);
}

std::string HiveBatch::Name() const {
    return odbc ? OdbcSubtreeKey(hive).ShortName() + " (odbc.ini)" : hive.ShortName();
}

// [-KEY] of the subtree's own key or of a key above it: the files stay.
bool DeletesOdbcSubtree(const RegFileOperation& op) {
    return op.kind == RegFileOperation::Kind::DeleteTree && HoldsOdbcSubtree(op.key);
}

void AddOperation(platform::RegistryBatch& batch, const RegFileOperation& op) {
    using Kind = RegFileOperation::Kind;
    switch (op.kind) {
    case Kind::CreateKey:
        if (!op.key.IsRoot()) batch.CreateKey(op.key.subKey);
        break;
    case Kind::DeleteTree: batch.DeleteTree(op.key.subKey); break;
    case Kind::SetValue: batch.SetValue(op.key.subKey, op.valueName, op.type, op.data); break;
    case Kind::DeleteValue: batch.DeleteValue(op.key.subKey, op.valueName); break;
    }
}

// With mounted odbc.ini files, the keys below Software\ODBC\ODBC.INI form
// a batch of their own.
std::vector<std::unique_ptr<HiveBatch>> GroupByHive(const std::vector<RegFileOperation>& operations,
                                                    bool mounted) {
    std::vector<std::unique_ptr<HiveBatch>> groups;
    for (const RegFileOperation& op : operations) {
        bool odbc = mounted && InOdbcSubtree(op.key);
        HiveBatch* group = nullptr;
        for (auto& g : groups)
            if (SameHive(g->hive, op.key) && g->odbc == odbc) group = g.get();
        if (!group) {
            groups.push_back(std::make_unique<HiveBatch>());
            group = groups.back().get();
            group->hive = op.key;
            group->hive.subKey.clear();
            group->odbc = odbc;
        }
        AddOperation(group->batch, op);
    }
    return groups;
}

// Whether this command's change set left an entry in a hive's journal;
// nothing when the hive keeps none.
std::optional<bool> Journaled(HiveBatch& group, long& code) {
    platform::JournalQuery query;
    query.subtree = true;
    query.changeSet = platform::CurrentChangeSet();
    query.limit = 1;
    std::vector<platform::JournalEntry> entries;
    code = RegReadJournal(group.handle.Get(), query, entries);
    if (code == platform::kErrorNotSupported) {
        code = platform::kErrorSuccess;
        return std::nullopt;
    }
    return !entries.empty();
}

}  // namespace

int RunImport(const std::vector<std::string>& args) {
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"json", "store"}, options, &reason)) return ReportError("import: " + reason, kInvalid);
    if (options.help) return PrintHelp("import");
    if (options.arguments.empty() || options.arguments.size() > 2)
        return ReportError("import: give FILE and, for another machine, \\\\MACHINE", kInvalid);
    const std::string& file = options.arguments[0];
    std::string machine;
    if (options.arguments.size() == 2) {
        const std::string& target = options.arguments[1];
        if (!target.starts_with("\\\\") || target.size() == 2)
            return ReportError("import: name the machine as \\\\MACHINE, not \"" + target + "\"", kInvalid);
        machine = target.substr(2);
    }

    std::string bytes;
    long code = ReadWholeFile(file, bytes);
    if (code != platform::kErrorSuccess) return ReportFileError(file, code);
    RegFileContents contents;
    RegFileError error;
    if (!RegFileReader::Read(bytes, contents, error))
        return ReportError(file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
                               error.message,
                           kInvalid);

    // The odbc.ini files are mounted in every hive but with /store, and
    // always on another machine.
    const bool mounted = !options.storeKeys;
    if (mounted) {
        for (const RegFileOperation& op : contents.operations) {
            if (!DeletesOdbcSubtree(op)) continue;
            return ReportError(file + ": [-" + op.key.LongName() + "] would delete " +
                                   OdbcSubtreeKey(op.key).ShortName() + ", " + kOdbcSubtreeStays +
                                   "; nothing was changed",
                               platform::kErrorAccessDenied);
        }
    }
    auto groups = GroupByHive(contents.operations, mounted);
    for (auto& group : groups) {
        group->hive.machine = machine;
        code = OpenHive(group->hive, group->handle);
        if (code != platform::kErrorSuccess) return ReportError(file + ": " + group->Name(), code);
    }
    std::string applied;
    for (auto& group : groups) {
        NoteHive(group->hive);
        code = RegApplyBatch(group->handle.Get(), group->batch);
        if (code != platform::kErrorSuccess) {
            std::string note = applied.empty() ? "" : " (already applied:" + applied + ")";
            return ReportError(file + ": " + group->Name() + note, code);
        }
        applied += " " + group->Name();
    }
    if (!options.json) return 0;
    std::optional<bool> changed = false;
    for (auto& group : groups) {
        std::optional<bool> journaled = Journaled(*group, code);
        if (code != platform::kErrorSuccess) return ReportError(file + ": " + group->Name(), code);
        if (!journaled) changed = std::nullopt;
        if (journaled.value_or(false)) {
            changed = true;
            break;
        }
    }
    PrintJson({{"changeSet", platform::CurrentChangeSet()},
               {"changed", changed ? nlohmann::json(*changed) : nlohmann::json(nullptr)}});
    return 0;
}

}  // namespace vsreg
