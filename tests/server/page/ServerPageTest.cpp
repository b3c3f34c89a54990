// The Server page inside a property sheet: its controls and defaults, the data
// exchange with its checks, the modified mark, the remote rule, and the
// server-control commands against the fake systemd (with-fake-systemd.sh runs
// each test beside its own fake).
#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"
#include "server/CServerPage.h"
#include "tests/fakes/systemd/FakeSystemd.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

namespace {

constexpr char kUnit[] = "vestrel.service";
constexpr char kRangeMessage[] = "Please enter an integer between 1 and 100000.";
constexpr char kPositiveMessage[] = "Please enter a positive integer.";

// Enabled states of Start, Stop and Restart.
struct Buttons {
    bool start, stop, restart;
    bool operator==(const Buttons& other) const {
        return start == other.start && stop == other.stop && restart == other.restart;
    }
};

void PrintTo(const Buttons& b, std::ostream* out) {
    *out << "start " << b.start << ", stop " << b.stop << ", restart " << b.restart;
}

class ServerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Fake.IsRunning()) << "run through with-fake-systemd.sh";
        m_Fake.Clear();
    }

    // Builds the page (which reads the configuration) in a sheet of its own.
    void MakePage(const std::string& machineName = "") {
        m_Admin = std::make_unique<TestAdministration>(machineName);
        m_Page = std::make_unique<CServerPage>();
        m_Sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        m_Sheet->AddPage(m_Page.get());
    }

    void AddServer(const char* activeState, const char* subState) {
        m_Fake.AddUnit(kUnit, "loaded", activeState, subState);
        m_Fake.ClearCalls();
    }

    // Runs the sheet; script acts inside its modal run, which is then cancelled.
    int Run(std::function<void()> script) {
        OnNextModal([this, script](QWidget*) {
            script();
            m_Sheet->GetButton(IDCANCEL)->click();
        });
        return m_Sheet->DoModal();
    }

    template <class Control = QWidget>
    Control* Item(int id) {
        return m_Page->GetDlgItem<Control>(id);
    }

    void Type(int id, const QString& text) {
        QLineEdit* edit = Item<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QStringList ButtonTips() {
        return {Item(1046)->toolTip(), Item(1047)->toolTip(), Item(1048)->toolTip()};
    }

    Buttons ButtonStates() {
        return {Item(1046)->isEnabled(), Item(1047)->isEnabled(), Item(1048)->isEnabled()};
    }

    // The start and stop requests the fake received, in order.
    Strings Requests() {
        Strings requests;
        for (const std::string& call : m_Fake.Calls())
            if (call.rfind("StartUnit", 0) == 0 || call.rfind("StopUnit", 0) == 0) requests.push_back(call);
        return requests;
    }

    Strings ServerValues() {
        Strings values;
        for (const char* name : {"LimitRequests", "MaxRequests", "LimitTime", "MaxSeconds"})
            values.push_back(m_Admin->Value("Server", name));
        return values;
    }

    FakeSystemd m_Fake;
    MessageBoxRecorder m_Boxes;
    std::unique_ptr<TestAdministration> m_Admin;
    std::unique_ptr<CServerPage> m_Page;
    std::unique_ptr<CPropertySheet> m_Sheet;
};

TEST_F(ServerPageTest, ControlsCarryTheirIdsAndTexts) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        EXPECT_EQ(Item<QPushButton>(1046)->text(), "&Start");
        EXPECT_EQ(Item<QPushButton>(1047)->text(), "S&top");
        EXPECT_EQ(Item<QPushButton>(1048)->text(), "&Restart");
        EXPECT_EQ(Item<QCheckBox>(1070)->text(), "Allow a maximum of ");
        EXPECT_EQ(Item<QCheckBox>(1071)->text(), "Timeout requests after");
        ASSERT_NE(Item<QLineEdit>(1069), nullptr);
        ASSERT_NE(Item<QLineEdit>(1011), nullptr);
        QStringList labels;
        for (QLabel* label : m_Page->GetWindow()->findChildren<QLabel*>()) labels.append(label->text());
        EXPECT_THAT(labels, ElementsAre("simultaneous requests.",
                                        "Limiting simultaneous requests can increase performance under heavy loads "
                                        "(additional requests will be queued and handled in order).",
                                        "seconds.",
                                        "Prevents abnormally long requests from tying up server resources and "
                                        "negatively impacting the performance of other requests."));
        // Tab order: the three commands, then each check box before its edit.
        QWidget* w = Item(1046);
        std::vector<int> order;
        for (int i = 0; i < 7; ++i, w = w->nextInFocusChain()) order.push_back(ControlIdOf(w));
        EXPECT_THAT(order, ElementsAre(1046, 1047, 1048, 1070, 1069, 1071, 1011));
    });
    EXPECT_EQ(m_Page->GetTitle(), "   Server   ");
}

