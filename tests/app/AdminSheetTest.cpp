// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up's command line, caption and failure texts; the administrator sheet's
// pages, its save after OK, Apply and Cancel, the leave-page check and the help
// contexts. The sheet's tests run beside the fake systemd (with-fake-systemd.sh)
// with the server's unit stopped, so no machine's own service manager is asked.
#include "TestAdministration.h"
#include "LayoutCheck.h"
#include "UiTestSupport.h"

#include "app/CAdminApp.h"
#include "app/CVSAdminSheet.h"
#include "datasources/CDataSourcesPage.h"
#include "config/CRegistryException.h"
#include "config/ListedSection.h"
#include "debugging/CDebugPage.h"
#include "mappings/CTemplatePage.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "platform/registry/Journal.h"
#include "platform/registry/Registry.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteRegistry.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/CHelpViewer.h"
#include "platform/ui/HelpFile.h"
#include "platform/ui/ListBox.h"
#include "mail/CMailPage.h"
#include "server/CServerPage.h"
#include "tags/CTagsPage.h"
#include "tests/fakes/systemd/FakeSystemd.h"
#include "tools/vsreg/UndoCommand.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QComboBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using Page = CServerPage;  // its control ids

namespace {

// Each row gives the argument text, whether a machine option is found in it, the machine name and
// the caption. The rows hold the parser to its exact reading: whatever follows the option up to
// the end of the text is the name, blanks and tabs around it go, and one leading pair of
// backslashes is removed, so three backslashes before SERVER1 leave one.
TEST(ParseCommandLineTest, OptionsAndMachineNames) {
    struct Case {
        const char* text;
        bool found;
        const char* name;
        const char* caption;
    };
    // The short option is matched wherever it stands in the text. In "--remoteweb01" the long form
    // is not a word of its own, so "-r" is found at the second hyphen and "emoteweb01" is left as
    // the name. In "-x --remote web01" the long form is not the first argument, which gives "emote
    // web01" the same way.
    const std::vector<Case> cases = {
        {"", false, "", "Vestrel Administrator"},
        {"-r SERVER1", true, "SERVER1", "Vestrel Administrator - SERVER1"},
        {"-r \\\\SERVER1", true, "SERVER1", "Vestrel Administrator - SERVER1"},
        {"-RSERVER1", true, "SERVER1", "Vestrel Administrator - SERVER1"},
        {"-R   SERVER1  ", true, "SERVER1", "Vestrel Administrator - SERVER1"},
        {"-r SERVER1 -x", true, "SERVER1 -x", "Vestrel Administrator - SERVER1 -x"},
        {"/r SERVER1", false, "", "Vestrel Administrator"},
        {"-r", true, "", "Vestrel Administrator - "},
        {"-r \\\\\\SERVER1", true, "\\SERVER1", "Vestrel Administrator - \\SERVER1"},
        {"x-rSERVER1", true, "SERVER1", "Vestrel Administrator - SERVER1"},  // inside a word
        {"-R ONE -r TWO", true, "TWO", "Vestrel Administrator - TWO"},       // "-r" is looked for first
        {"-r\t\\\\SERVER1\t", true, "SERVER1", "Vestrel Administrator - SERVER1"},
        {"-r \\\\", true, "", "Vestrel Administrator - "},
        {"-x", false, "", "Vestrel Administrator"},
        // The long form, only as the first argument and as a word of its own.
        {"--remote web01", true, "web01", "Vestrel Administrator - web01"},
        {"--remote \\\\web01 -x", true, "web01 -x", "Vestrel Administrator - web01 -x"},
        {"--remote", true, "", "Vestrel Administrator - "},
        {"--remote\tweb01", true, "web01", "Vestrel Administrator - web01"},
        {"--remoteweb01", true, "emoteweb01", "Vestrel Administrator - emoteweb01"},  // read as today
        {"-x --remote web01", true, "emote web01", "Vestrel Administrator - emote web01"},
        {"--help", false, "", "Vestrel Administrator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The name starts out filled, so the rows that find no option also show that the parser
        // empties it; a name left alone would still read "left over".
        std::string name = "left over";
        EXPECT_EQ(CAdminApp::ParseCommandLine(c.text, name), c.found);
        EXPECT_EQ(name, c.name);
        // The caption depends on the flag as well as on the name: "-r" alone is found with an
        // empty name and gives the title with " - " behind it, while "-x" with the same empty name
        // gives the bare title.
        EXPECT_EQ(CAdminApp::CaptionFor(c.found, name), QString(c.caption));
    }
}

// Code 1722 has a text of its own that names the machine; the other codes tried here show the
// exception's own description and leave the machine out. An empty machine name is put in as it is,
// which leaves a blank before the full stop.
TEST(StartupFailureTest, UnreachableMachineAndOtherCodes) {
    EXPECT_EQ(CAdminApp::FailureMessage(CRegistryException(1722), "SERVER1"),
              "Unable to connect to remote computer SERVER1.\n\n"
              " Please verify that you have specified a valid network\n"
              "machine name and that you have the required permissions\n"
              "to remotely administer the machine.");
    EXPECT_TRUE(CAdminApp::FailureMessage(CRegistryException(1722), "").startsWith(
        "Unable to connect to remote computer .\n\n"));
    for (long code : {5L, 2L, 1009L}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CAdminApp::FailureMessage(CRegistryException(code), "SERVER1"),
                  QString::fromStdString(CRegistryException(code).GetDescription()));
    }
}

// Every row passes the same ssh text, but only the 1722 row expects it back, so a connection's
// words do not end up beside a store error. For code 5 the machine name decides the wording:
// without one the store file is named by its path, with one the machine is named instead.
TEST(StartupFailureTest, TheDetailGivesTheCauseAndNamesTheStore) {
    const QString hive = QString::fromStdString(platform::MachineHivePath());
    struct Case {
        long code;
        const char* machine;
        QString detail;
    };
    const std::vector<Case> cases = {
        {1722, "SERVER1", "ssh: Could not resolve hostname SERVER1"},
        {5, "", "Access to the configuration store file " + hive + " was denied to this user."},
        {5, "SERVER1", "Access to the configuration store on SERVER1 was denied to this user."},
        {1009, "", "The configuration store file " + hive + " is not a valid store: it is damaged or is not a store at all."},
        {2, "", "The error occurred in the configuration store file " + hive + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CAdminApp::FailureDetail(CRegistryException(c.code), c.machine,
                                           "ssh: Could not resolve hostname SERVER1"),
                  c.detail);
    }
    // When the connection gave no text, the detail is empty and no general sentence takes its
    // place.
    EXPECT_EQ(CAdminApp::FailureDetail(CRegistryException(1722), "SERVER1", ""), "");
}

// The whole argument has to match, letter for letter: a trailing blank, a capital or one more
// letter, as in "--versions", gives an empty text.
TEST(InformationOptionTest, HelpAndVersionOnlyAsTheWholeArgument) {
    EXPECT_THAT(CAdminApp::InformationFor("--help"), ::testing::StartsWith("Usage: vestrel-admin [-r MACHINE"));
    EXPECT_THAT(CAdminApp::InformationFor("--version"), ::testing::MatchesRegex("vestrel-admin [0-9.]+.*\n"));
    for (const char* other : {"", "-r", "--remote", "--Help", "--help ", "-h", "--versions"})
        EXPECT_EQ(CAdminApp::InformationFor(other), "") << other;
}

// The tab picks the context, and on two tabs the title of the active window can change it: a title
// that begins with "Settings for" turns 1 into 2 on Data Sources, and that beginning or "Add"
// turns 6 into 7 on VSX Tags. The beginning is compared with letter case. "Add" is long enough and
// "Ad" is not. The Server tab gives 3 under either title tried, and no tab gives 0.
TEST(HelpContextTest, TabAndActiveWindowTitle) {
    struct Case {
        CVSAdminSheet::SheetTab tab;
        const char* title;
        int context;  // 0: the topics window
    };
    const std::vector<Case> cases = {
        {CVSAdminSheet::kDataSourcesTab, "Settings for 'Sales'", 2},
        {CVSAdminSheet::kDataSourcesTab, "Settings for", 2},
        {CVSAdminSheet::kDataSourcesTab, "Vestrel Administrator", 1},
        {CVSAdminSheet::kDataSourcesTab, "settings for 'Sales'", 1},  // letter case counts
        {CVSAdminSheet::kDataSourcesTab, "Settings fo", 1},           // shorter than the text
        {CVSAdminSheet::kDataSourcesTab, "Add Custom Tag", 1},
        {CVSAdminSheet::kServerTab, "Vestrel Administrator", 3},
        {CVSAdminSheet::kServerTab, "Settings for 'Sales'", 3},
        {CVSAdminSheet::kDebuggingTab, "Select Directory", 4},
        {CVSAdminSheet::kMailTab, "Vestrel Administrator", 5},
        {CVSAdminSheet::kTagsTab, "Add Custom Tag", 7},
        {CVSAdminSheet::kTagsTab, "Settings for 'VSX_ORDER'", 7},
        {CVSAdminSheet::kTagsTab, "Add", 7},
        {CVSAdminSheet::kTagsTab, "Vestrel Administrator", 6},
        {CVSAdminSheet::kTagsTab, "add custom tag", 6},
        {CVSAdminSheet::kTagsTab, "Ad", 6},
        {CVSAdminSheet::kTagsTab, "", 6},
        {CVSAdminSheet::kMappingsTab, "Select Directory", 8},
        {CVSAdminSheet::kNoTab, "Vestrel Administrator", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tab) + " " + c.title);
        EXPECT_EQ(CVSAdminSheet::HelpContextFor(c.tab, c.title), c.context);
    }
}

// The eight contexts are the numbers that HelpContextTest expects from the tabs and dialogs. A new
// context needs a page in the built help and the counts here raised with it.
TEST(HelpPagesTest, TheBuiltProgramFindsAPageForEveryContext) {
    const HelpFile help = HelpFile::ForProgram(VESTREL_ADMIN_PROGRAM);
    ASSERT_TRUE(help.IsValid());
    for (int context = 1; context <= 8; ++context) EXPECT_FALSE(help.PageForContext(context).isEmpty()) << context;
    EXPECT_EQ(help.Topics().size(), 8u);
}

// The page is read as a file and its white space folded by simplified(), so the sentence is found
// even where the source wraps it over several lines. The second check keeps the open-ended wording
// "from 0 up" off the page. Context 5 is the Mail tab's.
TEST(HelpPagesTest, TheMailPageGivesTheLimitOfThePortField) {
    const HelpFile help = HelpFile::ForProgram(VESTREL_ADMIN_PROGRAM);
    QFile page(help.PageForContext(5));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll()).simplified();
    EXPECT_TRUE(text.contains("Any whole number from 0 to 4294967295, the largest the field holds, is accepted"));
    EXPECT_FALSE(text.contains("from 0 up"));
}

// Opened beside a window that leaves it 361 pixels, the viewer shows every
// page without a horizontal scroll bar (the VSX Tags table, the commands).
TEST(HelpPagesTest, TheViewerOpensWideEnoughForThePageItShows) {
    const HelpFile help = HelpFile::ForProgram(VESTREL_ADMIN_PROGRAM);
    ASSERT_TRUE(help.IsValid());
    for (int context = 1; context <= 8; ++context) {
        SCOPED_TRACE(context);
        QWidget window;
        const QRect available = window.screen()->availableGeometry();
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Its frame ends 361 pixels and the gap before the screen's right edge.
        const int frame = window.frameGeometry().width() - window.width();
        // The window takes the left part of the screen, its frame included. On a screen 1920
        // pixels wide with no frame it gets 1920 - 361 - 8 = 1551 pixels, so 369 remain beside it:
        // the 361 for the viewer and the gap of 8.
        window.setGeometry(available.left(), available.top(), available.width() - 361 - 8 - frame, 300);
        QApplication::processEvents();
        CHelpViewer viewer(help);
        viewer.ShowPage(help.PageForContext(context));
        // Exposure and the events behind it come first, because the scroll bar's range is known
        // only after the page has been laid out at the viewer's real width.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        QApplication::processEvents();
        // A maximum of 0 means that the page has nothing to scroll sideways. The check after it
        // keeps the viewer from reaching that by growing past the right edge of the screen.
        EXPECT_EQ(viewer.Browser()->horizontalScrollBar()->maximum(), 0) << viewer.width();
        EXPECT_LE(viewer.frameGeometry().right(), available.right());
    }
}

