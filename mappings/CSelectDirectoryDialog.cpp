// SPDX-License-Identifier: GPL-3.0-or-later
// CSelectDirectoryDialog over BrowseForDirectory.
#include "mappings/CSelectDirectoryDialog.h"

#include "platform/ui/DialogIds.h"
#include "platform/ui/FileDialog.h"

namespace {

// Trailing slashes removed, except for the root.
QString WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Trailing blanks removed, as the directory test removes them.
QString WithoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

}  // namespace

CSelectDirectoryDialog::CSelectDirectoryDialog(const QString& startDirectory, QWidget* owner)
    : m_startDirectory(WithoutTrailingBlanks(startDirectory)), m_owner(owner) {}

int CSelectDirectoryDialog::DoModal() {
    const QString chosen = BrowseForDirectory(m_owner, QStringLiteral("Select Directory"), m_startDirectory);
    if (chosen.isEmpty()) return IDCANCEL;
    m_path = WithoutTrailingSlash(chosen);
    return IDOK;
}
