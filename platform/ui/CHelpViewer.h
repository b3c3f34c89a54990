// The help viewer: a window of the program showing the help pages (QTextBrowser)
// with Contents, Back and Close. It is a top-level window of its own, so it stays
// usable while the sheet or a dialog runs modally.
#pragma once

#include "platform/ui/HelpFile.h"

#include <QWidget>

class QTextBrowser;

class CHelpViewer : public QWidget {
public:
    explicit CHelpViewer(const HelpFile& help);

    // Shows the page (an absolute path) and brings the window to the front.
    void ShowPage(const QString& page);

    // Shows the topics page, or without one the list of all topics, and brings the
    // window to the front.
    void ShowTopics();

    // What the viewer shows: the page's path, or empty for the generated list.
    QString CurrentPage() const;

    const HelpFile& Help() const { return m_help; }
    QTextBrowser* Browser() const { return m_browser; }

private:
    void BringToFront();
    // The list of every topic, linking to the pages.
    QString TopicsHtml() const;

    HelpFile m_help;
    QTextBrowser* m_browser = nullptr;
};
