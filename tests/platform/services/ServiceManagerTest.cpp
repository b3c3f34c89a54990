// SPDX-License-Identifier: GPL-3.0-or-later
// The service-manager calls over D-Bus, against the fake systemd that
// with-fake-systemd.sh starts for each test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/SystemSettings.h"
#include "platform/SystemError.h"
#include "platform/services/ServiceErrors.h"
#include "platform/services/ServiceManager.h"
#include "tests/fakes/systemd/FakeSystemd.h"

namespace {

using namespace platform;

// The unit name most tests register with the fake. It is also the unit the server service falls
// back to when the settings name none, as ServerServiceIsTheConfiguredUnit checks.
constexpr char kUnit[] = "vestrel.service";
constexpr char kRefused[] = "org.freedesktop.DBus.Error.AccessDenied";

// Tests describe units to m_fake, open handles with Open and then check three things: the result,
// the last error and the D-Bus calls the fake recorded. AddUnit has to come before Open, because
// opening a service already sends LoadUnit and an unknown unit gives no handle.
class ServiceManagerTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without the fake
    // or without its own directory.
    void SetUp() override {
        ASSERT_TRUE(m_fake.IsRunning()) << "run through with-fake-systemd.sh";
        m_fake.Clear();
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it chose.
        char pattern[] = "/tmp/services-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Configuration found through these variables then comes from this test's directory and
        // not from the machine that runs it.
        for (const char* name : {"VESTREL_SYSTEM_DIR", "VESTREL_REGISTRY_DIR", "XDG_CONFIG_HOME"})
            setenv(name, m_dir.c_str(), 1);
        // Starts from zero so that a code seen later was set by a call in this test.
        SetLastError(0);
    }
    // The timeout and the unit source outlive the fixture object, so they are put back here.
    // Otherwise the limit of 200 from UnansweredCallTimesOut would also apply to the tests after
    // it.
    void TearDown() override {
        SetServiceCallTimeout(25000);
        SetServerUnitSource(nullptr);
        std::filesystem::remove_all(m_dir);
    }

    // Replaces the earlier settings. The temporary stream is destroyed at the end of the
    // statement, so the text is flushed and the file closed before the next call reads it.
    void WriteSettings(const std::string& text) { std::ofstream(m_dir + "/vestrel.conf") << text; }

    // The manager and the service opened with `access`; both null on failure.
    struct Opened {
        SC_HANDLE manager = nullptr;
        SC_HANDLE service = nullptr;
        // Null handles are skipped because CloseServiceHandle(nullptr) fails and sets the last
        // error to kErrorInvalidHandle.
        ~Opened() {
            if (service) CloseServiceHandle(service);
            if (manager) CloseServiceHandle(manager);
        }
    };
    // Fills the caller's struct rather than returning one, since ASSERT macros need a void
    // function. Such an ASSERT leaves only Open, and a null service is not reported here because
    // some tests expect it. Callers therefore check opened.service themselves.
    void Open(Opened& opened, const char* name, std::uint32_t access) {
        opened.manager = OpenSCManager(access);
        ASSERT_NE(opened.manager, nullptr) << GetLastError();
        opened.service = OpenService(opened.manager, name, access);
    }

    FakeSystemd m_fake;
    std::string m_dir;
};

// The Windows-style state is derived from systemd's active state. A reloading unit still counts as
// running, and a failed one is stopped just like an inactive one.
TEST_F(ServiceManagerTest, StateFollowsActiveState) {
    struct Case {
        const char* activeState;
        const char* subState;
        std::uint32_t state;
    };
    for (const Case& c : std::vector<Case>{{"active", "running", SERVICE_RUNNING},
                                           {"reloading", "reload", SERVICE_RUNNING},
                                           {"activating", "start", SERVICE_START_PENDING},
                                           {"deactivating", "stop-sigterm", SERVICE_STOP_PENDING},
                                           {"inactive", "dead", SERVICE_STOPPED},
                                           {"failed", "failed", SERVICE_STOPPED}}) {
        SCOPED_TRACE(c.activeState);
        m_fake.AddUnit(kUnit, "loaded", c.activeState, c.subState);
        // Declared inside the loop so that each row opens the unit anew, after AddUnit has given
        // it the next state, and closes both handles before the following row.
        Opened opened;
        Open(opened, kUnit, GENERIC_READ);
        ASSERT_NE(opened.service, nullptr) << GetLastError();
        SERVICE_STATUS status{};
        ASSERT_TRUE(QueryServiceStatus(opened.service, &status)) << GetLastError();
        EXPECT_EQ(status.dwCurrentState, c.state);
        EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    }
}

