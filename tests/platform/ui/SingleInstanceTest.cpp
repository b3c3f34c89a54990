// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance rule with real processes: a second start finds and activates
// the first window by its exact title; other titles, ended programs and sockets left
// behind do not count. Runs in a private runtime directory.
#include "platform/ui/SingleInstance.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace {

// Runs the helper program INSTANCE_PROBE in separate processes and judges the single-instance
// functions by its output lines and exit codes. Serve leaves a probe running under a title,
// Activate looks for that title from a second process, and NextLine reads what the first one
// reports. The test process and its probes share one temporary XDG_RUNTIME_DIR, so a socket path
// worked out here is the one that the probes use. The fixture ends leftover probes and puts the
// variable back.
const char kLocalTitle[] = "Vestrel Administrator";
// Begins with the whole local title, so a comparison by prefix would confuse the two.
const char kRemoteTitle[] = "Vestrel Administrator - SERVER1";

class SingleInstanceTest : public ::testing::Test {
protected:
    // The directory is made private first, since one that others can enter is not used for the
    // socket. The variable is set twice, for calls in this process and for the probes' own
    // environment. The probes run offscreen and need no display.
    SingleInstanceTest() {
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    // Runs before the members are destroyed, so the probes have been ended by the time the
    // temporary directory is removed.
    ~SingleInstanceTest() override {
        for (auto& server : m_servers) {
            server->kill();
            server->waitForFinished(5000);
        }
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    // Starts "instance_probe serve title" and waits for its first line.
    QProcess* Serve(const QString& title, QByteArray* firstLine) {
        // Held by pointer, so the QProcess returned to the test stays where it is while the vector
        // grows.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->start(INSTANCE_PROBE, {"serve", title});
        EXPECT_TRUE(process->waitForStarted(5000));
        // Output can arrive in pieces, so this waits until a whole line is there or a wait of ten
        // seconds brings nothing.
        while (!process->canReadLine() && process->waitForReadyRead(10000)) {
        }
        *firstLine = process->readLine().trimmed();
        // Kept even when the probe reports "busy", so that the destructor deals with it as well.
        m_servers.push_back(std::move(process));
        return m_servers.back().get();
    }

    // Runs "instance_probe activate title"; returns its exit code and output line.
    int Activate(const QString& title, QByteArray* output) {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(INSTANCE_PROBE, {"activate", title});
        EXPECT_TRUE(process.waitForFinished(10000));
        *output = process.readAllStandardOutput().trimmed();
        return process.exitCode();
    }

    // Gives an empty line when nothing arrives in time. Tests use that with a short wait to show
    // that a probe was not activated.
    static QByteArray NextLine(QProcess* process, int timeoutMs) {
        while (!process->canReadLine() && process->waitForReadyRead(timeoutMs)) {
        }
        return process->readLine().trimmed();
    }

    QTemporaryDir m_runtime;
    QByteArray m_savedRuntime;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_servers;
};

TEST_F(SingleInstanceTest, ASecondStartActivatesTheFirstWindowAndEnds) {
    QByteArray line;
    QProcess* first = Serve(kLocalTitle, &line);
    ASSERT_EQ(line, "listening");
    QByteArray output;
    EXPECT_EQ(Activate(kLocalTitle, &output), 0);
    EXPECT_EQ(output, "found");
    EXPECT_EQ(NextLine(first, 5000), "activated");
    // Being activated must not end the first instance.
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, AWindowForARemoteMachineDoesNotMatch) {
    QByteArray line;
    QProcess* remote = Serve(kRemoteTitle, &line);
    ASSERT_EQ(line, "listening");
    QByteArray output;
    // The probe exits with 3 when no window has the title, and with 0 when one was found.
    EXPECT_EQ(Activate(kLocalTitle, &output), 3);
    EXPECT_EQ(output, "not found");
    EXPECT_EQ(NextLine(remote, 300), "");
    QProcess* local = Serve(kLocalTitle, &line);  // and a local one starts beside it
    EXPECT_EQ(line, "listening");
    EXPECT_EQ(Activate(kRemoteTitle, &output), 0);
    EXPECT_EQ(NextLine(remote, 5000), "activated");
    // Both instances are running now, and only the one with the requested title may react.
    EXPECT_EQ(NextLine(local, 300), "");
}

TEST_F(SingleInstanceTest, NothingRunningIsNotFound) {
    QByteArray output;
    EXPECT_EQ(Activate(kLocalTitle, &output), 3);
    // The same question asked directly in this process, without a probe.
    EXPECT_FALSE(FindAndActivateWindow(kLocalTitle));
}

TEST_F(SingleInstanceTest, ARunningInstanceKeepsItsSocketAndOneLeftBehindIsReplaced) {
    QByteArray line;
    QProcess* first = Serve(kLocalTitle, &line);
    ASSERT_EQ(line, "listening");
    Serve(kLocalTitle, &line);
    // The first instance still listens, so the second start must not take its socket away.
    EXPECT_EQ(line, "busy");

    first->kill();  // SIGKILL leaves the socket file behind
    first->waitForFinished(5000);
    // Without the file still in place, the steps below would prove nothing about a socket left
    // behind.
    ASSERT_TRUE(QFile::exists(InstanceSocketPath(kLocalTitle)));
    QByteArray output;
    // The file alone does not count as a running instance: nobody listens on it, so the title is
    // not found.
    EXPECT_EQ(Activate(kLocalTitle, &output), 3);
    QProcess* second = Serve(kLocalTitle, &line);
    EXPECT_EQ(line, "listening");
    EXPECT_EQ(Activate(kLocalTitle, &output), 0);
    EXPECT_EQ(NextLine(second, 5000), "activated");
}

// Only this user may connect: the socket file grants nobody else anything.
TEST_F(SingleInstanceTest, OnlyTheUserMayConnectToTheSocket) {
    QByteArray line;
    Serve(kLocalTitle, &line);
    ASSERT_EQ(line, "listening");
    struct stat info {};
    // lstat does not follow a symbolic link, so the checks below concern the entry at this path
    // itself.
    ASSERT_EQ(::lstat(QFile::encodeName(InstanceSocketPath(kLocalTitle)).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    // The mask 077 keeps the bits for group and others: mode 0600 gives 0 and passes, 0660 would
    // give 060 and fail.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, TheSocketIsNamedForTheUserAndTheExactTitle) {
    const QString local = InstanceSocketPath(kLocalTitle);
    EXPECT_TRUE(local.startsWith(m_runtime.path() + "/vestrel-admin-" + QString::number(::getuid()) + "-"));
    EXPECT_NE(local, InstanceSocketPath(kRemoteTitle));
    // Differs from the local title only in its capitals, and must still have a path of its own.
    EXPECT_NE(local, InstanceSocketPath("vestrel administrator"));
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0755);  // not private: the temporary directory
    EXPECT_FALSE(InstanceSocketPath(kLocalTitle).startsWith(m_runtime.path()));
}

// Starts on one display share a socket; starts on different displays do not.
TEST_F(SingleInstanceTest, TheDisplayIsTheXServerOrTheWaylandSocketOrThePlatform) {
    struct Case {
        const char* platform;
        const char* display;  // DISPLAY, or WAYLAND_DISPLAY for Wayland (nullptr: unset)
        const char* expected;
    };
    // For X11 the screen number after the dot is dropped, as screens belong to one server: ":7.1"
    // becomes "x11::7". The prefix "unix" means the local server and is dropped too, while another
    // host name stays. A Wayland name is completed with the runtime directory unless it is already
    // a full path, and "wayland-0" stands in when it is unset or empty.
    const Case cases[] = {
        {"xcb", ":7", "x11::7"},
        {"xcb", ":7.1", "x11::7"},
        {"xcb", "host.example:7.0", "x11:host.example:7"},
        {"xcb", "localhost:10", "x11:localhost:10"},
        {"xcb", "unix:7.0", "x11::7"},
        {"wayland", "wayland-1", "wayland:/run/user/5/wayland-1"},
        {"wayland", "/run/user/5/wayland-1", "wayland:/run/user/5/wayland-1"},
        {"wayland", nullptr, "wayland:/run/user/5/wayland-0"},
        {"wayland", "", "wayland:/run/user/5/wayland-0"},
        {"offscreen", ":7", "offscreen"},
    };
    const QByteArray savedDisplay = qgetenv("DISPLAY"), savedWayland = qgetenv("WAYLAND_DISPLAY");
    // A fixed directory makes the expected Wayland paths the same on every machine.
    qputenv("XDG_RUNTIME_DIR", "/run/user/5");
    for (const Case& c : cases) {
        // The offscreen case sets DISPLAY as well, which shows that the value is ignored there.
        const char* variable = QString(c.platform) == "wayland" ? "WAYLAND_DISPLAY" : "DISPLAY";
        if (c.display) qputenv(variable, c.display);
        else qunsetenv(variable);
        EXPECT_EQ(DisplayOf(c.platform), c.expected) << c.platform << " " << (c.display ? c.display : "(unset)");
    }
    for (const auto& [variable, value] : {std::pair{"DISPLAY", savedDisplay}, std::pair{"WAYLAND_DISPLAY", savedWayland}}) {
        // A null value means that the variable was not set, which differs from set but empty, so
        // it is removed again.
        if (value.isNull()) qunsetenv(variable);
        else qputenv(variable, value);
    }
}

TEST(ApplicationTest, TheCommandLineIsTheArgumentsJoinedByBlanks) {
    QProcess process;
    // The second argument starts with two blanks. With the joining blank that makes three after
    // "-r", so the arguments are neither trimmed nor quoted.
    process.start(INSTANCE_PROBE, {"cmdline", "-r", "  SERVER1", "-x"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), "[cmdline -r   SERVER1 -x] [Probe Caption]");
}

}  // namespace
