// SPDX-License-Identifier: GPL-3.0-or-later
// The shared library owner over dlopen, dlsym and dlclose.
#include "platform/library/SharedLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/SystemDirectory.h"
#include "platform/SystemError.h"
#include "platform/library/ProtectedFile.h"

namespace platform {

namespace {

// The code for a failed dlopen of a file that exists or was searched for:
// glibc names the missing file (the library or one it needs) with ENOENT's
// text and an unreadable one with EACCES's; everything else means that what
// was found is no loadable library.
long CodeForLoadFailure(const std::string& detail) {
    if (detail.find(std::strerror(ENOENT)) != std::string::npos) return kErrorModNotFound;
    if (detail.find(std::strerror(EACCES)) != std::string::npos) return kErrorAccessDenied;
    return kErrorBadExeFormat;
}

// The path of a bare library name beside the running program, or empty text
// when no such file is there.
std::string BesideProgram(std::string_view name) {
    std::string program = ProgramPath();
    std::string::size_type slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    std::string path = program.substr(0, slash + 1).append(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
    return path;
}

}  // namespace

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_errorDetail(std::move(other.m_errorDetail)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Free();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_errorDetail = std::move(other.m_errorDetail);
    }
    return *this;
}

bool SharedLibrary::Fail(long code, std::string detail) {
    m_errorDetail = std::move(detail);
    SetLastError(code);
    return false;
}

bool SharedLibrary::Load(std::string_view name) {
    Free();
    m_errorDetail.clear();
    // dlopen(NULL) would give the program itself; an empty name finds nothing.
    if (name.empty()) return Fail(kErrorModNotFound, "no library name given");
    if (name.find('\0') != std::string_view::npos) return Fail(kErrorModNotFound, "library name holds a zero byte");

    std::string path(name);
    if (path.find('/') != std::string::npos) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            int error = errno;
            std::string detail = path + ": " + std::strerror(error);
            if (error == ENOENT || error == ENOTDIR) return Fail(kErrorModNotFound, detail);
            return Fail(ErrorFromErrno(error), detail);
        }
    } else if (std::string beside = BesideProgram(name); !beside.empty()) {
        path = beside;
    }

    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        std::string detail = text != nullptr ? text : path + ": cannot be loaded";
        return Fail(CodeForLoadFailure(detail), detail);
    }
    m_handle = handle;
    SetLastError(kErrorSuccess);
    return true;
}

bool SharedLibrary::LoadProtected(std::string_view name) {
    if (name.find('/') == std::string_view::npos) return Load(name);
    Free();
    m_errorDetail.clear();
    if (name.find('\0') != std::string_view::npos) return Fail(kErrorModNotFound, "library name holds a zero byte");
    const std::string path(name);
    long code = kErrorSuccess;
    std::string why;
    const int fd = OpenProtectedFile(path, &code, &why);
    if (fd < 0) return Fail(code, why);
    // The loader opens the descriptor's file, not the name, which may have
    // changed since.
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    ::dlerror();
    void* handle = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        std::string detail = text != nullptr ? text : opened + ": cannot be loaded";
        if (std::string::size_type at = detail.find(opened); at != std::string::npos)
            detail.replace(at, opened.size(), path);
        return Fail(CodeForLoadFailure(detail), detail);
    }
    m_handle = handle;
    SetLastError(kErrorSuccess);
    return true;
}

void* SharedLibrary::FindProcedure(const char* name) {
    if (m_handle == nullptr) {
        Fail(kErrorInvalidHandle, "no library is loaded");
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (const char* text = ::dlerror(); text != nullptr) {
        Fail(kErrorProcNotFound, text);
        return nullptr;
    }
    if (address == nullptr) {
        // A symbol whose value is zero is no procedure that can be called.
        Fail(kErrorProcNotFound, std::string(name) + ": not a procedure");
        return nullptr;
    }
    m_errorDetail.clear();
    SetLastError(kErrorSuccess);
    return address;
}

void SharedLibrary::Free() {
    if (m_handle == nullptr) return;
    ::dlclose(m_handle);
    m_handle = nullptr;
}

}  // namespace platform
