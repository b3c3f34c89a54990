// SPDX-License-Identifier: GPL-3.0-or-later
// Unix-domain stream sockets, non-blocking, with poll for the waits.
#include "platform/ui/CLocalSocket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each object owns at most one non-blocking descriptor, with -1 standing for closed. Connect and
// Listen first drop the descriptor held before and end either open or closed, so a failed call
// leaves nothing to clean up. Accept turns a waiting peer into a further object of its own. As the
// socket calls themselves return at once, Write and WaitReadable do their waiting in poll, while
// ReadAvailable takes what has already arrived.
constexpr int kBacklog = 8;
constexpr int kRetryMs = 10;

// The address of path; false when it does not fit sun_path.
bool AddressOf(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    // The >= keeps one byte for the ending zero that memset supplies: with a sun_path of 108
    // bytes, a name of 107 fits and one of 108 is refused.
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

int NewSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// Waits for events on fd; false on time-out or failure.
bool Wait(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&entry, 1, timeoutMs);
        // An error or hang-up on fd also counts as an event, so true means the next call has
        // something to report, not that it will succeed.
        if (rc > 0) return true;
        if (rc == 0 || errno != EINTR) return false;
    }
}

}  // namespace

CLocalSocket::~CLocalSocket() { Close(); }

// The source is set to -1, or its destructor would close the descriptor now held here.
CLocalSocket::CLocalSocket(CLocalSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

CLocalSocket& CLocalSocket::operator=(CLocalSocket&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void CLocalSocket::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// A full backlog (EAGAIN) is a listener that is slow to accept: tried again
// until the time is up.
bool CLocalSocket::Connect(const QString& path, int timeoutMs) {
    Close();
    sockaddr_un address{};
    if (!AddressOf(path, address)) return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        m_fd = NewSocket();
        if (m_fd < 0) return false;
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return true;
        // Saved before Close, whose own system call may change errno.
        const int error = errno;
        Close();
        // Other errors, such as a missing socket file or no listener, end the attempt at once. A
        // timeoutMs of 0 still gives one try.
        if ((error != EAGAIN && error != EINTR) || clock.elapsed() >= timeoutMs) return false;
        ::usleep(kRetryMs * 1000);
    }
}

// The mode is set before listen(), so no connection is taken while the socket
// file still has the umask's mode.
bool CLocalSocket::Listen(const QString& path) {
    Close();
    sockaddr_un address{};
    if (!AddressOf(path, address)) return false;
    m_fd = NewSocket();
    if (m_fd < 0) return false;
    // bind fails when path already exists; this branch leaves that file alone, since it belongs to
    // someone else.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        Close();
        return false;
    }
    // From here the file was made by this call, so a failure removes it; left behind, it would
    // make the next bind at path fail.
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(m_fd, kBacklog) != 0) {
        ::unlink(address.sun_path);
        Close();
        return false;
    }
    return true;
}

CLocalSocket CLocalSocket::Accept() const {
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0 || errno != EINTR) return CLocalSocket(fd);
    }
}

bool CLocalSocket::Write(std::string_view text, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (!text.empty()) {
        const ssize_t written = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return false;
        // The time covers the whole text, not each piece: with timeoutMs 200 and 150 ms gone, poll
        // is given 50.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !Wait(m_fd, POLLOUT, static_cast<int>(left))) return false;
    }
    return true;
}

bool CLocalSocket::WaitReadable(int timeoutMs) const { return Wait(m_fd, POLLIN, timeoutMs); }

bool CLocalSocket::ReadAvailable(QByteArray& buffer) const {
    char chunk[512];
    for (;;) {
        const ssize_t got = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (got > 0) {
            buffer.append(chunk, got);
            continue;
        }
        // Bytes received before the peer closed are already in buffer, so it can hold new data
        // even when the result is false.
        if (got == 0) return false;
        if (errno == EINTR) continue;
        // EAGAIN means drained for now: true, even if nothing was appended.
        return errno == EAGAIN;
    }
}
