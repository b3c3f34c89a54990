// SPDX-License-Identifier: GPL-3.0-or-later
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
using Page = CServerPage;  // its control ids

namespace {

// Drives the page as an operator would, with clicks and key presses inside a modal property sheet,
// and checks the stored configuration, the recorded message boxes and the requests that reach the
// fake service manager. A test builds the page first, which reads the configuration, then
// describes the unit to the fake, then hands a script to Run. The service state is read anew when
// the sheet runs, so the unit must be set up before that. Checks on widgets belong inside the
// script; checks on stored values and requests can follow the run.
constexpr char kUnit[] = "vestrel.service";
constexpr char kRangeMessage[] = "Please enter an integer between 1 and 100000.";
// Expected for text that is not accepted as a number at all, such as an empty field, "-5" or
// "12a". Numbers that can be read but lie outside the limits, such as 0 or 100001, get the range
// message instead.
constexpr char kPositiveMessage[] = "Please enter a positive integer.";

// Enabled states of Start, Stop and Restart.
struct Buttons {
    bool start, stop, restart;
    bool operator==(const Buttons& other) const {
        return start == other.start && stop == other.stop && restart == other.restart;
    }
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison names the three
// states instead of dumping bytes.
void PrintTo(const Buttons& b, std::ostream* out) {
    *out << "start " << b.start << ", stop " << b.stop << ", restart " << b.restart;
}

class ServerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its fake.
        ASSERT_TRUE(m_fake.IsRunning()) << "run through with-fake-systemd.sh";
        m_fake.Clear();
    }

    // Builds the page (which reads the configuration) in a sheet of its own.
    void MakePage(const std::string& machineName = "") {
        // The configuration has to exist before the page, whose constructor reads it. Values a
        // page should pick up must therefore be stored before the page is built, or be followed by
        // ReloadSettings.
        m_admin = std::make_unique<TestAdministration>(machineName);
        m_page = std::make_unique<CServerPage>();
        m_sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        m_sheet->AddPage(m_page.get());
    }

    void AddServer(const char* activeState, const char* subState) {
        m_fake.AddUnit(kUnit, "loaded", activeState, subState);
        // Forgets what was recorded so far, so that later checks on Calls() see only what the page
        // itself causes.
        m_fake.ClearCalls();
    }

    // Runs the sheet; script acts inside its modal run, which is then cancelled.
    int Run(std::function<void()> script) {
        // Armed before DoModal, which does not return until the sheet closes. The script is
        // captured by value because the lambda is kept until the timer fires.
        OnNextModal([this, script](QWidget*) {
            script();
            // A failed ASSERT in the script leaves only the script, so this click still happens
            // and the sheet still closes. Changes that the script did not apply are dropped here.
            m_sheet->GetButton(IDCANCEL)->click();
        });
        return m_sheet->DoModal();
    }

    template <class Control = QWidget>
    Control* Item(int id) {
        return m_page->GetDlgItem<Control>(id);
    }

    void Type(int id, const QString& text) {
        QLineEdit* edit = Item<QLineEdit>(id);
        // Uses key events rather than setText, so the page sees the same edits as from an
        // operator. Selecting and deleting first also covers an empty text, for which keyClicks
        // sends nothing: the Delete key alone leaves the field blank.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QStringList ButtonTips() {
        return {Item(Page::IDC_START)->toolTip(), Item(Page::IDC_STOP)->toolTip(), Item(Page::IDC_RESTART)->toolTip()};
    }

    Buttons ButtonStates() {
        return {Item(Page::IDC_START)->isEnabled(), Item(Page::IDC_STOP)->isEnabled(),
                Item(Page::IDC_RESTART)->isEnabled()};
    }

    // The start and stop requests the fake received, in order.
    Strings Requests() {
        // rfind with position 0 matches only at the start of the string, which makes it a prefix
        // test. Other recorded calls, such as state queries, are left out, so tests need not know
        // how often the page asks.
        Strings requests;
        for (const std::string& call : m_fake.Calls())
            if (call.rfind("StartUnit", 0) == 0 || call.rfind("StopUnit", 0) == 0) requests.push_back(call);
        return requests;
    }

