// SPDX-License-Identifier: GPL-3.0-or-later
// The shared file functions over POSIX calls and the platform's INI engine.
#include "config/FileFunctions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Gives a file just made the group of its directory and lets that group write
// it, so that the next member can clear it. A user who may not give it that
// group (not a member) leaves it with the user's own group and mode.
void ShareWithDirectoryGroup(int fd, const struct stat& file, const std::string& path) {
    std::string folder = DirectoryOf(path);
    if (folder.empty()) folder = ".";
    struct stat directory {};
    if (::stat(folder.c_str(), &directory) != 0) return;
    if (directory.st_gid != file.st_gid && ::fchown(fd, static_cast<uid_t>(-1), directory.st_gid) != 0) return;
    ::fchmod(fd, (file.st_mode & 07777) | S_IRGRP | S_IWGRP);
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

int OpenPlainFile(std::string_view path, int flags, bool groupShared, bool* created) {
    const std::string name(path);
    // O_NONBLOCK: a planted FIFO must not hold the program until a reader comes.
    const int base = (flags & (O_WRONLY | O_RDWR | O_APPEND)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    int fd = -1;
    // Open what is there, else make it; whatever appears in between is opened
    // on the next round.
    for (int round = 0; round < 3 && fd < 0; ++round) {
        fd = ::open(name.c_str(), base);
        if (fd >= 0 || errno != ENOENT || (flags & O_ACCMODE) == O_RDONLY) break;
        fd = ::open(name.c_str(), base | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return -1;
    struct stat info {};
    int refusal = 0;
    if (::fstat(fd, &info) != 0) {
        refusal = errno;
    } else if (!S_ISREG(info.st_mode)) {
        refusal = EINVAL;
    } else if (info.st_nlink > 1) {
        refusal = EMLINK;
    }
    if (refusal == 0 && made && groupShared) ShareWithDirectoryGroup(fd, info, name);
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    if (created) *created = made;
    // Writes wait for a reader no longer than any file's would.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool CreateEmptyFile(std::string_view path, bool groupShared) {
    const int fd = OpenPlainFile(path, O_RDWR, groupShared);
    if (fd < 0) return false;
    const bool emptied = ::ftruncate(fd, 0) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return emptied;
}

std::string DescribeFileError(std::string_view path, int error) {
    const std::string name(path);
    switch (error) {
    case ELOOP: return name + " is a symbolic link, which is not followed in a directory that others can write.";
    case EINVAL:
    case ENXIO: return name + " is not a regular file.";
    case EMLINK: return name + " has further names (hard links), so it is not written through this one.";
    default: return name + ": " + std::strerror(error) + ".";
    }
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