// kServerServiceName stands for whichever unit the settings name. With "serviceunit =
// other.service" the open must load other.service, which is inactive, so the state is
// SERVICE_STOPPED although vestrel.service is running. That row also shows that case and the
// spaces around the equals sign don't matter.
TEST_F(ServiceManagerTest, ServerServiceIsTheConfiguredUnit) {
    SetServerUnitSource(&ReadServiceUnit);
    m_fake.AddUnit(kUnit, "loaded", "active", "running");
    m_fake.AddUnit("other.service", "loaded", "inactive", "dead");
    struct Case {
        const char* settings;
        const char* unit;
        std::uint32_t state;
    };
    for (const Case& c : std::vector<Case>{
             {"", kUnit, SERVICE_RUNNING},
             {"[Settings]\nServiceUnit=\n", kUnit, SERVICE_RUNNING},
             {"[settings]\nserviceunit = other.service\n", "other.service", SERVICE_STOPPED},
         }) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        // Drops the LoadUnit of the previous row but keeps both units, so the list compared below
        // holds this row's call alone.
        m_fake.ClearCalls();
        Opened opened;
        Open(opened, kServerServiceName, GENERIC_READ);
        ASSERT_NE(opened.service, nullptr) << GetLastError();
        SERVICE_STATUS status{};
        ASSERT_TRUE(QueryServiceStatus(opened.service, &status));
        EXPECT_EQ(status.dwCurrentState, c.state);
        EXPECT_EQ(m_fake.Calls("LoadUnit"), std::vector<std::string>{c.unit});
    }
}

TEST_F(ServiceManagerTest, AServiceManagerIsThereWithABusOrARunningSystemd) {
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string bus = std::getenv("VESTREL_SERVICE_BUS");
    // With no bus address the answer depends on the machine, so the expected value is worked out
    // the same way instead of being fixed.
    const bool systemd = std::filesystem::is_directory("/run/systemd/system");
    struct Case {
        const char* bus;  // null: unset
        bool expected;
    };
    // Naming an address is enough for HasServiceManager; it doesn't need a bus to answer there.
    // OpenSCManager is stricter, see NoReachableBusMeansNoServiceManager.
    for (const Case& c : std::vector<Case>{{"unix:path=/tmp/none", true}, {"", systemd}, {nullptr, systemd}}) {
        SCOPED_TRACE(c.bus ? c.bus : "(unset)");
        if (c.bus) setenv("VESTREL_SERVICE_BUS", c.bus, 1);
        else unsetenv("VESTREL_SERVICE_BUS");
        EXPECT_EQ(HasServiceManager(), c.expected);
    }
    setenv("VESTREL_SERVICE_BUS", bus.c_str(), 1);
}

// The fake puts the unit at an object path that can't be derived from its name. The pending state
// is found only if the query uses the path that LoadUnit returned.
TEST_F(ServiceManagerTest, UnitIsReachedAtThePathSystemdReturns) {
    m_fake.AddUnit(kUnit, "loaded", "activating", "start", "/org/example/units/7");
    Opened opened;
    Open(opened, kUnit, GENERIC_READ);
    ASSERT_NE(opened.service, nullptr) << GetLastError();
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(opened.service, &status)) << GetLastError();
    EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING);
}

TEST_F(ServiceManagerTest, MissingUnitCannotBeOpened) {
    Opened opened;
    Open(opened, "absent.service", GENERIC_READ);
    EXPECT_EQ(opened.service, nullptr);
    EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);
}

// A load state of "not-found" alone must not make the open fail while the unit is active. The stop
// has no script here, so the unit is down at once. ControlService also fills the status for a
// handle that has execute access only.
TEST_F(ServiceManagerTest, UnitWithoutFileThatStillRunsCanBeStopped) {
    m_fake.AddUnit(kUnit, "not-found", "active", "running");
    Opened opened;
    Open(opened, kUnit, GENERIC_EXECUTE);
    ASSERT_NE(opened.service, nullptr) << GetLastError();
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(opened.service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, StartAndStopQueueJobsInReplaceMode) {
    m_fake.AddUnit(kUnit, "loaded", "inactive", "dead");
    // Holds the unit in "deactivating" after the stop, so that SERVICE_STOP_PENDING can be seen
    // instead of SERVICE_STOPPED.
    m_fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0"});
    Opened opened;
    Open(opened, kUnit, GENERIC_EXECUTE | GENERIC_READ);
    ASSERT_NE(opened.service, nullptr) << GetLastError();

    ASSERT_TRUE(StartService(opened.service)) << GetLastError();
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(opened.service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);

    ASSERT_TRUE(ControlService(opened.service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
    // The status pointer is optional, and a stop that is already pending doesn't hold back a
    // second request.
    EXPECT_TRUE(ControlService(opened.service, SERVICE_CONTROL_STOP, nullptr));

    // One LoadUnit serves the whole life of the handle, and both stops reach the bus. The extra
    // parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"LoadUnit vestrel.service", "StartUnit vestrel.service replace",
                                                         "StopUnit vestrel.service replace",
                                                         "StopUnit vestrel.service replace"}));
}

