// SPDX-License-Identifier: GPL-3.0-or-later
// The view and clear commands of the mail log files.
#include "mail/LogFileCommands.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    if (!FileExists(path) && !CreateEmptyFile(path)) {
        const QString detail = QString::fromLocal8Bit(std::strerror(errno));
        const QString text = QStringLiteral("The log file path (") + QString::fromStdString(path) +
                             QStringLiteral(") is not a valid system path. Please contact Pellory technical "
                                            "support to resolve this problem.");
        AfxMessageBox(owner, text, kCaption, MessageIcon::Exclamation, MessageButtons::Ok, detail);
        return;
    }
    StartViewer(path);
}

void ClearLogFile(QWidget* owner, const std::string& path) {
    if (AfxMessageBox(owner, kClearQuestion, kCaption, MessageIcon::Question, MessageButtons::YesNo) != IDYES) return;
    if (!CreateEmptyFile(path)) {
        std::fprintf(stderr, "vestrel-admin: the mail log %s could not be emptied: %s\n", path.c_str(),
                     std::strerror(errno));
    }
}
