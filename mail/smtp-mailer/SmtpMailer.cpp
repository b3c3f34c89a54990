// SPDX-License-Identifier: GPL-3.0-or-later
// The project's own mailer library: CreateSMTPMailer gives an object whose
// Connect opens a TCP connection to the SMTP server, reads its 220 greeting
// and says EHLO; Finish says QUIT; GetErrorText tells the last failure in the
// server's own words where it gave any. Every wait (connect, each reply,
// each send) is bounded by the time-out given to CreateSMTPMailer, counted
// from the start of the operation.
#include "mail/SMTPMailer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "SmtpReply.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs one SMTP session on a non-blocking socket behind a C function table. The entries of
// kOperations turn the SMTPMailer pointer back into its Mailer with Of and forward to it; Connect
// leaves the socket open for Finish, which closes it. Both are built from Send, Receive and
// Expect, which share the session's state, the socket m_fd and the unread bytes in m_received. A
// step that fails goes through Fail, which keeps the text for ErrorText and closes the connection,
// so after a failure Connect has to be called again.
class Mailer;

// What the interface sees: the C object, and the mailer behind it.
struct MailerObject {
    // Must stay the first field: Of casts a pointer to base into a pointer to the whole
    // MailerObject, which holds only while both have the same address.
    SMTPMailer base;
    Mailer* mailer;
};

class Mailer {
public:
    explicit Mailer(std::uint32_t timeoutMilliseconds);
    ~Mailer() { Close(); }

    int Connect(const char* serverName, std::uint32_t port);
    int Finish();
    const char* ErrorText() const { return m_error.c_str(); }

    SMTPMailer* Interface() { return &m_object.base; }

private:
    bool OpenConnection(const std::string& server, std::uint32_t port, Clock::time_point deadline);
    bool WaitFor(short events, Clock::time_point deadline);
    bool Send(const std::string& command, Clock::time_point deadline);
    bool Receive(smtp::Reply& reply, Clock::time_point deadline);
    bool Expect(int code, const smtp::Reply& reply, const char* what);
    int Fail(std::string text);
    void Close();
    Clock::time_point Deadline() const { return Clock::now() + std::chrono::milliseconds(m_timeout); }

    // Points back to this Mailer, so a Mailer must not be copied or moved: the copy's interface
    // would still lead to the first object.
    MailerObject m_object;
    std::uint32_t m_timeout;
    int m_fd = -1;
    std::string m_server;
    std::string m_received;
    std::string m_error = "No error has occurred.";
};

Mailer* Of(SMTPMailer* self) { return reinterpret_cast<MailerObject*>(self)->mailer; }

void Unused(SMTPMailer*) {}
int ConnectEntry(SMTPMailer* self, const char* serverName, std::uint32_t port) { return Of(self)->Connect(serverName, port); }
int FinishEntry(SMTPMailer* self) { return Of(self)->Finish(); }
const char* ErrorTextEntry(SMTPMailer* self) { return Of(self)->ErrorText(); }

const SMTPMailerOperations kOperations = {Unused, ConnectEntry, Unused, FinishEntry, ErrorTextEntry};

// The name this machine gives in EHLO: its host name when that is a plain
// domain name, else "localhost".
std::string ClientName() {
    char name[256] = "";
    // A name that is cut off may come back without a terminator; one byte is kept from gethostname
    // so that the zero set above still ends the text.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    for (const char* c = name; *c; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '-' || *c == '.';
        if (!plain) return "localhost";
    }
    return name;
}

std::string Seconds(std::uint32_t milliseconds) {
    // Whole seconds are told as seconds, anything else unrounded: 1000 gives "1 second", 30000 "30
    // seconds" and 1500 "1500 milliseconds".
    const std::uint32_t seconds = milliseconds / 1000;
    if (milliseconds % 1000 == 0) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    return std::to_string(milliseconds) + " milliseconds";
}

}  // namespace

Mailer::Mailer(std::uint32_t timeoutMilliseconds) : m_object{{&kOperations}, this}, m_timeout(timeoutMilliseconds) {}

int Mailer::Fail(std::string text) {
    m_error = std::move(text);
    Close();
    return 0;
}

// May be called with nothing open. The buffer is emptied with the socket, so that bytes left from
// one session are not read as the greeting of the next.
void Mailer::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_received.clear();
}

// The connection, the greeting and the answer to EHLO share one deadline, so time spent on an
// early step is taken from the later ones. A connection still open from an earlier call is closed
// first, even when the arguments are then refused.
int Mailer::Connect(const char* serverName, std::uint32_t port) {
    Close();
    m_server = serverName != nullptr ? serverName : "";
    if (m_server.empty()) return Fail("No SMTP server name was given.");
    if (port == 0 || port > 65535) return Fail("The port " + std::to_string(port) + " is not a TCP port (1 to 65535).");
    const Clock::time_point deadline = Deadline();
    if (!OpenConnection(m_server, port, deadline)) return 0;

    smtp::Reply greeting;
    if (!Receive(greeting, deadline) || !Expect(220, greeting, "greeting")) return 0;
    smtp::Reply hello;
    if (!Send("EHLO " + ClientName() + "\r\n", deadline) || !Receive(hello, deadline) ||
        !Expect(250, hello, "answer to EHLO"))
        return 0;
    return 1;
}

