// SPDX-License-Identifier: GPL-3.0-or-later
// The server log line writer over the local machine's configuration.
#include "config/ServerLogWriter.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "config/FileFunctions.h"
#include "config/RegistrySettingsStore.h"
#include "platform/SystemDirectory.h"
#include "platform/registry/Registry.h"

namespace {

constexpr char kLoggingSection[] = "Logging";
constexpr char kLogFilePathValue[] = "LogFilePath";
constexpr std::uint32_t kLogFilePathRoom = 2048;

// The directory, a separator unless it already ends with one, and the log
// name in capitals (a to z only) with ".LOG".
std::string LogFilePathOn(std::string directory, std::string_view logName) {
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
    for (char c : logName) directory += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return directory + ".LOG";
}

// Appends the whole line with one write, so that lines of other writers of
// the same file never interleave with it. The log directory may be writable
// by others: a link or anything but a regular file with one name is refused
// (OpenPlainFile), and the refusal told on standard error.
bool AppendTo(const std::string& path, const std::string& line) {
    const int fd = OpenPlainFile(path, O_WRONLY | O_APPEND);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == EINVAL || error == ENXIO || error == EMLINK)
            std::fprintf(stderr, "%s: no log line written: %s\n", program_invocation_short_name, DescribeFileError(path, error).c_str());
        return false;
    }
    ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    return written == static_cast<ssize_t>(line.size());
}

void AppendField(std::string& line, std::string_view text) {
    line += '"';
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '"';
}

}  // namespace

std::optional<std::string> FindLogFile(std::string_view logName) {
    HKEY key = nullptr;
    const std::string path = std::string(kConfigurationRoot) + "\\" + kLoggingSection;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_READ, &key) != 0) return std::nullopt;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
    const long result = RegQueryValueEx(key, kLogFilePathValue, type, data, kLogFilePathRoom);
    RegCloseKey(key);
    if (result != 0 || type != REG_SZ) return std::nullopt;
    return LogFilePathOn(TextOfData(data), logName);
}

std::optional<std::string> FindFallbackLogFile(std::string_view logName) {
    const std::string directory = platform::SystemDirectory();
    if (directory.empty()) return std::nullopt;
    return LogFilePathOn(directory, logName);
}

std::string FormatLogLine(std::string_view severity, std::string_view message) {
    const long threadId = static_cast<long>(::syscall(SYS_gettid));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Two digits each: month/day/year and hours:minutes:seconds.
    auto two = [](int value) { return static_cast<unsigned>(value) % 100; };
    char date[32] = "";
    char time[32] = "";
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", two(local.tm_mon + 1), two(local.tm_mday), two(local.tm_year));
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", two(local.tm_hour), two(local.tm_min), two(local.tm_sec));

    std::string line;
    AppendField(line, severity);
    line += ',';
    AppendField(line, "TID=" + std::to_string(threadId));
    line += ',';
    AppendField(line, date);
    line += ',';
    AppendField(line, time);
    line += ',';
    AppendField(line, message);
    line += '\n';
    return line;
}

void WriteLogLine(std::string_view logName, std::string_view severity, std::string_view message) {
    const std::optional<std::string> path = FindLogFile(logName);
    if (!path) return;
    const std::string line = FormatLogLine(severity, message);
    if (AppendTo(*path, line)) return;
    if (const std::optional<std::string> fallback = FindFallbackLogFile(logName)) AppendTo(*fallback, line);
}
