// SPDX-License-Identifier: GPL-3.0-or-later
// The server-control commands and their status rule against the fake systemd
// (with-fake-systemd.sh runs each test beside its own fake), and the texts
// that report them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SystemError.h"
#include "platform/services/ServiceManager.h"
#include "server/ServerControl.h"
#include "server/ServiceController.h"
#include "server/ServiceDescriptor.h"
#include "tests/fakes/systemd/FakeSystemd.h"

namespace {

using Strings = std::vector<std::string>;

// The controller in the fixture is built from the service name, not from this unit name, so the
// tests also depend on that name being resolved to this unit.
constexpr char kUnit[] = "vestrel.service";

// Every test starts with a cleared fake, a directory of its own and no last error. Tests put the
// unit into a state through m_fake, run a command through m_controller, then compare what the fake
// was asked with the state it ends in.
class ServerControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_fake.IsRunning()) << "run through with-fake-systemd.sh";
        m_fake.Clear();
        char pattern[] = "/tmp/server-control-test.XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and m_dir
        // may take its text only after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // All three variables lead to the same temporary directory, so a lookup through one of
        // them stays away from the user's own files.
        for (const char* name : {"VESTREL_SYSTEM_DIR", "VESTREL_REGISTRY_DIR", "XDG_CONFIG_HOME"})
            setenv(name, m_dir.c_str(), 1);
        platform::SetLastError(0);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The fake's start and stop requests, in order.
    Strings Requests() {
        Strings requests;
        // Only the start of the recorded call is compared: a "LoadUnit ..." entry comes from a
        // status query and is dropped, "StopUnit vestrel.service replace" is kept. The number of
        // queries depends on how long a wait polls, so leaving them in would make the lists vary
        // with timing.
        for (const std::string& call : m_fake.Calls())
            if (call.rfind("LoadUnit", 0) != 0) requests.push_back(call);
        return requests;
    }
    // This makes a fresh query, which the fake records as well; Requests() filters it out, so the
    // two can be called in either order.
    std::string StateNow() { return ServiceStateName(QueryServerStatus(m_controller).state); }

    FakeSystemd m_fake;
    std::string m_dir;
    // Members are constructed in the order of their declaration, so the descriptor must stay above
    // the controller that is built from it.
    ServiceDescriptor m_descriptor{platform::kServerServiceName};
    ServiceController m_controller{m_descriptor};
};

TEST_F(ServerControlTest, CommandsRunTheirStepsInOrder) {
    const std::string start = "StartUnit vestrel.service replace";
    const std::string stop = "StopUnit vestrel.service replace";
    struct Case {
        const char* activeState;
        ServerCommand command;
        Strings requests;
        const char* after;
    };
    // Restart is a stop step followed by a start step, each skipped when its goal is already met:
    // "active" gives both requests, "inactive" only the start. A failed unit counts as stopped, so
    // Stop succeeds there without a request.
    const std::vector<Case> cases = {
        {"inactive", ServerCommand::Start, {start}, "running"},
        {"active", ServerCommand::Start, {}, "running"},  // already running: no request
        {"active", ServerCommand::Stop, {stop}, "stopped"},
        {"failed", ServerCommand::Stop, {}, "stopped"},
        {"active", ServerCommand::Restart, {stop, start}, "running"},
        {"inactive", ServerCommand::Restart, {start}, "running"},  // the stop step passes at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.activeState) + " " + ServerCommandName(c.command));
        // The case before has left the unit running or stopped, so each case sets its own starting
        // state again.
        m_fake.AddUnit(kUnit, "loaded", c.activeState, "x");
        // An entry holds the active state, the sub state and a delay in milliseconds. The unit is
        // "activating" at once and "active" about 300 ms later, so a command that returned without
        // waiting would leave "start-pending" for the check of the final state.
        m_fake.ScriptStart(kUnit, {"activating start 0", "active running 300"});
        m_fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0", "inactive dead 300"});
        // Without this the requests of the case before would still be in the list.
        m_fake.ClearCalls();
        EXPECT_TRUE(RunServerCommand(m_controller, c.command)) << platform::GetLastError();
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(StateNow(), c.after);
    }
}

// A restart whose stop is refused must leave the service as it was: the D-Bus error comes back as
// the access-denied code and the unit still runs.
TEST_F(ServerControlTest, AFailedStepEndsTheCommandWithItsCode) {
    m_fake.AddUnit(kUnit, "loaded", "active", "running");
    m_fake.DenyMethod("StopUnit", "org.freedesktop.DBus.Error.AccessDenied");
    m_fake.ClearCalls();
    EXPECT_FALSE(RunServerCommand(m_controller, ServerCommand::Restart));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
    EXPECT_EQ(Requests(), Strings{"StopUnit vestrel.service replace"});  // no start after the failed stop
    EXPECT_EQ(StateNow(), "running");
}