    Strings ServerValues() {
        Strings values;
        // This order fixes how the expected lists read: "1", "15", "1", "60" means at most 15
        // requests, limit on, and 60 seconds, limit on.
        for (const char* name : {"LimitRequests", "MaxRequests", "LimitTime", "MaxSeconds"})
            values.push_back(m_admin->Value("Server", name));
        return values;
    }

    // Members are destroyed in reverse order: the sheet, which was given a bare pointer to the
    // page, goes first, then the page, then the configuration. The box recorder and the fake
    // outlast all three.
    FakeSystemd m_fake;
    MessageBoxRecorder m_boxes;
    std::unique_ptr<TestAdministration> m_admin;
    std::unique_ptr<CServerPage> m_page;
    std::unique_ptr<CPropertySheet> m_sheet;
};

TEST_F(ServerPageTest, ControlsCarryTheirIdsAndTexts) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        EXPECT_EQ(Item<QPushButton>(Page::IDC_START)->text(), "&Start");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_STOP)->text(), "S&top");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_RESTART)->text(), "&Restart");
        EXPECT_EQ(Item<QCheckBox>(Page::IDC_LIMIT_REQUESTS)->text(), "Allow a maximum of ");
        EXPECT_EQ(Item<QCheckBox>(Page::IDC_LIMIT_TIME)->text(), "Timeout requests after");
        ASSERT_NE(Item<QLineEdit>(Page::IDC_MAX_REQUESTS), nullptr);
        ASSERT_NE(Item<QLineEdit>(Page::IDC_MAX_SECONDS), nullptr);
        QStringList labels;
        for (QLabel* label : m_page->GetWindow()->findChildren<QLabel*>()) labels.append(label->text());
        EXPECT_THAT(labels, ElementsAre("simultaneous requests.",
                                        "Limiting simultaneous requests can increase performance under heavy loads "
                                        "(additional requests will be queued and handled in order).",
                                        "seconds.",
                                        "Prevents abnormally long requests from tying up server resources and "
                                        "negatively impacting the performance of other requests."));
        // Tab order: the three commands, then each check box before its edit.
        QWidget* w = Item(Page::IDC_START);
        std::vector<int> order;
        // Walks seven steps along the focus chain from Start. A further widget between the
        // controls would take one of the seven places and fail the comparison.
        for (int i = 0; i < 7; ++i, w = w->nextInFocusChain()) order.push_back(ControlIdOf(w));
        EXPECT_THAT(order, ElementsAre(Page::IDC_START, Page::IDC_STOP, Page::IDC_RESTART, Page::IDC_LIMIT_REQUESTS,
                                       Page::IDC_MAX_REQUESTS, Page::IDC_LIMIT_TIME, Page::IDC_MAX_SECONDS));
    });
    EXPECT_EQ(m_page->GetTitle(), "   Server   ");
}

TEST_F(ServerPageTest, TheEditsLineUpAndNoEmptyBandIsLeftBelowTheSettings) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        QWidget* page = m_page->GetWindow();
        // Positions are mapped to the page because a widget's own x is relative to its parent, so
        // two edits with different parents could not be compared directly.
        const auto left = [&](int id) { return Item(id)->mapTo(page, QPoint()).x(); };
        EXPECT_EQ(left(Page::IDC_MAX_REQUESTS), left(Page::IDC_MAX_SECONDS));
        EXPECT_EQ(Item(Page::IDC_MAX_REQUESTS)->width(), Item(Page::IDC_MAX_SECONDS)->width());
        // Below the settings group only the page's own margin and spacing remain.
        const QWidget* group = Item(Page::IDC_MAX_REQUESTS)->parentWidget();
        // The space under the group's lower edge. In a page 300 high, a group at y 200 with height
        // 90 leaves 300 - (200 + 90) = 10.
        const int below = page->height() - (group->mapTo(page, QPoint()).y() + group->height());
        EXPECT_LE(below, page->layout()->contentsMargins().bottom() + page->layout()->spacing());
    });
}

