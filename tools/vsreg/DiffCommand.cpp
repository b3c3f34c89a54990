// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg diff A B [/s] [/json]: reads both sides into trees of keys (paths
// relative to the side's top key) with their values, then lists what only A
// has, what only B has and the values that differ, ordered by key path and
// value name without letter case. A side is a .reg file when it names an
// existing file, else a key. A remote key is read through one open per key
// (the helper answers it with the key's values and subkey names), so two
// machines' trees compare in a constant number of round trips per key.
#include "tools/vsreg/DiffCommand.h"
#include "tools/vsreg/FileReading.h"

#include "platform/SystemError.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/JsonOutput.h"
#include "tools/vsreg/RegFileReader.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vsreg {

namespace {

// Compares two trees of keys and values and prints the differences as lines or JSON. ReadSide
// fills a Tree for each side, through ReadFileTree for a regular file and ReadKeyTree otherwise.
// Both index keys by folded relative path and values by folded name, so RunDiff can walk the two
// sorted maps side by side in one pass. Nothing is printed as a difference until both sides have
// been read, and a failure returns this status, which keeps trouble apart from status 1 for a
// difference.
constexpr int kTrouble = 2;
using platform::FoldName;

// The name keeps its own spelling for output; matching goes by the folded name that is the map's
// key.
struct TreeValue {
    std::string name;
    std::uint32_t type = 0;
    Bytes data;
};

struct TreeKey {
    std::string path;  // relative, as stored; empty for the top key
    std::map<std::string, TreeValue> values;  // by folded name
};

using Tree = std::map<std::string, TreeKey>;  // by folded relative path

// Expects subKey to be top or a key below it, and does not check. With top "Software\App" (12
// characters), "Software\App\X" loses 13, the backslash included, and gives "X"; top itself gives
// an empty path. An empty top has no backslash to drop.
std::string Relative(const std::string& subKey, const std::string& top) {
    if (subKey.size() <= top.size()) return {};
    return top.empty() ? subKey : subKey.substr(top.size() + 1);
}

long ReadKeyTree(const KeyPath& top, bool recursive, Tree& tree, std::string& subject) {
    KeyHandle hive;
    KeyPath path = top;
    NoteHive(path);
    long code = OpenHive(path, hive);
    // Done before the walk, because the walk starts from path.subKey and Relative cuts that same
    // text off the keys found.
    if (code == platform::kErrorSuccess) code = ResolveStoredCase(hive.Get(), path);
    if (code != platform::kErrorSuccess) {
        subject = top.ShortName();
        return code;
    }
    auto visit = [&](HKEY key, const KeyPath& at, std::vector<std::string>& subkeys) -> long {
        std::vector<ValueEntry> values;
        long rc = ReadValues(key, values);
        if (rc != platform::kErrorSuccess) return rc;
        std::string relative = Relative(at.subKey, path.subKey);
        TreeKey& entry = tree[FoldName(relative)];
        entry.path = relative;
        for (ValueEntry& value : values)
            entry.values[FoldName(value.name)] = TreeValue{value.name, value.type, std::move(value.data)};
        // Without /s the direct subkeys are entered by name, with no values read, and the emptied
        // list keeps the walk from going down into them.
        if (!recursive) {
            for (const std::string& name : subkeys) {
                std::string child = relative.empty() ? name : relative + "\\" + name;
                tree[FoldName(child)].path = child;
            }
            subkeys.clear();
        }
        return platform::kErrorSuccess;
    };
    KeyPath failed;
    code = WalkTree(hive.Get(), path.subKey, path, KEY_READ, visit, nullptr, &failed);
    if (code != platform::kErrorSuccess) subject = failed.ShortName();
    return code;
}

// A .reg file as the state it leaves behind, relative to its first key.
// Keys outside the first key's tree are not part of the comparison.
bool ReadFileTree(const std::string& file, bool recursive, Tree& tree, std::string& error) {
    std::string bytes;
    long code = ReadWholeFile(file, bytes);
    if (code != platform::kErrorSuccess) {
        error = file + ": " + platform::ErrorMeaning(code);
        return false;
    }
    RegFileContents contents;
    RegFileError fault;
    if (!RegFileReader::Read(bytes, contents, fault)) {
        error = file + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column) + ": " + fault.message;
        return false;
    }
    // A file without operations is an empty tree, not an error.
    if (contents.operations.empty()) return true;
    const KeyPath top = contents.operations.front().key;
    std::string topFolded = FoldName(top.subKey);
    for (const RegFileOperation& op : contents.operations) {
        // The same subkey text under another root is a different key.
        if (op.key.root != top.root) continue;
        std::string folded = FoldName(op.key.subKey);
        // The backslash test keeps out siblings that merely share a prefix: with top
        // "software\app", "software\app\x" is inside but "software\apple" has "l" at index 12 and
        // is not. An empty top takes in the whole root.
        bool inside = folded == topFolded || topFolded.empty() ||
                      (folded.size() > topFolded.size() && folded.compare(0, topFolded.size(), topFolded) == 0 &&
                       folded[topFolded.size()] == '\\');
        if (!inside) continue;
        std::string relative = Relative(op.key.subKey, top.subKey);
        std::string key = FoldName(relative);
        // Without /s a deeper key only shows that its ancestor directly below the top exists:
        // "x\y" is entered as "x". Deleting a deeper tree shows nothing about "x", so it adds no
        // entry.
        if (!recursive && key.find('\\') != std::string::npos) {
            key = key.substr(0, key.find('\\'));
            relative = relative.substr(0, relative.find('\\'));
            if (op.kind != RegFileOperation::Kind::DeleteTree) tree[key].path = relative;
            continue;
        }
        // Operations are applied in file order, so a later one overrides an earlier one, as on
        // import.
        switch (op.kind) {
        case RegFileOperation::Kind::CreateKey: tree[key].path = relative; break;
        case RegFileOperation::Kind::DeleteTree:
            for (auto it = tree.begin(); it != tree.end();) {
                // Deleting "x" removes "x" and "x\y" but keeps "xy". An empty key is the top, so
                // everything read so far goes. Operations further down the file can add keys
                // again.
                bool below = it->first == key || key.empty() ||
                             (it->first.size() > key.size() && it->first.compare(0, key.size(), key) == 0 &&
                              it->first[key.size()] == '\\');
                it = below ? tree.erase(it) : std::next(it);
            }
            break;
        case RegFileOperation::Kind::SetValue: {
            // Setting a value creates the key's entry if there is none yet.
            TreeKey& entry = tree[key];
            entry.path = relative;
            entry.values[FoldName(op.valueName)] = TreeValue{op.valueName, op.type, op.data};
            break;
        }
        case RegFileOperation::Kind::DeleteValue: {
            // Uses find and not the index operator, so deleting a value does not bring a key into
            // being.
            auto it = tree.find(key);
            if (it != tree.end()) it->second.values.erase(FoldName(op.valueName));
            break;
        }
        }
    }
    return true;
}

