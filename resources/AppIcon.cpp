// SPDX-License-Identifier: GPL-3.0-or-later
// The application icon from the program's built-in resources.
#include "resources/AppIcon.h"

#include <QImageReader>
#include <QPixmap>

// Read as PNG by name: Qt's own reader, without loading every image format
// plug-in to find out what the file is.
QIcon LoadAppIcon() {
    QImageReader reader(QStringLiteral(":/vestrel-admin/vestrel-admin-128.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImageReader(&reader));
}