TEST_F(ServerPageTest, AFreshConfigurationShowsTheDefaultsAndOkWritesThem) {
    MakePage();
    AddServer("inactive", "dead");
    // Arms the modal action directly because Run always ends with Cancel, and this test has to
    // leave through OK.
    OnNextModal([&](QWidget*) {
        EXPECT_TRUE(Item<QCheckBox>(Page::IDC_LIMIT_REQUESTS)->isChecked());
        EXPECT_TRUE(Item<QCheckBox>(Page::IDC_LIMIT_TIME)->isChecked());
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_MAX_REQUESTS)->text(), "15");
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_MAX_SECONDS)->text(), "60");
        EXPECT_FALSE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());  // filling is no change
        m_sheet->GetButton(IDOK)->click();
    });
    EXPECT_EQ(m_sheet->DoModal(), IDOK);
    EXPECT_THAT(ServerValues(), ElementsAre("1", "15", "1", "60"));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(ServerPageTest, StoredValuesAreReadOnceAndWrittenAsDecimalText) {
    MakePage();  // reads the empty configuration
    // Stored after the first page was built, so that page keeps its default of 15, while the next
    // one reads 77.
    m_admin->SetValue("Server", "MaxRequests", "77");
    CServerPage later;  // reads 0 for a text without digits, the rest as stored
    m_admin->SetValue("Server", "MaxSeconds", "  +90x");
    m_admin->SetValue("Server", "LimitTime", "abc");
    // Reads "  +90x" as 90, passing over the blanks and the plus sign and stopping at the x, and
    // reads "abc" as 0.
    CServerPage third;
    // Saving writes all four values as this page read them, not just changed ones. It was built
    // before the two odd texts were stored, so it replaces them with its defaults 1 and 60.
    later.SaveSettings();
    EXPECT_THAT(ServerValues(), ElementsAre("1", "77", "1", "60"));
    third.SaveSettings();
    EXPECT_THAT(ServerValues(), ElementsAre("1", "77", "0", "90"));
    m_page->SaveSettings();  // the first page still holds what it read
    EXPECT_THAT(ServerValues(), ElementsAre("1", "15", "1", "60"));
}

// Numbers written with a number type (vsreg add /t REG_DWORD) are shown as
// their number, and OK writes them back as decimal text.
TEST_F(ServerPageTest, NumberTypedValuesAreShownAndSavedAsText) {
    // Set up by hand instead of through MakePage, because the typed values must be in the
    // configuration before the page is constructed.
    m_admin = std::make_unique<TestAdministration>("");
    struct Case { const char* name; std::uint32_t type; std::vector<std::uint8_t> data; const char* shown; };
    // The bytes are little-endian: 0xA0 + 0x86 * 256 + 0x01 * 65536 = 160 + 34304 + 65536 =
    // 100000, which is also the highest number the page accepts.
    const Case cases[] = {
        {"MaxSeconds", REG_DWORD, {90, 0, 0, 0}, "90"},
        {"MaxRequests", REG_QWORD, {0xA0, 0x86, 0x01, 0, 0, 0, 0, 0}, "100000"},
    };
    const std::string section = std::string(kConfigurationRoot) + "\\Server";
    for (const Case& c : cases)
        ASSERT_EQ(RegSetKeyValue(HKEY_LOCAL_MACHINE, section, c.name, c.type, c.data.data(), c.data.size()), 0);
    m_page = std::make_unique<CServerPage>();
    m_sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
    m_sheet->AddPage(m_page.get());
    AddServer("inactive", "dead");
    OnNextModal([&](QWidget*) {
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_MAX_SECONDS)->text(), "90");
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_MAX_REQUESTS)->text(), "100000");
        m_sheet->GetButton(IDOK)->click();
    });
    EXPECT_EQ(m_sheet->DoModal(), IDOK);
    EXPECT_TRUE(m_boxes.Calls().empty());
    for (const Case& c : cases) {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, section, KEY_READ, &key), 0);
        EXPECT_EQ(RegQueryValueEx(key, c.name, type, data, kUnlimitedRoom), 0);
        RegCloseKey(key);
        EXPECT_EQ(type, static_cast<std::uint32_t>(REG_SZ)) << c.name;
        // The stored text includes its terminating null, so "90" is three bytes long. Appending
        // '\0' to a std::string keeps it in the comparison, where a plain C string would lose it.
        EXPECT_EQ(std::string(data.begin(), data.end()), std::string(c.shown) + '\0') << c.name;
    }
}