TEST_F(ServerControlTest, TheStatusDecidesWhichCommandsAreOffered) {
    struct Case {
        const char* activeState;
        const char* state;
        bool start, stop;
    };
    // Pending states are offered the way back: a unit that is stopping can be started, one that is
    // starting can be stopped. Restart goes with Stop, so a stopped unit offers only Start.
    const std::vector<Case> cases = {
        {"inactive", "stopped", true, false},       {"failed", "stopped", true, false},
        {"deactivating", "stop-pending", true, false}, {"active", "running", false, true},
        {"activating", "start-pending", false, true},  {"reloading", "running", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeState);
        m_fake.AddUnit(kUnit, "loaded", c.activeState, "x");
        const ServerStatus status = QueryServerStatus(m_controller);
        // The state is worth comparing only after a successful query, so another kind ends the
        // test here.
        ASSERT_EQ(status.kind, ServerStatus::Kind::Known);
        EXPECT_EQ(ServiceStateName(status.state), c.state);
        EXPECT_EQ(status.CanStart(), c.start);
        EXPECT_EQ(status.CanStop(), c.stop);
        EXPECT_EQ(status.CanRestart(), c.stop);
    }
    m_fake.Clear();  // no unit: the query fails with its code and nothing is offered
    const ServerStatus missing = QueryServerStatus(m_controller);
    EXPECT_EQ(missing.kind, ServerStatus::Kind::QueryFailed);
    EXPECT_EQ(missing.error, platform::kErrorServiceDoesNotExist);
    EXPECT_FALSE(missing.CanStart() || missing.CanStop() || missing.CanRestart());
}

TEST_F(ServerControlTest, WithoutAServiceManagerNoQueryIsMade) {
    // With the variable unset, a machine that runs systemd could answer with its real service
    // manager, and the expected result would not come about.
    if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "this machine runs systemd";
    m_fake.AddUnit(kUnit, "loaded", "inactive", "dead");
    m_fake.ClearCalls();
    // The value is copied because the pointer from getenv need not stay valid once the variable is
    // removed.
    const std::string bus = std::getenv("VESTREL_SERVICE_BUS");
    ::unsetenv("VESTREL_SERVICE_BUS");
    const ServerStatus status = QueryServerStatus(m_controller);
    ::setenv("VESTREL_SERVICE_BUS", bus.c_str(), 1);
    EXPECT_EQ(status.kind, ServerStatus::Kind::NoServiceManager);
    EXPECT_FALSE(status.CanStart() || status.CanStop());
    // Not even a LoadUnit arrived, so the result was reached without asking the fake for the unit.
    EXPECT_TRUE(m_fake.Calls().empty());
}

TEST(ServerControlMessagesTest, FailuresNameTheCodeAndTheService) {
    const std::string frame = "Unexpected Windows NT error number 1053 occurred while attempting to ";
    EXPECT_EQ(ServerCommandFailure(ServerCommand::Start, 1053, "Pellory Vestrel 2.0"),
              frame + "start the 'Pellory Vestrel 2.0' service.");
    EXPECT_EQ(ServerCommandFailure(ServerCommand::Stop, 1053, "Pellory Vestrel 2.0"),
              frame + "stop the 'Pellory Vestrel 2.0' service.");
    EXPECT_EQ(ServerCommandFailure(ServerCommand::Restart, 1053, "Pellory Vestrel 2.0"),
              frame + "restart the 'Pellory Vestrel 2.0' service.");
    EXPECT_EQ(ServerStatusFailure(1053, "Pellory Vestrel 2.0"),
              frame + "determine the status of the 'Pellory Vestrel 2.0' service.");
    // A name holding a marker is taken as it is; codes are signed decimal.
    EXPECT_EQ(ServerCommandFailure(ServerCommand::Start, -5, "a %1 b"),
              "Unexpected Windows NT error number -5 occurred while attempting to start the 'a %1 b' service.");
}

TEST(ServerControlMessagesTest, TheDetailNamesTheUnitAndSaysWhatTheCodeMeans) {
    struct Case {
        long code;
        const char* meaning;
    };
    // The last row shows the fallback: a code without a sentence of its own, such as 31, is put
    // into a general one. The unit name passed in differs from kUnit, so a text with a fixed name
    // would fail.
    const std::vector<Case> cases = {
        {1060, "The unit is not installed on this machine."},
        {1063, "No service manager could be reached: systemd is not running or its bus cannot be used."},
        {5, "Controlling the service needs authorisation, which this user does not have."},
        {1058, "The unit is masked, so it cannot be started."},
        {1052, "The service manager does not allow this request for the unit."},
        {31, "The service manager reported error 31."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ServerFailureDetail(c.code, "web-front.service"),
                  std::string("The server's service is the systemd unit web-front.service. ") + c.meaning);
    }
}

}  // namespace