TEST_F(ServerPageTest, TheEditsLineUpAndNoEmptyBandIsLeftBelowTheSettings) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        QWidget* page = m_Page->GetWindow();
        const auto left = [&](int id) { return Item(id)->mapTo(page, QPoint()).x(); };
        EXPECT_EQ(left(1069), left(1011));
        EXPECT_EQ(Item(1069)->width(), Item(1011)->width());
        // Below the settings group only the page's own margin and spacing remain.
        const QWidget* group = Item(1069)->parentWidget();
        const int below = page->height() - (group->mapTo(page, QPoint()).y() + group->height());
        EXPECT_LE(below, page->layout()->contentsMargins().bottom() + page->layout()->spacing());
    });
}

TEST_F(ServerPageTest, AFreshConfigurationShowsTheDefaultsAndOkWritesThem) {
    MakePage();
    AddServer("inactive", "dead");
    OnNextModal([&](QWidget*) {
        EXPECT_TRUE(Item<QCheckBox>(1070)->isChecked());
        EXPECT_TRUE(Item<QCheckBox>(1071)->isChecked());
        EXPECT_EQ(Item<QLineEdit>(1069)->text(), "15");
        EXPECT_EQ(Item<QLineEdit>(1011)->text(), "60");
        EXPECT_FALSE(m_Sheet->GetButton(ID_APPLY_NOW)->isEnabled());  // filling is no change
        m_Sheet->GetButton(IDOK)->click();
    });
    EXPECT_EQ(m_Sheet->DoModal(), IDOK);
    EXPECT_THAT(ServerValues(), ElementsAre("1", "15", "1", "60"));
    EXPECT_TRUE(m_Boxes.Calls().empty());
}

TEST_F(ServerPageTest, StoredValuesAreReadOnceAndWrittenAsDecimalText) {
    MakePage();  // reads the empty configuration
    m_Admin->SetValue("Server", "MaxRequests", "77");
    CServerPage later;  // reads 0 for a text without digits, the rest as stored
    m_Admin->SetValue("Server", "MaxSeconds", "  +90x");
    m_Admin->SetValue("Server", "LimitTime", "abc");
    CServerPage third;
    later.SaveSettings();
    EXPECT_THAT(ServerValues(), ElementsAre("1", "77", "1", "60"));
    third.SaveSettings();
    EXPECT_THAT(ServerValues(), ElementsAre("1", "77", "0", "90"));
    m_Page->SaveSettings();  // the first page still holds what it read
    EXPECT_THAT(ServerValues(), ElementsAre("1", "15", "1", "60"));
}

TEST_F(ServerPageTest, NumbersAreCheckedWhenThePageIsApplied) {
    struct Case {
        const char* text;
        const char* message;  // nullptr: accepted
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"0", kRangeMessage, nullptr},        {"100000", nullptr, "100000"}, {"100001", kRangeMessage, nullptr},
        {"", kPositiveMessage, nullptr},      {"-5", kPositiveMessage, nullptr},
        {"12a", kPositiveMessage, nullptr},   {"  42 ", nullptr, "42"},     {"1", nullptr, "1"},
        {"4294967296", kPositiveMessage, nullptr},
    };
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        for (const auto& [id, name] : std::vector<std::pair<int, const char*>>{{1069, "MaxRequests"}, {1011, "MaxSeconds"}}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(name) + " '" + c.text + "'");
                m_Admin->SetValue("Server", name, "unchanged");
                m_Boxes.Clear();
                Type(id, c.text);
                m_Sheet->GetButton(ID_APPLY_NOW)->click();
                if (!c.message) {
                    EXPECT_TRUE(m_Boxes.Calls().empty());
                    EXPECT_EQ(m_Admin->Value("Server", name), c.stored);
                    continue;
                }
                ASSERT_EQ(m_Boxes.Calls().size(), 1u);
                EXPECT_EQ(m_Boxes.Calls()[0].text, QString(c.message));
                EXPECT_EQ(m_Boxes.Calls()[0].icon, MessageIcon::Exclamation);
                EXPECT_EQ(m_Admin->Value("Server", name), "unchanged");
                EXPECT_EQ(QApplication::focusWidget(), Item(id));
            }
            Type(id, "10");
        }
    });
}

