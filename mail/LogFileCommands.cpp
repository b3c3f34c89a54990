// SPDX-License-Identifier: GPL-3.0-or-later
// The view and clear commands of the mail log files.
#include "mail/LogFileCommands.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

#include "config/SystemSettings.h"
#include "mail/MailLogFiles.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr char kCaption[] = "Vestrel Administrator";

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
    if (const std::optional<std::string> why = PrepareLogForViewing(path)) {
        AfxMessageBox(owner, QString::fromStdString(InvalidLogPathMessage(path)), kCaption, MessageIcon::Exclamation,
                      MessageButtons::Ok, QString::fromStdString(*why));
        return;
    }
    StartViewer(path);
}

void ClearLogFile(QWidget* owner, const std::string& path) {
    if (AfxMessageBox(owner, kClearMailLogQuestion, kCaption, MessageIcon::Question, MessageButtons::YesNo) != IDYES)
        return;
    if (const std::optional<std::string> why = ClearMailLog(path))
        std::fprintf(stderr, "vestrel-admin: the mail log is not emptied: %s\n", why->c_str());
}
