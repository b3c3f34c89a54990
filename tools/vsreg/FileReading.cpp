// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole file for the commands that take one.
#include "tools/vsreg/FileReading.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vsreg {

// Reads the file to its end through a 64 KiB buffer and appends to bytes without clearing it, so a
// caller who wants the file alone passes an empty string.
long ReadWholeFile(const std::string& file, std::string& bytes) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::ErrorFromErrno(errno);
    char buffer[65536];
    long code = platform::kErrorSuccess;
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read has delivered nothing, so it is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = platform::ErrorFromErrno(errno);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return code;
}

}  // namespace vsreg
