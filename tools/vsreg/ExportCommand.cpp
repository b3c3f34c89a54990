// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg export: reads the whole subtree into RegFileWriter text (keys and
// values ordered by name, key names in their stored letter case, without a
// \\MACHINE prefix so the file imports anywhere), then writes FILE through a
// temporary file renamed into place, so FILE is never left half written.
// With /json FILE holds the same keys and values as one JSON document.
#include "tools/vsreg/ExportCommand.h"

#include "platform/SystemError.h"
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/HelpText.h"
#include "tools/vsreg/JsonOutput.h"
#include "tools/vsreg/RegFileWriter.h"
#include "tools/vsreg/RegistryAccess.h"
#include "tools/vsreg/ToolError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsreg {

namespace {

constexpr long kInvalid = platform::kErrorInvalidParameter;

// Adds the key at path and its subtree to writer; on failure *subject names
// the key or value at fault.
long WriteTree(HKEY hive, const KeyPath& path, RegFileWriter& writer, std::string* subject) {
    auto visit = [&](HKEY key, const KeyPath& at, std::vector<std::string>&) -> long {
        std::vector<ValueEntry> values;
        long code = ReadValues(key, values);
        if (code != platform::kErrorSuccess) return code;
        if (!writer.BeginKey(at.LongName())) {
            *subject = at.ShortName() + ": a key name with a line break or that is not UTF-8 text cannot be exported";
            return kInvalid;
        }
        for (const ValueEntry& value : values) {
            std::string reason;
            if (writer.AddValue(value.name, value.type, value.data, &reason)) continue;
            *subject = ValueSubject(at, value.name) + ": " + reason;
            return kInvalid;
        }
        return platform::kErrorSuccess;
    };
    KeyPath failed;
    long code = WalkTree(hive, path.subKey, path, KEY_READ, visit, nullptr, &failed);
    if (code != platform::kErrorSuccess && subject->empty()) *subject = failed.ShortName();
    return code;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The subtree as {"keys": [{"key", "values"}...]}, keys in the same order.
long JsonTree(HKEY hive, const KeyPath& path, nlohmann::json& document, std::string* subject) {
    document = {{"keys", nlohmann::json::array()}};
    auto visit = [&](HKEY key, const KeyPath& at, std::vector<std::string>&) -> long {
        std::vector<ValueEntry> values;
        long code = ReadValues(key, values);
        if (code != platform::kErrorSuccess) return code;
        nlohmann::json object = {{"key", at.LongName()}, {"values", nlohmann::json::array()}};
        for (const ValueEntry& value : values) object["values"].push_back(ValueJson(value.name, value.type, value.data));
        document["keys"].push_back(std::move(object));
        return platform::kErrorSuccess;
    };
    KeyPath failed;
    long code = WalkTree(hive, path.subKey, path, KEY_READ, visit, nullptr, &failed);
    if (code != platform::kErrorSuccess) *subject = failed.ShortName();
    return code;
}

// Writes text to file through file.tmp-PID and a rename; an error code on failure.
long ReplaceFile(const std::string& file, const std::string& text) {
    std::string temporary = file + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return platform::ErrorFromErrno(errno);
    bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written && ::rename(temporary.c_str(), file.c_str()) == 0) return platform::kErrorSuccess;
    if (written) savedErrno = errno;
    ::unlink(temporary.c_str());
    return platform::ErrorFromErrno(savedErrno);
}

}  // namespace

int RunExport(const std::vector<std::string>& args) {
    CommandOptions options;
    std::string reason;
    if (!CommandOptions::Parse(args, {"y", "json", "store"}, options, &reason))
        return ReportError("export: " + reason, kInvalid);
    if (options.help) return PrintHelp("export");
    if (options.arguments.size() != 2) return ReportError("export: give a KEY and a FILE", kInvalid);
    const std::string& file = options.arguments[1];
    auto path = KeyPath::Parse(options.arguments[0], &reason);
    if (!path) return ReportError(options.arguments[0] + ": " + reason, kInvalid);
    struct stat existing {};
    if (!options.overwriteFile && ::lstat(file.c_str(), &existing) == 0)
        return ReportFileError(file + ": the file exists, use /y to overwrite", platform::kErrorAlreadyExists);

    KeyHandle hive, key;
    long code = OpenHive(*path, hive);
    if (code == platform::kErrorSuccess) code = ResolveStoredCase(hive.Get(), *path);
    if (code == platform::kErrorSuccess) code = OpenKey(hive.Get(), *path, KEY_READ, key);
    if (code != platform::kErrorSuccess) return ReportError(path->ShortName(), code);
    key.Close();
    std::string subject;
    std::string text;
    if (options.json) {
        nlohmann::json document;
        code = JsonTree(hive.Get(), *path, document, &subject);
        if (code != platform::kErrorSuccess) return ReportError(subject, code);
        text = JsonText(document) + "\n";
    } else {
        RegFileWriter writer;
        code = WriteTree(hive.Get(), *path, writer, &subject);
        if (code != platform::kErrorSuccess) return ReportError(subject, code);
        text = writer.Text();
    }
    code = ReplaceFile(file, text);
    if (code != platform::kErrorSuccess) return ReportFileError(file, code);
    return 0;
}

}  // namespace vsreg
