// SPDX-License-Identifier: GPL-3.0-or-later
// Listening on the single-instance socket and bringing the window to the front.
#include "platform/ui/CInstanceServer.h"

#include "platform/ui/InstancePeer.h"
#include "platform/ui/SingleInstance.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kProbeTimeoutMs = 500;
constexpr int kAnswerTimeoutMs = 1000;

// Whether a program answers on the socket.
bool IsAnswered(const QString& path) {
    CLocalSocket probe;
    return probe.Connect(path, kProbeTimeoutMs);
}

// Removes a socket file of this user left behind by an ended program. Returns false
// when something else is in the way.
bool RemoveStaleSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return false;
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

}  // namespace

// One accepted connection: answers each "activate" line with "activated" and
// goes when the peer closes its end.
class CInstanceServer::Connection : public QObject {
public:
    Connection(CLocalSocket socket, CInstanceServer& server, QObject* parent)
        : QObject(parent), m_socket(std::move(socket)), m_server(server),
          m_notifier(m_socket.Descriptor(), QSocketNotifier::Read, this) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    }

    void OnReadable() {
        const bool open = m_socket.ReadAvailable(m_buffer);
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (line != "activate") continue;
            m_server.Activate();
            m_socket.Write("activated\n", kAnswerTimeoutMs);
        }
        if (open) return;
        m_notifier.setEnabled(false);
        deleteLater();
    }

private:
    CLocalSocket m_socket;
    CInstanceServer& m_server;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

CInstanceServer::CInstanceServer(const QString& title) : m_path(InstanceSocketPath(title)) {}

// Like an ended program's, the socket file goes with the server.
CInstanceServer::~CInstanceServer() {
    m_owner.reset();
    if (m_socket.IsOpen()) ::unlink(QFile::encodeName(m_path).constData());
}

// A live instance's socket is never replaced: one that answers is left alone,
// and the listening socket is bound in place (no rename over another).
bool CInstanceServer::Listen() {
    if (IsAnswered(m_path) || !RemoveStaleSocket(m_path)) return false;
    if (!m_socket.Listen(m_path)) return false;
    m_owner = std::make_unique<QObject>();
    auto* notifier = new QSocketNotifier(m_socket.Descriptor(), QSocketNotifier::Read, m_owner.get());
    QObject::connect(notifier, &QSocketNotifier::activated, m_owner.get(), [this] { OnNewConnection(); });
    return true;
}

void CInstanceServer::SetWindow(QWidget* window) { m_window = window; }

void CInstanceServer::SetActivatedHandler(std::function<void()> handler) { m_activated = std::move(handler); }

void CInstanceServer::OnNewConnection() {
    for (CLocalSocket socket = m_socket.Accept(); socket.IsOpen(); socket = m_socket.Accept()) {
        if (!IsPeerThisUser(socket.Descriptor())) continue;
        auto* connection = new Connection(std::move(socket), *this, m_owner.get());
        connection->OnReadable();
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
