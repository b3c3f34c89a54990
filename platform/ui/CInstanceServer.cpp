// SPDX-License-Identifier: GPL-3.0-or-later
// Listening on the single-instance socket and bringing the window to the front.
#include "platform/ui/CInstanceServer.h"

#include "platform/ui/InstancePeer.h"
#include "platform/ui/SingleInstance.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a program answers on the socket.
bool IsAnswered(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(500);
}

// Removes a socket file of this user left behind by an ended program. Returns false
// when something else is in the way.
bool RemoveStaleSocket(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return false;
    return QLocalServer::removeServer(path);
}

}  // namespace

CInstanceServer::CInstanceServer(const QString& title) : m_path(InstanceSocketPath(title)) {}

CInstanceServer::~CInstanceServer() = default;

// Qt makes a socket with access options elsewhere and renames it into place, which
// would replace a live instance's socket: so look for one first.
bool CInstanceServer::Listen() {
    if (IsAnswered(m_path) || !RemoveStaleSocket(m_path)) return false;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { OnNewConnection(); });
    if (m_server->listen(m_path)) return true;
    m_server.reset();
    return false;
}

void CInstanceServer::SetWindow(QWidget* window) { m_window = window; }

void CInstanceServer::SetActivatedHandler(std::function<void()> handler) { m_activated = std::move(handler); }

void CInstanceServer::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!IsPeerThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { OnRequest(socket); });
        if (socket->canReadLine()) OnRequest(socket);
    }
}

void CInstanceServer::OnRequest(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        if (socket->readLine().trimmed() != "activate") continue;
        Activate();
        socket->write("activated\n");
        socket->flush();
    }
}

void CInstanceServer::Activate() {
    if (m_window) {
        if (m_window->isMinimized()) m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    if (m_activated) m_activated();
}
