// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, reading and emptying the mail log files.
#include "mail/MailLogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "config/FileFunctions.h"

std::string InvalidLogPathMessage(const std::string& path) {
    return "The log file path (" + path +
           ") is not a valid system path. Please contact Pellory technical support to resolve this problem.";
}

std::string RemoteMailLogsReason(const std::string& machineName) {
    return "The mail logs can only be viewed and cleared on their own machine (" + machineName + ").";
}

// Opening the file is the test itself; the descriptor is closed at once because the viewer gets
// the path and opens the log on its own.
std::optional<std::string> PrepareLogForViewing(const std::string& path) {
    int fd = OpenPlainFile(path, O_RDONLY);
    // Only a missing file leads to creation; every other error of the first open is kept and
    // reported. After a failed creation, errno describes that second attempt.
    if (fd < 0 && errno == ENOENT) fd = OpenPlainFile(path, O_WRONLY, true);
    if (fd < 0) return DescribeFileError(path, errno);
    ::close(fd);
    return std::nullopt;
}

// Pieces hold at most 65536 bytes and may end in the middle of a line. Each view points into the
// local buffer and is valid only during its call. An empty log gives Read without a call, and
// Refused can follow pieces already handed over.
MailLogRead ReadMailLog(const std::string& path, const std::function<void(std::string_view)>& take, std::string& why) {
    const int fd = OpenPlainFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return MailLogRead::Missing;
        why = DescribeFileError(path, errno);
        return MailLogRead::Refused;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            take(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            // The reason is taken before close, which may change errno. An interrupted read does
            // not get here; the loop simply tries again.
            why = DescribeFileError(path, errno);
            ::close(fd);
            return MailLogRead::Refused;
        }
    }
    ::close(fd);
    return MailLogRead::Read;
}

std::optional<std::string> ClearMailLog(const std::string& path) {
    if (CreateEmptyFile(path, true)) return std::nullopt;
    return DescribeFileError(path, errno);
}