// The sheet's tests share this fixture: one fake service unit, a store written and read through
// admin, and recorders for message boxes and help. A test builds a sheet, lets a script act inside
// its modal run and then looks at the store and the recorders. The three long scenarios take the
// Administration to work on as an argument, so that the same steps run on the local store and over
// a connection.
class AdminSheetTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no sheet is built without the fake
    // service manager. Clearing comes before adding the unit, so that it is the one unit the fake
    // knows.
    void SetUp() override {
        ASSERT_TRUE(fake.IsRunning()) << "run through with-fake-systemd.sh";
        fake.Clear();
        fake.AddUnit("vestrel.service", "loaded", "inactive", "dead");
    }

    // Runs the sheet; script acts inside its modal run and must close it.
    int Run(CVSAdminSheet& sheet, std::function<void(QWidget*)> script) {
        // The script has to be registered before DoModal, which returns only when the sheet has
        // been closed. The value returned is the sheet's result, IDOK or IDCANCEL in these tests.
        OnNextModal(std::move(script));
        return sheet.DoModal();
    }

    // The tab index of a page of the sheet, -1 for none.
    static int IndexOf(const CVSAdminSheet& sheet, const CPropertyPage* page) {
        // SetActivePage is called with an index and the accessors give page pointers, so the tests
        // look the index up here instead of relying on a number.
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            if (sheet.GetPage(i) == page) return i;
        return -1;
    }

    // Looks on the Server page only. A page's window is built when its tab first shows, so the
    // sheets that use this start on kServerTab.
    static QLineEdit* Edit(CVSAdminSheet& sheet, int id) { return sheet.ServerPage()->GetDlgItem<QLineEdit>(id); }

    // Replaces the whole text by key events. The old text is selected and deleted first, because
    // typed keys would otherwise be inserted into it. The keys go through the edit as an
    // operator's would, so the page marks itself modified and Apply becomes enabled, which the
    // tests rely on.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // The Server values in the order the tests list them: the request switch, its number, the time
    // switch and its seconds. The defaults read "1", "15", "1", "60", and a value not stored reads
    // "<missing>".
    std::vector<std::string> ServerValues() {
        std::vector<std::string> values;
        for (const char* name : {"LimitRequests", "MaxRequests", "LimitTime", "MaxSeconds"})
            values.push_back(admin.Value("Server", name));
        return values;
    }

    // The Mail values in the order the tests list them; with nothing set by the operator an OK
    // leaves "", "25", "180", "1", "0". The empty server name is a stored empty text and differs
    // from "<missing>".
    std::vector<std::string> MailValues() {
        std::vector<std::string> values;
        for (const char* name : {"MailServer", "SMTPPort", "Timeout", "LogSeverity", "LogMessages"})
            values.push_back(admin.Value("Mail", name));
        return values;
    }

    // Another program's writes to the administered store.
    struct OtherProgram {
        // Takes the section, the value name and the text, in that order. All three are strings, so
        // the compiler does not notice two that are swapped.
        std::function<void(const std::string&, const std::string&, const std::string&)> set;
        // Removes a section with everything below it. The scenarios call it to clear up before
        // each case, also when the section does not exist, so an implementation has to accept a
        // missing one.
        std::function<void(const std::string&)> remove;
    };
    void ChangesMeanwhile(Administration& target, const OtherProgram& other, const std::string& program);
    // Lists that another program removes while the operator adds to them.
    void RemovedMeanwhile(Administration& target, const OtherProgram& other);
    // Keep theirs, and a value left as read, on the Server and Debugging pages;
    // program: the command that runs vsreg on target's store.
    void KeepTheirsReloads(Administration& target, const std::string& program);

    // Reads through a key opened afresh, so it shows what the store holds at this moment and not
    // what an open sheet has read. A missing section and a missing value both end in the exception
    // and give the same "<missing>".
    static std::string ValueOf(Administration& target, const std::string& section, const std::string& name) {
        try {
            return RegistryKey(target.Root(), section, KEY_READ).GetText(name);
        } catch (const CRegistryException&) {
            return "<missing>";
        }
    }

    // A machine of the stand-in ssh, reached through a connection from here
    // on; its directory.
    std::string RemoteMachine(const std::string& name) {
        const std::string directory = admin.Directory() + "/machines/" + name;
        std::filesystem::create_directories(directory);
        ::setenv("VESTREL_SSH", VESTREL_STANDIN_SSH, 1);
        ::setenv("VESTREL_TEST_VSREG", VESTREL_VSREG_PROGRAM, 1);
        ::setenv("VESTREL_TEST_MACHINES", (admin.Directory() + "/machines").c_str(), 1);
        platform::EnableRemoteRegistry();
        return directory;
    }

    FakeSystemd fake;
    TestAdministration admin;
    // Takes the place of the operator at message boxes: it records each call, gives the queued
    // answers in order, and can run a function while a box is open, which lets a test change the
    // store at that moment.
    MessageBoxRecorder boxes;
    // Records the help contexts asked for, in the order of the requests, so a test can compare the
    // whole sequence at its end.
    HelpRecorder help;
};

// The order of the pages ties the page pointers to the SheetTab numbers, which other tests pass as
// the first tab and to SetActivePage. The blanks in the titles of Server and Mail are part of the
// text and are compared as such. A null page belongs to no tab.
TEST_F(AdminSheetTest, HoldsItsPagesInTabOrderWithTheirTitlesAndTheIcon) {
    CVSAdminSheet sheet("Vestrel Administrator");
    EXPECT_EQ(sheet.windowTitle(), "Vestrel Administrator");
    ASSERT_EQ(sheet.GetPageCount(), 6);
    const std::vector<std::pair<CPropertyPage*, CVSAdminSheet::SheetTab>> pages = {
        {sheet.DataSourcesPage(), CVSAdminSheet::kDataSourcesTab},
        {sheet.ServerPage(), CVSAdminSheet::kServerTab},
        {sheet.DebugPage(), CVSAdminSheet::kDebuggingTab},
        {sheet.MailPage(), CVSAdminSheet::kMailTab},
        {sheet.TagsPage(), CVSAdminSheet::kTagsTab},
        {sheet.MappingsPage(), CVSAdminSheet::kMappingsTab},
    };
    QStringList titles;
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        EXPECT_EQ(sheet.GetPage(i), pages[i].first) << i;
        EXPECT_EQ(sheet.TabOf(pages[i].first), pages[i].second) << i;
        EXPECT_EQ(pages[i].first->GetWindow(), nullptr) << i;  // built when its tab first shows
        titles.append(sheet.GetPage(i)->GetTitle());
    }
    EXPECT_THAT(titles, ElementsAre("Data Sources", "   Server   ", "Debugging", "    Mail    ", "VSX Tags", "Mappings"));
    EXPECT_EQ(sheet.TabOf(nullptr), CVSAdminSheet::kNoTab);
    EXPECT_FALSE(sheet.windowIcon().isNull());
    // The built-in 128 by 128 picture, whenever it is read.
    const QImage picture(":/vestrel-admin/vestrel-admin-128.png");
    // Checked before the comparison below, which would tell nothing if the picture could not be
    // read.
    ASSERT_FALSE(picture.isNull());
    EXPECT_THAT(sheet.windowIcon().availableSizes(), ElementsAre(QSize(128, 128)));
    // Images of different pixel formats compare unequal even with the same colours, so the icon's
    // image is brought to the picture's format first.
    EXPECT_EQ(sheet.windowIcon().pixmap(QSize(128, 128)).toImage().convertToFormat(picture.format()), picture);
}

// The three stored values give the Mail, VSX Tags and Mappings pages something to show, so their
// layout is examined with content and not just empty.
TEST_F(AdminSheetTest, EveryPageShowsItsControlsInFullInsideTheSheet) {
    admin.SetValue("Mail", "MailServer", "smtp.example.org");
    admin.SetValue("CustomTags\\VSX_HELLO", "ProcedureName", "ProcessTagRequest");
    admin.SetValue("Templates", "/shop", "/srv/vestrel/shop");
    CVSAdminSheet sheet("Vestrel Administrator");
    Run(sheet, [&](QWidget* modal) {
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            SCOPED_TRACE(sheet.GetPage(i)->GetTitle().toStdString());
            ASSERT_TRUE(sheet.SetActivePage(i));
            // Lets the layout of the page just shown take effect, since the sizes below are read
            // at once.
            QApplication::processEvents();
            QWidget* page = sheet.GetPage(i)->GetWindow();
            ASSERT_NE(page, nullptr);
            EXPECT_GE(page->width(), page->minimumSizeHint().width());
            EXPECT_GE(page->height(), page->minimumSizeHint().height());
            // The page's rectangle is carried over into the sheet's coordinates; it has to lie
            // wholly inside the sheet, so a page cut off at an edge fails even when its own size
            // is large enough.
            EXPECT_TRUE(modal->rect().contains(QRect(page->mapTo(modal, QPoint()), page->size())));
            EXPECT_THAT(LayoutFaults(page), ::testing::IsEmpty());
        }
        EXPECT_THAT(LayoutFaults(modal), ::testing::IsEmpty());
        ClickControl(modal, IDCANCEL);
    });
}

// Buttons and drop-down lists keep their width when the operator makes the
// sheet wider; the edits and lists take the room.
TEST_F(AdminSheetTest, ButtonsAndDropDownListsKeepTheirWidthWhenTheSheetGrows) {
    CVSAdminSheet sheet("Vestrel Administrator");
    Run(sheet, [&](QWidget* modal) {
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            SCOPED_TRACE(sheet.GetPage(i)->GetTitle().toStdString());
            ASSERT_TRUE(sheet.SetActivePage(i));
            QWidget* page = sheet.GetPage(i)->GetWindow();
            const QSize normal = modal->size();
            QApplication::processEvents();
            // The widths are taken after the layout at the normal size has settled and compared
            // after another round of events at 600 pixels more. Without either round the old
            // geometry could be read. The sheet then goes back to its normal size, so that the
            // next page is measured from the same start.
            std::vector<std::pair<QWidget*, int>> widths;
            for (QWidget* control : page->findChildren<QWidget*>()) {
                if (qobject_cast<QPushButton*>(control) || qobject_cast<QComboBox*>(control))
                    widths.emplace_back(control, control->width());
            }
            modal->resize(normal + QSize(600, 0));
            QApplication::processEvents();
            for (const auto& [control, width] : widths)
                EXPECT_EQ(control->width(), width) << ControlIdOf(control);
            modal->resize(normal);
            QApplication::processEvents();
        }
        ClickControl(modal, IDCANCEL);
    });
}

// Each case builds a new sheet over another state of the server's unit, because that state decides
// which commands are enabled and so which control gets the focus first: the check box without a
// unit, Start for a stopped server and Stop for a running one.
TEST_F(AdminSheetTest, ABoxOfTheFirstPageAppearsOverTheSheetAndTheFirstEnabledFieldHasTheFocus) {
    struct Case {
        const char* activeState;  // nullptr: no unit, so the page reports while it is built
        int focused;
    };
    const std::vector<Case> cases = {
        {nullptr, 1070},      // every command disabled: the first check box
        {"inactive", 1046},   // Start
        {"active", 1047},     // Stop, since Start is disabled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeState ? c.activeState : "no unit");
        fake.Clear();
        if (c.activeState) fake.AddUnit("vestrel.service", "loaded", c.activeState, c.activeState);
        boxes.Clear();
        // The Server page shown first.
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
        bool sheetShownDuringBox = false;
        // Runs while the box is open. The sheet must be visible by then and the box must belong to
        // the sheet's window, which shows that the page's report waits until the sheet is on the
        // screen.
        boxes.OnNextBox([&](const MessageBoxCall& call) {
            sheetShownDuringBox = sheet.isVisible() && call.owner && call.owner->window() == &sheet;
        });
        int focused = 0;
        Run(sheet, [&](QWidget* modal) {
            if (modal->focusWidget()) focused = ControlIdOf(modal->focusWidget());
            ClickControl(modal, IDCANCEL);
        });
        EXPECT_EQ(focused, c.focused);
        // Only the case without a unit reports something, so one box is expected there and none in
        // the other two.
        EXPECT_EQ(boxes.Calls().size(), c.activeState ? 0u : 1u);
        if (!c.activeState) {
            EXPECT_TRUE(sheetShownDuringBox);
        }
    }
}

