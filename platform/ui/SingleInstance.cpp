// SPDX-License-Identifier: GPL-3.0-or-later
// Socket naming and the asking side of the single-instance rule.
#include "platform/ui/SingleInstance.h"

#include "platform/ui/CLocalSocket.h"
#include "platform/ui/InstancePeer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds a running instance by computing the socket path that it would listen on and connecting
// there. InstanceSocketPath hashes the text of DisplayOf together with the title and puts the name
// into the private runtime directory or the temporary one. Both sides have to arrive at the same
// path, so a change to the hashed text, the name or the choice of directory keeps them from
// finding each other.
const int kConnectTimeoutMs = 1000;
const int kAnswerTimeoutMs = 2000;
const qsizetype kMaxSocketPath = 100;  // below the 108 bytes of sun_path

// $XDG_RUNTIME_DIR when it is a directory of this user that nobody else may enter.
QString PrivateRuntimeDir() {
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (dir.isEmpty() || !dir.startsWith('/') || ::stat(dir.constData(), &info) != 0) return QString();
    // Mode 0700 passes; 0750 leaves 050 under the mask and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return QString();
    return QString::fromLocal8Bit(dir);
}

// host:display.screen names one X server whatever the screen; "unix:N" is the
// local ":N".
QString XServerOf(QString display) {
    // Only the four letters go and the colon stays: "unix:0.1" becomes ":0.1", and below ":0".
    if (display.startsWith("unix:")) display.remove(0, 4);
    const qsizetype colon = display.lastIndexOf(u':');
    // The search starts after the last colon, so dots in a host name do not count: "a.b:10.0"
    // gives "a.b:10".
    const qsizetype dot = display.indexOf(u'.', colon + 1);
    return colon >= 0 && dot > colon ? display.left(dot) : display;
}

}  // namespace

QString DisplayOf(const QString& platform) {
    if (platform == "xcb") return "x11:" + XServerOf(qEnvironmentVariable("DISPLAY"));
    if (platform.startsWith("wayland")) {
        QString socket = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (socket.isEmpty()) socket = "wayland-0";
        if (socket.startsWith(u'/')) return "wayland:" + socket;
        return "wayland:" + QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(socket);
    }
    return platform;
}

QString InstanceSocketPath(const QString& title) {
    // The line break keeps display and title apart; without it "ab" with "c" would hash like "a"
    // with "bc".
    const QByteArray key = (DisplayOf(QGuiApplication::platformName()) + u'\n' + title).toUtf8();
    const QString name = QString("vestrel-admin-%1-%2")
                             .arg(::getuid())
                             .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()));
    const QString runtime = PrivateRuntimeDir();
    // The 1 is the slash. For uid 1000 the name has 59 characters, so a runtime directory of up to
    // 40 fits.
    if (!runtime.isEmpty() && runtime.size() + name.size() + 1 <= kMaxSocketPath) return QDir(runtime).filePath(name);
    return QDir(QDir::tempPath()).filePath(name);
}

bool FindAndActivateWindow(const QString& title) {
    CLocalSocket socket;
    if (!socket.Connect(InstanceSocketPath(title), kConnectTimeoutMs)) return false;
    // Checked before anything is written, so another user's process gets no request.
    if (!IsPeerThisUser(socket.Descriptor())) return false;
    // The answer is only waited for, not read; a failed write or a timeout still returns true.
    if (socket.Write("activate\n", kConnectTimeoutMs)) socket.WaitReadable(kAnswerTimeoutMs);
    return true;
}
