// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer window.
#include "platform/ui/CHelpViewer.h"

#include "platform/ui/CApplication.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <functional>

namespace {

// The address of the generated topics list: not a file, so the list takes its place
// in the browser's history like a page and CurrentPage() is empty while it shows.
const QUrl kTopicsUrl(QStringLiteral("vestrel-help:topics"));
// The space between the viewer and the window it opens beside, and the narrowest
// it is made to fit there.
constexpr int kGap = 8;
constexpr int kMinimumWidth = 360;

// A browser that answers kTopicsUrl with the generated list.
class HelpBrowser : public QTextBrowser {
public:
    HelpBrowser(std::function<QString()> topicsHtml, QWidget* parent)
        : QTextBrowser(parent), m_topicsHtml(std::move(topicsHtml)) {}

    QVariant loadResource(int type, const QUrl& name) override {
        // Only the page request for the topics address is answered here; pictures, style sheets
        // and real pages go to the base class. The list is made anew at each load.
        if (type == QTextDocument::HtmlResource && name == kTopicsUrl) return m_topicsHtml();
        return QTextBrowser::loadResource(type, name);
    }

private:
    std::function<QString()> m_topicsHtml;
};

}  // namespace

CHelpViewer::CHelpViewer(const HelpFile& help) : QWidget(nullptr, Qt::Window), m_help(help) {
    setWindowTitle(ApplicationCaption().isEmpty() ? tr("Help") : ApplicationCaption() + tr(" Help"));
    m_browser = new HelpBrowser([this] { return TopicsHtml(); }, this);
    // Relative names in pages and links are looked up in the help directory.
    m_browser->setSearchPaths({m_help.Directory()});
    m_browser->setOpenExternalLinks(false);
    auto* contents = new QPushButton(tr("&Contents"), this);
    auto* back = m_back = new QPushButton(tr("&Back"), this);
    auto* close = new QPushButton(tr("Close"), this);
    // backwardAvailable reports changes only, so the button's first state, with no history yet, is
    // set by hand.
    back->setEnabled(false);
    connect(contents, &QPushButton::clicked, this, &CHelpViewer::ShowTopics);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);
    resize(640, 560);
}

void CHelpViewer::ShowPage(const QString& page) {
    // The page is loaded before the window is placed, because placing a hidden viewer measures the
    // document in the browser.
    m_browser->setSource(QUrl::fromLocalFile(page));
    BringToFront();
}

void CHelpViewer::ShowTopics() {
    const QString page = m_help.TopicsPage();
    if (!page.isEmpty()) {
        ShowPage(page);
        return;
    }
    m_browser->setSource(kTopicsUrl);
    BringToFront();
}

QString CHelpViewer::TopicsHtml() const {
    QString html = "<html><head><title>" + tr("Help Topics") + "</title></head><body><h2>" + tr("Help Topics") + "</h2><ul>";
    for (const HelpTopic& topic : m_help.Topics()) {
        // The path is percent-encoded so that a blank or quote in it cannot end the link early,
        // and the title is escaped so that an ampersand or angle bracket shows as text.
        html += "<li><a href=\"" + QUrl::fromLocalFile(topic.file).toString(QUrl::FullyEncoded) + "\">" +
                topic.title.toHtmlEscaped() + "</a></li>";
    }
    html += "</ul></body></html>";
    return html;
}

QString CHelpViewer::CurrentPage() const {
    const QUrl source = m_browser->source();
    // The topics address has its own scheme and is no local file; before the first load the source
    // is empty, which gives an empty result as well.
    return source.isLocalFile() ? source.toLocalFile() : QString();
}

QRect CHelpViewer::PlaceBeside(const QRect& window, const QSize& viewer, const QRect& screen, int minimumWidth) {
    // QRect::right() is the last column inside, hence the + 1 below. On a screen 0 to 1919 with a
    // window from 100 to 899, roomRight is 1919 - 899 - 8 = 1012; a viewer 640 wide fits and
    // starts at 899 + 1 + 8 = 908.
    const int roomRight = screen.right() - window.right() - kGap;
    const int roomLeft = window.left() - screen.left() - kGap;
    int width = std::min(viewer.width(), screen.width());
    int x = 0;
    if (roomRight >= width) {
        x = window.right() + 1 + kGap;
    } else if (roomLeft >= width) {
        x = window.left() - kGap - width;
    } else if (std::max(roomRight, roomLeft) >= std::max(kMinimumWidth, minimumWidth)) {
        // With a window from 500 to 1399 on that screen the rooms are 512 and 492, so the viewer
        // shrinks to 512 and fills columns 1408 to 1919.
        width = std::max(roomRight, roomLeft);
        x = roomRight >= roomLeft ? window.right() + 1 + kGap : screen.left();
    } else {
        // Neither side is wide enough, so the viewer keeps its width and covers part of the
        // window.
        x = screen.right() + 1 - width;
    }
    const int height = std::min(viewer.height(), screen.height());
    // On a screen 1080 high, a window top of 700 and a height of 560 give 1080 - 560 = 520. The
    // outer max matters when the window's top lies above the screen.
    const int y = std::max(std::min(window.top(), screen.bottom() + 1 - height), screen.top());
    return {x, y, width, height};
}

void CHelpViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

int CHelpViewer::WidthForPage() const {
    // Measured on a copy, since a text width of 0 would lay out the shown page anew.
    const std::unique_ptr<QTextDocument> document(m_browser->document()->clone());
    document->setDefaultFont(m_browser->document()->defaultFont());
    document->setTextWidth(0);  // every line broken wherever it can be
    const QMargins margins = layout()->contentsMargins();
    // The vertical scroll bar is counted whether it shows or not. A text width of 300.2 with a
    // frame of 1, a bar of 16 and margins of 9 gives 301 + 2 + 16 + 18 = 337.
    return static_cast<int>(std::ceil(document->size().width())) + 2 * m_browser->frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_browser) + margins.left() + margins.right();
}

void CHelpViewer::PlaceBesideMainWindow() {
    QWidget* window = CApplication::Current() ? CApplication::Current()->GetMainWindow() : nullptr;
    if (!window || !window->isVisible()) window = QApplication::activeWindow();
    // With nothing to stand beside, the viewer keeps its present size and place.
    if (!window || window == this || !window->isVisible()) return;
    QScreen* screen = window->screen();
    if (!screen) return;
    // Before the first showing the frame is not known; the window's frame margins stand in.
    const QSize margins = window->frameGeometry().size() - window->geometry().size();
    // Never so narrow that the page needs a horizontal scroll bar.
    const int needed = WidthForPage() + margins.width();
    // PlaceBeside works with frame sizes, but width() and resize() exclude the frame, so the
    // margins are added here and taken off again below. A 640 by 560 viewer whose page needs 700,
    // with margins of 2 and 30, asks for 702 by 590 and ends at 700 by 560 if it fits.
    const QSize wanted = QSize(std::max(width(), WidthForPage()), height()) + margins;
    const QRect frame = PlaceBeside(window->frameGeometry(), wanted, screen->availableGeometry(), needed);
    resize(frame.size() - margins);
    move(frame.topLeft());
}

void CHelpViewer::BringToFront() {
    // A viewer already open stays where the user put it. A minimized one counts as visible in Qt,
    // so it is not moved either, only restored.
    if (!isVisible()) PlaceBesideMainWindow();
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}
