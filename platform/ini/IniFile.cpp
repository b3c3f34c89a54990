// SPDX-License-Identifier: GPL-3.0-or-later
// INI file access: unlocked reads of the whole file, and changes made under an
// exclusive flock on the lock file "<file>.lock" beside it, held from reading
// the old text until the new file has been renamed into place. Tools that
// take no lock and rewrite the file in place are watched for: a change reads
// the file only while it is whole and renames its text into place only over
// the file it read. The lock file stays (removing it would race with a
// waiting writer); the INI file itself is never written in place.
#include "platform/ini/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/SystemError.h"

namespace platform {

namespace {

thread_local std::string t_lastFailure;

void SetLastFailure(std::string text) { t_lastFailure = std::move(text); }

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { Reset(); }
    int Get() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // Closes and reports the close's own result (0 or errno).
    int Close() {
        int result = ::close(m_fd) == 0 ? 0 : errno;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// 0 or errno.
int ReadAll(int fd, std::string* text) {
    text->clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        text->append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

// 0 or errno.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Waits for the exclusive lock at most IniFile::kLockWait: 0, EWOULDBLOCK
// when another process held it all that time, or errno.
int LockExclusive(int fd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + IniFile::kLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (Clock::now() >= deadline) return EWOULDBLOCK;
        ::usleep(10000);
    }
    return 0;
}

// The lock file's mode: whoever may write the INI file may lock it (its owner,
// and its group when the group may write it); nobody else may open it, so no
// reader can hold the lock.
mode_t LockMode(mode_t iniMode) { return 0600 | ((iniMode & S_IWGRP) ? 0060 : 0); }

// The file a path names, symbolic links followed, so that the rename replaces
// the file and not a link to it; the path itself when it does not exist.
std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

std::pair<std::string, std::string> SplitDirectory(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// What the new file takes over from the old one.
struct FileIdentity {
    mode_t mode = 0;
    bool keepOwner = false;  // false for a new file: the creator owns it
    uid_t uid = 0;
    gid_t gid = 0;
};

FileIdentity IdentityOf(const struct stat& st) { return {static_cast<mode_t>(st.st_mode & 07777), true, st.st_uid, st.st_gid}; }

// Opens (creating when missing) the lock file of `target` and takes its
// exclusive lock, waiting at most IniFile::kLockWait (then 170). A new lock
// file gets LockMode and the INI file's owner and group; an existing one of
// this user that grants more is narrowed to it. The lock path is never
// followed: a link there (dangling or not), a directory or a device gives 5,
// and nothing is created through it.
long LockFor(const std::string& target, const FileIdentity& identity, Descriptor* lock) {
    std::string path = target + ".lock";
    const mode_t mode = LockMode(identity.mode);
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Get() >= 0) {
        // Best effort: the lock works for this writer whoever owns it.
        int ignored = identity.keepOwner ? ::fchown(fd.Get(), identity.uid, identity.gid) : 0;
        ignored = ::fchmod(fd.Get(), mode);  // exactly, whatever the umask
        (void)ignored;
    } else if (fd.Get() < 0 && errno == EEXIST) {
        // O_NONBLOCK: a FIFO put there must not hang the writer before it is refused.
        fd = Descriptor(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0 && errno == EACCES)
            fd = Descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }
    if (fd.Get() < 0) {
        int error = errno;
        if (error == ELOOP || error == EISDIR || error == ENXIO) {
            SetLastFailure("the lock file " + path + " is not a regular file");
            return kErrorAccessDenied;
        }
        return ErrorFromErrno(error);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return ErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) {
        SetLastFailure("the lock file " + path + " is not a regular file");
        return kErrorAccessDenied;
    }
    // A lock file of earlier versions, readable by everyone.
    if ((st.st_mode & 07777 & ~mode) != 0 && (st.st_uid == ::geteuid() || ::geteuid() == 0)) {
        int ignored = ::geteuid() == 0 && identity.keepOwner && st.st_gid != identity.gid
                          ? ::fchown(fd.Get(), static_cast<uid_t>(-1), identity.gid)
                          : 0;
        ignored = ::fchmod(fd.Get(), mode);
        (void)ignored;
    }
    if (int error = LockExclusive(fd.Get())) {
        if (error != EWOULDBLOCK) return ErrorFromErrno(error);
        SetLastFailure("the file " + target + " is busy: another program has held its lock file " + path + " for " +
                       std::to_string(IniFile::kLockWait.count()) + " seconds");
        return kErrorBusy;
    }
    *lock = std::move(fd);
    return kErrorSuccess;
}

// True for a name that mkostemp makes from "." + base + ".XXXXXX".
bool IsTemporaryName(std::string_view name, std::string_view base) {
    constexpr std::size_t kSuffix = 6;
    if (name.size() != base.size() + 2 + kSuffix || name.front() != '.') return false;
    if (name.substr(1, base.size()) != base || name[1 + base.size()] != '.') return false;
    for (char c : name.substr(name.size() - kSuffix))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Removes the temporary files of `target` that writers killed before their
// rename left behind. Called with the lock held: a living writer keeps the
// lock for as long as its temporary file exists, so every one found now is
// left over. Only regular files are removed; failures are of no concern.
void RemoveLeftoverTemporaries(const std::string& target) {
    auto [directory, base] = SplitDirectory(target);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    int dirFd = ::dirfd(listing);
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!IsTemporaryName(entry->d_name, base)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

// Writes `text` to a new file beside `target` with the given mode and owner
// and syncs it; *temporary names it. 0 or a system error code; on failure
// no temporary file is left.
long WriteTemporary(const std::string& target, std::string_view text, const FileIdentity& like,
                    std::string* temporary) {
    auto [directory, base] = SplitDirectory(target);
    // mkostemp creates the file with O_EXCL: it never opens through a link.
    *temporary = directory + "/." + base + ".XXXXXX";
    Descriptor file(::mkostemp(temporary->data(), O_CLOEXEC));
    if (file.Get() < 0) return ErrorFromErrno(errno);

    auto fail = [&](int error) {
        file.Reset();
        ::unlink(temporary->c_str());
        return ErrorFromErrno(error);
    };
    if (::fchmod(file.Get(), like.mode) != 0) return fail(errno);
    struct stat own {};
    if (::fstat(file.Get(), &own) != 0) return fail(errno);
    if (like.keepOwner && (own.st_uid != like.uid || own.st_gid != like.gid) &&
        ::fchown(file.Get(), like.uid, like.gid) != 0) {
        // Only root can keep another user's ownership. A member of the file's
        // group that the group lets write (a file administered by a group)
        // keeps the group and the mode, and owns the new file itself.
        const int error = errno;
        const bool groupWriter = error == EPERM && (like.mode & S_IWGRP) != 0 &&
                                 ::fchown(file.Get(), static_cast<uid_t>(-1), like.gid) == 0 &&
                                 ::fchmod(file.Get(), like.mode) == 0;
        if (!groupWriter) return fail(error);  // the file's owner cannot be kept
    }
    if (int error = WriteAll(file.Get(), text)) return fail(error);
    if (::fsync(file.Get()) != 0) return fail(errno);
    if (int error = file.Close()) {
        ::unlink(temporary->c_str());
        return ErrorFromErrno(error);
    }
    return kErrorSuccess;
}

// Renames the temporary file over `target` and makes the rename durable.
long RenameIntoPlace(const std::string& temporary, const std::string& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return ErrorFromErrno(error);
    }
    // The new file is in place already, so a file system that cannot sync a
    // directory does not undo the write.
    Descriptor dir(::open(SplitDirectory(target).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    return kErrorSuccess;
}

// The file as one reading found it: missing, or its identity and text.
// quiet: nobody had the file open for writing while it was read (known only
// where this process may take a lease on it).
struct Reading {
    bool present = false;
    bool quiet = false;
    struct stat status {};
    std::string text;
};

// Returned by ReadFile while another process has the file open for writing.
constexpr long kBeingWritten = -1;

// Reads the file at path, under a read lease where the kernel grants one (the
// file's owner, or root): nobody can open the file for writing while it is
// held, so the text is whole; a lease refused because the file is open for
// writing gives kBeingWritten. The lease is let go before this returns (an
// opener waits the few microseconds of the read). 0 (a missing file is a
// reading too), kBeingWritten or a system error code.
long ReadFile(const std::string& path, Reading* reading) {
    *reading = Reading();
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return errno == ENOENT ? kErrorSuccess : ErrorFromErrno(errno);
    // A broken lease is told by SIGURG, which is ignored unless handled.
    ::fcntl(file.Get(), F_SETSIG, SIGURG);
    if (::fcntl(file.Get(), F_SETLEASE, F_RDLCK) == 0) {
        reading->quiet = true;
    } else if (errno == EAGAIN) {
        return kBeingWritten;
    }
    if (::fstat(file.Get(), &reading->status) != 0) return ErrorFromErrno(errno);
    if (int error = ReadAll(file.Get(), &reading->text)) return ErrorFromErrno(error);
    if (reading->quiet) ::fcntl(file.Get(), F_SETLEASE, F_UNLCK);
    reading->present = true;
    return kErrorSuccess;
}

bool SameStatus(const struct stat& x, const struct stat& y) {
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino && x.st_size == y.st_size &&
           x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec;
}

// Whether two readings saw the same file. The text is compared too: a writer
// that rewrites the file in place within one tick of the file system's clock
// leaves size and time as they were.
bool SameFile(const Reading& a, const Reading& b) {
    if (a.present != b.present) return false;
    return !a.present || (SameStatus(a.status, b.status) && a.text == b.text);
}

// How often a change is made again on a file that others (tools that take no
// lock) changed between reading it and replacing it, before it is given up.
constexpr int kEditAttempts = 8;

// Tools that rewrite the file in place truncate it and then write it: read in
// between, it looks empty or cut short. A reading is trusted once the file
// has stayed as it was read for this long since its last modification (such
// a rewrite takes well under a millisecond), unless the file is the one this
// process wrote last.
constexpr std::int64_t kSettledNanoseconds = 25'000'000;

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// How long ago the file was last modified; 0 for a time in the future.
std::int64_t AgeOf(const struct stat& status) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::max<std::int64_t>(0, Nanoseconds(now) - Nanoseconds(status.st_mtim));
}

// The file this process renamed into place last, as it was then.
std::mutex g_lastWrittenMutex;
struct stat g_lastWritten {};

void NoteWritten(const struct stat& status) {
    std::lock_guard lock(g_lastWrittenMutex);
    g_lastWritten = status;
}

bool WrittenLastHere(const struct stat& status) {
    std::lock_guard lock(g_lastWrittenMutex);
    return SameStatus(status, g_lastWritten);
}

// How long a writer waits in all for the file to settle before it gives up.
constexpr std::int64_t kSettleBudgetNanoseconds = 2'000'000'000;
// The pause while another process has the file open for writing.
constexpr std::int64_t kWriterPauseNanoseconds = 1'000'000;

void Pause(std::int64_t nanoseconds) {
    struct timespec pause {0, static_cast<long>(nanoseconds)};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Reads the file for a change once it is whole: read while nobody had it
// open for writing or, where that cannot be known, settled (see
// kSettledNanoseconds). 170 when it never was within the budget.
long ReadSettled(const std::string& path, Reading* reading) {
    // Opening the file for writing checks the right to change it.
    Descriptor writable(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (writable.Get() < 0 && errno != ENOENT) return ErrorFromErrno(errno);
    writable.Reset();
    std::int64_t waited = 0;
    for (;;) {
        long error = ReadFile(path, reading);
        std::int64_t wait = kWriterPauseNanoseconds;
        if (error == kErrorSuccess) {
            if (!reading->present || reading->quiet || WrittenLastHere(reading->status)) return kErrorSuccess;
            std::int64_t age = AgeOf(reading->status);
            if (age >= kSettledNanoseconds) return kErrorSuccess;
            wait = kSettledNanoseconds - age;
        } else if (error != kBeingWritten) {
            return error;
        }
        if (waited >= kSettleBudgetNanoseconds) return kErrorBusy;
        Pause(wait);
        waited += wait;
    }
}

}  // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

const std::string& IniFile::LastFailure() { return t_lastFailure; }

long IniFile::Load(IniDocument* document) const {
    *document = IniDocument();
    Descriptor file(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return ErrorFromErrno(errno);
    std::string text;
    if (int error = ReadAll(file.Get(), &text)) return ErrorFromErrno(error);
    *document = IniDocument(text);
    return kErrorSuccess;
}

std::optional<std::string> IniFile::ReadValue(std::string_view section, std::string_view key) const {
    IniDocument document;
    if (Load(&document) != kErrorSuccess) return std::nullopt;
    return document.Value(section, key);
}

std::string IniFile::ReadProfileString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue, std::size_t room) const {
    std::optional<std::string> value = ReadValue(section, key);
    std::string result = value ? std::move(*value) : std::string(defaultValue);
    std::size_t limit = room == 0 ? 0 : room - 1;
    if (result.size() > limit) result.resize(limit);
    return result;
}

std::vector<std::string> IniFile::ListSections() const {
    IniDocument document;
    Load(&document);
    return document.SectionNames();
}

std::vector<std::string> IniFile::ListKeys(std::string_view section) const {
    IniDocument document;
    Load(&document);
    return document.KeyNames(section);
}

long IniFile::WriteValue(std::string_view section, std::string_view key, std::string_view value,
                         mode_t newFileMode) const {
    if (!IniDocument::IsValidSectionName(section) || !IniDocument::IsValidKeyName(key) ||
        !IniDocument::IsValidValue(value)) {
        return kErrorInvalidParameter;
    }
    return Edit([&](IniDocument& document) { return document.SetValue(section, key, value); }, true,
                newFileMode);
}

long IniFile::DeleteKey(std::string_view section, std::string_view key) const {
    return Edit([&](IniDocument& document) { return document.DeleteKey(section, key); }, false);
}

long IniFile::DeleteSection(std::string_view section) const {
    return Edit([&](IniDocument& document) { return document.DeleteSection(section); }, false);
}

long IniFile::Edit(const std::function<bool(IniDocument&)>& change, bool createIfMissing,
                   mode_t newFileMode) const {
    SetLastFailure({});
    std::string target = ResolvedPath(m_path);
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    // A directory or a device is no INI file; refused before a lock file is made beside it.
    if (exists && !S_ISREG(existing.st_mode)) return kErrorAccessDenied;
    if (!exists && !createIfMissing) {
        IniDocument empty;
        change(empty);
        return kErrorSuccess;
    }
    FileIdentity identity = exists ? IdentityOf(existing) : FileIdentity{static_cast<mode_t>(newFileMode & 07777)};
    Descriptor lock;
    if (long error = LockFor(target, identity, &lock)) return error;
    RemoveLeftoverTemporaries(target);

    // Under the lock: the file as it is now (another writer may have made or
    // replaced it meanwhile). Writers that take no lock can still change it
    // while the new text is made: the rename only replaces the file that was
    // read, else the change is made again on what is there now.
    for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
        Reading read;
        if (long error = ReadSettled(target, &read)) {
            if (error == kErrorBusy)
                SetLastFailure(m_path + " is kept open for writing or rewritten all the time by another program");
            return error;
        }
        identity = read.present ? IdentityOf(read.status) : FileIdentity{static_cast<mode_t>(newFileMode & 07777)};

        IniDocument document(read.text);
        bool changed = change(document);
        if (!read.present && !createIfMissing) return kErrorSuccess;
        if (!changed) return kErrorSuccess;
        std::string after = document.Text();
        if (read.present && after == read.text) return kErrorSuccess;
        std::string temporary;
        if (long error = WriteTemporary(target, after, identity, &temporary)) return error;
        Reading now;
        long error = ReadFile(target, &now);
        if (error == kErrorSuccess && SameFile(read, now)) {
            struct stat written {};
            bool known = ::stat(temporary.c_str(), &written) == 0;
            // The lock is released after the rename.
            long rc = RenameIntoPlace(temporary, target);
            if (rc == kErrorSuccess && known) NoteWritten(written);
            return rc;
        }
        ::unlink(temporary.c_str());
        // Changed or being written: made again.
        if (error != kErrorSuccess && error != kBeingWritten) return error;
    }
    SetLastFailure(m_path + " kept changing while it was being rewritten (another program writes it)");
    return kErrorBusy;
}

}  // namespace platform
