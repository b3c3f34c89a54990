// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker of the Mappings and Debugging pages: the program's
// directory chooser titled "Select Directory", starting in a given directory.
#pragma once

#include <QString>

class QWidget;

class CSelectDirectoryDialog {
public:
    // startDirectory: where the chooser opens (trailing blanks ignored); owner:
    // the window it is shown over (nullptr: the window in front).
    CSelectDirectoryDialog(const QString& startDirectory, QWidget* owner);

    // Shows the chooser; IDOK when the operator chose a directory, else IDCANCEL.
    int DoModal();

    // The chosen directory after IDOK: without a trailing slash except the root,
    // which is "/"; letter case as on disk.
    const QString& GetPath() const { return m_path; }

private:
    QString m_startDirectory;
    QWidget* m_owner;
    QString m_path;
};