// Only a 221 answer to QUIT counts as success. The socket is closed on either outcome, so a second
// Finish without a new Connect fails.
int Mailer::Finish() {
    if (m_fd < 0) return Fail("No connection to an SMTP server is open.");
    const Clock::time_point deadline = Deadline();
    smtp::Reply bye;
    if (!Send("QUIT\r\n", deadline) || !Receive(bye, deadline) || !Expect(221, bye, "answer to QUIT")) return 0;
    Close();
    return 1;
}

// Tries the addresses in the order getaddrinfo gives them until one connects, and leaves that
// socket in m_fd. When all are refused, only the reason of the last one reaches the error text.
bool Mailer::OpenConnection(const std::string& server, std::uint32_t port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const int resolved = ::getaddrinfo(server.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    if (resolved != 0) {
        Fail("The SMTP server name " + server + " could not be resolved: " + ::gai_strerror(resolved) + ".");
        return false;
    }
    std::string lastFailure = "no address";
    for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        // Non-blocking, so that connect, send and recv return at once and the waiting is left to
        // WaitFor, which knows the deadline.
        m_fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (m_fd < 0) {
            lastFailure = std::strerror(errno);
            continue;
        }
        int error = 0;
        if (::connect(m_fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // The addresses share the deadline too: once it has passed there is no time for
                // the next one, so the loop is given up here.
                if (!WaitFor(POLLOUT, deadline)) {
                    ::freeaddrinfo(addresses);
                    Fail("The SMTP server " + server + " did not accept a connection on port " +
                         std::to_string(port) + " within " + Seconds(m_timeout) + ".");
                    return false;
                }
                // Being writable tells only that the attempt is over. SO_ERROR tells how: it
                // replaces EINPROGRESS in error with 0 for a connection made, or with a reason
                // such as ECONNREFUSED.
                socklen_t length = sizeof error;
                if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            }
        }
        if (error == 0) {
            ::freeaddrinfo(addresses);
            return true;
        }
        lastFailure = std::strerror(error);
        Close();
    }
    ::freeaddrinfo(addresses);
    Fail("Could not connect to the SMTP server " + server + " on port " + std::to_string(port) + ": " + lastFailure +
         ".");
    return false;
}

// False when the deadline passed first (or poll failed).
bool Mailer::WaitFor(short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew in each round, so that a wait broken off by a signal goes on with the
        // remaining time only. Less than a whole millisecond counts as nothing left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{m_fd, events, 0};
        // poll takes an int, which the largest time-outs do not fit; a round waits at most 1 << 30
        // ms, about 12 days, and the loop goes round again for the rest.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool Mailer::Send(const std::string& command, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < command.size()) {
        // send may take only a part of the command, hence the offset. MSG_NOSIGNAL makes writing
        // to a closed connection fail with EPIPE; otherwise SIGPIPE would by default end the whole
        // program.
        const ssize_t n = ::send(m_fd, command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLOUT, deadline)) continue;
        const std::string reason = n < 0 && errno != EAGAIN ? std::strerror(errno) : "timed out";
        Fail("Sending to the SMTP server " + m_server + " failed: " + reason + ".");
        return false;
    }
    return true;
}

// Looks at the bytes at hand before it waits, since an earlier recv may have brought this reply
// along with the one before it.
bool Mailer::Receive(smtp::Reply& reply, Clock::time_point deadline) {
    for (;;) {
        std::size_t consumed = 0;
        switch (smtp::ReadReply(m_received, reply, &consumed)) {
        case smtp::ReplyStatus::Complete:
            // Only this reply's bytes go: the lines "250-mail" and "250 SIZE", each with CRLF,
            // take 20, and what follows them stays for the next Receive.
            m_received.erase(0, consumed);
            return true;
        case smtp::ReplyStatus::Malformed:
            Fail("The SMTP server " + m_server + " sent an answer that is not SMTP.");
            return false;
        case smtp::ReplyStatus::Incomplete: break;
        }
        if (!WaitFor(POLLIN, deadline)) {
            Fail("The SMTP server " + m_server + " did not answer within " + Seconds(m_timeout) + ".");
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A result of 0 is the orderly end of the stream and sets no errno, so it needs a text of
        // its own.
        const std::string reason = n == 0 ? "the server closed the connection" : std::strerror(errno);
        Fail("No answer from the SMTP server " + m_server + ": " + reason + ".");
        return false;
    }
}

// Compares the whole code, so 251 in place of 250 is a refusal as well. what names the step in the
// message.
bool Mailer::Expect(int code, const smtp::Reply& reply, const char* what) {
    if (reply.code == code) return true;
    Fail("The SMTP server " + m_server + " refused the connection in its " + what + ": " + reply.lastLine);
    return false;
}

extern "C" __attribute__((visibility("default"))) SMTPMailer* CreateSMTPMailer(void*, void*,
                                                                                 std::uint32_t timeoutMilliseconds) {
    Mailer* mailer = new (std::nothrow) Mailer(timeoutMilliseconds);
    return mailer != nullptr ? mailer->Interface() : nullptr;
}

extern "C" __attribute__((visibility("default"))) void DeleteSMTPMailer(SMTPMailer** mailer) {
    if (mailer == nullptr || *mailer == nullptr) return;
    // The whole Mailer is deleted, as the SMTPMailer is only a field inside it. Its destructor
    // closes a socket still open, without a QUIT.
    delete Of(*mailer);
    *mailer = nullptr;
}
