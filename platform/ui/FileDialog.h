// SPDX-License-Identifier: GPL-3.0-or-later
// The file and directory choosers of the program. Every one goes through
// BrowseForFile or BrowseForDirectory; tests install a handler that answers each
// instead of showing a window.
#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class FileDialogKind { OpenFile, Directory };

// One chooser as it is asked for.
struct FileDialogCall {
    FileDialogKind kind = FileDialogKind::OpenFile;
    QWidget* owner = nullptr;
    QString title;
    QString startDirectory;
    QString filters;  // OpenFile only
};

// Shows a modal open-file dialog and returns the full path of the existing file the
// operator chose, or an empty text when the operator cancelled. filters in Qt's form,
// "Libraries (*.so);;All files (*)"; empty shows every file. A missing start
// directory starts in the working directory. owner nullptr takes the window in front.
QString BrowseForFile(QWidget* owner, const QString& title, const QString& startDirectory, const QString& filters);

// Shows a modal directory chooser (directories only) and returns the absolute path
// of the directory chosen, without a trailing slash except for "/", or an empty
// text when the operator cancelled.
QString BrowseForDirectory(QWidget* owner, const QString& title, const QString& startDirectory);

// Test hook: with a handler installed, no chooser is shown; the handler gets every
// call and its return value is the answer (empty: cancelled). An empty function
// removes the handler.
void SetFileDialogHandler(std::function<QString(const FileDialogCall&)> handler);
