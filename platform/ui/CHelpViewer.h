// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer: a window of the program showing the help pages (QTextBrowser)
// with Contents, Back (enabled while there is a page to go back to) and Close,
// which Escape also does. It is a top-level window of its own, so it stays usable
// while the sheet or a dialog runs modally, and opens beside the main window.
#pragma once

#include "platform/ui/HelpFile.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QPushButton;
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
    QPushButton* BackButton() const { return m_back; }

    // Where a viewer of frame size `viewer` opens beside `window` on `screen` (all
    // frame geometry): right of it when it fits, else left of it, else narrowed to
    // the wider side when that leaves a usable width (at least minimumWidth, and
    // never less than 360), else at the screen's right edge; level with its top,
    // kept on the screen.
    static QRect PlaceBeside(const QRect& window, const QSize& viewer, const QRect& screen, int minimumWidth = 0);

    // The narrowest width of the window at which the page shown needs no
    // horizontal scroll bar (its tables at their narrowest, lines that cannot
    // be broken whole).
    int WidthForPage() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BringToFront();
    // Moves the viewer beside the application's main window, else the active window.
    void PlaceBesideMainWindow();
    // The list of every topic, linking to the pages.
    QString TopicsHtml() const;

    HelpFile m_help;
    QTextBrowser* m_browser = nullptr;
    QPushButton* m_back = nullptr;
};
