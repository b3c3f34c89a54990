// SPDX-License-Identifier: GPL-3.0-or-later
// The stored form of a tag's description: line breaks as carriage return and
// line feed pairs, as the server and older configurations have them; the
// description edit gives bare line feeds.
#pragma once

#include <QString>

inline QString StoredLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}
