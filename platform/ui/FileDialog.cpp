// SPDX-License-Identifier: GPL-3.0-or-later
// The file and directory choosers on QFileDialog, and their test handler.
#include "platform/ui/FileDialog.h"

#include "platform/ui/CWaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace {

// Asks the operator for a file or directory, or lets a handler answer instead. Both Browse
// functions pack their arguments into a FileDialogCall and pass it to Ask, which prefers an
// installed handler and otherwise runs the dialog in Show. The handler lives in one static that
// all calls share.
std::function<QString(const FileDialogCall&)>& Handler() {
    static std::function<QString(const FileDialogCall&)> handler;
    return handler;
}

QString Show(const FileDialogCall& call) {
    QWidget* owner = call.owner ? call.owner : QApplication::activeModalWidget();
    QFileDialog dialog(owner, call.title, call.startDirectory);
    if (call.kind == FileDialogKind::OpenFile) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!call.filters.isEmpty()) dialog.setNameFilter(call.filters);
    } else {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    // An override cursor applies to the whole application, so a wait cursor would also cover the
    // chooser. The arrow is pushed on top while the dialog runs and popped only if it was pushed,
    // which keeps the cursor stack balanced.
    const bool waiting = CWaitCursor::IsShown();
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = dialog.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    const QStringList chosen = dialog.selectedFiles();
    // The dialog can name a selection even after a cancel, so the result code is tested too.
    if (result != QDialog::Accepted || chosen.isEmpty()) return {};
    return QDir::cleanPath(QDir(chosen.first()).absolutePath());
}

QString Ask(const FileDialogCall& call) {
    if (Handler()) return Handler()(call);
    return Show(call);
}

}  // namespace

QString BrowseForFile(QWidget* owner, const QString& title, const QString& startDirectory, const QString& filters) {
    return Ask({FileDialogKind::OpenFile, owner, title, startDirectory, filters});
}

QString BrowseForDirectory(QWidget* owner, const QString& title, const QString& startDirectory) {
    return Ask({FileDialogKind::Directory, owner, title, startDirectory, QString()});
}

void SetFileDialogHandler(std::function<QString(const FileDialogCall&)> handler) { Handler() = std::move(handler); }