// OK is clicked with no page visited beyond the first, so the values of the other pages have to
// come from what the sheet read when it was built. Missing values are stored with their defaults,
// and the list of mappings is left alone because nobody edited it.
TEST_F(AdminSheetTest, OkAtOnceWritesTheValuesOfEveryPageWithTheirDefaults) {
    admin.SetValue("Templates", "/images/", "/srv/images");
    // A directory of 1500 bytes is more than the list takes in. It is stored so that the test can
    // show that a mapping missing from the list is not deleted by the save.
    admin.SetValue("Templates", "/long/", std::string(1500, 'd'));
    admin.SetValue("Templates", "/docs/", "/srv/docs");
    CVSAdminSheet sheet("Vestrel Administrator");
    // Building the sheet has read the settings but stored no default yet; that waits for the
    // confirmation.
    EXPECT_EQ(admin.Value("Debug", "WriteSQLInfo"), "<missing>");
    admin.SetValue("Templates", "/later/", "/srv/later");  // another program's, kept: the list was not edited
    EXPECT_EQ(Run(sheet, [](QWidget* modal) { ClickControl(modal, IDOK); }), IDOK);
    EXPECT_THAT(ServerValues(), ElementsAre("1", "15", "1", "60"));
    std::vector<std::string> debug;
    for (const char* name : {"WriteDebugInfo", "WriteBenchmarkingInfo", "WriteQueryInfo", "WriteSQLInfo"})
        debug.push_back(admin.Value("Debug", name));
    EXPECT_THAT(debug, ElementsAre("0", "0", "0", "1"));
    EXPECT_EQ(admin.Value("Logging", "LogFilePath"), "");
    EXPECT_EQ(admin.Value("Logging", "AdminEMail"), "");
    // The listed names keep the order in which they were stored, with "/long/" left out and the
    // other program's "/later/" at the end.
    EXPECT_THAT(ReadListedNames(admin.Settings(), "Templates"), ElementsAre("/images/", "/docs/", "/later/"));
    // The value too long to list is kept.
    EXPECT_EQ(admin.Value("Templates", "/long/").size(), 1500u);
    EXPECT_EQ(admin.Value("Templates", "/later/"), "/srv/later");
    EXPECT_THAT(MailValues(), ElementsAre("", "25", "180", "1", "0"));
    // The Mail values above were saved although that page was never built, so saving must not
    // depend on its controls.
    EXPECT_EQ(sheet.MailPage()->GetWindow(), nullptr);
    EXPECT_TRUE(boxes.Calls().empty());
}

// The sheet creates the keys of its two lists, DebugIPList and Templates, as soon as it is built.
// The last check asks for a key that nobody made, which shows that HasSection does tell a missing
// key from an empty one.
TEST_F(AdminSheetTest, BuildingTheSheetLeavesAnEmptyAddressSection) {
    EXPECT_FALSE(admin.HasSection("Debug\\DebugIPList"));
    CVSAdminSheet sheet("Vestrel Administrator");
    EXPECT_TRUE(admin.HasSection("Debug\\DebugIPList"));
    EXPECT_TRUE(admin.HasSection("Templates"));
    EXPECT_FALSE(admin.HasSection("Debug\\DebugIPList\\x"));
}

// The two tabs are visited in turn and the recorder keeps that order: 4 for Debugging, then 8 for
// Mappings.
TEST_F(AdminSheetTest, HelpOnTheDebuggingAndMappingsTabsOpensTheirContexts) {
    CVSAdminSheet sheet("Vestrel Administrator");
    Run(sheet, [&](QWidget* modal) {
        for (CPropertyPage* page : std::vector<CPropertyPage*>{sheet.DebugPage(), sheet.MappingsPage()}) {
            EXPECT_TRUE(sheet.SetActivePage(IndexOf(sheet, page)));
            ClickControl(modal, IDHELP);
        }
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_THAT(help.Contexts(), ElementsAre(4, 8));
}

// Three things meet at one OK without an edit. Stored values such as LimitTime "0" and LogSeverity
// "7" stay, missing ones get their defaults, and what another program changed after the sheet read
// it stays that program's: MaxRequests ends as "99", not as the "25" the sheet still shows. As the
// operator changed nothing, there is no conflict and no box.
TEST_F(AdminSheetTest, OkWritesBackWhatWasReadAndFillsInTheMissingValues) {
    admin.SetValue("Server", "MaxRequests", "25");
    admin.SetValue("Server", "LimitTime", "0");
    admin.SetValue("Mail", "MailServer", "smtp.example.org");
    admin.SetValue("Mail", "LogSeverity", "7");
    CVSAdminSheet sheet("Vestrel Administrator");
    // Another program's changes of values the operator left as read are kept.
    admin.SetValue("Server", "MaxRequests", "99");
    admin.SetValue("Mail", "SMTPPort", "2525");
    EXPECT_EQ(Run(sheet, [](QWidget* modal) { ClickControl(modal, IDOK); }), IDOK);
    EXPECT_THAT(ServerValues(), ElementsAre("1", "99", "0", "60"));
    EXPECT_THAT(MailValues(), ElementsAre("smtp.example.org", "2525", "180", "7", "0"));
    EXPECT_TRUE(boxes.Calls().empty());
}

// One OK is one change set of the journal, and vsreg undo puts back what it wrote.
TEST_F(AdminSheetTest, OkIsOneChangeSetThatUndoReverts) {
    admin.SetValue("Server", "MaxRequests", "25");
    CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
    EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                  Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
                  ClickControl(modal, IDOK);
              }),
              IDOK);
    ASSERT_THAT(ServerValues(), ElementsAre("1", "30", "1", "60"));

    // The query asks for the configuration root with everything below it, so the entries of all
    // sections come back in one list.
    platform::JournalQuery query;
    query.key = kConfigurationRoot;
    query.subtree = true;
    std::vector<platform::JournalEntry> entries;
    ASSERT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
    ASSERT_FALSE(entries.empty());
    // The journal gives its newest entry first. The OK was the last to write, so the change set of
    // that entry is the OK's.
    const std::string set = entries.front().changeSet;
    std::set<std::string> written;
    // Gathers the values written under that one change set. The four names looked for lie in two
    // sections, one edited and three filled in, which shows that the pages share the set.
    for (const auto& entry : entries)
        if (entry.changeSet == set) written.insert(entry.key + "\\" + entry.valueName);
    const std::string root = kConfigurationRoot;
    for (const char* value : {"Server\\MaxRequests", "Server\\LimitTime", "Mail\\SMTPPort", "Mail\\Timeout"})
        EXPECT_TRUE(written.contains(root + "\\" + value)) << value << " is not in the OK's change set";

    // Undo restores MaxRequests to the "25" stored before the OK and removes the values that the
    // OK created, so these read "<missing>" again and do not stay at their defaults.
    EXPECT_EQ(vsreg::RunUndo({set}), 0);
    EXPECT_THAT(ServerValues(), ElementsAre("<missing>", "25", "<missing>", "<missing>"));
    EXPECT_EQ(admin.Value("Mail", "Timeout"), "<missing>");
}

// An OK over what an earlier OK saved, every page visited, journals nothing:
// the address list and the mappings (one stored without its slashes) stay.
TEST_F(AdminSheetTest, AnOkThatChangesNothingJournalsNothing) {
    admin.SetValue("Templates", "/shop", "/srv/vestrel/shop");
    admin.SetValue("Templates", "/docs/", "/srv/vestrel/docs");
    admin.SetValue("Debug\\DebugIPList", "10.0.0.1", "");
    admin.SetValue("Debug\\DebugIPList", "10.0.0.2", "");
    // Gives key and value name of each journal entry below the configuration root. A second
    // writing of the same value would add an entry, so comparing two such lists shows a write even
    // when the data did not change.
    auto journaled = [] {
        platform::JournalQuery query;
        query.key = kConfigurationRoot;
        query.subtree = true;
        std::vector<platform::JournalEntry> entries;
        EXPECT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        std::vector<std::string> written;
        for (const auto& entry : entries) written.push_back(entry.key + "\\" + entry.valueName);
        return written;
    };
    // The first run has missing values to fill in, so its journal has to grow; the second finds
    // everything stored and has to leave the journal exactly as it was.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Taken before the sheet is built, so that a write made by building it would count as
        // well.
        const std::vector<std::string> before = journaled();
        CVSAdminSheet sheet("Vestrel Administrator");
        EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                      // Showing each page builds its controls, so the OK goes over values that
                      // have been through the edits and lists and not only through what was read.
                      for (int i = 0; i < sheet.GetPageCount(); ++i) sheet.SetActivePage(i);
                      ClickControl(modal, IDOK);
                  }),
                  IDOK);
        if (run == 0) {
            EXPECT_GT(journaled().size(), before.size()) << "the first OK fills in the missing values";
        } else {
            EXPECT_THAT(journaled(), ::testing::ElementsAreArray(before));
        }
    }
    EXPECT_EQ(admin.Value("Templates", "/shop"), "/srv/vestrel/shop");
    EXPECT_EQ(admin.Value("Debug\\DebugIPList", "10.0.0.2"), "");
}

// An Apply is a change set of its own; the OK after it (with the save after
// OK) another, and a write after the run joins neither.
TEST_F(AdminSheetTest, ApplyAndOkAreChangeSetsOfTheirOwn) {
    CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
    EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                  Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
                  ClickControl(modal, ID_APPLY_NOW);
                  Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "40");
                  ClickControl(modal, IDOK);
              }),
              IDOK);
    // Written after the sheet has closed, to show that its last change set has ended and does not
    // take in later writes.
    admin.SetValue("Server", "After", "1");
    platform::JournalQuery query;
    query.key = kConfigurationRoot;
    query.subtree = true;
    std::vector<platform::JournalEntry> entries;
    ASSERT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
    // "Key\name" and "Key\name=data" to the change set of its newest entry.
    std::map<std::string, std::string> setOf;
    const std::string root = std::string(kConfigurationRoot) + "\\";
    // An entry for the root itself has no section behind it and would make the substr below start
    // beyond its end, so keys no longer than the root with its backslash are passed over.
    for (const auto& entry : entries) {
        if (entry.key.size() <= root.size()) continue;
        // Journal data is raw bytes, and a text carries its terminating zeros; they are cut off so
        // that the map's keys read like "Server\MaxRequests=30".
        std::string data(entry.newData.begin(), entry.newData.end());
        while (!data.empty() && data.back() == '\0') data.pop_back();
        const std::string path = entry.key.substr(root.size()) + "\\" + entry.valueName;
        // try_emplace keeps the first entry it is given, and the journal runs from new to old, so
        // the newest write of a path stays. The second form, with the data, tells the two writes
        // of MaxRequests apart, the "30" of the Apply from the "40" of the OK.
        setOf.try_emplace(path, entry.changeSet);
        setOf.try_emplace(path + "=" + data, entry.changeSet);
    }
    const std::string applied = setOf["Server\\MaxRequests=30"];
    const std::string ok = setOf["Server\\MaxRequests=40"];
    // Looking up a path that was not journaled gives an empty text, so this check comes before the
    // comparison; two missing entries must not pass for change sets.
    ASSERT_FALSE(applied.empty() || ok.empty());
    EXPECT_NE(applied, ok);
    EXPECT_EQ(setOf["Mail\\Timeout"], ok);  // the save after OK
    EXPECT_NE(setOf["Server\\After=1"], ok);
    EXPECT_NE(setOf["Server\\After=1"], applied);
    // No change set stays open in the program after the run; otherwise writes made later by other
    // code would be recorded under the sheet's.
    EXPECT_TRUE(platform::CurrentChangeSet().empty());
}

