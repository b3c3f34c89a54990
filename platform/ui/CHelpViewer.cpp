// The help viewer window.
#include "platform/ui/CHelpViewer.h"

#include "platform/ui/MessageBox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace {

// The address of the generated topics list: not a file, so the list takes its place
// in the browser's history like a page and CurrentPage() is empty while it shows.
const QUrl kTopicsUrl(QStringLiteral("vestrel-help:topics"));

// A browser that answers kTopicsUrl with the generated list.
class HelpBrowser : public QTextBrowser {
public:
    HelpBrowser(std::function<QString()> topicsHtml, QWidget* parent)
        : QTextBrowser(parent), m_topicsHtml(std::move(topicsHtml)) {}

    QVariant loadResource(int type, const QUrl& name) override {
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
    m_browser->setSearchPaths({m_help.Directory()});
    m_browser->setOpenExternalLinks(false);
    auto* contents = new QPushButton(tr("&Contents"), this);
    auto* back = new QPushButton(tr("&Back"), this);
    auto* close = new QPushButton(tr("Close"), this);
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
        html += "<li><a href=\"" + QUrl::fromLocalFile(topic.file).toString(QUrl::FullyEncoded) + "\">" +
                topic.title.toHtmlEscaped() + "</a></li>";
    }
    html += "</ul></body></html>";
    return html;
}

QString CHelpViewer::CurrentPage() const {
    const QUrl source = m_browser->source();
    return source.isLocalFile() ? source.toLocalFile() : QString();
}

void CHelpViewer::BringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}