// Follows symbolic links. A directory or a device is not a regular file, so its name is then
// parsed as a key.
bool IsFile(const std::string& text) {
    struct stat st {};
    return ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads side A or B; prints the error and returns false on failure.
bool ReadSide(const std::string& text, bool recursive, Tree& tree) {
    if (IsFile(text)) {
        std::string error;
        if (ReadFileTree(text, recursive, tree, error)) return true;
        ReportError(error, platform::kErrorInvalidParameter);
        return false;
    }
    std::string reason;
    auto path = KeyPath::Parse(text, &reason);
    if (!path) {
        ReportError(text + ": neither a file nor a key: " + reason, platform::kErrorInvalidParameter);
        return false;
    }
    std::string subject;
    long code = ReadKeyTree(*path, recursive, tree, subject);
    if (code == platform::kErrorSuccess) return true;
    ReportError(subject, code);
    return false;
}

// The top key, whose relative path is empty, shows as a single backslash.
std::string Shown(const std::string& path) { return "\\" + path; }

std::string ValueText(const TreeValue& value) { return TypeName(value.type) + " " + DisplayData(value.type, value.data); }

std::string ValueLabel(const std::string& name) { return name.empty() ? "(Default)" : "\"" + name + "\""; }

}  // namespace

int RunDiff(const std::vector<std::string>& args) {
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"s", "json", "store"}, options, &reason)) {
        ReportError("diff: " + reason, platform::kErrorInvalidParameter);
        return kTrouble;
    }
    if (options.help) return PrintHelp("diff");
    if (options.arguments.size() != 2) {
        ReportError("diff: give two keys or .reg files", platform::kErrorInvalidParameter);
        return kTrouble;
    }
    Tree a, b;
    // Side B is not read when side A fails, so one error is reported.
    if (!ReadSide(options.arguments[0], options.recursive, a) || !ReadSide(options.arguments[1], options.recursive, b))
        return kTrouble;

    nlohmann::json differences = nlohmann::json::array();
    std::vector<std::string> lines;
    // This and valueOnly fill both the text lines and the JSON array; the array also decides the
    // exit status. The side is "a" or "b" and becomes part of the kind, such as "only-in-a".
    auto keyOnly = [&](const char* side, const TreeKey& key) {
        lines.push_back(std::string(side[0] == 'a' ? "< " : "> ") + Shown(key.path));
        differences.push_back({{"kind", std::string("only-in-") + side}, {"key", Shown(key.path)}});
    };
    auto valueOnly = [&](const char* side, const TreeKey& key, const TreeValue& value) {
        lines.push_back(std::string(side[0] == 'a' ? "< " : "> ") + Shown(key.path) + ": " + ValueLabel(value.name) +
                        " = " + ValueText(value));
        nlohmann::json entry = {{"kind", std::string("only-in-") + side}, {"key", Shown(key.path)},
                                {"value", value.name}};
        entry[side] = {{"type", TypeName(value.type)}, {"data", DataJson(value.type, value.data)}};
        differences.push_back(entry);
    };
    auto ia = a.begin();
    auto ib = b.begin();
    // Merges the sorted maps: the smaller path exists on one side alone, and equal paths have
    // their values compared. With keys "", "x" in A and "", "y" in B, the top keys are compared,
    // then "x" is listed for A and "y" for B. The end tests come first so that an iterator at the
    // end is not dereferenced.
    while (ia != a.end() || ib != b.end()) {
        if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
            keyOnly("a", ia->second);
            // The values of a one-sided key are listed too, after the key's own line.
            for (const auto& [n, value] : ia->second.values) valueOnly("a", ia->second, value);
            ++ia;
            continue;
        }
        if (ia == a.end() || ib->first < ia->first) {
            keyOnly("b", ib->second);
            for (const auto& [n, value] : ib->second.values) valueOnly("b", ib->second, value);
            ++ib;
            continue;
        }
        const TreeKey& ka = ia->second;
        const TreeKey& kb = ib->second;
        auto va = ka.values.begin();
        auto vb = kb.values.begin();
        // The same merge one level down, by folded value name.
        while (va != ka.values.end() || vb != kb.values.end()) {
            if (vb == kb.values.end() || (va != ka.values.end() && va->first < vb->first)) {
                valueOnly("a", ka, va->second);
                ++va;
            } else if (va == ka.values.end() || vb->first < va->first) {
                valueOnly("b", kb, vb->second);
                ++vb;
            } else {
                // The spelling of names is not compared: "Path" and "PATH" with the same type and
                // bytes are equal. The same bytes under another type do differ. Output uses A's
                // spelling.
                if (va->second.type != vb->second.type || va->second.data != vb->second.data) {
                    lines.push_back("! " + Shown(ka.path) + ": " + ValueLabel(va->second.name) + " = " +
                                    ValueText(va->second) + " | " + ValueText(vb->second));
                    differences.push_back(
                        {{"kind", "different"},
                         {"key", Shown(ka.path)},
                         {"value", va->second.name},
                         {"a", {{"type", TypeName(va->second.type)}, {"data", DataJson(va->second.type, va->second.data)}}},
                         {"b", {{"type", TypeName(vb->second.type)}, {"data", DataJson(vb->second.type, vb->second.data)}}}});
                }
                ++va;
                ++vb;
            }
        }
        ++ia;
        ++ib;
    }
    if (options.json) {
        PrintJson({{"equal", differences.empty()}, {"differences", differences}});
    } else {
        for (const std::string& line : lines) std::cout << line << "\n";
    }
    // The status is the same for text and JSON output.
    return differences.empty() ? 0 : 1;
}

}  // namespace vsreg