// Other writes while the sheet is open: a value the operator also changed, one
// he left as read, an address added on both sides and a mapping replaced
// elsewhere while the operator added one. One box asks about what both
// changed; each answer leaves its own result, and the value left as read is
// always the other program's.
void AdminSheetTest::ChangesMeanwhile(Administration& target, const OtherProgram& other, const std::string& program) {
    // The values follow the order of the box's buttons, starting from the first named answer, so
    // they can be queued as they are.
    enum Answer { kOverwrite = kFirstNamedAnswer, kKeepTheirs, kCancel };
    struct Case {
        Answer answer;
        int result;
        std::string maxRequests, limitTime;
        std::vector<std::string> addresses, mappings;
    };
    const std::string docs = admin.Directory();
    // Overwrite puts the operator's lists in place of the others: his address alone, "/images/"
    // back at "/srv/a" and his "/docs/" added. Keep theirs drops his edits of MaxRequests and of
    // both lists, yet LimitTime is "1", since filling in a missing value conflicts with nobody.
    // After Cancel LimitTime is still missing, which shows that nothing at all was written.
    const Case cases[] = {
        {kOverwrite, IDOK, "30", "1", {"10.0.0.1"}, {"/images/=/srv/a", "/docs/=" + docs}},
        {kKeepTheirs, IDOK, "99", "1", {"10.0.0.9"}, {"/images/=/srv/b"}},
        {kCancel, IDCANCEL, "99", "<missing>", {"10.0.0.9"}, {"/images/=/srv/b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The cases share one store, so what the last one left has to go before the starting
        // values are set again.
        for (const char* section : {"Server", "Mail", "Debug", "Templates"}) other.remove(section);
        other.set("Server", "MaxRequests", "25");
        other.set("Templates", "/images/", "/srv/a");
        boxes.Clear();
        platform::JournalQuery query;
        query.key = kConfigurationRoot;
        query.subtree = true;
        std::vector<platform::JournalEntry> earlier;
        ASSERT_EQ(RegReadJournal(target.Context().Connection().Handle(), query, earlier), 0);
        std::int64_t before = 0;
        // The highest sequence number so far marks where this case begins; entries up to it are
        // dropped when the journal is read again below.
        for (const auto& entry : earlier) before = std::max(before, entry.sequence);
        // The sheet reads the store while it is being built. The other program's writes follow it
        // and come before the run, so they are changes the sheet has not seen.
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
        other.set("Server", "MaxRequests", "99");
        other.set("Mail", "SMTPPort", "2525");
        other.set("Debug\\DebugIPList", "10.0.0.9", "");
        other.set("Templates", "/images/", "/srv/b");
        boxes.QueueAnswer(c.answer);
        const int result = Run(sheet, [&](QWidget* modal) {
            Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
            ASSERT_TRUE(sheet.SetActivePage(CVSAdminSheet::kDebuggingTab));
            QTest::keyClicks(sheet.DebugPage()->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADDRESS), "10.0.0.1");
            sheet.DebugPage()->GetDlgItem<QPushButton>(CDebugPage::IDC_ADD)->click();
            ASSERT_TRUE(sheet.SetActivePage(CVSAdminSheet::kMappingsTab));
            CTemplatePage* mappings = sheet.MappingsPage();
            QTest::keyClicks(mappings->GetDlgItem<QLineEdit>(CTemplatePage::IDC_LOGICAL_PATH), "/docs/");
            QTest::keyClicks(mappings->GetDlgItem<QLineEdit>(CTemplatePage::IDC_DIRECTORY), QString::fromStdString(docs));
            mappings->GetDlgItem<QPushButton>(CTemplatePage::IDC_ADD)->click();
            ClickControl(modal, IDOK);
            // After Overwrite and Keep theirs the sheet has closed and the script is done. Only
            // the Cancel case goes on, and there the sheet must still offer Apply and Cancel with
            // the Server page modified.
            if (!modal->isVisible()) return;
            // Cancel in the box: nothing written, the sheet as before OK.
            EXPECT_TRUE(sheet.GetButton(ID_APPLY_NOW)->isEnabled());
            EXPECT_EQ(sheet.GetButton(IDCANCEL)->text(), "Cancel");
            EXPECT_TRUE(sheet.ServerPage()->IsModified());
            ClickControl(modal, IDCANCEL);
        });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(boxes.Calls().size(), 1u);
        const MessageBoxCall& box = boxes.Calls().front();
        EXPECT_EQ(box.text, "Other changes were made to this configuration while it was open.");
        EXPECT_EQ(box.caption, "Vestrel Administrator");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_EQ(box.buttonTexts, (QStringList{"Overwrite", "Keep theirs", "Cancel"}));
        // The detail text gives each place with what the sheet read and what the store holds now,
        // followed by who changed it and with which program. It also lists SMTPPort, which the
        // operator left as read, so he sees everything that changed and not just the conflicts.
        EXPECT_TRUE(box.detail.contains(R"(Server, value MaxRequests: read "25", now "99"; changed by )")) << box.detail.toStdString();
        EXPECT_TRUE(box.detail.contains(QString::fromStdString(" with " + program + " at "))) << box.detail.toStdString();
        EXPECT_TRUE(box.detail.contains(R"(Templates, value /images/: read "/srv/a", now "/srv/b")")) << box.detail.toStdString();
        EXPECT_TRUE(box.detail.contains(R"(Debug\DebugIPList, value 10.0.0.9: read no value, now "")")) << box.detail.toStdString();
        EXPECT_TRUE(box.detail.contains(R"(Mail, value SMTPPort: read no value, now "2525")")) << box.detail.toStdString();
        EXPECT_EQ(ValueOf(target, "Server", "MaxRequests"), c.maxRequests);
        EXPECT_EQ(ValueOf(target, "Server", "LimitTime"), c.limitTime);
        // The mail port reads "2525" under all three answers: Overwrite covers what the operator
        // changed and not a value he left as read.
        EXPECT_EQ(ValueOf(target, "Mail", "SMTPPort"), "2525");
        EXPECT_EQ(ReadListedNames(target.Settings(), "Debug\\DebugIPList"), c.addresses);
        std::vector<std::string> stored;
        for (const std::string& name : ReadListedNames(target.Settings(), "Templates"))
            stored.push_back(name + "=" + ValueOf(target, "Templates", name));
        EXPECT_EQ(stored, c.mappings);

        // The journal of this case: the sheet's writes are one change set, or none at all.
        std::vector<platform::JournalEntry> entries;
        ASSERT_EQ(RegReadJournal(target.Context().Connection().Handle(), query, entries), 0);
        // Leaves the entries written since the case began, those of the other program and those of
        // the sheet.
        std::erase_if(entries, [&](const auto& entry) { return entry.sequence <= before; });
        std::set<std::string> sets;
        // LimitTime is a value the other program does not write, so its entries mark the sheet's
        // own change set: one set after an OK and none after Cancel.
        for (const auto& entry : entries)
            if (entry.valueName == "LimitTime") sets.insert(entry.changeSet);
        EXPECT_EQ(sets.size(), c.result == IDOK ? 1u : 0u);
        // Keep theirs: the sheet's change set holds nothing of the places changed elsewhere.
        for (const auto& entry : entries) {
            // These are the places the other program wrote. After Keep theirs none of them may
            // stand in the sheet's change set, not even written back with the same text, as that
            // would put the change under the wrong program in the journal.
            const bool theirs = entry.valueName == "SMTPPort" || entry.valueName == "10.0.0.9" ||
                                entry.valueName == "/images/" || entry.valueName == "MaxRequests";
            EXPECT_FALSE(c.answer == kKeepTheirs && theirs && sets.contains(entry.changeSet)) << entry.valueName;
        }
    }
}

TEST_F(AdminSheetTest, OtherProgramsChangesMeanwhileAreAskedAboutOrKept) {
    const OtherProgram other{
        [&](const std::string& section, const std::string& name, const std::string& text) {
            admin.SetValue(section, name, text);
        },
        [&](const std::string& section) {
            // DeleteKeyTree raises an exception for a missing key, and the first case starts with
            // no sections, so the key is looked for first.
            if (admin.HasSection(section)) DeleteKeyTree(admin.Root(), section);
        }};
    // The other program's writes come from this test process itself, so the journal names the test
    // program as their author.
    ChangesMeanwhile(admin.Admin(), other, "test_app");
}

// The same over a connection (the stand-in ssh and vsreg serve), with vsreg as
// the other program on the administered machine's store.
TEST_F(AdminSheetTest, OtherProgramsChangesMeanwhileOverAConnection) {
    const std::string machines = admin.Directory() + "/machines";
    std::filesystem::create_directories(machines + "/SERVER1");
    ::setenv("VESTREL_SSH", VESTREL_STANDIN_SSH, 1);
    ::setenv("VESTREL_TEST_VSREG", VESTREL_VSREG_PROGRAM, 1);
    ::setenv("VESTREL_TEST_MACHINES", machines.c_str(), 1);
    platform::EnableRemoteRegistry();
    // The two variables in front make vsreg open the machine's own store directly, without the
    // connection the sheet uses. To the sheet it is a second program on the administered machine.
    const std::string store = "VESTREL_REGISTRY_DIR=" + machines + "/SERVER1/registry XDG_CONFIG_HOME=" + machines +
                              "/SERVER1/config " + VESTREL_VSREG_PROGRAM + " ";
    // The single quote opened here is closed by the commands below, after the section has been
    // added. Between the quotes the shell leaves the backslashes of the key path as they are.
    const std::string root = std::string("'HKLM\\") + kConfigurationRoot + "\\";
    const OtherProgram other{
        [&](const std::string& section, const std::string& name, const std::string& text) {
            ASSERT_EQ(std::system((store + "add " + root + section + "' /v '" + name + "' /d '" + text + "' /f >/dev/null").c_str()), 0);
        },
        [&](const std::string& section) {
            // The exit status is left aside, because the section may not exist yet when a case
            // clears up.
            std::system((store + "delete " + root + section + "' /f >/dev/null 2>&1").c_str());
        }};
    Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1");
    ChangesMeanwhile(remote, other, "vsreg");
    // The store's file in the machine's directory shows that the writes reached SERVER1's store
    // and not this machine's.
    EXPECT_TRUE(std::filesystem::exists(machines + "/SERVER1/registry/machine.db"));
}

// The address list and the mappings removed by another program while the
// operator added to both: one box names both keys; Overwrite writes the
// sheet's lists, Keep theirs and Cancel leave both removed.
void AdminSheetTest::RemovedMeanwhile(Administration& target, const OtherProgram& other) {
    enum Answer { kOverwrite = kFirstNamedAnswer, kKeepTheirs, kCancel };
    struct Case {
        Answer answer;
        int result;
        std::vector<std::string> addresses, mappings;
    };
    const std::string docs = admin.Directory();
    const Case cases[] = {
        {kOverwrite, IDOK, {"10.0.0.1", "10.0.0.9"}, {"/docs/=" + docs, "/images/=/srv/a"}},
        {kKeepTheirs, IDOK, {}, {}},
        {kCancel, IDCANCEL, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        for (const char* section : {"Debug", "Templates"}) other.remove(section);
        other.set("Debug\\DebugIPList", "10.0.0.9", "");
        other.set("Templates", "/images/", "/srv/a");
        boxes.Clear();
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kDebuggingTab);
        // Removed after the sheet has read both lists, so it holds entries of keys that no longer
        // exist.
        other.remove("Debug\\DebugIPList");
        other.remove("Templates");
        boxes.QueueAnswer(c.answer);
        const int result = Run(sheet, [&](QWidget* modal) {
            QTest::keyClicks(sheet.DebugPage()->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADDRESS), "10.0.0.1");
            sheet.DebugPage()->GetDlgItem<QPushButton>(CDebugPage::IDC_ADD)->click();
            ASSERT_TRUE(sheet.SetActivePage(CVSAdminSheet::kMappingsTab));
            CTemplatePage* mappings = sheet.MappingsPage();
            QTest::keyClicks(mappings->GetDlgItem<QLineEdit>(CTemplatePage::IDC_LOGICAL_PATH), "/docs/");
            QTest::keyClicks(mappings->GetDlgItem<QLineEdit>(CTemplatePage::IDC_DIRECTORY), QString::fromStdString(docs));
            mappings->GetDlgItem<QPushButton>(CTemplatePage::IDC_ADD)->click();
            ClickControl(modal, IDOK);
            // After Cancel in the box the sheet is still open and has to be closed here, or the
            // run would not end.
            if (modal->isVisible()) ClickControl(modal, IDCANCEL);
        });
        EXPECT_EQ(result, c.result);
        std::vector<std::string> addresses = ReadListedNames(target.Settings(), "Debug\\DebugIPList");
        // Removed and rebuilt lists are compared as sets: the order of the entries is not what
        // this scenario is about, so both sides are sorted.
        std::sort(addresses.begin(), addresses.end());
        EXPECT_EQ(addresses, c.addresses);
        std::vector<std::string> stored;
        for (const std::string& name : ReadListedNames(target.Settings(), "Templates"))
            stored.push_back(name + "=" + ValueOf(target, "Templates", name));
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, c.mappings);
        ASSERT_EQ(boxes.Calls().size(), 1u);
        const MessageBoxCall& box = boxes.Calls().front();
        EXPECT_EQ(box.text, "Other changes were made to this configuration while it was open.");
        // The whole key is gone, so the text speaks of the key itself and not of single values as
        // in ChangesMeanwhile.
        EXPECT_TRUE(box.detail.contains(R"(Debug\DebugIPList: read the key, now no key)")) << box.detail.toStdString();
        EXPECT_TRUE(box.detail.contains(R"(Templates: read the key, now no key)")) << box.detail.toStdString();
    }
}