TEST_F(ServiceManagerTest, OnlyTheStopControlIsOffered) {
    m_fake.AddUnit(kUnit, "loaded", "active", "running");
    Opened opened;
    // Full access, so the refusal below can come only from the control code.
    Open(opened, kUnit, SERVICE_ALL_ACCESS);
    ASSERT_NE(opened.service, nullptr);
    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(opened.service, 2 /* pause */, &status));
    EXPECT_EQ(GetLastError(), kErrorInvalidServiceControl);
    EXPECT_TRUE(m_fake.Calls("StopUnit").empty());
}

// Read access allows queries but no start or stop, and execute access the reverse. The two empty
// call lists at the end show that the refusal happens before anything is sent to systemd.
TEST_F(ServiceManagerTest, HandleAccessLimitsTheCalls) {
    m_fake.AddUnit(kUnit, "loaded", "inactive", "dead");
    SERVICE_STATUS status{};
    {
        Opened reader;
        Open(reader, kUnit, GENERIC_READ);
        ASSERT_NE(reader.service, nullptr);
        EXPECT_FALSE(StartService(reader.service));
        EXPECT_EQ(GetLastError(), kErrorAccessDenied);
        EXPECT_FALSE(ControlService(reader.service, SERVICE_CONTROL_STOP, &status));
        EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    }
    {
        Opened executor;
        Open(executor, kUnit, GENERIC_EXECUTE);
        ASSERT_NE(executor.service, nullptr);
        EXPECT_FALSE(QueryServiceStatus(executor.service, &status));
        EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    }
    EXPECT_TRUE(m_fake.Calls("StartUnit").empty());
    EXPECT_TRUE(m_fake.Calls("StopUnit").empty());
}

TEST_F(ServiceManagerTest, RefusalsOfTheServiceManagerBecomeSystemCodes) {
    enum class Call { Open, Start, Stop };
    struct Case {
        const char* loadState;
        const char* deniedMethod;
        const char* errorName;
        Call call;
        long code;
    };
    // Each row makes the fake refuse one method with one D-Bus error name and then makes the call
    // that runs into it. A name without a mapping of its own, such as org.example.Unheard, ends as
    // kErrorGenFailure. The masked row gets its code from the load state: the unit opens, but
    // can't be started.
    for (const Case& c : std::vector<Case>{
             {"loaded", "LoadUnit", kRefused, Call::Open, kErrorAccessDenied},
             {"loaded", "StartUnit", kRefused, Call::Start, kErrorAccessDenied},
             {"loaded", "StartUnit", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", Call::Start,
              kErrorAccessDenied},
             {"loaded", "StopUnit", kRefused, Call::Stop, kErrorAccessDenied},
             {"loaded", "StartUnit", "org.freedesktop.systemd1.NoSuchUnit", Call::Start, kErrorServiceDoesNotExist},
             {"loaded", "StartUnit", "org.freedesktop.systemd1.JobTypeNotApplicable", Call::Start,
              kErrorInvalidServiceControl},
             {"loaded", "StopUnit", "org.example.Unheard", Call::Stop, kErrorGenFailure},
             {"masked", "", "", Call::Start, kErrorServiceDisabled},
         }) {
        SCOPED_TRACE(std::string(c.deniedMethod) + " " + c.errorName + " " + c.loadState);
        m_fake.AddUnit(kUnit, c.loadState, "inactive", "dead");
        m_fake.DenyMethod(c.deniedMethod, c.errorName);
        // Several rows in a row expect kErrorAccessDenied, so a code left from the row before
        // could hide a call that sets none.
        SetLastError(0);
        Opened opened;
        Open(opened, kUnit, GENERIC_EXECUTE);
        if (c.call == Call::Open) {
            EXPECT_EQ(opened.service, nullptr);
        } else {
            ASSERT_NE(opened.service, nullptr) << GetLastError();
            SERVICE_STATUS status{};
            EXPECT_FALSE(c.call == Call::Start ? StartService(opened.service)
                                               : ControlService(opened.service, SERVICE_CONTROL_STOP, &status));
        }
        EXPECT_EQ(GetLastError(), c.code);
        // Lifts the refusal before the next row. If LoadUnit stayed denied after the first row, no
        // later row could open its service.
        m_fake.DenyMethod(c.deniedMethod, "");
    }
}

