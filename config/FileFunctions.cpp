// SPDX-License-Identifier: GPL-3.0-or-later
// The shared file functions over POSIX calls and the platform's INI engine.
#include "config/FileFunctions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/SystemDirectory.h"
#include "platform/SystemError.h"
#include "platform/ini/IniFile.h"

namespace {

constexpr mode_t kIniFileMode = 0600;  // KORIN.INI holds credentials
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view BaseNameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsDirectory(std::string_view path) {
    std::size_t end = path.find_last_not_of(kWhiteSpace);
    if (end == std::string_view::npos) return false;
    std::string directory(path.substr(0, end + 1));
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return false;
    ::closedir(listing);
    return true;
}

bool FileExists(std::string_view path) {
    struct stat attributes {};
    if (::stat(std::string(path).c_str(), &attributes) != 0) return false;
    return !S_ISDIR(attributes.st_mode);
}

bool CreateEmptyFile(std::string_view path) {
    int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string DirectoryOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(path.substr(0, slash + 1));
}

void SplitPath(std::string_view path, std::string* directory, std::string* baseName, std::string* extension) {
    std::string dir = DirectoryOf(path);
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string_view name = BaseNameOf(path);
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    *directory = std::move(dir);
    *baseName = std::string(name.substr(0, dot));
    *extension = dot < name.size() ? std::string(name.substr(dot + 1)) : std::string();
}

int GetOSFamily() { return 0; }

std::string IniFilePath(std::string_view fileName) {
    if (fileName.find('/') != std::string_view::npos) return std::string(fileName);
    return platform::SystemDirectory() + "/" + std::string(fileName);
}

std::string ReadIniText(std::string_view section, std::string_view key, std::string_view defaultValue,
                        std::string_view fileName) {
    std::optional<std::string> value = platform::IniFile(IniFilePath(fileName)).ReadValue(section, key);
    std::string text;
    if (value) {
        text = std::move(*value);
        // One pair of enclosing quotes, double or single, is not part of the text.
        if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
    } else {
        std::size_t end = defaultValue.find_last_not_of(" \t");
        text = end == std::string_view::npos ? std::string() : std::string(defaultValue.substr(0, end + 1));
    }
    constexpr std::size_t kLimit = platform::IniFile::kProfileRoom - 1;
    if (text.size() > kLimit) text.resize(kLimit);
    return text;
}

bool WriteIniText(std::string_view section, std::string_view key, std::string_view text,
                  std::string_view fileName) {
    long code = platform::IniFile(IniFilePath(fileName)).WriteValue(section, key, text, kIniFileMode);
    if (code == platform::kErrorSuccess) return true;
    platform::SetLastError(code);
    return false;
}