TEST_F(AdminSheetTest, ListsRemovedElsewhereAreAskedAbout) {
    const OtherProgram other{
        [&](const std::string& section, const std::string& name, const std::string& text) {
            admin.SetValue(section, name, text);
        },
        [&](const std::string& section) {
            // The scenario clears sections that may not exist, and deleting a missing key would
            // raise an exception.
            if (admin.HasSection(section)) DeleteKeyTree(admin.Root(), section);
        }};
    RemovedMeanwhile(admin.Admin(), other);
}

TEST_F(AdminSheetTest, ListsRemovedElsewhereAreAskedAboutOverAConnection) {
    const std::string machines = admin.Directory() + "/machines";
    RemoteMachine("SERVER1");
    // vsreg works straight on SERVER1's store directory, while the sheet under test goes through
    // the connection.
    const std::string store = "VESTREL_REGISTRY_DIR=" + machines + "/SERVER1/registry XDG_CONFIG_HOME=" + machines +
                              "/SERVER1/config " + VESTREL_VSREG_PROGRAM + " ";
    const std::string root = std::string("'HKLM\\") + kConfigurationRoot + "\\";
    const OtherProgram other{
        [&](const std::string& section, const std::string& name, const std::string& text) {
            ASSERT_EQ(std::system((store + "add " + root + section + "' /v '" + name + "' /d '" + text + "' /f >/dev/null").c_str()), 0);
        },
        [&](const std::string& section) {
            std::system((store + "delete " + root + section + "' /f >/dev/null 2>&1").c_str());
        }};
    Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1");
    RemovedMeanwhile(remote, other);
}

// A link lost at the batch of an Apply or an OK, after an earlier Apply went
// through: nothing more is written, the operator is told with the cause in
// the detail text, and the sheet stays open with the Apply button, the Close
// button and the page's modified state as they were before.
TEST_F(AdminSheetTest, ALostLinkAtTheBatchLeavesTheSheetAsItWasBeforeTheConfirmation) {
    RemoteMachine("SERVER1");
    ::setenv("VESTREL_TEST_VSREG", VESTREL_KILL_RELAY, 1);
    ::setenv("KILL_RELAY_VSREG", VESTREL_VSREG_PROGRAM, 1);
    ::setenv("KILL_RELAY_AT", "before", 1);
    ::setenv("KILL_RELAY_PASS", "1", 1);
    // Apply and OK are tried in turn, since both send the batch on which the link is lost and both
    // have to leave the sheet open.
    for (const int confirm : {ID_APPLY_NOW, IDOK}) {
        SCOPED_TRACE(confirm);
        boxes.Clear();
        {
            // The sheet and its connection live in a block of their own, so they are gone before
            // the store is examined through a new connection.
            Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1");
            CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
            EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                          Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
                          ClickControl(modal, ID_APPLY_NOW);
                          // The first Apply has to go through: the button then reads "Close", and
                          // that is the state to which the failed confirmation is compared.
                          ASSERT_TRUE(boxes.Calls().empty());
                          ASSERT_EQ(sheet.GetButton(IDCANCEL)->text(), "Close");
                          Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "40");
                          ClickControl(modal, confirm);
                          EXPECT_TRUE(modal->isVisible());
                          EXPECT_TRUE(sheet.GetButton(ID_APPLY_NOW)->isEnabled());
                          EXPECT_EQ(sheet.GetButton(IDCANCEL)->text(), "Close");
                          EXPECT_TRUE(sheet.ServerPage()->IsModified());
                          // The failed batch also held values of other pages. Only the page the
                          // operator edited may count as modified afterwards.
                          EXPECT_FALSE(sheet.MailPage()->IsModified());
                          ClickControl(modal, IDCANCEL);
                      }),
                      IDCANCEL);
        }
        ASSERT_EQ(boxes.Calls().size(), 1u);
        const MessageBoxCall& box = boxes.Calls().front();
        EXPECT_EQ(box.text, "Error number 1722 was encountered while attempting to access the Registry. "
                            "The settings were not saved.");
        EXPECT_EQ(box.caption, "Vestrel Administrator");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_TRUE(box.detail.contains("the connection was lost")) << box.detail.toStdString();
        ::setenv("VESTREL_TEST_VSREG", VESTREL_VSREG_PROGRAM, 1);
        Administration after(RegistryKey::Connect("SERVER1"), "SERVER1");
        // Read over a fresh connection without the relay: "30" from the first Apply is stored, and
        // the "40" of the lost batch is not.
        EXPECT_EQ(ValueOf(after, "Server", "MaxRequests"), "30");
        ::setenv("VESTREL_TEST_VSREG", VESTREL_KILL_RELAY, 1);
    }
    ::setenv("VESTREL_TEST_VSREG", VESTREL_VSREG_PROGRAM, 1);
    for (const char* name : {"KILL_RELAY_VSREG", "KILL_RELAY_AT", "KILL_RELAY_PASS"}) ::unsetenv(name);
}

// Against a helper that checks no conditions (versions 1 and 2) the sheet
// writes what it collected without them: an Apply and an OK both land, and
// standard error has one warning line naming the machine.
TEST_F(AdminSheetTest, AnOlderHelperTakesTheWritesWithOneWarningLine) {
    RemoteMachine("SERVER1");
    // The text lists the protocol versions that the relay offers, first one alone and then two.
    // Neither set includes the checking of conditions.
    for (const char* versions : {"1", "1 2"}) {
        SCOPED_TRACE(versions);
        ::setenv("VESTREL_SSH", VESTREL_FAKE_SSH_DIR "/version1-relay", 1);
        ::setenv("VESTREL_TEST_RELAY_VERSIONS", versions, 1);
        boxes.Clear();
        // The capture starts before the connection is made, so a warning given while connecting is
        // caught too. It is read after the inner block has closed the sheet and the connection.
        testing::internal::CaptureStderr();
        {
            Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1");
            CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
            EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                          Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
                          ClickControl(modal, ID_APPLY_NOW);
                          // A second value is edited so that the OK carries a change of the
                          // operator's own, next to the defaults it fills in.
                          Type(Edit(sheet, Page::IDC_MAX_SECONDS), "45");
                          ClickControl(modal, IDOK);
                      }),
                      IDOK);
            // The three values come from different writes: MaxRequests from the Apply, MaxSeconds
            // from the OK, and the Mail default from the saving of a page the operator did not
            // open.
            EXPECT_EQ(ValueOf(remote, "Server", "MaxRequests"), "30");
            EXPECT_EQ(ValueOf(remote, "Server", "MaxSeconds"), "45");
            EXPECT_EQ(ValueOf(remote, "Mail", "Timeout"), "180");
        }
        // The lines of this program, without the offscreen platform's notes.
        std::vector<std::string> lines;
        std::istringstream warned(testing::internal::GetCapturedStderr());
        for (std::string line; std::getline(warned, line);)
            if (!line.starts_with("This plugin does not support")) lines.push_back(line);
        // Two confirmations were written without conditions, yet one line is expected, so the
        // warning must not be repeated with each write.
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(lines[0].starts_with("warning: the vsreg helper on SERVER1 ")) << lines[0];
        EXPECT_TRUE(boxes.Calls().empty());
    }
    ::setenv("VESTREL_SSH", VESTREL_STANDIN_SSH, 1);
    ::unsetenv("VESTREL_TEST_RELAY_VERSIONS");
}

// Overwrite is the answer to the changes the box showed: a value that another
// program changes once more while the box is open is asked about again, and
// only a second Overwrite writes over it.
TEST_F(AdminSheetTest, OverwriteAsksAgainAboutAChangeMadeWhileTheBoxWasOpen) {
    enum Answer { kOverwrite = kFirstNamedAnswer, kKeepTheirs, kCancel };
    struct Case {
        Answer second;
        int result;
        std::string maxRequests;
    };
    // The first box gets Overwrite in both rows; the row gives the answer to the second box.
    // Overwrite stores the operator's "30", Cancel leaves the "77" written while the first box was
    // open.
    for (const Case& c : {Case{kOverwrite, IDOK, "30"}, Case{kCancel, IDCANCEL, "77"}}) {
        SCOPED_TRACE(c.second);
        admin.SetValue("Server", "MaxRequests", "25");
        boxes.Clear();
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
        admin.SetValue("Server", "MaxRequests", "99");
        // Runs while the first box is open, after its text was made, so "77" is a change that the
        // answer to this box cannot cover.
        boxes.OnNextBox([&](const MessageBoxCall&) { admin.SetValue("Server", "MaxRequests", "77"); });
        boxes.QueueAnswer(kOverwrite);
        boxes.QueueAnswer(c.second);
        EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                      Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
                      ClickControl(modal, IDOK);
                      if (modal->isVisible()) ClickControl(modal, IDCANCEL);
                  }),
                  c.result);
        // Both boxes name "25" as the value read, and the second shows "77" as the value now. The
        // base is still what the sheet loaded, while the store is looked at again before the
        // second question.
        ASSERT_EQ(boxes.Calls().size(), 2u);
        EXPECT_TRUE(boxes.Calls()[0].detail.contains(R"(Server, value MaxRequests: read "25", now "99")"))
            << boxes.Calls()[0].detail.toStdString();
        EXPECT_EQ(boxes.Calls()[1].text, "Other changes were made to this configuration while it was open.");
        EXPECT_TRUE(boxes.Calls()[1].detail.contains(R"(Server, value MaxRequests: read "25", now "77")"))
            << boxes.Calls()[1].detail.toStdString();
        EXPECT_EQ(admin.Value("Server", "MaxRequests"), c.maxRequests);
    }
}

