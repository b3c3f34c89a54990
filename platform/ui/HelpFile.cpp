// SPDX-License-Identifier: GPL-3.0-or-later
// Locating the help directory and reading its context index.
#include "platform/ui/HelpFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace {

// Finds the help directory by looking for its index file in fixed places relative to the program,
// then answers page lookups from that index. The constructor does all the parsing and sorts the
// entries by context. Later calls only check that a page's file exists, and Topics also reads the
// titles. When no place fits, ForProgram returns an object with an empty directory, which is how
// IsValid tells.
const char kIndexName[] = "contexts.txt";

bool HasIndex(const QString& directory) { return QFileInfo(QDir(directory).filePath(kIndexName)).isFile(); }

// A plain file name inside the help directory: no separators, no "..".
bool IsPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != "." && name != "..";
}

// Falls back to the file name when the page cannot be opened, or when its first 64 KiB hold no
// title or only a blank one.
QString TitleOf(const QString& page) {
    QFile file(page);
    if (!file.open(QIODevice::ReadOnly)) return QFileInfo(page).fileName();
    // The match is lazy, so it ends at the first closing tag, and the dot also matches line
    // breaks, so a title spread over several lines is found; simplified then joins it into one.
    static const QRegularExpression title("<title>(.*?)</title>",
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = title.match(QString::fromUtf8(file.read(64 * 1024)));
    const QString text = match.hasMatch() ? match.captured(1).simplified() : QString();
    return text.isEmpty() ? QFileInfo(page).fileName() : text;
}

}  // namespace

HelpFile HelpFile::ForProgram(const QString& programPath) {
    const QDir programDir = QFileInfo(programPath).absoluteDir();
    // Beside the program (build tree), or the installation's share directory
    // seen from bin/ or from lib/vestrel/bin/.
    for (const QString& place : {QString("help"), QString("../share/vestrel-admin/help"),
                                 QString("../../../share/vestrel-admin/help")}) {
        const QString candidate = QDir::cleanPath(programDir.filePath(place));
        // The first place with an index wins, so help beside the program goes before installed
        // help. A directory without an index is passed over.
        if (HasIndex(candidate)) return HelpFile(candidate);
    }
    return HelpFile(QString());
}

// The canonical path resolves the link to the real program file, so a program started through a
// symbolic link is still searched for beside its real location.
HelpFile HelpFile::ForThisProgram() { return ForProgram(QFileInfo("/proc/self/exe").canonicalFilePath()); }

HelpFile::HelpFile(const QString& directory) {
    // Leaves m_directory empty, which makes the object invalid.
    if (directory.isEmpty() || !HasIndex(directory)) return;
    m_directory = QDir(directory).absolutePath();
    QFile index(QDir(m_directory).filePath(kIndexName));
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QTextStream in(&index);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList parts = line.split(QRegularExpression("\\s+"));
        // When several lines name a topics page, the last one counts.
        if (parts.size() == 2 && parts[0] == "topics" && IsPlainName(parts[1])) {
            m_topicsPage = QDir(m_directory).filePath(parts[1]);
            continue;
        }
        bool isNumber = false;
        const int context = parts.value(0).toInt(&isNumber);
        // Lines that do not fit are skipped silently: "12 intro.html" is taken, while "12 my
        // page.html" has three parts and is not.
        if (!isNumber || parts.size() != 2 || !IsPlainName(parts[1])) continue;
        m_entries.push_back(HelpTopic{context, QDir(m_directory).filePath(parts[1]), QString()});
    }
    // The stable sort keeps lines with the same context in file order, so PageForContext finds the
    // one written first.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const HelpTopic& a, const HelpTopic& b) { return a.context < b.context; });
}

QString HelpFile::PageForContext(int context) const {
    for (const HelpTopic& entry : m_entries) {
        // The first entry of the context decides; if its file is missing, later entries of the
        // same context are not tried.
        if (entry.context == context) return QFileInfo(entry.file).isFile() ? entry.file : QString();
    }
    return QString();
}

QString HelpFile::TopicsPage() const {
    return QFileInfo(m_topicsPage).isFile() ? m_topicsPage : QString();
}

std::vector<HelpTopic> HelpFile::Topics() const {
    std::vector<HelpTopic> topics;
    for (const HelpTopic& entry : m_entries) {
        // A page used by several contexts is listed once, under its lowest context, because the
        // entries are sorted.
        const bool listed = std::any_of(topics.begin(), topics.end(), [&](const HelpTopic& t) { return t.file == entry.file; });
        if (listed || !QFileInfo(entry.file).isFile()) continue;
        topics.push_back(HelpTopic{entry.context, entry.file, TitleOf(entry.file)});
    }
    return topics;
}