TEST_F(ServerPageTest, AnUntickedLimitIsStillChecked) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        Item<QCheckBox>(1070)->click();
        Type(1069, "0");
        m_Sheet->GetButton(ID_APPLY_NOW)->click();
        EXPECT_THAT(m_Boxes.Texts(), ElementsAre(kRangeMessage));
        Type(1069, "20");
        m_Sheet->GetButton(ID_APPLY_NOW)->click();
    });
    EXPECT_THAT(ServerValues(), ElementsAre("0", "20", "1", "60"));
}

TEST_F(ServerPageTest, OperatorChangesMarkThePageAndApplyWritesAllFour) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        QPushButton* apply = m_Sheet->GetButton(ID_APPLY_NOW);
        for (int id : {1070, 1071}) {
            Item<QCheckBox>(id)->click();
            EXPECT_TRUE(apply->isEnabled()) << id;
            apply->click();
            EXPECT_FALSE(apply->isEnabled()) << id;
        }
        EXPECT_EQ(m_Sheet->GetButton(IDCANCEL)->text(), "Close");
        for (int id : {1069, 1011}) {
            Type(id, "33");
            EXPECT_TRUE(apply->isEnabled()) << id;
            apply->click();
        }
        // The edits stay editable whatever the check boxes say.
        EXPECT_TRUE(Item(1069)->isEnabled());
        EXPECT_TRUE(Item(1011)->isEnabled());
    });
    EXPECT_THAT(ServerValues(), ElementsAre("0", "33", "0", "33"));
}

TEST_F(ServerPageTest, ARemoteMachineDisablesTheCommandsWithoutAskingTheServiceManager) {
    MakePage("SERVER1");
    AddServer("inactive", "dead");
    Run([&] {
        EXPECT_EQ(ButtonStates(), (Buttons{false, false, false}));
        const QString tip = "The server can only be started and stopped on its own machine (SERVER1).";
        EXPECT_EQ(ButtonTips(), QStringList({tip, tip, tip}));
        Type(1069, "44");
        m_Sheet->GetButton(ID_APPLY_NOW)->click();
    });
    EXPECT_TRUE(m_Fake.Calls().empty());
    EXPECT_TRUE(m_Boxes.Calls().empty());
    EXPECT_EQ(m_Admin->Value("Server", "MaxRequests"), "44");
}

TEST_F(ServerPageTest, ButtonStatesFollowTheServiceState) {
    struct Case {
        const char* activeState;
        const char* subState;
        Buttons expected;
    };
    const std::vector<Case> cases = {
        {"inactive", "dead", {true, false, false}},      {"failed", "failed", {true, false, false}},
        {"deactivating", "stop-sigterm", {true, false, false}},
        {"active", "running", {false, true, true}},      {"activating", "start", {false, true, true}},
        {"reloading", "reload", {false, true, true}},
    };
    MakePage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeState);
        AddServer(c.activeState, c.subState);
        Run([&] {
            EXPECT_EQ(ButtonStates(), c.expected);
            EXPECT_EQ(ButtonTips(), QStringList({"", "", ""}));
        });
    }
    EXPECT_TRUE(m_Boxes.Calls().empty());
}

TEST_F(ServerPageTest, StartWaitsForTheServiceAndRefreshesTheButtons) {
    MakePage();
    AddServer("inactive", "dead");
    m_Fake.ScriptStart(kUnit, {"activating start 0", "active running 600"});
    Run([&] {
        Item<QPushButton>(1046)->click();
        EXPECT_EQ(ButtonStates(), (Buttons{false, true, true}));
        EXPECT_FALSE(CWaitCursor::IsShown());
    });
    EXPECT_EQ(Requests(), Strings{"StartUnit vestrel.service replace"});
    EXPECT_TRUE(m_Boxes.Calls().empty());
}

TEST_F(ServerPageTest, StartOfARunningServiceSendsNoRequest) {
    MakePage();
    AddServer("active", "running");
    Run([&] { m_Page->StartServer(); EXPECT_EQ(ButtonStates(), (Buttons{false, true, true})); });
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(m_Boxes.Calls().empty());
}

TEST_F(ServerPageTest, StopAndRestart) {
    MakePage();
    AddServer("active", "running");
    m_Fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0", "inactive dead 400"});
    Run([&] {
        Item<QPushButton>(1048)->click();  // restart: stop, then start
        EXPECT_EQ(ButtonStates(), (Buttons{false, true, true}));
        Item<QPushButton>(1047)->click();
        EXPECT_EQ(ButtonStates(), (Buttons{true, false, false}));
        m_Page->RestartServer();  // of a stopped service: only the start
    });
    EXPECT_EQ(Requests(), (Strings{"StopUnit vestrel.service replace", "StartUnit vestrel.service replace",
                                   "StopUnit vestrel.service replace", "StartUnit vestrel.service replace"}));
    EXPECT_TRUE(m_Boxes.Calls().empty());
}