// A box answered with Cancel changes nothing the sheet knows: at the next OK a
// value that the operator left as read and another program changed is still
// that program's, listed again beside the value both changed.
TEST_F(AdminSheetTest, AValueLeftAsReadStaysTheirsAtAnOkAfterACancelledBox) {
    enum Answer { kOverwrite = kFirstNamedAnswer, kKeepTheirs, kCancel };
    struct Case {
        Answer second;
        std::string maxRequests;
    };
    for (const Case& c : {Case{kOverwrite, "30"}, Case{kKeepTheirs, "99"}}) {
        SCOPED_TRACE(c.second);
        // The second row starts from the store of the first, so both sections are removed;
        // otherwise the mail port would be there when the sheet reads it and would not count as
        // changed.
        for (const char* section : {"Server", "Mail"})
            if (admin.HasSection(section)) DeleteKeyTree(admin.Root(), section);
        admin.SetValue("Server", "MaxRequests", "25");
        boxes.Clear();
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
        admin.SetValue("Server", "MaxRequests", "99");
        admin.SetValue("Mail", "SMTPPort", "2525");
        // The first box is cancelled and the second gets the row's answer; both OKs are clicked
        // inside one run of the same sheet.
        boxes.QueueAnswer(kCancel);
        boxes.QueueAnswer(c.second);
        EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                      Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
                      ClickControl(modal, IDOK);
                      // Cancel in the box returns to the open sheet, which the second OK needs.
                      ASSERT_TRUE(modal->isVisible());
                      ClickControl(modal, IDOK);
                  }),
                  IDOK);
        ASSERT_EQ(boxes.Calls().size(), 2u);
        // The two boxes must report the same: a cancelled box may not make the sheet take the
        // other program's values as read, or the second would no longer list them.
        for (const MessageBoxCall& box : boxes.Calls()) {
            EXPECT_TRUE(box.detail.contains(R"(Server, value MaxRequests: read "25", now "99")")) << box.detail.toStdString();
            EXPECT_TRUE(box.detail.contains(R"(Mail, value SMTPPort: read no value, now "2525")")) << box.detail.toStdString();
        }
        EXPECT_EQ(admin.Value("Server", "MaxRequests"), c.maxRequests);
        // The port stays at "2525" whether the conflict is overwritten or not, and the default
        // timeout beside it shows that the second OK did write.
        EXPECT_EQ(admin.Value("Mail", "SMTPPort"), "2525");
        EXPECT_EQ(admin.Value("Mail", "Timeout"), "180");
    }
}

// The round trips of an OK over a connection do not grow with what the
// operator changed: a change on every page that OK saves (Server, Debugging
// with its address list, Mail, Mappings) costs what one on the Server page
// costs. (Data Sources and VSX Tags write when the operator acts.)
TEST_F(AdminSheetTest, AnOkTakesTheSameRoundTripsForOnePageChangedAsForEvery) {
    RemoteMachine("SERVER1");
    const std::string docs = admin.Directory();
    struct Case {
        const char* what;
        std::function<void(CVSAdminSheet&)> change;
    };
    // The rows type different numbers, 31 and 32, so the second run has a real change to send
    // although the first has already stored its own.
    const Case cases[] = {
        {"one page", [](CVSAdminSheet& sheet) { Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "31"); }},
        {"every page OK saves", [&](CVSAdminSheet& sheet) {
             Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "32");
             ASSERT_TRUE(sheet.SetActivePage(CVSAdminSheet::kDebuggingTab));
             QTest::keyClicks(sheet.DebugPage()->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADDRESS), "10.0.0.2");
             sheet.DebugPage()->GetDlgItem<QPushButton>(CDebugPage::IDC_ADD)->click();
             Type(sheet.DebugPage()->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADMIN_EMAIL), "ops@example.org");
             ASSERT_TRUE(sheet.SetActivePage(IndexOf(sheet, sheet.MailPage())));
             Type(sheet.MailPage()->GetDlgItem<QLineEdit>(CMailPage::IDC_MAIL_SERVER), "smtp.example.org");
             ASSERT_TRUE(sheet.SetActivePage(CVSAdminSheet::kMappingsTab));
             CTemplatePage* mappings = sheet.MappingsPage();
             QTest::keyClicks(mappings->GetDlgItem<QLineEdit>(CTemplatePage::IDC_LOGICAL_PATH), "/docs/");
             QTest::keyClicks(mappings->GetDlgItem<QLineEdit>(CTemplatePage::IDC_DIRECTORY),
                              QString::fromStdString(docs));
             mappings->GetDlgItem<QPushButton>(CTemplatePage::IDC_ADD)->click();
         }},
    };
    std::vector<std::uint64_t> trips;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1");
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
        std::uint64_t before = 0;
        EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                      c.change(sheet);
                      // The count is taken after the edits and right before the click, so round
                      // trips made by building the sheet or showing its pages are not part of the
                      // difference.
                      before = platform::remote::RemoteConnection::RoundTrips();
                      ClickControl(modal, IDOK);
                  }),
                  IDOK);
        trips.push_back(platform::remote::RemoteConnection::RoundTrips() - before);
        EXPECT_TRUE(boxes.Calls().empty());
        // The stored values are checked for the second row only, to show that the equal count was
        // not reached by leaving a page out.
        if (trips.size() < 2) continue;
        EXPECT_EQ(ValueOf(remote, "Server", "MaxRequests"), "32");
        EXPECT_EQ(ValueOf(remote, "Mail", "MailServer"), "smtp.example.org");
        EXPECT_EQ(ReadListedNames(remote.Settings(), "Debug\\DebugIPList"), std::vector<std::string>{"10.0.0.2"});
        EXPECT_EQ(ValueOf(remote, "Templates", "/docs/"), docs);
    }
    // Sending one request per page or per value would make the second number larger than the
    // first.
    EXPECT_EQ(trips[0], trips[1]);
}

// An address that another program adds to the machine just before the OK's
// batch reaches it (the relay runs vsreg then) is reported and kept, never
// removed unseen by the address list's replacement.
TEST_F(AdminSheetTest, AnAddressAddedElsewhereJustBeforeTheBatchIsReportedAndKept) {
    const std::string machine = RemoteMachine("SERVER1");
    ::setenv("VESTREL_TEST_VSREG", VESTREL_FAKE_SSH_DIR "/write-before-batch-relay", 1);
    ::setenv("RELAY_VSREG", VESTREL_VSREG_PROGRAM, 1);
    // The command that the relay runs on the machine's side. It adds the address after the sheet
    // has collected its changes, so the sheet cannot know of it when it sends the batch.
    const std::string add = std::string(VESTREL_VSREG_PROGRAM) + " add 'HKLM\\" + kConfigurationRoot +
                            "\\Debug\\DebugIPList' /v 10.0.0.7 /d '' /f";
    ::setenv("RELAY_BEFORE_BATCH", add.c_str(), 1);
    {
        Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1");
        boxes.QueueAnswer(kFirstNamedAnswer + 1);  // Keep theirs
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kDebuggingTab);
        EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                      QTest::keyClicks(sheet.DebugPage()->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADDRESS), "10.0.0.1");
                      sheet.DebugPage()->GetDlgItem<QPushButton>(CDebugPage::IDC_ADD)->click();
                      ClickControl(modal, IDOK);
                  }),
                  IDOK);
        ASSERT_EQ(boxes.Calls().size(), 1u);
        EXPECT_EQ(boxes.Calls()[0].text, "Other changes were made to this configuration while it was open.");
        // The place is reported as "read no value", because the sheet's list did not hold this
        // address when it was loaded.
        EXPECT_TRUE(boxes.Calls()[0].detail.contains(R"(Debug\DebugIPList, value 10.0.0.7: read no value, now "")"))
            << boxes.Calls()[0].detail.toStdString();
        EXPECT_EQ(ReadListedNames(remote.Settings(), "Debug\\DebugIPList"), std::vector<std::string>{"10.0.0.7"});
    }
    ::setenv("VESTREL_TEST_VSREG", VESTREL_VSREG_PROGRAM, 1);
}

// On another machine the sheet's start reads the configuration root and the
// Data Sources page's list in one round trip; a helper that knows no tree
// request still gives the page its list.
TEST_F(AdminSheetTest, OnAnotherMachineTheStartReadsTheDataSourceListInTheSameRoundTrip) {
    const std::string machine = RemoteMachine("SERVER1");
    std::filesystem::create_directories(machine + "/odbc");
    // The file names the sources in the other order than the page is expected to list them, so the
    // test also sees them sorted.
    std::ofstream(machine + "/odbc/odbc.ini") << "[Far Two]\nDriver=SQLite3\n[Far One]\nDriver=SQLite3\n";
    for (const bool tree : {true, false}) {
        SCOPED_TRACE(tree ? "current helper" : "helper without the tree request");
        if (!tree) {
            ::setenv("VESTREL_SSH", VESTREL_FAKE_SSH_DIR "/version1-relay", 1);
            ::setenv("VESTREL_TEST_RELAY_VERSIONS", "1 2 3 4", 1);
            ::setenv("VESTREL_TEST_RELAY_NO_TREE", "1", 1);
        }
        // Counted from before the connection is made, so the single round trip expected below
        // covers the connecting, the root and the list together.
        const std::uint64_t before = platform::remote::RemoteConnection::RoundTrips();
        Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1", Administration::StartReads::FromOneRead);
        // The sheet is built between the beginning and the end of the start reads, so that what
        // its pages ask for while they are built can be answered from the one read.
        remote.BeginStartReads();
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, 0);
        remote.EndStartReads();
        std::uint64_t shown = 0;
        QStringList entries;
        EXPECT_EQ(Run(sheet, [&](QWidget* modal) {
                      // Taken as soon as the sheet runs, with the Data Sources page in front, so
                      // reads made by showing the list are counted.
                      shown = platform::remote::RemoteConnection::RoundTrips() - before;
                      entries = ListEntries(sheet.DataSourcesPage()->GetDlgItem<QListWidget>(CDataSourcesPage::IDC_DATA_SOURCES));
                      ClickControl(modal, IDCANCEL);
                  }),
                  IDCANCEL);
        EXPECT_EQ(entries, (QStringList{"Far One", "Far Two"}));
        // The count is required only where the helper knows the tree request. Without it more
        // trips may be needed, and the test asks just for the right list and no message box.
        if (tree) {
            EXPECT_EQ(shown, 1u);
        }
        EXPECT_TRUE(boxes.Calls().empty());
    }
    ::setenv("VESTREL_SSH", VESTREL_STANDIN_SSH, 1);
    ::unsetenv("VESTREL_TEST_RELAY_VERSIONS");
    ::unsetenv("VESTREL_TEST_RELAY_NO_TREE");
}

// The defaults that an OK would fill in must stay away as well, so the values are compared with
// "<missing>" and not with what was stored before.
TEST_F(AdminSheetTest, CancelWritesNothing) {
    CVSAdminSheet sheet("Vestrel Administrator");
    EXPECT_EQ(Run(sheet, [](QWidget* modal) { ClickControl(modal, IDCANCEL); }), IDCANCEL);
    EXPECT_THAT(ServerValues(), ElementsAre("<missing>", "<missing>", "<missing>", "<missing>"));
    EXPECT_EQ(admin.Value("Mail", "Timeout"), "<missing>");
}

