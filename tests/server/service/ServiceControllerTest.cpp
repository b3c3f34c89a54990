// SPDX-License-Identifier: GPL-3.0-or-later
// The service descriptor and controller: queries, requests and the timed waits,
// against the fake systemd that with-fake-systemd.sh starts for each test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SystemError.h"
#include "platform/services/ServiceManager.h"
#include "server/ServiceController.h"
#include "server/ServiceDescriptor.h"
#include "tests/fakes/systemd/FakeSystemd.h"

namespace {

using platform::GetLastError;
using platform::SERVICE_RUNNING;
using platform::SERVICE_STATUS;
using platform::SERVICE_STOPPED;
using Strings = std::vector<std::string>;

constexpr char kUnit[] = "vestrel.service";

TEST(ServiceDescriptorTest, NameIsCopiedIntoAZeroFilledBuffer) {
    ServiceDescriptor descriptor(platform::kServerServiceName);
    EXPECT_STREQ(descriptor.GetName(), "Pellory Vestrel 2.0");
    const char* buffer = descriptor.GetName();
    // The name has 19 characters, so the loop starts at index 19, the terminator, and runs to the
    // end of the buffer. A copy that only terminated the string could leave other bytes behind it.
    for (std::size_t i = std::strlen(buffer); i < ServiceDescriptor::kNameBufferSize; ++i) ASSERT_EQ(buffer[i], '\0');
}

// One byte of the buffer belongs to the terminator, so of kNameBufferSize + 500 characters the
// first kNameBufferSize - 1 remain.
TEST(ServiceDescriptorTest, OverlongNameIsCutAndTerminated) {
    std::string name(ServiceDescriptor::kNameBufferSize + 500, 'x');
    ServiceDescriptor descriptor(name.c_str());
    EXPECT_EQ(std::string(descriptor.GetName()), name.substr(0, ServiceDescriptor::kNameBufferSize - 1));
}

// The waits run in real time against scripted state changes. Lower time bounds prove that a wait
// really lasted, upper ones leave room for a slow machine while still telling one poll interval
// from the next.
class ServiceControllerTest : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override {
        ASSERT_TRUE(m_fake.IsRunning()) << "run through with-fake-systemd.sh";
        m_fake.Clear();
        char pattern[] = "/tmp/service-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        for (const char* name : {"VESTREL_SYSTEM_DIR", "VESTREL_REGISTRY_DIR", "XDG_CONFIG_HOME"})
            setenv(name, m_dir.c_str(), 1);
        platform::SetLastError(0);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The recorded calls are cleared last, so Requests() and Polls() count only what the test does
    // afterwards.
    void AddServer(const char* activeState, const char* subState) {
        m_fake.AddUnit(kUnit, "loaded", activeState, subState);
        m_fake.ClearCalls();
    }
    // The fake's start and stop requests, in order.
    Strings Requests() {
        Strings requests;
        for (const std::string& call : m_fake.Calls())
            if (call.rfind("LoadUnit", 0) != 0) requests.push_back(call);
        return requests;
    }
    // One status query opens the service once.
    std::size_t Polls() { return m_fake.Calls("LoadUnit").size(); }
    // A steady clock is not moved by changes of the system time. The cast cuts to whole
    // milliseconds, so 699.9 ms counts as 699 and would fail a lower bound of 700.
    static long ElapsedSince(Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    FakeSystemd m_fake;
    std::string m_dir;
    ServiceDescriptor m_descriptor{platform::kServerServiceName};
    ServiceController m_controller{m_descriptor};
};

TEST_F(ServiceControllerTest, QueryCopiesTheStatusOrLeavesItUntouched) {
    AddServer("deactivating", "stop-sigterm");
    SERVICE_STATUS status{};
    ASSERT_TRUE(m_controller.QueryStatus(status));
    EXPECT_EQ(status.dwCurrentState, platform::SERVICE_STOP_PENDING);

    // A status query has to load the unit first, so refusing LoadUnit makes the query itself fail.
    m_fake.DenyMethod("LoadUnit", "org.freedesktop.DBus.Error.AccessDenied");
    // The sevens mark the structure: a failed query that cleared or partly filled it would change
    // the state or the wait hint read back below.
    SERVICE_STATUS untouched{7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(m_controller.QueryStatus(untouched));
    EXPECT_EQ(GetLastError(), platform::kErrorAccessDenied);
    EXPECT_EQ(untouched.dwCurrentState, 7u);
    EXPECT_EQ(untouched.dwWaitHint, 7u);
}

TEST_F(ServiceControllerTest, StartWaitsThroughActivating) {
    AddServer("inactive", "dead");
    m_fake.ScriptStart(kUnit, {"activating start 0", "active running 700"});
    // The clock starts before the request, so the scripted 700 ms lie wholly inside the measured
    // time.
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(m_controller.Start()) << GetLastError();
    EXPECT_TRUE(m_controller.WaitUntilRunning(20000)) << GetLastError();
    EXPECT_GE(ElapsedSince(start), 700);
    // With a poll every 500 ms the change at 700 ms is seen at about 1000 ms. The bound of 2000
    // allows for delays but stays far below the time-out of 20000.
    EXPECT_LT(ElapsedSince(start), 2000);
    EXPECT_EQ(Requests(), Strings{"StartUnit vestrel.service replace"});
}

TEST_F(ServiceControllerTest, StopWaitsThroughDeactivating) {
    AddServer("active", "running");
    m_fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0", "inactive dead 700"});
    ASSERT_TRUE(m_controller.Stop()) << GetLastError();
    EXPECT_TRUE(m_controller.WaitUntilStopped(20000)) << GetLastError();
    // One request only: the wait polls the state and does not send the stop again.
    EXPECT_EQ(Requests(), Strings{"StopUnit vestrel.service replace"});
}

TEST_F(ServiceControllerTest, RestartStopsThenStarts) {
    AddServer("active", "running");
    m_fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0", "inactive dead 400"});
    m_fake.ScriptStart(kUnit, {"activating start 0", "active running 400"});
    ASSERT_TRUE(m_controller.Stop());
    // The stop has to be complete before the start is sent, as Stop() only makes the request and
    // does not wait for its outcome.
    ASSERT_TRUE(m_controller.WaitUntilStopped(20000));
    ASSERT_TRUE(m_controller.Start());
    ASSERT_TRUE(m_controller.WaitUntilRunning(20000));
    EXPECT_EQ(Requests(), (Strings{"StopUnit vestrel.service replace", "StartUnit vestrel.service replace"}));
}

// A failed unit counts as stopped, so Stop() succeeds without a request and the wait ends at its
// first poll. The same four calls as for a running service therefore leave only the start.
TEST_F(ServiceControllerTest, RestartOfAStoppedServiceOnlyStarts) {
    AddServer("failed", "failed");
    ASSERT_TRUE(m_controller.Stop());
    ASSERT_TRUE(m_controller.WaitUntilStopped(20000));
    ASSERT_TRUE(m_controller.Start());
    ASSERT_TRUE(m_controller.WaitUntilRunning(20000));
    EXPECT_EQ(Requests(), Strings{"StartUnit vestrel.service replace"});
}

TEST_F(ServiceControllerTest, RunningServiceGetsNoStartRequest) {
    AddServer("active", "running");
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(m_controller.Start());
    EXPECT_TRUE(m_controller.WaitUntilRunning(20000));
    EXPECT_LT(ElapsedSince(start), 400);  // the first poll found it running
    EXPECT_TRUE(Requests().empty());
    // One query comes from Start(), which looks at the state before it decides on a request, the
    // other from the single poll of the wait.
    EXPECT_EQ(Polls(), 2u);
}

// Only a state already reached saves the request. A unit still "activating" gets another
// StartUnit, and one that is "deactivating" or "reloading" gets a StopUnit.
TEST_F(ServiceControllerTest, PendingStatesAreRequestedAgain) {
    struct Case {
        const char* activeState;
        bool start;
        const char* request;
    };
    for (const Case& c : std::vector<Case>{{"activating", true, "StartUnit vestrel.service replace"},
                                           {"deactivating", false, "StopUnit vestrel.service replace"},
                                           {"reloading", false, "StopUnit vestrel.service replace"}}) {
        SCOPED_TRACE(c.activeState);
        AddServer(c.activeState, "x");
        EXPECT_TRUE(c.start ? m_controller.Start() : m_controller.Stop());
        EXPECT_EQ(Requests(), Strings{c.request});
    }
}

TEST_F(ServiceControllerTest, StuckDeactivatingRunsOutAfterTheTimeOut) {
    AddServer("active", "running");
    // The script has no second step, so the unit stays in "deactivating" and the wait can end only
    // by its time-out.
    m_fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0"});
    ASSERT_TRUE(m_controller.Stop());
    // Stop() has made a status query of its own, which would otherwise be counted among the polls.
    m_fake.ClearCalls();
    platform::SetLastError(0);

    Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_controller.WaitUntilStopped(1200));
    long elapsed = ElapsedSince(start);
    // Polls at 0, 500, 1000 and 1500 ms: the deadline is tested before each sleep.
    EXPECT_EQ(Polls(), 4u);
    // At 1000 ms the 1200 ms are not yet over, so the wait sleeps once more and gives up after the
    // poll at 1500. A time-out can thus be overrun by up to one interval; the upper bound of 1900
    // excludes a fifth poll at 2000.
    EXPECT_GE(elapsed, 1500);
    EXPECT_LT(elapsed, 1900);
    EXPECT_EQ(GetLastError(), platform::kErrorServiceRequestTimeout);
}

TEST_F(ServiceControllerTest, ZeroTimeOutPollsOnce) {
    AddServer("activating", "start");
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_controller.WaitUntilRunning(0));
    // Less than one poll interval, so the wait gave up without sleeping.
    EXPECT_LT(ElapsedSince(start), 300);
    EXPECT_EQ(Polls(), 1u);
}

TEST_F(ServiceControllerTest, FailedQueriesKeepTheirCode) {
    AddServer("deactivating", "stop-sigterm");
    m_fake.DenyMethod("LoadUnit", "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_FALSE(m_controller.WaitUntilStopped(600));
    // When the state could not be read, the code of the failed query is kept and not replaced by
    // the time-out code, so the caller learns the real cause.
    EXPECT_EQ(GetLastError(), platform::kErrorAccessDenied);
    // StopUnit itself is not refused here; Stop() already fails at the query that comes before the
    // request.
    EXPECT_FALSE(m_controller.Stop());
    EXPECT_EQ(GetLastError(), platform::kErrorAccessDenied);
}

// SetUp has cleared the fake and no unit is added, so each operation fails at its query and no
// request goes out. The last error is set to 0 between the calls so that a code left by one cannot
// pass for the result of the next.
TEST_F(ServiceControllerTest, MissingUnitFailsEveryOperation) {
    SERVICE_STATUS status{};
    EXPECT_FALSE(m_controller.QueryStatus(status));
    EXPECT_EQ(GetLastError(), platform::kErrorServiceDoesNotExist);
    platform::SetLastError(0);
    EXPECT_FALSE(m_controller.Start());
    EXPECT_EQ(GetLastError(), platform::kErrorServiceDoesNotExist);
    platform::SetLastError(0);
    EXPECT_FALSE(m_controller.WaitUntilStopped(0));  // no state obtained: not stopped
    EXPECT_EQ(GetLastError(), platform::kErrorServiceDoesNotExist);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(ServiceControllerTest, RefusedRequestFails) {
    struct Case {
        const char* activeState;
        const char* loadState;
        const char* denied;
        bool start;
        long code;
    };
    // The first two rows let the query succeed and refuse the request. In the third the unit is
    // masked, and the expected code is the one for a disabled service, not access denied.
    for (const Case& c : std::vector<Case>{
             {"inactive", "loaded", "StartUnit", true, platform::kErrorAccessDenied},
             {"active", "loaded", "StopUnit", false, platform::kErrorAccessDenied},
             {"inactive", "masked", "", true, platform::kErrorServiceDisabled},
         }) {
        SCOPED_TRACE(c.denied);
        m_fake.AddUnit(kUnit, c.loadState, c.activeState, "x");
        m_fake.DenyMethod(c.denied, "org.freedesktop.DBus.Error.AccessDenied");
        platform::SetLastError(0);
        EXPECT_FALSE(c.start ? m_controller.Start() : m_controller.Stop());
        EXPECT_EQ(GetLastError(), c.code);
        m_fake.DenyMethod(c.denied, "");
    }
}

TEST_F(ServiceControllerTest, NoServiceManagerFailsEveryOperation) {
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string fakeBus = std::getenv("VESTREL_SERVICE_BUS");
    // No socket exists at this path, so the connection fails before a unit can be asked for. This
    // differs from a missing unit and has a code of its own.
    setenv("VESTREL_SERVICE_BUS", "unix:path=/nonexistent/bus", 1);
    SERVICE_STATUS status{};
    EXPECT_FALSE(m_controller.QueryStatus(status));
    EXPECT_EQ(GetLastError(), platform::kErrorServiceManagerUnavailable);
    EXPECT_FALSE(m_controller.Stop());
    EXPECT_FALSE(m_controller.WaitUntilRunning(0));
    EXPECT_EQ(GetLastError(), platform::kErrorServiceManagerUnavailable);
    // The tests share one process, so the address is put back for those that follow.
    setenv("VESTREL_SERVICE_BUS", fakeBus.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt keeps references to argc and argv, which live as long as main does. The object is made
    // before the first test and outlasts the last one.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