TEST_F(ServerPageTest, ARefusedStartIsReportedAndTheButtonsStay) {
    MakePage();
    AddServer("inactive", "dead");
    m_Fake.DenyMethod("StartUnit", "org.freedesktop.DBus.Error.AccessDenied");
    Run([&] {
        Item<QPushButton>(1046)->click();
        EXPECT_EQ(ButtonStates(), (Buttons{true, false, false}));
        ASSERT_EQ(m_Boxes.Calls().size(), 1u);
        const MessageBoxCall& box = m_Boxes.Calls()[0];
        EXPECT_EQ(box.text, "Unexpected Windows NT error number 5 occurred while attempting to start the "
                            "'Pellory Vestrel 2.0' service.");
        EXPECT_EQ(box.caption, "Vestrel Administrator");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
        EXPECT_EQ(box.owner, m_Page->GetWindow());
        EXPECT_EQ(box.detail, "The server's service is the systemd unit vestrel.service. Controlling the service "
                              "needs authorisation, which this user does not have.");
        m_Boxes.Clear();
        m_Page->RestartServer();  // the stop step passes (already stopped), the start is refused
        EXPECT_THAT(m_Boxes.Texts(), ElementsAre("Unexpected Windows NT error number 5 occurred while attempting "
                                                 "to restart the 'Pellory Vestrel 2.0' service."));
    });
}

TEST_F(ServerPageTest, AStopThatNeverEndsIsReportedAfterTwentySeconds) {
    MakePage();
    AddServer("active", "running");
    m_Fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0"});
    bool waitCursorDuringBox = false;
    m_Boxes.OnNextBox([&](const MessageBoxCall&) { waitCursorDuringBox = CWaitCursor::IsShown(); });
    const auto start = std::chrono::steady_clock::now();
    Run([&] {
        Item<QPushButton>(1047)->click();
        EXPECT_EQ(ButtonStates(), (Buttons{false, true, true}));  // as they were
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(20000));
    EXPECT_LT(elapsed, std::chrono::milliseconds(23000));
    EXPECT_THAT(m_Boxes.Texts(), ElementsAre("Unexpected Windows NT error number 1053 occurred while attempting to "
                                             "stop the 'Pellory Vestrel 2.0' service."));
    EXPECT_THAT(m_Boxes.Calls()[0].detail.toStdString(),
                ::testing::StartsWith("The server's service is the systemd unit vestrel.service. The service did "
                                      "not respond in time"));
    EXPECT_TRUE(waitCursorDuringBox);
    EXPECT_FALSE(CWaitCursor::IsShown());
}

TEST_F(ServerPageTest, AMissingUnitIsReportedAndDisablesEveryCommand) {
    MakePage();
    Run([&] {
        EXPECT_EQ(ButtonStates(), (Buttons{false, false, false}));
        const QString tip = "The state of the server's service could not be determined.";
        EXPECT_EQ(ButtonTips(), QStringList({tip, tip, tip}));
    });
    EXPECT_THAT(m_Boxes.Texts(), ElementsAre("Unexpected Windows NT error number 1060 occurred while attempting to "
                                             "determine the status of the 'Pellory Vestrel 2.0' service."));
    EXPECT_EQ(m_Boxes.Calls()[0].caption, "Vestrel Administrator");
    EXPECT_EQ(m_Boxes.Calls()[0].detail,
              "The server's service is the systemd unit vestrel.service. The unit is not installed on this machine.");
}

TEST_F(ServerPageTest, WithoutAServiceManagerEveryCommandIsDisabledSilently) {
    if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "this machine runs systemd";
    MakePage();
    AddServer("inactive", "dead");
    const std::string bus = std::getenv("VESTREL_SERVICE_BUS");
    ::unsetenv("VESTREL_SERVICE_BUS");
    Run([&] {
        EXPECT_EQ(ButtonStates(), (Buttons{false, false, false}));
        const QString tip =
            "No service manager can be reached on this machine, so the server cannot be started or stopped here.";
        EXPECT_EQ(ButtonTips(), QStringList({tip, tip, tip}));
    });
    ::setenv("VESTREL_SERVICE_BUS", bus.c_str(), 1);
    EXPECT_TRUE(m_Boxes.Calls().empty());
    EXPECT_TRUE(m_Fake.Calls().empty());
}

TEST(ServerPageFailureDetailTest, NamesTheUnitAndSaysWhatTheCodeMeans) {
    struct Case {
        long code;
        const char* meaning;
    };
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
        EXPECT_EQ(CServerPage::FailureDetail(c.code, "web-front.service"),
                  QString("The server's service is the systemd unit web-front.service. ") + c.meaning);
    }
}

}  // namespace