// Follows the Apply button through one change: disabled at first, enabled by typing, disabled
// again once the values are written. From then on the closing button reads "Close", since Cancel
// can no longer take back what Apply stored. The "40" typed afterwards is dropped with the sheet.
TEST_F(AdminSheetTest, ApplyThenCancelKeepsWhatApplyWrote) {
    CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
    const int result = Run(sheet, [&](QWidget* modal) {
        QPushButton* apply = sheet.GetButton(ID_APPLY_NOW);
        EXPECT_FALSE(apply->isEnabled());
        Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
        EXPECT_TRUE(apply->isEnabled());
        ClickControl(modal, ID_APPLY_NOW);
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_EQ(sheet.GetButton(IDCANCEL)->text(), "Close");
        EXPECT_THAT(ServerValues(), ElementsAre("1", "30", "1", "60"));
        Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "40");
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_THAT(ServerValues(), ElementsAre("1", "30", "1", "60"));
}

// The check runs when the page is left by OK and also at Apply: each shows the box once and writes
// nothing. After the value is corrected the same sheet saves normally, so a refused confirmation
// leaves nothing behind that blocks the next.
TEST_F(AdminSheetTest, ABadValueKeepsThePageAndTheSheetOpen) {
    CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
    const int result = Run(sheet, [&](QWidget* modal) {
        Type(Edit(sheet, Page::IDC_MAX_SECONDS), "0");
        ClickControl(modal, IDOK);
        EXPECT_THAT(boxes.Texts(), ElementsAre("Please enter an integer between 1 and 100000."));
        EXPECT_TRUE(modal->isVisible());
        EXPECT_EQ(admin.Value("Server", "MaxSeconds"), "<missing>");
        ClickControl(modal, ID_APPLY_NOW);
        EXPECT_EQ(boxes.Calls().size(), 2u);
        // Still missing after the second refusal: neither the bad value nor the default was stored
        // in its place.
        EXPECT_EQ(admin.Value("Server", "MaxSeconds"), "<missing>");
        Type(Edit(sheet, Page::IDC_MAX_SECONDS), "120");
        ClickControl(modal, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_THAT(ServerValues(), ElementsAre("1", "15", "1", "120"));
}

// Help is asked for in three ways: by the button, by F1, and by OnHelp with a dialog in front. All
// give 3, because on the Server tab the title of the window in front changes nothing, not even one
// that gives context 2 on Data Sources.
TEST_F(AdminSheetTest, HelpOnTheServerTabOpensContextThree) {
    CVSAdminSheet sheet("Vestrel Administrator", nullptr, CVSAdminSheet::kServerTab);
    Run(sheet, [&](QWidget* modal) {
        ClickControl(modal, IDHELP);
        QTest::keyClick(modal, Qt::Key_F1);
        // A dialog in front of the sheet: its title is taken, the tab decides.
        QDialog dialog(modal);
        dialog.setWindowTitle("Settings for 'Sales'");
        // Registered before exec, which does not return until this function has closed the dialog.
        OnNextModal([&](QWidget* inFront) {
            sheet.OnHelp();
            qobject_cast<QDialog*>(inFront)->reject();
        });
        dialog.exec();
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_THAT(help.Contexts(), ElementsAre(3, 3, 3));
}

// The counterpart of the Server tab's test: the same dialog title now counts, so the second
// request gives 2 while the first, with the sheet itself in front, gives 1.
TEST_F(AdminSheetTest, HelpOnTheDataSourcesTabOpensContextOneAndTwoForTheSettingsDialog) {
    CVSAdminSheet sheet("Vestrel Administrator");
    Run(sheet, [&](QWidget* modal) {
        ClickControl(modal, IDHELP);
        QDialog dialog(modal);
        dialog.setWindowTitle("Settings for 'Sales'");
        OnNextModal([&](QWidget* inFront) {
            sheet.OnHelp();
            qobject_cast<QDialog*>(inFront)->reject();
        });
        dialog.exec();
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_THAT(help.Contexts(), ElementsAre(1, 2));
}

TEST_F(AdminSheetTest, HelpOnTheTagsTabOpensSixAndSevenWithTheTagDialogInFront) {
    EnsureKey(HKEY_LOCAL_MACHINE, std::string(kConfigurationRoot) + "\\CustomTags");
    // One stored tag is enough for the Settings button to have something to open; its name appears
    // in the dialog's title below.
    admin.SetValue("CustomTags\\VSX_ORDER", "LibraryPath", "/opt/tags/liborder.so");
    CVSAdminSheet sheet("Vestrel Administrator");
    QStringList titles;
    Run(sheet, [&](QWidget* modal) {
        EXPECT_TRUE(sheet.SetActivePage(IndexOf(sheet, sheet.TagsPage())));
        ClickControl(modal, IDHELP);
        // Both tag dialogs are opened in turn, and each asks for help by its button and by F1.
        // With the request on the page itself that makes five: one 6 and four times 7.
        for (int id : {CTagsPage::IDC_ADD, CTagsPage::IDC_SETTINGS}) {
            // The script for the dialog is registered before the click that opens it, because the
            // click does not return while the dialog runs.
            OnNextModal([&](QWidget* dialog) {
                titles.append(dialog->windowTitle());
                ClickControl(dialog, ID_HELP);
                QTest::keyClick(dialog, Qt::Key_F1);
                ClickControl(dialog, IDCANCEL);
            });
            ClickControl(sheet.TagsPage()->GetWindow(), id);
        }
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_EQ(titles, QStringList({"Add Custom Tag", "Settings for 'VSX_ORDER'"}));
    EXPECT_THAT(help.Contexts(), ElementsAre(6, 7, 7, 7, 7));
    EXPECT_TRUE(boxes.Calls().empty());
}

// The page is built when its tab is chosen, after the sheet has read the store; what is typed
// there has to reach the same OK as the rest. The other four Mail values are stored with their
// defaults.
TEST_F(AdminSheetTest, TheMailTabOpensContextFiveAndItsChangesAreSavedOnOk) {
    CVSAdminSheet sheet("Vestrel Administrator");
    const int result = Run(sheet, [&](QWidget* modal) {
        EXPECT_TRUE(sheet.SetActivePage(IndexOf(sheet, sheet.MailPage())));
        EXPECT_EQ(sheet.GetActivePage(), sheet.MailPage());
        ClickControl(modal, IDHELP);
        Type(sheet.MailPage()->GetDlgItem<QLineEdit>(CMailPage::IDC_MAIL_SERVER), "smtp.example.org");
        ClickControl(modal, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_THAT(help.Contexts(), ElementsAre(5));
    EXPECT_THAT(MailValues(), ElementsAre("smtp.example.org", "25", "180", "1", "0"));
}

// Real key events on the sheet. A letter that a control of the page in front
// shares with a sheet button (Apply's A) reaches the control, also while
// Apply is enabled; where no control has it, the button keeps it.
TEST_F(AdminSheetTest, AltLettersReachThePagesControlBeforeTheSheetsButtons) {
    // The log directory and the viewer command prepare the Mail page for Alt+I. The viewer is
    // /bin/true, which ends at once, so no window is left open.
    admin.SetValue("Mail", "BaseDirectory", admin.Directory() + "/mail");
    std::filesystem::create_directories(admin.Directory() + "/mail/LOG");
    std::ofstream(admin.Directory() + "/etc/vestrel.conf") << "[Settings]\nLogViewer=/bin/true\n";
    struct Case {
        const char* name;
        CVSAdminSheet::SheetTab tab;
        Qt::Key key;
        int control;  // on the page, or ID_APPLY_NOW
    };
    // The first five rows expect the page's control to be clicked and the last expects Apply, as
    // the Server page has no control with that letter.
    const std::vector<Case> cases = {
        {"Alt+A on Mappings", CVSAdminSheet::kMappingsTab, Qt::Key_A, CTemplatePage::IDC_ADD},  // a new path typed
        {"Alt+A on VSX Tags", CVSAdminSheet::kTagsTab, Qt::Key_A, CTagsPage::IDC_ADD},
        {"Alt+A on Debugging", CVSAdminSheet::kDebuggingTab, Qt::Key_A, CDebugPage::IDC_ADD},
        {"Alt+V on Mail", CVSAdminSheet::kMailTab, Qt::Key_V, CMailPage::IDC_VERIFY},
        {"Alt+I on Mail", CVSAdminSheet::kMailTab, Qt::Key_I, CMailPage::IDC_VIEW_ERROR_LOG},
        {"Alt+A on Server", CVSAdminSheet::kServerTab, Qt::Key_A, ID_APPLY_NOW},
    };
    CVSAdminSheet sheet("Vestrel Administrator");
    Run(sheet, [&](QWidget* modal) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Key events reach the sheet's shortcuts only while its window is active, and the
            // dialog opened in the VSX Tags row takes that away.
            modal->activateWindow();  // again after a dialog it opened
            ASSERT_TRUE(QTest::qWaitForWindowActive(modal));
            ASSERT_TRUE(sheet.SetActivePage(c.tab));
            if (c.tab == CVSAdminSheet::kMappingsTab) {
                Type(sheet.MappingsPage()->GetDlgItem<QLineEdit>(CTemplatePage::IDC_LOGICAL_PATH), "/new/");
                Type(sheet.MappingsPage()->GetDlgItem<QLineEdit>(CTemplatePage::IDC_DIRECTORY),
                     QString::fromStdString(admin.Directory()));
            }
            // Marking the Server page modified keeps Apply enabled in every row, whichever tab is
            // in front. With Apply disabled, Alt+A would have one candidate and the test would
            // show nothing.
            sheet.ServerPage()->SetModified(true);
            ASSERT_TRUE(sheet.GetButton(ID_APPLY_NOW)->isEnabled());
            QWidget* page = sheet.GetActivePage()->GetWindow();
            auto* target = qobject_cast<QAbstractButton*>(c.control == ID_APPLY_NOW ? FindControl(modal, c.control)
                                                                                    : FindControl(page, c.control));
            ASSERT_NE(target, nullptr);
            // Two counters per row: one on the expected button and one on Apply. In the Server row
            // both watch the same button, so one click counts in each; in the others Apply must
            // stay at 0.
            QSignalSpy pressed(target, &QAbstractButton::clicked);
            QSignalSpy applied(sheet.GetButton(ID_APPLY_NOW), &QAbstractButton::clicked);
            // The Add button of this page opens the tag dialog, which has to be closed or the key
            // event would not return.
            if (c.tab == CVSAdminSheet::kTagsTab) OnNextModal([](QWidget* dialog) { ClickControl(dialog, IDCANCEL); });
            boxes.Clear();
            // The key goes to the widget that has the focus, as a real key would; the sheet takes
            // it when nothing has.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : modal, c.key, Qt::AltModifier);
            QTest::qWait(300);  // a button's shortcut clicks it after its press is shown
            EXPECT_EQ(pressed.count(), 1);
            EXPECT_EQ(applied.count(), c.control == ID_APPLY_NOW ? 1 : 0);
            EXPECT_TRUE(modal->isVisible());
        }
        QWidget* viewErrorLog = FindControl(sheet.MailPage()->GetWindow(), CMailPage::IDC_VIEW_ERROR_LOG);
        EXPECT_EQ(qobject_cast<QAbstractButton*>(viewErrorLog)->text(), "V&iew Error Log...");
        ClickControl(modal, IDCANCEL);
    });
}

// Enter in the address edit adds the address; the sheet stays open.
TEST_F(AdminSheetTest, EnterInTheDebuggingPagesAddressEditAddsTheAddress) {
    CVSAdminSheet sheet("Vestrel Administrator");
    Run(sheet, [&](QWidget* modal) {
        ASSERT_TRUE(sheet.SetActivePage(CVSAdminSheet::kDebuggingTab));
        auto* edit = sheet.DebugPage()->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADDRESS);
        ASSERT_NE(edit, nullptr);
        // Return and the Enter key of the number pad are different key codes in Qt, and the second
        // comes with the keypad modifier, so both are tried, each with an address of its own.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            edit->setFocus();
            QTest::keyClicks(edit, key == Qt::Key_Return ? "10.0.0.1" : "10.0.0.2");
            QTest::keyClick(edit, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            // The sheet has an OK button that Enter could press; the page's edit must take the key
            // first. The emptied edit shows that the address was accepted.
            EXPECT_TRUE(modal->isVisible());
            EXPECT_TRUE(edit->text().isEmpty());
        }
        EXPECT_THAT(ListEntries(sheet.DebugPage()->GetDlgItem<QListWidget>(CDebugPage::IDC_ADDRESSES)),
                    ElementsAre("10.0.0.1", "10.0.0.2"));
        EXPECT_TRUE(sheet.GetButton(ID_APPLY_NOW)->isEnabled());
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_EQ(admin.Value("Debug\\DebugIPList", "10.0.0.1"), "<missing>") << "Cancel writes nothing";
}

// Keep theirs: vsreg changes values of one page while the sheet is open, one
// that the operator changes too and one that he leaves as read; the operator
// also changes one of his own. After Apply (the sheet stays open) or OK (the
// sheet shown again), the page shows the other program's values beside the
// operator's own, and the next OK writes them back unchanged. So does a page
// whose only value changed elsewhere was left as read (kept without a box).
void AdminSheetTest::KeepTheirsReloads(Administration& target, const std::string& program) {
    // Used both for what the other program writes and for what the store must hold at the end. In
    // the second use the text "<missing>" means that the value must not exist.
    struct Change {
        std::string section, name, text;
    };
    struct Case {
        const char* what;
        CVSAdminSheet::SheetTab tab;
        std::vector<Change> theirs;
        std::function<void(CVSAdminSheet&)> mine;
        int confirm;  // ID_APPLY_NOW or IDOK
        std::function<void(CVSAdminSheet&)> shows;
        std::vector<Change> stored;
        std::size_t boxes = 1;  // none when nothing the operator changed was changed elsewhere
    };
    const auto debugItem = [](CVSAdminSheet& sheet, int id) { return sheet.DebugPage()->GetDlgItem<QWidget>(id); };
    // Three edits with three outcomes: the e-mail address was changed on both sides, the check box
    // by the operator alone, and the added address meets a list that the other program changed
    // too.
    const auto debugMine = [&](CVSAdminSheet& sheet) {
        CDebugPage* page = sheet.DebugPage();
        Type(page->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADMIN_EMAIL), "mine@example.org");
        page->GetDlgItem<QAbstractButton>(CDebugPage::IDC_WRITE_DEBUG_INFO)->click();
        QTest::keyClicks(page->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADDRESS), "10.0.0.1");
        page->GetDlgItem<QPushButton>(CDebugPage::IDC_ADD)->click();
    };
    const auto debugShows = [&](CVSAdminSheet& sheet) {
        EXPECT_EQ(qobject_cast<QLineEdit*>(debugItem(sheet, CDebugPage::IDC_ADMIN_EMAIL))->text(), "theirs@example.org");
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(debugItem(sheet, CDebugPage::IDC_WRITE_QUERY_INFO))->isChecked());
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(debugItem(sheet, CDebugPage::IDC_WRITE_DEBUG_INFO))->isChecked());
        EXPECT_THAT(ListEntries(qobject_cast<QListWidget*>(debugItem(sheet, CDebugPage::IDC_ADDRESSES))),
                    ElementsAre("10.0.0.9"));
        EXPECT_THAT(sheet.DebugPage()->DebugAddresses(), ElementsAre("10.0.0.9"));
    };
    const std::vector<Change> debugTheirs = {{"Logging", "AdminEMail", "theirs@example.org"},
                                             {"Debug", "WriteQueryInfo", "1"},
                                             {"Debug\\DebugIPList", "10.0.0.9", ""}};
    const std::vector<Change> debugStored = {{"Logging", "AdminEMail", "theirs@example.org"},
                                             {"Debug", "WriteQueryInfo", "1"},
                                             {"Debug", "WriteDebugInfo", "1"},
                                             {"Debug\\DebugIPList", "10.0.0.9", ""},
                                             {"Debug\\DebugIPList", "10.0.0.1", "<missing>"}};
    // MaxRequests is also changed by the other program and MaxSeconds is not, so after Keep theirs
    // the page must show "99" next to the operator's "45". LimitTime is the value he leaves as
    // read; theirs is "0", which clears the check box.
    const auto serverMine = [&](CVSAdminSheet& sheet) {
        Type(Edit(sheet, Page::IDC_MAX_REQUESTS), "30");
        Type(Edit(sheet, Page::IDC_MAX_SECONDS), "45");
    };
    const auto serverShows = [&](CVSAdminSheet& sheet) {
        EXPECT_EQ(Edit(sheet, Page::IDC_MAX_REQUESTS)->text(), "99");
        EXPECT_EQ(Edit(sheet, Page::IDC_MAX_SECONDS)->text(), "45");
        EXPECT_FALSE(sheet.ServerPage()->GetDlgItem<QAbstractButton>(Page::IDC_LIMIT_TIME)->isChecked());
    };
    const std::vector<Change> serverTheirs = {{"Server", "MaxRequests", "99"}, {"Server", "LimitTime", "0"}};
    const std::vector<Change> serverStored = {
        {"Server", "MaxRequests", "99"}, {"Server", "LimitTime", "0"}, {"Server", "MaxSeconds", "45"}};
    const auto mailEdit = [](CVSAdminSheet& sheet, int id) { return sheet.MailPage()->GetDlgItem<QLineEdit>(id); };
    // The server name is the value both sides change, the port is the operator's alone, and the
    // timeout changed by the other program is left as read.
    const auto mailMine = [&](CVSAdminSheet& sheet) {
        Type(mailEdit(sheet, CMailPage::IDC_MAIL_SERVER), "mine.example.org");
        Type(mailEdit(sheet, CMailPage::IDC_SMTP_PORT), "2525");
    };
    const auto mailShows = [&](CVSAdminSheet& sheet) {
        EXPECT_EQ(mailEdit(sheet, CMailPage::IDC_MAIL_SERVER)->text(), "theirs.example.org");
        EXPECT_EQ(mailEdit(sheet, CMailPage::IDC_TIMEOUT)->text(), "30");
        EXPECT_EQ(mailEdit(sheet, CMailPage::IDC_SMTP_PORT)->text(), "2525");
    };
    const std::vector<Change> mailTheirs = {{"Mail", "MailServer", "theirs.example.org"}, {"Mail", "Timeout", "30"}};
    const std::vector<Change> mailStored = {
        {"Mail", "MailServer", "theirs.example.org"}, {"Mail", "Timeout", "30"}, {"Mail", "SMTPPort", "2525"}};
    // An added mapping is an edit of the whole list. The other program's "/theirs/" is a change of
    // the same list, so keeping theirs drops "/mine/".
    const auto mappingsMine = [&](CVSAdminSheet& sheet) {
        CTemplatePage* page = sheet.MappingsPage();
        Type(page->GetDlgItem<QLineEdit>(CTemplatePage::IDC_LOGICAL_PATH), "/mine/");
        Type(page->GetDlgItem<QLineEdit>(CTemplatePage::IDC_DIRECTORY), "/tmp");
        page->GetDlgItem<QPushButton>(CTemplatePage::IDC_ADD)->click();
    };
    const auto mappingsShows = [&](CVSAdminSheet& sheet) {
        EXPECT_THAT(ListEntries(sheet.MappingsPage()->GetDlgItem<QListWidget>(CTemplatePage::IDC_MAPPINGS)),
                    ElementsAre("/theirs/\t/srv/theirs"));
    };
    const std::vector<Change> mappingsTheirs = {{"Templates", "/theirs/", "/srv/theirs"}};
    const std::vector<Change> mappingsStored = {{"Templates", "/theirs/", "/srv/theirs"},
                                                {"Templates", "/mine/", "<missing>"}};
    const std::vector<Case> cases = {
        {"server, Apply", CVSAdminSheet::kServerTab, serverTheirs, serverMine, ID_APPLY_NOW, serverShows, serverStored},
        {"mappings, Apply", CVSAdminSheet::kMappingsTab, mappingsTheirs, mappingsMine, ID_APPLY_NOW, mappingsShows,
         mappingsStored},
        {"mappings, OK", CVSAdminSheet::kMappingsTab, mappingsTheirs, mappingsMine, IDOK, mappingsShows,
         mappingsStored},
        {"mail, Apply", CVSAdminSheet::kMailTab, mailTheirs, mailMine, ID_APPLY_NOW, mailShows, mailStored},
        {"mail, OK", CVSAdminSheet::kMailTab, mailTheirs, mailMine, IDOK, mailShows, mailStored},
        {"server, OK", CVSAdminSheet::kServerTab, serverTheirs, serverMine, IDOK, serverShows, serverStored},
        {"debugging, Apply", CVSAdminSheet::kDebuggingTab, debugTheirs, debugMine, ID_APPLY_NOW, debugShows, debugStored},
        {"debugging, OK", CVSAdminSheet::kDebuggingTab, debugTheirs, debugMine, IDOK, debugShows, debugStored},
        // Only a value left as read was changed elsewhere: kept without asking, and shown.
        {"debugging, a value left as read", CVSAdminSheet::kDebuggingTab, {{"Debug", "WriteQueryInfo", "1"}},
         [&](CVSAdminSheet& sheet) {
             Type(sheet.DebugPage()->GetDlgItem<QLineEdit>(CDebugPage::IDC_ADMIN_EMAIL), "mine@example.org");
         },
         ID_APPLY_NOW,
         [&](CVSAdminSheet& sheet) {
             EXPECT_TRUE(qobject_cast<QAbstractButton*>(debugItem(sheet, CDebugPage::IDC_WRITE_QUERY_INFO))->isChecked());
             EXPECT_EQ(qobject_cast<QLineEdit*>(debugItem(sheet, CDebugPage::IDC_ADMIN_EMAIL))->text(), "mine@example.org");
         },
         {{"Debug", "WriteQueryInfo", "1"}, {"Logging", "AdminEMail", "mine@example.org"}}, 0},
    };
    // The quote opened here is closed after the section name in the command below. The program
    // text may begin with variable settings, as it does for the remote store, so it has to stay at
    // the front of the shell command.
    const std::string vsreg = program + " add 'HKLM\\" + kConfigurationRoot + "\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* section : {"Server", "Debug", "Logging", "Mail", "Templates"}) {
            // The cases share one store; a section that an earlier case did not write raises an
            // exception here, which is passed over.
            try {
                DeleteKeyTree(target.Root(), section);
            } catch (const CRegistryException&) {  // not there
            }
        }
        boxes.Clear();
        CVSAdminSheet sheet("Vestrel Administrator", nullptr, c.tab);
        // The changes are made after the sheet has read the store and before it runs, and each
        // must succeed, or the case would test nothing.
        for (const Change& change : c.theirs)
            ASSERT_EQ(std::system((vsreg + change.section + "' /v '" + change.name + "' /d '" + change.text +
                                   "' /f >/dev/null").c_str()),
                      0);
        // An answer is queued only where a box is expected, so none is left waiting in the case
        // that asks nothing.
        if (c.boxes) boxes.QueueAnswer(kFirstNamedAnswer + 1);  // Keep theirs
        Run(sheet, [&](QWidget* modal) {
            c.mine(sheet);
            ClickControl(modal, c.confirm);
            if (c.confirm != ID_APPLY_NOW) return;
            ASSERT_TRUE(modal->isVisible());
            c.shows(sheet);
            // Taking over the other program's values fills the controls again, and that must not
            // count as an edit by the operator: the page is unmodified and Apply is disabled.
            EXPECT_FALSE(sheet.GetPage(c.tab)->IsModified());
            EXPECT_FALSE(sheet.GetButton(ID_APPLY_NOW)->isEnabled());
            // The second confirmation. If the page still held the dropped edits, or the old values
            // as its base, this OK would overwrite theirs or open another box.
            ClickControl(modal, IDOK);
        });
        if (c.confirm == IDOK) {
            EXPECT_FALSE(sheet.GetPage(c.tab)->IsModified());
            // The same sheet object is run a second time, since its first OK closed it; this shows
            // that the reload reaches the pages also when no window was open to be refreshed.
            Run(sheet, [&](QWidget* modal) {
                c.shows(sheet);
                ClickControl(modal, IDOK);
            });
        }
        // The number covers both confirmations, so with one box expected the second must have
        // passed without a question.
        ASSERT_EQ(boxes.Calls().size(), c.boxes) << boxes.Texts().join("|").toStdString();
        if (c.boxes) {
            EXPECT_EQ(boxes.Calls()[0].text, "Other changes were made to this configuration while it was open.");
        }
        // Read from the store after the last OK: their values, the operator's own where nobody
        // else had changed them, and "<missing>" for the list entries he lost by keeping theirs.
        for (const Change& change : c.stored)
            EXPECT_EQ(ValueOf(target, change.section, change.name), change.text) << change.section << " " << change.name;
    }
}

TEST_F(AdminSheetTest, KeepTheirsShowsTheOtherProgramsValuesOnTheirPage) {
    // vsreg runs as a process of its own on the store the test uses, so the changes come from
    // outside the test program.
    KeepTheirsReloads(admin.Admin(), VESTREL_VSREG_PROGRAM);
}

// The same over a connection (the stand-in ssh and vsreg serve), with vsreg
// on the administered machine's store as the other program.
TEST_F(AdminSheetTest, KeepTheirsShowsTheOtherProgramsValuesOverAConnection) {
    const std::string machines = admin.Directory() + "/machines";
    std::filesystem::create_directories(machines + "/SERVER1");
    ::setenv("VESTREL_SSH", VESTREL_STANDIN_SSH, 1);
    ::setenv("VESTREL_TEST_VSREG", VESTREL_VSREG_PROGRAM, 1);
    ::setenv("VESTREL_TEST_MACHINES", machines.c_str(), 1);
    platform::EnableRemoteRegistry();
    Administration remote(RegistryKey::Connect("SERVER1"), "SERVER1");
    // The two variables send vsreg to SERVER1's store directory, while the sheet reaches the same
    // store through the connection.
    KeepTheirsReloads(remote, "VESTREL_REGISTRY_DIR=" + machines + "/SERVER1/registry XDG_CONFIG_HOME=" + machines +
                                  "/SERVER1/config " + VESTREL_VSREG_PROGRAM);
}

}  // namespace
