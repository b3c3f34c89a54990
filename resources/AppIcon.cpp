// SPDX-License-Identifier: GPL-3.0-or-later
// The application icon from the program's built-in resources.
#include "resources/AppIcon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>

#include <optional>

namespace {

constexpr char kIconPath[] = ":/vestrel-admin/vestrel-admin-128.png";

// Read as PNG by name: Qt's own reader, without loading every image format
// plug-in to find out what the file is.
QIcon ReadAppIcon() {
    QImageReader reader(QString::fromLatin1(kIconPath), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImageReader(&reader));
}

// The picture is read when the icon is first drawn or asked about, not when
// the sheet is made: a platform that shows no window icon never reads it.
// Everything else is the read icon's own answer.
class CAppIconEngine : public QIconEngine {
public:
    QIconEngine* clone() const override { return new CAppIconEngine(*this); }
    QString key() const override { return QStringLiteral("CAppIconEngine"); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    bool isNull() override { return Icon().isNull(); }

private:
    const QIcon& Icon() {
        if (!m_icon) m_icon = ReadAppIcon();
        return *m_icon;
    }

    std::optional<QIcon> m_icon;
};

}  // namespace

QIcon LoadAppIcon() { return QIcon(new CAppIconEngine); }