TEST_F(ServerPageTest, NumbersAreCheckedWhenThePageIsApplied) {
    struct Case {
        const char* text;
        const char* message;  // nullptr: accepted
        const char* stored;
    };
    // Covers both ends of the range and the first number beyond each. Blanks around a number are
    // accepted but not stored: "  42 " becomes "42". 4294967296 is 2 to the power 32, one more
    // than 32 unsigned bits can hold, and is refused as not being a number rather than as out of
    // range.
    const std::vector<Case> cases = {
        {"0", kRangeMessage, nullptr},        {"100000", nullptr, "100000"}, {"100001", kRangeMessage, nullptr},
        {"", kPositiveMessage, nullptr},      {"-5", kPositiveMessage, nullptr},
        {"12a", kPositiveMessage, nullptr},   {"  42 ", nullptr, "42"},     {"1", nullptr, "1"},
        {"4294967296", kPositiveMessage, nullptr},
    };
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        for (const auto& [id, name] : std::vector<std::pair<int, const char*>>{
                 {Page::IDC_MAX_REQUESTS, "MaxRequests"}, {Page::IDC_MAX_SECONDS, "MaxSeconds"}}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(name) + " '" + c.text + "'");
                // A marker the page would never write. If it is still there after Apply, nothing
                // was stored; an accepted number must have replaced it.
                m_admin->SetValue("Server", name, "unchanged");
                // The recorder keeps boxes across cases, so without this the count of exactly one
                // below would fail from the second refused case on.
                m_boxes.Clear();
                Type(id, c.text);
                m_sheet->GetButton(ID_APPLY_NOW)->click();
                if (!c.message) {
                    EXPECT_TRUE(m_boxes.Calls().empty());
                    EXPECT_EQ(m_admin->Value("Server", name), c.stored);
                    continue;
                }
                ASSERT_EQ(m_boxes.Calls().size(), 1u);
                EXPECT_EQ(m_boxes.Calls()[0].text, QString(c.message));
                EXPECT_EQ(m_boxes.Calls()[0].icon, MessageIcon::Exclamation);
                EXPECT_EQ(m_admin->Value("Server", name), "unchanged");
                // After a refusal the focus goes to the field at fault, so the operator can
                // correct it at once.
                EXPECT_EQ(QApplication::focusWidget(), Item(id));
            }
            // The last case leaves a refused number in the field. A valid one has to replace it,
            // since Apply checks both fields and would otherwise stop at this one during the other
            // field's cases.
            Type(id, "10");
        }
    });
}

TEST_F(ServerPageTest, AnUntickedLimitIsStillChecked) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        // The box starts ticked by default, so one click unticks it. The number beside it must be
        // valid all the same.
        Item<QCheckBox>(Page::IDC_LIMIT_REQUESTS)->click();
        Type(Page::IDC_MAX_REQUESTS, "0");
        m_sheet->GetButton(ID_APPLY_NOW)->click();
        EXPECT_THAT(m_boxes.Texts(), ElementsAre(kRangeMessage));
        Type(Page::IDC_MAX_REQUESTS, "20");
        m_sheet->GetButton(ID_APPLY_NOW)->click();
    });
    // The unticked box is stored as "0" together with the 20 by the second Apply.
    EXPECT_THAT(ServerValues(), ElementsAre("0", "20", "1", "60"));
}

