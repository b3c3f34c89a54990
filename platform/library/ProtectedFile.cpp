// SPDX-License-Identifier: GPL-3.0-or-later
// The component walk over descriptors (openat with O_PATH | O_NOFOLLOW), so
// that what is checked is what the next step and the final open use.
#include "platform/library/ProtectedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/SystemError.h"

namespace platform {

namespace {

// Links followed in one walk before it gives up, as the kernel does.
constexpr int kMaxLinks = 40;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A directory reached by the walk and the path it was reached by.
struct Level {
    Descriptor fd;
    std::string shown;  // "" for "/"
};

std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Only root and this user can change it: their own, and not writable by
// group or others; a sticky directory may be writable by all, since its
// entries are checked in turn. A link's own mode means nothing.
bool IsProtected(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) return false;
    if (S_ISLNK(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

// The target of the link open as fd (O_PATH | O_NOFOLLOW).
bool ReadLink(int fd, std::string* target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target->assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// What failed, in the system's words for errno.
std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

long CodeForOpenFailure(int error) {
    if (error == ENOENT || error == ENOTDIR) return kErrorModNotFound;
    if (error == EACCES || error == EPERM) return kErrorAccessDenied;
    return ErrorFromErrno(error);
}

}  // namespace

int OpenProtectedFile(const std::string& path, long* code, std::string* why) {
    auto fail = [&](long failure, std::string text) {
        *code = failure;
        *why = std::move(text);
        return -1;
    };
    if (path.empty()) return fail(kErrorModNotFound, "no file named");
    std::string full = path;
    if (full.front() != '/') {
        char* directory = ::getcwd(nullptr, 0);
        if (directory == nullptr) return fail(ErrorFromErrno(errno), Failed("the working directory"));
        full = std::string(directory) + "/" + path;
        std::free(directory);
    }

    std::vector<Level> levels;
    {
        Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (root.Get() < 0 || ::fstat(root.Get(), &info) != 0) return fail(ErrorFromErrno(errno), Failed("/"));
        if (!IsProtected(info)) return fail(kErrorAccessDenied, "/ can be changed by another user");
        levels.push_back({std::move(root), ""});
    }
    std::deque<std::string> pending = Components(full);
    std::string shown = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (levels.size() > 1) levels.pop_back();
            shown = levels.back().shown.empty() ? "/" : levels.back().shown;
            continue;
        }
        shown = levels.back().shown + "/" + name;
        Descriptor entry(::openat(levels.back().fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.Get() < 0) return fail(CodeForOpenFailure(errno), Failed(shown));
        struct stat info {};
        if (::fstat(entry.Get(), &info) != 0) return fail(ErrorFromErrno(errno), Failed(shown));
        if (!IsProtected(info)) return fail(kErrorAccessDenied, shown + " can be changed by another user");

        if (S_ISLNK(info.st_mode)) {
            std::string target;
            if (!ReadLink(entry.Get(), &target)) return fail(ErrorFromErrno(errno), Failed(shown));
            if (++links > kMaxLinks) return fail(kErrorModNotFound, shown + ": too many levels of symbolic links");
            if (target.empty()) return fail(kErrorModNotFound, shown + ": an empty symbolic link");
            if (target.front() == '/') levels.resize(1);
            std::deque<std::string> parts = Components(target);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            levels.push_back({std::move(entry), shown});
            continue;
        }
        if (!pending.empty()) return fail(kErrorModNotFound, shown + ": " + std::strerror(ENOTDIR));
        if (!S_ISREG(info.st_mode)) return fail(kErrorBadExeFormat, shown + " is not a regular file");
        // The very file that was checked, opened for reading.
        Descriptor file(::openat(levels.back().fd.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.Get() < 0) return fail(CodeForOpenFailure(errno), Failed(shown));
        struct stat opened {};
        if (::fstat(file.Get(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
            return fail(kErrorAccessDenied, shown + " was replaced while it was checked");
        return file.Release();
    }
    return fail(kErrorBadExeFormat, shown + " is not a regular file");
}

}  // namespace platform