TEST_F(ServiceManagerTest, UnansweredCallTimesOut) {
    m_fake.AddUnit(kUnit, "loaded", "inactive", "dead");
    // The reply takes 700 against a limit of 200, so the caller gives up first. Only StartUnit is
    // delayed, which lets the open succeed under the short limit.
    m_fake.SetReplyDelay("StartUnit", 700);
    SetServiceCallTimeout(200);
    Opened opened;
    Open(opened, kUnit, GENERIC_EXECUTE);
    ASSERT_NE(opened.service, nullptr);
    EXPECT_FALSE(StartService(opened.service));
    EXPECT_EQ(GetLastError(), kErrorServiceRequestTimeout);
}

// Manager and service handles share the type SC_HANDLE, so the compiler can't tell them apart and
// the calls have to check the kind at run time.
TEST_F(ServiceManagerTest, HandlesOfTheWrongKindAreRejected) {
    m_fake.AddUnit(kUnit, "loaded", "active", "running");
    Opened opened;
    Open(opened, kUnit, GENERIC_READ);
    ASSERT_NE(opened.service, nullptr);
    SERVICE_STATUS status{};
    EXPECT_EQ(OpenService(opened.service, kUnit, GENERIC_READ), nullptr);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(QueryServiceStatus(opened.manager, &status));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(CloseServiceHandle(nullptr));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

// Runs beside the fake too, but points the calls elsewhere.
TEST_F(ServiceManagerTest, NoReachableBusMeansNoServiceManager) {
    std::string fakeBus = std::getenv("VESTREL_SERVICE_BUS");
    setenv("VESTREL_SERVICE_BUS", "unix:path=/nonexistent/bus", 1);
    EXPECT_EQ(OpenSCManager(GENERIC_READ), nullptr);
    EXPECT_EQ(GetLastError(), kErrorServiceManagerUnavailable);

    // Without the variable a systemd on the machine could answer, so the second half runs only
    // where its directory is absent.
    unsetenv("VESTREL_SERVICE_BUS");
    if (!std::filesystem::exists("/run/systemd/system")) {
        // The first failure left the very code expected again below, so it is cleared to make the
        // second check count.
        SetLastError(0);
        EXPECT_EQ(OpenSCManager(GENERIC_READ), nullptr);
        EXPECT_EQ(GetLastError(), kErrorServiceManagerUnavailable);
    }
    setenv("VESTREL_SERVICE_BUS", fakeBus.c_str(), 1);
}

// Needs neither bus nor fixture. Names are compared whole: NoSuchUnitX begins like a known name
// and still gives kErrorGenFailure.
TEST(ServiceErrorsTest, DBusErrorNamesMapOntoSystemCodes) {
    struct Case {
        const char* name;
        long code;
    };
    for (const Case& c : std::vector<Case>{
             {"org.freedesktop.systemd1.NoSuchUnit", kErrorServiceDoesNotExist},
             {"org.freedesktop.systemd1.UnitMasked", kErrorServiceDisabled},
             {"org.freedesktop.DBus.Error.AccessDenied", kErrorAccessDenied},
             {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", kErrorAccessDenied},
             {"org.freedesktop.DBus.Error.NoReply", kErrorServiceRequestTimeout},
             {"org.freedesktop.DBus.Error.Timeout", kErrorServiceRequestTimeout},
             {"org.freedesktop.DBus.Error.ServiceUnknown", kErrorServiceManagerUnavailable},
             {"org.freedesktop.DBus.Error.Disconnected", kErrorServiceManagerUnavailable},
             {"org.freedesktop.DBus.Error.InvalidArgs", kErrorInvalidParameter},
             {"org.freedesktop.systemd1.NoSuchUnitX", kErrorGenFailure},
             {"", kErrorGenFailure},
         }) {
        EXPECT_EQ(ErrorFromServiceManagerError(c.name), c.code) << c.name;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Created before the first test and destroyed after the last, since Qt's event handling relies
    // on the application object.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