TEST_F(ServerPageTest, OperatorChangesMarkThePageAndApplyWritesAllFour) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        QPushButton* apply = m_sheet->GetButton(ID_APPLY_NOW);
        for (int id : {Page::IDC_LIMIT_REQUESTS, Page::IDC_LIMIT_TIME}) {
            // Both boxes start ticked, so each click unticks one, which is why both limits end up
            // as "0" in the final values.
            Item<QCheckBox>(id)->click();
            EXPECT_TRUE(apply->isEnabled()) << id;
            apply->click();
            EXPECT_FALSE(apply->isEnabled()) << id;
        }
        // Once something was applied, Cancel can no longer undo it and the button is relabelled.
        // It keeps the id IDCANCEL, by which Run finds it.
        EXPECT_EQ(m_sheet->GetButton(IDCANCEL)->text(), "Close");
        for (int id : {Page::IDC_MAX_REQUESTS, Page::IDC_MAX_SECONDS}) {
            Type(id, "33");
            EXPECT_TRUE(apply->isEnabled()) << id;
            apply->click();
        }
        // The edits stay editable whatever the check boxes say.
        EXPECT_TRUE(Item(Page::IDC_MAX_REQUESTS)->isEnabled());
        EXPECT_TRUE(Item(Page::IDC_MAX_SECONDS)->isEnabled());
    });
    EXPECT_THAT(ServerValues(), ElementsAre("0", "33", "0", "33"));
}

// Reloading (after another program's change was kept) shows what is stored
// and drops the operator's edits with the modified mark; OK then writes what
// is stored.
TEST_F(ServerPageTest, ReloadShowsWhatIsStoredAndClearsTheModifiedMark) {
    MakePage();
    AddServer("inactive", "dead");
    Run([&] {
        Type(Page::IDC_MAX_REQUESTS, "20");
        Item<QCheckBox>(Page::IDC_LIMIT_TIME)->click();
        EXPECT_TRUE(m_page->IsModified());
        // Stored behind the page's back: the field shows 20 and the box is unticked, while the
        // configuration now says 33 and ticked. The reload has to bring the stored side forward in
        // both.
        m_admin->SetValue("Server", "MaxRequests", "33");
        m_admin->SetValue("Server", "LimitTime", "1");
        m_page->ReloadSettings();
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_MAX_REQUESTS)->text(), "33");
        EXPECT_TRUE(Item<QCheckBox>(Page::IDC_LIMIT_TIME)->isChecked());
        EXPECT_FALSE(m_page->IsModified());
        EXPECT_FALSE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());
    });
    // Saved directly because Run left through Cancel. The two values that were never stored come
    // out as their defaults, 1 and 60.
    m_page->SaveSettings();
    EXPECT_THAT(ServerValues(), ElementsAre("1", "33", "1", "60"));
}

TEST_F(ServerPageTest, ARemoteMachineDisablesTheCommandsWithoutAskingTheServiceManager) {
    MakePage("SERVER1");
    // The unit exists and could be started, so the disabled buttons can only come from the remote
    // rule and not from a missing service.
    AddServer("inactive", "dead");
    Run([&] {
        EXPECT_EQ(ButtonStates(), (Buttons{false, false, false}));
        const QString tip = "The server can only be started and stopped on its own machine (SERVER1).";
        EXPECT_EQ(ButtonTips(), QStringList({tip, tip, tip}));
        // Only the commands are tied to the local machine; the settings of the remote one can
        // still be edited and applied.
        Type(Page::IDC_MAX_REQUESTS, "44");
        m_sheet->GetButton(ID_APPLY_NOW)->click();
    });
    EXPECT_TRUE(m_fake.Calls().empty());
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_EQ(m_admin->Value("Server", "MaxRequests"), "44");
}

