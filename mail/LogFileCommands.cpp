// SPDX-License-Identifier: GPL-3.0-or-later
// The view and clear commands of the mail log files.
#include "mail/LogFileCommands.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/FileFunctions.h"
#include "config/SystemSettings.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr char kCaption[] = "Vestrel Administrator";
constexpr char kClearQuestion[] =
    "Executing this command will cause the existing contents\nof the mail log file to be deleted.\n\n"
    "Are you sure you wish to clear the mail log file?";

// The viewer gets the path as a file name, never as an option: a relative
// path that begins with '-' is given as "./-...".
QString AsArgument(const std::string& path) {
    const QString argument = QString::fromStdString(path);
    return path.rfind('-', 0) == 0 ? "./" + argument : argument;
}

void StartViewer(const std::string& path) {
    const std::string viewer = ReadLogViewer();
    if (!QProcess::startDetached(QString::fromStdString(viewer), {AsArgument(path)})) {
        std::fprintf(stderr, "vestrel-admin: the log viewer %s could not be started for %s\n", viewer.c_str(),
                     path.c_str());
    }
}

}  // namespace

void ViewLogFile(QWidget* owner, const std::string& path) {
    // Only a regular file is shown as it is; a missing one is made here, and
    // a link or anything else in the group's LOG directory is refused.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        const int fd = OpenPlainFile(path, O_WRONLY, true);
        if (fd < 0) {
            const QString detail = QString::fromStdString(DescribeFileError(path, errno));
            const QString text = QStringLiteral("The log file path (") + QString::fromStdString(path) +
                                 QStringLiteral(") is not a valid system path. Please contact Pellory technical "
                                                "support to resolve this problem.");
            AfxMessageBox(owner, text, kCaption, MessageIcon::Exclamation, MessageButtons::Ok, detail);
            return;
        }
        ::close(fd);
    }
    StartViewer(path);
}

void ClearLogFile(QWidget* owner, const std::string& path) {
    if (AfxMessageBox(owner, kClearQuestion, kCaption, MessageIcon::Question, MessageButtons::YesNo) != IDYES) return;
    if (!CreateEmptyFile(path, true)) {
        std::fprintf(stderr, "vestrel-admin: the mail log is not emptied: %s\n",
                     DescribeFileError(path, errno).c_str());
    }
}
