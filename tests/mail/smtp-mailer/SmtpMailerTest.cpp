// SPDX-License-Identifier: GPL-3.0-or-later
// The project's mailer library as the administrator loads it (dlopen, the two
// exported functions, the table of operations), against the SMTP listeners
// of with-smtp-listeners.sh on 127.0.0.1.
#include "mail/SMTPMailer.h"
#include "platform/library/SharedLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Both an unset variable and text that does not start with a number end up as 0, so the one
// comparison in SetUp covers both.
std::uint32_t Port(const char* name) {
    const char* port = std::getenv(name);
    return port != nullptr ? static_cast<std::uint32_t>(std::strtoul(port, nullptr, 10)) : 0;
}

// Loads the library anew for each test and looks up its two functions by their exported names. The
// pointers are valid only while m_library stays loaded, so each mailer has to be destroyed within
// the test that made it.
class SmtpMailerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Port("VS_SMTP_PORT"), 0u) << "run through with-smtp-listeners.sh";
        // The assertions stop SetUp at the first failure, and a fatal failure there keeps the test
        // body from running with null function pointers.
        ASSERT_TRUE(m_library.Load(SMTP_MAILER)) << m_library.ErrorDetail();
        m_create = m_library.FindProcedureAs<CreateSMTPMailerFunction>(SMTP_MAILER_CREATE_NAME);
        m_destroy = m_library.FindProcedureAs<DeleteSMTPMailerFunction>(SMTP_MAILER_DELETE_NAME);
        ASSERT_NE(m_create, nullptr);
        ASSERT_NE(m_destroy, nullptr);
    }

    platform::SharedLibrary m_library;
    CreateSMTPMailerFunction m_create = nullptr;
    DeleteSMTPMailerFunction m_destroy = nullptr;
};

// Each case makes its own mailer, connects, finishes if connected, and then reads the error text.
// The empty server name and the ports 0 and 99999 are answered with texts of their own, not with a
// network error.
TEST_F(SmtpMailerTest, ConnectAndFinishAgainstListeners) {
    struct Case {
        const char* name;
        std::string server;
        std::uint32_t port;
        std::uint32_t timeout;
        bool connects;
        bool finishes;
        std::string error;  // GetErrorText afterwards
    };
    const std::vector<Case> cases = {
        {"real server", "127.0.0.1", Port("VS_SMTP_PORT"), 5000, true, true, "No error has occurred."},
        {"real server by name", "localhost", Port("VS_SMTP_PORT"), 5000, true, true, "No error has occurred."},
        {"nothing listening", "127.0.0.1", Port("VS_SMTP_CLOSED_PORT"), 5000, false, false,
         "Could not connect to the SMTP server 127.0.0.1 on port " + std::to_string(Port("VS_SMTP_CLOSED_PORT")) +
             ": Connection refused."},
        {"554 greeting", "127.0.0.1", Port("VS_SMTP_REFUSE_PORT"), 5000, false, false,
         "The SMTP server 127.0.0.1 refused the connection in its greeting: 554 listener.test no SMTP service here"},
        {"EHLO refused", "127.0.0.1", Port("VS_SMTP_NOEHLO_PORT"), 5000, false, false,
         "The SMTP server 127.0.0.1 refused the connection in its answer to EHLO: 502 5.5.1 EHLO not implemented"},
        {"never greets", "127.0.0.1", Port("VS_SMTP_SILENT_PORT"), 1000, false, false,
         "The SMTP server 127.0.0.1 did not answer within 1 second."},
        {"unknown host", "no-such-host.invalid", 25, 5000, false, false, ""},
        {"no server", "", 25, 5000, false, false, "No SMTP server name was given."},
        {"port 0", "127.0.0.1", 0, 5000, false, false, "The port 0 is not a TCP port (1 to 65535)."},
        {"port 99999", "127.0.0.1", 99999, 5000, false, false, "The port 99999 is not a TCP port (1 to 65535)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time-out is in milliseconds here, so 1000 is reported as "1 second" in the case that
        // never greets.
        SMTPMailer* mailer = m_create(nullptr, nullptr, c.timeout);
        ASSERT_NE(mailer, nullptr);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(mailer->operations->Connect(mailer, c.server.c_str(), c.port) != 0, c.connects);
        const auto took = std::chrono::steady_clock::now() - started;
        // Finish without a connection fails and sets an error text of its own, which would replace
        // the one from Connect that is compared below.
        if (c.connects) {
            EXPECT_EQ(mailer->operations->Finish(mailer) != 0, c.finishes);
        }
        // Copied into a string, so that it does not depend on the mailer's memory.
        const std::string error = mailer->operations->GetErrorText(mailer);
        // The end of the message is the resolver's own wording, which differs between systems, so
        // an empty expectation stands for a comparison of the beginning only. rfind from position
        // 0 can match nowhere else than at the start.
        if (c.error.empty()) {
            EXPECT_EQ(error.rfind("The SMTP server name no-such-host.invalid could not be resolved: ", 0), 0u) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        // The time-out bounds the wait for a server that never greets.
        EXPECT_LT(took, std::chrono::milliseconds(c.timeout) + std::chrono::seconds(2));
        // Delete takes the address of the pointer and clears it, so the caller is not left with a
        // dangling one.
        m_destroy(&mailer);
        EXPECT_EQ(mailer, nullptr);
    }
}

// One mailer is used throughout, so this shows what state survives between calls: a refused
// Connect does not prevent a later one from succeeding, and a successful Finish leaves no
// connection, so a second Finish fails like the first call.
TEST_F(SmtpMailerTest, FinishWithoutConnectionAndReconnect) {
    SMTPMailer* mailer = m_create(nullptr, nullptr, 5000);
    EXPECT_EQ(mailer->operations->Finish(mailer), 0);
    EXPECT_STREQ(mailer->operations->GetErrorText(mailer), "No connection to an SMTP server is open.");
    EXPECT_EQ(mailer->operations->Connect(mailer, "127.0.0.1", Port("VS_SMTP_REFUSE_PORT")), 0);
    EXPECT_NE(mailer->operations->Connect(mailer, "127.0.0.1", Port("VS_SMTP_PORT")), 0);
    EXPECT_NE(mailer->operations->Finish(mailer), 0);
    EXPECT_EQ(mailer->operations->Finish(mailer), 0) << "QUIT closed the connection";
    m_destroy(&mailer);
    // A pointer to a null mailer and a null address must both be accepted; the test passes by
    // getting through these calls.
    SMTPMailer* none = nullptr;
    m_destroy(&none);
    m_destroy(nullptr);
}

}  // namespace