TEST_F(ServerPageTest, ButtonStatesFollowTheServiceState) {
    struct Case {
        const char* activeState;
        const char* subState;
        Buttons expected;
    };
    // Transitional states count as the state they lead to: a unit that is deactivating already
    // offers Start, and one that is activating or reloading offers Stop and Restart.
    const std::vector<Case> cases = {
        {"inactive", "dead", {true, false, false}},      {"failed", "failed", {true, false, false}},
        {"deactivating", "stop-sigterm", {true, false, false}},
        {"active", "running", {false, true, true}},      {"activating", "start", {false, true, true}},
        {"reloading", "reload", {false, true, true}},
    };
    MakePage();
    // The same page and sheet are run again for every case, which also shows that each run asks
    // for the state afresh instead of keeping the first answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeState);
        AddServer(c.activeState, c.subState);
        Run([&] {
            EXPECT_EQ(ButtonStates(), c.expected);
            EXPECT_EQ(ButtonTips(), QStringList({"", "", ""}));
        });
    }
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(ServerPageTest, StartWaitsForTheServiceAndRefreshesTheButtons) {
    MakePage();
    AddServer("inactive", "dead");
    // Takes the unit through an intermediate state, so the start is not complete as soon as the
    // request is accepted.
    m_fake.ScriptStart(kUnit, {"activating start 0", "active running 600"});
    Run([&] {
        Item<QPushButton>(Page::IDC_START)->click();
        EXPECT_EQ(ButtonStates(), (Buttons{false, true, true}));
        // The click returns only when the start attempt is over, so the wait cursor must be gone
        // by now.
        EXPECT_FALSE(CWaitCursor::IsShown());
    });
    EXPECT_EQ(Requests(), Strings{"StartUnit vestrel.service replace"});
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(ServerPageTest, StartOfARunningServiceSendsNoRequest) {
    MakePage();
    AddServer("active", "running");
    // Calls the method directly because Start is disabled for a running service, and click() does
    // nothing on a disabled button.
    Run([&] { m_page->StartServer(); EXPECT_EQ(ButtonStates(), (Buttons{false, true, true})); });
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(ServerPageTest, StopAndRestart) {
    MakePage();
    AddServer("active", "running");
    // The script serves both stops in this test, the one inside the restart and the one from the
    // Stop button.
    m_fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0", "inactive dead 400"});
    Run([&] {
        Item<QPushButton>(Page::IDC_RESTART)->click();  // restart: stop, then start
        EXPECT_EQ(ButtonStates(), (Buttons{false, true, true}));
        Item<QPushButton>(Page::IDC_STOP)->click();
        EXPECT_EQ(ButtonStates(), (Buttons{true, false, false}));
        m_page->RestartServer();  // of a stopped service: only the start
    });
    // The first pair comes from the Restart button, the third request from Stop, and the last from
    // RestartServer, which found the service already stopped.
    EXPECT_EQ(Requests(), (Strings{"StopUnit vestrel.service replace", "StartUnit vestrel.service replace",
                                   "StopUnit vestrel.service replace", "StartUnit vestrel.service replace"}));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(ServerPageTest, ARefusedStartIsReportedAndTheButtonsStay) {
    MakePage();
    AddServer("inactive", "dead");
    // The refusal arrives as a D-Bus error name and is expected to be reported as error number 5,
    // with the lacking authorisation explained in the detail text.
    m_fake.DenyMethod("StartUnit", "org.freedesktop.DBus.Error.AccessDenied");
    Run([&] {
        Item<QPushButton>(Page::IDC_START)->click();
        EXPECT_EQ(ButtonStates(), (Buttons{true, false, false}));
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        const MessageBoxCall& box = m_boxes.Calls()[0];
        EXPECT_EQ(box.text, "Unexpected Windows NT error number 5 occurred while attempting to start the "
                            "'Pellory Vestrel 2.0' service.");
        EXPECT_EQ(box.caption, "Vestrel Administrator");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
        EXPECT_EQ(box.owner, m_page->GetWindow());
        EXPECT_EQ(box.detail, "The server's service is the systemd unit vestrel.service. Controlling the service "
                              "needs authorisation, which this user does not have.");
        // The reference box points into the recorder's list and is invalid from here on, so all
        // checks that use it come before. Clearing also leaves only the restart's box for the next
        // check.
        m_boxes.Clear();
        m_page->RestartServer();  // the stop step passes (already stopped), the start is refused
        // The message names the command the operator gave, a restart, although the request that
        // was refused is the start.
        EXPECT_THAT(m_boxes.Texts(), ElementsAre("Unexpected Windows NT error number 5 occurred while attempting "
                                                 "to restart the 'Pellory Vestrel 2.0' service."));
    });
}

TEST_F(ServerPageTest, AStopThatNeverEndsIsReportedAfterTwentySeconds) {
    MakePage();
    AddServer("active", "running");
    // The script ends in the deactivating state and never reaches inactive, so the page has to
    // give up by itself.
    m_fake.ScriptStop(kUnit, {"deactivating stop-sigterm 0"});
    bool waitCursorDuringBox = false;
    // The recorder runs this while the box counts as open, the only moment at which the cursor
    // during the box can be observed.
    m_boxes.OnNextBox([&](const MessageBoxCall&) { waitCursorDuringBox = CWaitCursor::IsShown(); });
    const auto start = std::chrono::steady_clock::now();
    Run([&] {
        Item<QPushButton>(Page::IDC_STOP)->click();
        // A unit that is deactivating would give Start alone if the state were read again. The
        // unchanged buttons show that a failed command does not refresh them.
        EXPECT_EQ(ButtonStates(), (Buttons{false, true, true}));  // as they were
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The clock starts before the sheet opens, so the upper bound leaves three seconds for showing
    // the sheet and for polling on top of the twenty seconds of waiting.
    EXPECT_GE(elapsed, std::chrono::milliseconds(20000));
    EXPECT_LT(elapsed, std::chrono::milliseconds(23000));
    EXPECT_THAT(m_boxes.Texts(), ElementsAre("Unexpected Windows NT error number 1053 occurred while attempting to "
                                             "stop the 'Pellory Vestrel 2.0' service."));
    EXPECT_THAT(m_boxes.Calls()[0].detail.toStdString(),
                ::testing::StartsWith("The server's service is the systemd unit vestrel.service. The service did "
                                      "not respond in time"));
    EXPECT_TRUE(waitCursorDuringBox);
    EXPECT_FALSE(CWaitCursor::IsShown());
}

TEST_F(ServerPageTest, AMissingUnitIsReportedAndDisablesEveryCommand) {
    MakePage();
    // No unit was added, so the state query fails while the sheet opens. The recorder answers the
    // resulting box at once, and the sheet goes on to run the script.
    Run([&] {
        EXPECT_EQ(ButtonStates(), (Buttons{false, false, false}));
        const QString tip = "The state of the server's service could not be determined.";
        EXPECT_EQ(ButtonTips(), QStringList({tip, tip, tip}));
    });
    EXPECT_THAT(m_boxes.Texts(), ElementsAre("Unexpected Windows NT error number 1060 occurred while attempting to "
                                             "determine the status of the 'Pellory Vestrel 2.0' service."));
    EXPECT_EQ(m_boxes.Calls()[0].caption, "Vestrel Administrator");
    EXPECT_EQ(m_boxes.Calls()[0].detail,
              "The server's service is the systemd unit vestrel.service. The unit is not installed on this machine.");
}

TEST_F(ServerPageTest, WithoutAServiceManagerEveryCommandIsDisabledSilently) {
    // This directory exists where systemd is the running init system. There the page could reach a
    // real service manager even without the fake, and the test would prove nothing.
    if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "this machine runs systemd";
    MakePage();
    AddServer("inactive", "dead");
    // Copied into a string because the pointer from getenv may not survive the unsetenv. The value
    // is put back after the run for whatever uses the variable later.
    const std::string bus = std::getenv("VESTREL_SERVICE_BUS");
    ::unsetenv("VESTREL_SERVICE_BUS");
    Run([&] {
        EXPECT_EQ(ButtonStates(), (Buttons{false, false, false}));
        const QString tip =
            "No service manager can be reached on this machine, so the server cannot be started or stopped here.";
        EXPECT_EQ(ButtonTips(), QStringList({tip, tip, tip}));
    });
    ::setenv("VESTREL_SERVICE_BUS", bus.c_str(), 1);
    // Unlike a missing unit, an absent service manager is explained only by the tool tips, with no
    // box when the page is shown.
    EXPECT_TRUE(m_boxes.Calls().empty());
    // The fake is still running and knows the unit, so an empty list shows that the page did not
    // reach it by another way.
    EXPECT_TRUE(m_fake.Calls().empty());
}

}  // namespace
