// SPDX-License-Identifier: GPL-3.0-or-later
// A Unix-domain stream socket of the single-instance rule, on the C library alone
// (the start needs no network library for it). Owns its descriptor; never blocks
// longer than the time a call is given.
#pragma once

#include <QString>

#include <string_view>

class CLocalSocket {
public:
    CLocalSocket() = default;
    ~CLocalSocket();
    CLocalSocket(CLocalSocket&& other) noexcept;
    CLocalSocket& operator=(CLocalSocket&& other) noexcept;
    CLocalSocket(const CLocalSocket&) = delete;
    CLocalSocket& operator=(const CLocalSocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    void Close();

    // Connects to the socket at path. False when nothing listens there or it does
    // not accept within timeoutMs.
    bool Connect(const QString& path, int timeoutMs);

    // Listens at path, which only this user may connect to. False when path
    // already exists or the socket cannot be made; nothing is replaced.
    bool Listen(const QString& path);

    // The next waiting connection of a listening socket; a closed socket when
    // none waits.
    CLocalSocket Accept() const;

    // Writes all of text within timeoutMs; false when the peer is gone or slow.
    bool Write(std::string_view text, int timeoutMs) const;

    // Whether something can be read (or the peer has gone) within timeoutMs.
    bool WaitReadable(int timeoutMs) const;

    // Appends what can be read now to buffer. False once the peer has closed
    // its end or the connection failed.
    bool ReadAvailable(QByteArray& buffer) const;

private:
    explicit CLocalSocket(int fd) : m_fd(fd) {}

    int m_fd = -1;
};
