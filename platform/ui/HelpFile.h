// SPDX-License-Identifier: GPL-3.0-or-later
// The help "file": a directory of HTML pages installed with the program, found from
// the program's own path: <program dir>/help (build tree), then
// <program dir>/../share/vestrel-admin/help (installed). The directory's
// contexts.txt maps each help context to a page, one "N file.html" per line, and may
// name the topics page with a line "topics file.html" (blank lines and lines starting
// with # are ignored; file names are plain names inside the directory). Without a
// topics page, the topics window lists the pages with the titles of their <title>.
#pragma once

#include <QString>

#include <vector>

struct HelpTopic {
    int context = 0;
    QString file;   // absolute path of the page
    QString title;  // the page's <title>, or its file name
};

class HelpFile {
public:
    // The help directory for a program at programPath; IsValid() is false when
    // neither place has a contexts.txt.
    static HelpFile ForProgram(const QString& programPath);
    // The help directory of the running program (/proc/self/exe).
    static HelpFile ForThisProgram();

    explicit HelpFile(const QString& directory);

    bool IsValid() const { return !m_directory.isEmpty(); }
    const QString& Directory() const { return m_directory; }

    // Absolute path of the page for context; empty when contexts.txt names none or the
    // page does not exist.
    QString PageForContext(int context) const;

    // Every page of contexts.txt in context order, each page once.
    std::vector<HelpTopic> Topics() const;

    // Absolute path of the topics page; empty when none is named or it is missing.
    QString TopicsPage() const;

private:
    QString m_directory;
    QString m_topicsPage;
    std::vector<HelpTopic> m_entries;  // context and file; title read on demand
};
