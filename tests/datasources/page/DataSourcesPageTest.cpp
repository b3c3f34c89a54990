// SPDX-License-Identifier: GPL-3.0-or-later
// The Data Sources page in a property sheet (Qt offscreen) over real
// odbc.ini files with the real drivers: the list and its buttons, the
// commands with their dialogs, verification against SQLite and PostgreSQL,
// the conversions at page start, and the remote rule.
#include "DataSourcesPageFixture.h"
#include "LayoutCheck.h"

#include "datasources/CCreateDataSourceDialog.h"
#include "datasources/CDataSourcesPage.h"
#include "datasources/DataSourceSettings.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteRegistry.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>

// Runs the Data Sources page inside its modal property sheet and checks what its buttons do to the
// odbc.ini files, the settings tree, KORIN.INI and the recorded message boxes. A typical test
// writes the files, resets the page so that its start runs again, and calls Run with a script that
// selects, clicks and reads the list. A click that opens a dialog does not return until the dialog
// closes, so the script queues the dialog's handler with OnNextModal first, and the handler must
// close the dialog. Checks of files and boxes mostly follow after Run. Separate programs such as
// vsreg, odbcinst and isql play the other writer or confirm the result.
extern char** environ;

using ::testing::ElementsAre;

namespace {

// While it lives, every modal window other than the allowed one is closed
// and counted: a dialog that must not open fails the test instead of
// blocking it.
class ModalTrap {
public:
    // The timer keeps firing inside the event loop of whatever dialog opens, which is how the trap
    // acts while the test's own click is still blocked. The allowed window is the sheet, itself
    // modal during Run.
    explicit ModalTrap(QWidget* allowed) {
        m_timer.setInterval(10);
        // The connection ends with its sender m_timer, a member, so the captured this cannot
        // outlive the trap.
        QObject::connect(&m_timer, &QTimer::timeout, [this, allowed] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The cast gives null when no modal window is active. A dialog that is already hidden
            // is passed over, so one closing dialog is not counted twice.
            if (!modal || modal == allowed || !modal->isVisible()) return;
            ++m_closed;
            // Rejecting ends the dialog's event loop and lets the blocked click return.
            modal->reject();
        });
        m_timer.start();
    }
    int Closed() const { return m_closed; }

private:
    QTimer m_timer;
    int m_closed = 0;
};

// A TCP server on 127.0.0.1 that accepts every connection and never says a
// word: a python3 process, stopped by its id; it also ends when this process
// does (its standard input closes).
class SilentServer {
public:
    // Starts the process and waits for the line with its port. If a pipe or the process cannot be
    // made, Port() stays empty, and the test has to check that before it uses the server.
    SilentServer() {
        // Port 0 lets the kernel pick a free port, which the program prints. Accepted sockets go
        // into a list because Python would close a socket that nothing refers to, and the client
        // would then see the connection end instead of silence. An empty read from standard input
        // means the parent's end is closed and ends the loop.
        static const char* kProgram =
            "import os, select, socket\n"
            "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)\n"
            "print(s.getsockname()[1], flush=True)\n"
            "held = []\n"
            "while True:\n"
            "    ready = select.select([s, 0], [], [])[0]\n"
            "    if 0 in ready and not os.read(0, 1): break\n"
            "    if s in ready: held.append(s.accept()[0])\n";
        int input[2], output[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. If the child held a copy of
        // input[1], its standard input would never reach end of file and it would outlive this
        // process.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates made on descriptors 0 and 1 do not carry the close-on-exec flag, so they
        // survive into python3 while the original descriptors close.
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(kProgram), nullptr};
        // posix_spawn returns an error number and does not set a process id to rely on when it
        // fails; -1 makes the destructor skip kill and waitpid.
        if (posix_spawn(&m_pid, "/usr/bin/python3", &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        // The parent must give up its copy of the write end, or the read below would wait forever
        // if the child died before printing its port.
        close(output[1]);
        m_stdin = input[1];
        // Reads byte by byte up to the newline, so "40123\n" gives the port "40123". End of file
        // stops the loop as well.
        char c = 0;
        while (read(output[0], &c, 1) == 1 && c != '\n') m_port += c;
        close(output[0]);
    }
    ~SilentServer() {
        // The guard matters beyond tidiness: kill with -1 would signal every process this user may
        // signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Reaps the child, so no zombie is left in this process's list of children.
            waitpid(m_pid, nullptr, 0);
        }
        if (m_stdin >= 0) close(m_stdin);
    }
    const std::string& Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    // Held open for the server's whole life. The kernel closes it even when this process crashes,
    // and that end of file stops the server.
    int m_stdin = -1;
    std::string m_port;
};

// Children of this process (zombies included) running the connection helper.
int HelperChildren() {
    // Walks /proc and counts the processes whose name is the helper's and whose parent is this
    // process. Because a zombie keeps its entry until it is waited for, a count of 0 means that
    // the helper was reaped as well as ended.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process directories are named by their number; the other entries of /proc are skipped.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream in(entry.path() / "stat");
        // A process may end between the listing and this read. The text is then empty, no
        // parenthesis is found and the entry is skipped.
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The process name stands in parentheses and may itself contain spaces or parentheses, so
        // the fields after it are found from the last one.
        const std::size_t close = stat.rfind(')');
        // The kernel keeps only the first 15 characters of a process name, hence the cut-off text
        // and the absence of a closing parenthesis in the search.
        if (close == std::string::npos || stat.find("(vestrel-odbc-co") == std::string::npos) continue;
        // Skips ") ". For "4711 (vestrel-odbc-co) S 4700 ..." the rest begins "S 4700", which
        // gives the state and then the parent's id.
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) ++count;
    }
    return count;
}

// The values stand in the order setup, settings, verify, add, remove. Add needs no selection, so
// it stays enabled in both states on the local machine.
constexpr Buttons kNoneSelected{false, false, false, true, false};
constexpr Buttons kSelected{true, true, true, true, true};

}  // namespace

TEST_F(DataSourcesPageTest, ControlsCarryTheirIdsAndTexts) {
    Run([&] {
        EXPECT_EQ(m_page->GetDlgItem<QLabel>(1016)->text(), "ODBC Data Sources Available to Vestrel");
        EXPECT_EQ(m_page->GetDlgItem<QPushButton>(1007)->text(), "&Setup...");
        EXPECT_EQ(m_page->GetDlgItem<QPushButton>(1009)->text(), "Se&ttings...");
        EXPECT_EQ(m_page->GetDlgItem<QPushButton>(1008)->text(), "&Verify...");
        EXPECT_EQ(m_page->GetDlgItem<QPushButton>(1027)->text(), "&Add...");
        EXPECT_EQ(m_page->GetDlgItem<QPushButton>(1034)->text(), "&Delete");
        EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_TRUE(Entries().empty());
        EXPECT_EQ(ButtonStates(), kNoneSelected);
    });
    // The page object outlives Run and is destroyed in ResetPage or TearDown, so it can still be
    // asked here.
    EXPECT_EQ(m_page->GetTitle(), "Data Sources");
    EXPECT_TRUE(m_boxes->Calls().empty());
}

TEST_F(DataSourcesPageTest, ListsSystemDataSourcesSortedWithoutLetterCaseAndSelectsTheFirst) {
    // Written out of order and in mixed case. Sorting by bytes would put "Made By Odbcinst" before
    // "beta", so the expected list shows that letter case is ignored.
    WriteFile(SystemIni(), SqliteSection("beta") + SqliteSection("Alpha") + SqliteSection("gamma"));
    WriteFile(Dir() + "/template.ini", "[Made By Odbcinst]\nDriver=SQLite3\nDatabase=" + Dir() + "/o.db\n");
    // Starts as a failure value, so a command that did not report a status cannot pass for a
    // success.
    int status = -1;
    OdbcSandbox::Run("odbcinst -i -s -l -f " + Dir() + "/template.ini", &status);
    ASSERT_EQ(status, 0);
    // This one must not appear in the list, which holds system data sources only.
    WriteFile(UserIni(), SqliteSection("UserOnly"));
    Run([&] {
        EXPECT_THAT(Entries(), ElementsAre("Alpha", "beta", "gamma", "Made By Odbcinst"));
        EXPECT_EQ(m_page->GetSelectedDataSource(), "Alpha");
        EXPECT_EQ(ButtonStates(), kSelected);
        List()->clearSelection();
        EXPECT_EQ(ButtonStates(), kNoneSelected);
        EXPECT_EQ(m_page->GetSelectedDataSource(), "");
        Select(2);
        EXPECT_EQ(ButtonStates(), kSelected);
    });
}

TEST_F(DataSourcesPageTest, DeleteSelectsTheNeighbourAndRemovesByHandWhenTheDriverIsGone) {
    struct Case {
        int selected;
        Strings remaining;
        std::string selectedAfter;
    };
    // The selection goes to the row that takes the deleted one's place, or to the new last row.
    // Deleting row 0 or 1 of A, B, C selects B or C; deleting row 2 leaves no following row, so B
    // is selected.
    const std::vector<Case> cases = {
        {2, {"A", "B"}, "B"},
        {0, {"B", "C"}, "B"},
        {1, {"A", "C"}, "C"},
    };
    for (const Case& c : cases) {
        // B's driver is no longer installed: the installer refuses, the page removes it by hand.
        WriteFile(SystemIni(), "; kept\n" + SqliteSection("A") + SqliteSection("B", "Uninstalled") + SqliteSection("C"));
        // The file is written before the reset page is run, so the new page lists A, B and C again
        // after the previous case's deletion.
        ResetPage();
        Run([&] {
            Select(c.selected);
            Click(1034);
            EXPECT_EQ(Entries(), c.remaining) << c.selected;
            EXPECT_EQ(m_page->GetSelectedDataSource(), c.selectedAfter) << c.selected;
        });
        // Position 0 shows that the comment ahead of the first section survives both ways of
        // deleting.
        EXPECT_EQ(ReadFile(SystemIni()).find("; kept\n"), 0u);
    }
    // No box in the whole loop: the installer's refusal for B is handled by the page and is not
    // shown to the operator.
    EXPECT_TRUE(m_boxes->Calls().empty()) << m_boxes->Texts().join("|").toStdString();

    WriteFile(SystemIni(), SqliteSection("Only"));
    ResetPage();
    Run([&] {
        Click(1034);
        EXPECT_TRUE(Entries().empty());
        EXPECT_EQ(ButtonStates(), kNoneSelected);
    });
    // Deleting the last section leaves an empty file, without stray blank lines.
    EXPECT_EQ(ReadFile(SystemIni()), "");
}

TEST_F(DataSourcesPageTest, AddCreatesThroughTheDialogAndSelectsTheNewSystemDataSource) {
    WriteFile(SystemIni(), SqliteSection("Existing"));
    struct Case {
        const char* name;
        bool userScope;
    };
    // The cases build on each other: the system file is not rewritten, so the second round adds to
    // what the first one made.
    for (const Case& c : {Case{"New System", false}, Case{"New User", true}}) {
        ResetPage();
        Run([&] {
            // Queued before the click on Add below, because that click returns only after the
            // dialog has closed.
            OnNextModal([&](QWidget* wizard) {
                auto* drivers = In<QListWidget>(wizard, CCreateDataSourceDialog::IDC_DRIVERS);
                QStringList names;
                for (int row = 0; row < drivers->count(); ++row) names << drivers->item(row)->text();
                EXPECT_EQ(names, (QStringList{"SQLite3", "PostgreSQL Unicode"})) << "drivers whose library exists";
                // Row 0 is SQLite3, as the list just checked shows; the file text expected further
                // down depends on it.
                drivers->setCurrentRow(0);
                In<QRadioButton>(wizard, c.userScope ? CCreateDataSourceDialog::IDC_USER_SCOPE
                                                     : CCreateDataSourceDialog::IDC_SYSTEM_SCOPE)
                    ->setChecked(true);
                SetText(wizard, CCreateDataSourceDialog::IDC_NAME, c.name);
                SetText(wizard, CCreateDataSourceDialog::IDC_DESCRIPTION, "Made in a test");
                AddRow(wizard, CCreateDataSourceDialog::IDC_ATTRIBUTES, "Database", QString::fromStdString(Dir() + "/new.db"));
                ClickControl(wizard, IDOK);
            });
            Click(1027);
            EXPECT_EQ(m_page->GetSelectedDataSource(), c.name);
            EXPECT_EQ(ButtonStates(), kSelected);
        });
        int status = -1;
        // isql connects through the driver manager without the page's code, so its exit status
        // shows that the written entry really works.
        std::string answer = OdbcSandbox::Run(std::string("echo 'select 2*21;' | isql -b -l '") + c.name + "'", &status);
        EXPECT_EQ(status, 0) << c.name << ": " << answer;
    }
    EXPECT_EQ(ReadFile(UserIni()), "") << "the user data source became a system one";
    // The complete section text also fixes the order: the driver, then the attributes from the
    // table, then the description.
    EXPECT_NE(ReadFile(SystemIni()).find("[New User]\nDriver=SQLite3\nDatabase=" + Dir() + "/new.db\nDescription=Made in a test\n"),
              std::string::npos)
        << ReadFile(SystemIni());

    // A cancelled dialog changes nothing; a bad name keeps the dialog open.
    const std::string before = ReadFile(SystemIni());
    ResetPage();
    Run([&] {
        OnNextModal([&](QWidget* wizard) {
            // The closing bracket would end the section header "[Bad]Name]" too early, so such a
            // name cannot be stored in odbc.ini.
            SetText(wizard, CCreateDataSourceDialog::IDC_NAME, "Bad]Name");
            ClickControl(wizard, IDOK);
            EXPECT_TRUE(wizard->isVisible());
            // The refused dialog is still running its event loop and has to be closed here, or the
            // click on Add would not return.
            ClickControl(wizard, IDCANCEL);
        });
        Click(1027);
    });
    EXPECT_EQ(ReadFile(SystemIni()), before);
    // The one box belongs to the bad name; cancelling adds none.
    ASSERT_EQ(m_boxes->Calls().size(), 1u);
}

TEST_F(DataSourcesPageTest, SetupEditsTheDriverAndAttributesAndRepairsAPartialOne) {
    WriteFile(SystemIni(), "; kept\n" + SqliteSection("Sales") + "Old=gone\n");
    Run([&] {
        OnNextModal([&](QWidget* setup) {
            EXPECT_EQ(In<QComboBox>(setup, 1102)->currentText(), "SQLite3");
            auto* table = In<QTableWidget>(setup, 1103);
            // The section has three entries, but Driver is shown in the combo box above and not in
            // the table, which leaves two rows.
            ASSERT_EQ(table->rowCount(), 2);  // Database, Old
            table->removeRow(1);
            table->item(0, 1)->setText(QString::fromStdString(Dir() + "/other.db"));
            AddRow(setup, 1103, "Timeout", "10");
            ClickControl(setup, IDOK);
        });
        Click(1007);
        EXPECT_EQ(m_page->GetSelectedDataSource(), "Sales");
    });
    // The removed row Old is gone from the file, the changed Database keeps its place, the new
    // Timeout comes last, and the comment before the section is untouched.
    EXPECT_EQ(ReadFile(SystemIni()), "; kept\n[Sales]\nDriver=SQLite3\nDatabase=" + Dir() + "/other.db\nTimeout=10\n");

    // A partial system data source with a full user one is rebuilt after Setup, even a cancelled one.
    WriteFile(SystemIni(), "[Partial]\nDriver=SQLite3\n");
    WriteFile(UserIni(), SqliteSection("Partial"));
    ResetPage();
    // Turns off the repair at page start. Otherwise the page would mend "Partial" before Setup
    // opened, and the test could not tell which of the two had done it.
    GetAdminContext().Settings().WriteText("DataSources", "CleanupPartial", "0");
    Run([&] {
        OnNextModal([&](QWidget* setup) { ClickControl(setup, IDCANCEL); });
        Click(1007);
    });
    // The full user entry has replaced the partial system one, and the user's file is left empty.
    EXPECT_EQ(ReadFile(SystemIni()), SqliteSection("Partial"));
    EXPECT_EQ(ReadFile(UserIni()), "");
}

// A data source that another program changed or removed in odbc.ini while its
// setup dialog was open is left as that program left it; the operator is told
// what changed and the dialog stays open.
TEST_F(DataSourcesPageTest, SetupOfADataSourceChangedElsewhereMeanwhileWritesNothing) {
    // The single quotes are for the shell that std::system starts: they keep the backslashes as
    // they are.
    const std::string key = "'HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\Sales'";
    struct Case {
        const char* what;
        std::string other;  // vsreg's arguments
        const char* detail;
    };
    // The first detail stops at the opening quote because the old value contains the sandbox's
    // directory, which differs between runs. In the second case the other program and the dialog
    // both add Timeout, with 99 and 10, so an overwrite would show in the file.
    const Case cases[] = {
        {"an attribute changed", "add " + key + " /v Database /d /srv/theirs.db /f",
         ", value Database: read \"" },
        {"an attribute added", "add " + key + " /v Timeout /d 99 /f", ", value Timeout: read no value, now \"99\""},
        {"the data source removed", "delete " + key + " /f", "ODBC.INI\\Sales: read the key, now no key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(SystemIni(), SqliteSection("Sales"));
        m_boxes->Clear();
        ResetPage();
        // Taken right after the other program's write, while the dialog is open, so the comparison
        // after Run is with exactly what that program left.
        std::string theirs;
        bool stayedOpen = false;
        Run([&] {
            OnNextModal([&](QWidget* setup) {
                const std::string command =
                    std::string("'") + VESTREL_VSREG + "' " + c.other + " </dev/null >/dev/null";
                EXPECT_EQ(std::system(command.c_str()), 0) << command;
                theirs = ReadFile(SystemIni());
                // The dialog needs real edits of its own; otherwise OK might have nothing to write
                // and the conflict would go untested.
                In<QTableWidget>(setup, 1103)->item(0, 1)->setText("/srv/mine.db");
                AddRow(setup, 1103, "Timeout", "10");
                ClickControl(setup, IDOK);
                // Noted before the cancelling click, which closes the dialog in any case.
                stayedOpen = setup->isVisible();
                ClickControl(setup, IDCANCEL);
            });
            Click(1007);
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(ReadFile(SystemIni()), theirs);
        ASSERT_EQ(m_boxes->Calls().size(), 1u);
        const MessageBoxCall& box = m_boxes->Calls()[0];
        EXPECT_EQ(box.text, "Error number 1306 was encountered while attempting to access the Registry. The settings "
                            "were not saved.");
        EXPECT_NE(box.detail.toStdString().find(c.detail), std::string::npos) << box.detail.toStdString();
        EXPECT_NE(box.detail.toStdString().find(" with vsreg at "), std::string::npos) << box.detail.toStdString();
    }
}

TEST_F(DataSourcesPageTest, SettingsShowsTheRecordAndSavesItOnOk) {
    WriteFile(SystemIni(), SqliteSection("Sales"));
    // "1" here means no restriction, so the dialog opens with radio button 1029 checked and its
    // five statement boxes disabled. The DISABLE_ entry is inverted: "1" shows as an unchecked
    // box.
    m_admin->SetValue("DataSources\\Sales", "AllowAllSQL", "1");
    m_admin->SetValue("DataSources\\Sales", "DISABLE_DELETE", "1");
    m_admin->SetValue("DataSources\\Sales", "UserID", "scott");
    Run([&] {
        OnNextModal([&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Settings for 'Sales'");
            EXPECT_EQ(In<QLineEdit>(dialog, 1001)->text(), "scott");
            EXPECT_TRUE(In<QRadioButton>(dialog, 1029)->isChecked());
            for (int id : {1004, 1005, 1006, 1007, 1008}) EXPECT_FALSE(In<QCheckBox>(dialog, id)->isEnabled()) << id;
            EXPECT_FALSE(In<QCheckBox>(dialog, 1007)->isChecked());
            EXPECT_TRUE(In<QCheckBox>(dialog, 1068)->isChecked());
            // Choosing the restricted mode is what makes the statement boxes clickable; a disabled
            // box would ignore the click that follows.
            In<QRadioButton>(dialog, 1030)->click();
            for (int id : {1004, 1005, 1006, 1007, 1008}) EXPECT_TRUE(In<QCheckBox>(dialog, id)->isEnabled()) << id;
            In<QCheckBox>(dialog, 1004)->click();  // SELECT off
            // Going back disables the boxes again but must not reset them: the cleared SELECT box
            // is still saved as DISABLE_SELECT "1".
            In<QRadioButton>(dialog, 1029)->click();
            SetText(dialog, 1002, "Tiger");
            SetText(dialog, 1003, "tiger");
            ClickControl(dialog, IDOK);
            // The first OK is refused and the dialog stays, so the second field can be corrected
            // and OK clicked again in the same handler.
            EXPECT_TRUE(dialog->isVisible()) << "passwords differing in letter case do not agree";
            SetText(dialog, 1003, "Tiger");
            ClickControl(dialog, IDOK);
        });
        Click(1009);
        // The sheet's Cancel button turns into "Close" once a change has been saved, since
        // cancelling can no longer undo it.
        EXPECT_EQ(m_sheet->GetButton(IDCANCEL)->text(), "Close");
    });
    ASSERT_EQ(m_boxes->Calls().size(), 1u);
    EXPECT_EQ(m_boxes->Calls()[0].text, "Password fields are not the same. Please try typing them again");
    EXPECT_EQ(m_boxes->Calls()[0].caption, "Invalid Password Data");
    EXPECT_EQ(m_admin->Value("DataSources\\Sales", "DISABLE_SELECT"), "1") << "saved while disabled";
    EXPECT_EQ(m_admin->Value("DataSources\\Sales", "DISABLE_DELETE"), "1");
    EXPECT_EQ(m_admin->Value("DataSources\\Sales", "AllowAllSQL"), "1");
    EXPECT_EQ(m_admin->Value("DataSources\\Sales", "UserID"), "") << "moved to KORIN.INI";
    EXPECT_EQ(ReadDataSourcePassword("Sales"), "Tiger");

    // Cancel writes no switch; a double click opens the dialog too.
    m_admin->SetValue("DataSources\\Sales", "DISABLE_SELECT", "0");
    ResetPage();
    bool opened = false;
    Run([&] {
        OnNextModal([&](QWidget* dialog) {
            opened = true;
            // A change that would be saved as "0"; MaintainConnect still reading "1" afterwards is
            // what proves that Cancel wrote nothing.
            In<QCheckBox>(dialog, 1068)->click();
            ClickControl(dialog, IDCANCEL);
        });
        // Sends the list's signal directly instead of simulating mouse events; row 0 is Sales, the
        // one data source in the file.
        emit List()->doubleClicked(List()->model()->index(0, 0));
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(m_admin->Value("DataSources\\Sales", "MaintainConnect"), "1");
    EXPECT_EQ(m_admin->Value("DataSources\\Sales", "DISABLE_SELECT"), "0");
}

// Settings that another program changed or removed while the dialog was open
// are kept as it left them: the operator is told what changed, by whom and
// with which program, and neither the switches nor the credentials are written.
TEST_F(DataSourcesPageTest, SettingsChangedElsewhereMeanwhileAreKeptAndReported) {
    const std::string key = "'HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\DataSources\\Sales'";
    struct Case {
        const char* what;
        std::string other;  // vsreg's arguments
        const char* detail;
        // "<missing>" is what Value answers for an entry that does not exist. In the second case
        // the save must not bring the removed section back.
        const char* kept;   // AllowIUActions afterwards
    };
    const Case cases[] = {
        {"a switch changed", "add " + key + " /v AllowIUActions /d 7 /f",
         "DataSources\\Sales, value AllowIUActions: read \"1\", now \"7\"; changed by ", "7"},
        {"the section removed", "delete " + key + " /f", "DataSources\\Sales: read the key, now no key; changed by ",
         "<missing>"},
    };
    WriteFile(SystemIni(), SqliteSection("Sales"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restored in each round, because the previous case changed it. It also makes sure that
        // the section exists before the dialog opens, so that its removal can be noticed.
        m_admin->SetValue("DataSources\\Sales", "AllowIUActions", "1");
        m_boxes->Clear();
        ResetPage();
        Run([&] {
            OnNextModal([&](QWidget* dialog) {
                const std::string command = std::string("'") + VESTREL_VSREG + "' " + c.other + " </dev/null >/dev/null";
                EXPECT_EQ(std::system(command.c_str()), 0) << command;
                // Makes the save want to write a switch and a password as well. MaintainConnect
                // staying "<missing>" and the password not being "Tiger" show that neither got
                // through.
                In<QCheckBox>(dialog, 1068)->click();
                SetText(dialog, 1002, "Tiger");
                SetText(dialog, 1003, "Tiger");
                ClickControl(dialog, IDOK);
            });
            Click(1009);
            // The counterpart of the successful save, after which the button reads "Close".
            EXPECT_EQ(m_sheet->GetButton(IDCANCEL)->text(), "Cancel") << "nothing was changed";
        });
        ASSERT_EQ(m_boxes->Calls().size(), 1u);
        const MessageBoxCall& box = m_boxes->Calls()[0];
        EXPECT_EQ(box.text, "Error number 1306 was encountered while attempting to access the Registry. The settings "
                            "were not saved.");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_NE(box.detail.toStdString().find(c.detail), std::string::npos) << box.detail.toStdString();
        EXPECT_NE(box.detail.toStdString().find(" with vsreg at "), std::string::npos) << box.detail.toStdString();
        EXPECT_EQ(m_admin->Value("DataSources\\Sales", "AllowIUActions"), c.kept);
        EXPECT_EQ(m_admin->Value("DataSources\\Sales", "MaintainConnect"), "<missing>");
        EXPECT_NE(ReadDataSourcePassword("Sales"), "Tiger");
    }
}

// A data source that another program changed after the page showed it
// selected is kept as that program left it, and the operator is told what
// changed.
TEST_F(DataSourcesPageTest, DeleteOfADataSourceChangedElsewhereMeanwhileRemovesNothing) {
    const std::string key = "'HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\Sales'";
    struct Case {
        const char* what;
        // A complete command here, since one case runs odbcinst and the other vsreg.
        std::string other;  // a command line
        const char* detail;
    };
    // Only the vsreg case expects "changed by" in the detail; for odbcinst the test asks for no
    // more than the changed value.
    const Case cases[] = {
        {"an attribute changed with odbcinst",
         "odbcinst -i -s -l -f '" + Dir() + "/theirs.ini'", ", value Database: read \""},
        {"an attribute added with vsreg", std::string("'") + VESTREL_VSREG + "' add " + key + " /v Timeout /d 9 /f",
         ", value Timeout: read no value, now \"9\"; changed by "},
    };
    // Installing this template replaces the Database of Sales while its name and driver stay, so
    // the page still lists the data source but its content differs.
    WriteFile(Dir() + "/theirs.ini", "[Sales]\nDriver=SQLite3\nDatabase=/srv/theirs.db\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(SystemIni(), SqliteSection("Sales") + SqliteSection("Other"));
        m_boxes->Clear();
        ResetPage();
        std::string theirs;
        Run([&] {
            // The list is sorted, so Other is row 0 and Sales is row 1, although the file has them
            // the other way round.
            Select(1);
            // A failing ASSERT inside the script leaves only the script; Run still clicks Cancel
            // afterwards, so the sheet closes.
            ASSERT_EQ(m_page->GetSelectedDataSource(), "Sales");
            int status = -1;
            const std::string answer = OdbcSandbox::Run(c.other + " </dev/null", &status);
            ASSERT_EQ(status, 0) << answer;
            // The copy comes after the other program's change and before the click on Delete, so
            // it must match the file after Run.
            theirs = ReadFile(SystemIni());
            Click(CDataSourcesPage::IDC_DELETE);
            // The refused deletion must leave both the rows and the selection as they were.
            EXPECT_THAT(Entries(), ElementsAre("Other", "Sales"));
            EXPECT_EQ(m_page->GetSelectedDataSource(), "Sales");
        });
        EXPECT_EQ(ReadFile(SystemIni()), theirs);
        ASSERT_EQ(m_boxes->Calls().size(), 1u);
        const MessageBoxCall& box = m_boxes->Calls()[0];
        EXPECT_EQ(box.text, "Error number 1306 was encountered while attempting to access the Registry. The data "
                            "source was not deleted.");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_NE(box.detail.toStdString().find("ODBC.INI\\Sales" + std::string(c.detail)), std::string::npos)
            << box.detail.toStdString();
    }
    // Shown again, it goes.
    Run([&] {
        // There is no ResetPage before this run: it is the page object of the last case, shown a
        // second time. Showing it takes in the changed content, so the same deletion is now
        // accepted.
        Select(1);
        Click(CDataSourcesPage::IDC_DELETE);
        EXPECT_THAT(Entries(), ElementsAre("Other"));
    });
}

TEST_F(DataSourcesPageTest, VerifyTellsTheDriversAnswer) {
    // Sorted, Lite is row 0 and Pg is row 1, which is the row both cases select.
    WriteFile(SystemIni(), SqliteSection("Lite") + PostgresSection("Pg"));
    WriteDataSourceUserID("Pg", "postgres");
    struct Case {
        int row;
        std::string password;
        QStringList captions;
        QString lastText;
    };
    const QString verified = "A connection to 'Pg' was successfully made by the ODBC Driver Manager.\n\n"
                             "This data source is correctly configured as a system data source for use under \n"
                             "the current user account. If Vestrel fails to access this data source, \n"
                             "please check to see that the Vestrel service is running under this account.";
    const QString failed = "The ODBC Driver Manager was unable to connect to data\nsource 'Pg'.\n\n"
                           "This data source is not properly configured for use with\n"
                           "Vestrel under the current user account.";
    // Success shows one box. A refused login shows two: first the driver's message, captioned with
    // its SQLSTATE 08001, then the page's own summary.
    const std::vector<Case> cases = {
        {1, PostgresPassword(), {"Connection Verified"}, verified},
        {1, "wrong", {"08001", "Connection Failed"}, failed},
    };
    for (const Case& c : cases) {
        // Stored before the page runs, because Verify takes the credentials from the saved
        // settings and does not ask for them.
        WriteDataSourcePassword("Pg", c.password);
        m_boxes->Clear();
        Run([&] {
            Select(c.row);
            Click(1008);
        });
        EXPECT_EQ(Captions(), c.captions) << c.password;
        ASSERT_FALSE(m_boxes->Calls().empty());
        EXPECT_EQ(m_boxes->Calls().back().text, c.lastText);
        // Only the failing case has more than one caption, so only there is the first box the
        // driver's message.
        if (c.captions.size() > 1) {
            EXPECT_TRUE(m_boxes->Calls()[0].text.contains("password authentication failed")) << m_boxes->Calls()[0].text.toStdString();
            EXPECT_EQ(m_boxes->Calls()[0].icon, MessageIcon::Information);
            EXPECT_EQ(m_boxes->Calls()[0].owner, nullptr);
            EXPECT_EQ(m_boxes->Calls().back().icon, MessageIcon::Exclamation);
        }
    }
    // SQLite with credentials still in the tree: verified, and they are moved.
    m_admin->SetValue("DataSources\\Lite", "UserID", "nobody");
    m_boxes->Clear();
    // No row is chosen here: the run depends on the first row, Lite, being selected when the page
    // is shown. The blanked UserID of Lite below confirms it.
    Run([&] { Click(1008); });
    EXPECT_EQ(Captions(), QStringList{"Connection Verified"});
    EXPECT_EQ(m_admin->Value("DataSources\\Lite", "UserID"), "");
}

TEST_F(DataSourcesPageTest, PageStartConvertsUnlessBothSwitchesAreOff) {
    const std::string system = "[Partial]\nDriver=SQLite3\n";
    const std::string user = SqliteSection("Partial");
    const std::string published = SqliteSection("Published");
    struct Case {
        const char* convert;
        const char* cleanup;
        // The expected effects: published means that the default file was emptied into the system
        // one, partial that the user's file was emptied by the repair.
        bool published, partial;
    };
    // Each switch governs its own step: with "0" and "1" the published entry stays where it is and
    // the partial one is repaired. A null pointer means that the entry is not written at all,
    // which shows that both steps are on by default.
    for (const Case& c : {Case{"0", "0", false, false}, Case{"0", "1", false, true}, Case{"1", "0", true, false},
                          Case{nullptr, nullptr, true, true}}) {
        WriteFile(SystemIni(), system);
        WriteFile(UserIni(), user);
        WriteFile(DefaultIni(), published);
        // Removes the switches of the previous case; without this the last case would find "1" and
        // "0" instead of absent entries.
        m_admin->Settings().DeleteSection("DataSources");
        if (c.convert) m_admin->SetValue("DataSources", "ConvertPublished", c.convert);
        if (c.cleanup) m_admin->SetValue("DataSources", "CleanupPartial", c.cleanup);
        ResetPage();
        Strings entries;
        // The entries are copied while the sheet runs, because the list belongs to the page's
        // window.
        Run([&] { entries = Entries(); });
        EXPECT_EQ(ReadFile(DefaultIni()) == "", c.published) << c.convert << c.cleanup;
        EXPECT_EQ(ReadFile(UserIni()) == "", c.partial) << c.convert << c.cleanup;
        // Partial is listed in all four cases, repaired or not. Published joins it only when
        // converted, which makes two.
        EXPECT_EQ(entries.size(), c.published ? 2u : 1u);
        EXPECT_TRUE(m_boxes->Calls().empty()) << "the user had no published one to remove: "
                                              << m_boxes->Texts().join("|").toStdString();
    }
}

TEST_F(DataSourcesPageTest, CatalogueBoxesOfThePageStartWaitForTheSheetOnTheScreen) {
    // The default profile cannot be read: the conversion's listing fails while the sheet is built.
    std::filesystem::create_directories(DefaultIni());
    WriteFile(SystemIni(), SqliteSection("Sales"));
    bool sheetShown = false;
    // The callback runs at the moment the box is raised, so it records whether the sheet was
    // visible then; after Run it would be too late to ask.
    m_boxes->OnNextBox([&](const MessageBoxCall&) { sheetShown = m_sheet && m_sheet->isVisible(); });
    Run([&] { EXPECT_THAT(Entries(), ElementsAre("Sales")); });
    ASSERT_EQ(m_boxes->Calls().size(), 1u);
    EXPECT_TRUE(sheetShown);
    EXPECT_EQ(m_boxes->Calls()[0].owner, nullptr);
    EXPECT_TRUE(m_boxes->Calls()[0].text.startsWith("A problem was encountered trying to access the system registry."))
        << m_boxes->Calls()[0].text.toStdString();
}

// The boxes of the page's own catalogue and of the conversion's wait alike,
// for the sheet on the screen.
TEST_F(DataSourcesPageTest, EveryCatalogueBoxOfThePageStartWaitsForTheSheet) {
    // The conversion cannot list the default profile; the repair cannot read the user's file.
    std::filesystem::create_directories(DefaultIni());
    // A directory in place of a file makes reading fail, so both steps of the page start have an
    // error to report.
    std::filesystem::create_directories(UserIni());
    WriteFile(SystemIni(), SqliteSection("Sales"));
    std::vector<bool> shown;
    // OnNextBox serves a single box, so the callback registers itself again for the following one.
    // It has to be a named std::function for that, and it must live until Run has returned because
    // it captures itself by reference.
    std::function<void(const MessageBoxCall&)> note = [&](const MessageBoxCall&) {
        shown.push_back(m_sheet && m_sheet->isVisible());
        m_boxes->OnNextBox(note);
    };
    m_boxes->OnNextBox(note);
    Run([&] { EXPECT_THAT(Entries(), ElementsAre("Sales")); });
    ASSERT_EQ(m_boxes->Calls().size(), 2u) << m_boxes->Texts().join("|").toStdString();
    // One element for each box, in the order they came: a box raised too early would show up as
    // false at its place.
    EXPECT_EQ(shown, (std::vector<bool>{true, true}));
    for (const MessageBoxCall& box : m_boxes->Calls()) {
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, ApplicationCaption());
        EXPECT_TRUE(box.text.startsWith("A problem was encountered trying to access the system registry."));
    }
}

TEST_F(DataSourcesPageTest, OnAnotherMachineThePageOnlyListsThatMachinesDataSources) {
    const std::string machines = Dir() + "/machines";
    std::filesystem::create_directories(machines + "/SERVER1/odbc");
    WriteFile(machines + "/SERVER1/odbc/odbc.ini", SqliteSection("Far One") + SqliteSection("Far Two"));
    // A local data source as a control: it must not show up in the list of the other machine.
    WriteFile(SystemIni(), SqliteSection("Local"));
    setenv("VESTREL_SSH", VESTREL_STANDIN_SSH, 1);
    setenv("VESTREL_TEST_VSREG", VESTREL_VSREG, 1);
    setenv("VESTREL_TEST_MACHINES", machines.c_str(), 1);
    platform::EnableRemoteRegistry();
    // Destroys the old administration before the next one is constructed. Assigning directly would
    // build the new one while the old one still exists.
    m_admin.reset();
    m_admin = std::make_unique<TestAdministration>("SERVER1");
    setenv("ODBCSYSINI", (Dir() + "/etc").c_str(), 1);
    Run([&] {
        EXPECT_THAT(Entries(), ElementsAre("Far One", "Far Two"));
        // Even Add is disabled, unlike the state without a selection on the local machine.
        EXPECT_EQ(ButtonStates(), (Buttons{false, false, false, false, false}));
        // No dialog handler is queued, so the double click has to do nothing here.
        emit List()->doubleClicked(List()->model()->index(0, 0));
    });
    EXPECT_TRUE(m_boxes->Calls().empty());

    // However many data sources the machine has, the list costs the same round trips.
    std::vector<std::uint64_t> trips;
    for (int count : {3, 300, 1000}) {
        std::string text;
        for (int i = 0; i < count; ++i) text += SqliteSection("Far " + std::to_string(i));
        WriteFile(machines + "/SERVER1/odbc/odbc.ini", text);
        Run([&] {
            // The counter covers the whole process, so the difference around this one call leaves
            // out the round trips of the page's start.
            const std::uint64_t before = platform::remote::RemoteConnection::RoundTrips();
            ASSERT_TRUE(m_page->FillDataSourceList());
            trips.push_back(platform::remote::RemoteConnection::RoundTrips() - before);
            EXPECT_EQ(Entries().size(), static_cast<std::size_t>(count));
        });
    }
    // The three results belong to 3, 300 and 1000 data sources. One request per data source would
    // cost about a thousand trips in the last case; the bounds allow four, and at most two more
    // than for the short list.
    EXPECT_LE(trips[2], 4u);
    EXPECT_LE(trips[2], trips[0] + 2) << "a snapshot holds the short list, one more frame the long ones";
    EXPECT_EQ(trips[1], trips[2]);
    unsetenv("VESTREL_SSH");
}

TEST_F(DataSourcesPageTest, SetupHidesAndKeepsTheDriverEntryWhateverItsLetterCase) {
    // The spaces around the equals sign in the text below vary the entry further, beyond the
    // letter case of its name.
    for (const std::string spelling : {"driver", "DRIVER", "Driver", "dRiVeR"}) {
        WriteFile(SystemIni(), "[Sales]\n" + spelling + " = SQLite3\nDatabase=" + Dir() + "/Sales.db\nTimeout=5\n");
        ResetPage();
        m_boxes->Clear();
        Run([&] {
            OnNextModal([&](QWidget* setup) {
                auto* table = In<QTableWidget>(setup, 1103);
                QStringList names;
                for (int row = 0; row < table->rowCount(); ++row) names << table->item(row, 0)->text();
                EXPECT_EQ(names, (QStringList{"Database", "Timeout"})) << spelling;
                // Gives OK a change to write. The rewritten section must lose Timeout and still
                // keep the Driver entry.
                table->removeRow(1);
                ClickControl(setup, IDOK);
                EXPECT_FALSE(setup->isVisible()) << spelling;
                // Reached only when OK was refused: the dialog is cancelled so that the test fails
                // and does not hang.
                if (setup->isVisible()) ClickControl(setup, IDCANCEL);
            });
            Click(1007);
        });
        EXPECT_TRUE(m_boxes->Calls().empty()) << spelling << ": " << m_boxes->Texts().join("|").toStdString();
        std::string text = ReadFile(SystemIni());
        EXPECT_EQ(text.find("Timeout"), std::string::npos) << text;
        // Lowered as a whole so that one search finds the entry in whatever spelling it was kept;
        // the newline in the search ties it to the start of a line.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(text.find("\ndriver"), std::string::npos) << spelling << ": " << text;
        int status = -1;
        const std::string answer = OdbcSandbox::Run("echo 'select 6*7;' | isql -b Sales", &status);
        EXPECT_EQ(status, 0) << spelling << ": " << answer;
    }
}

TEST_F(DataSourcesPageTest, CreateRefusesANameLongerThanTheDriverManagerConnectsTo) {
    struct Case {
        const char* what;
        QString name;
        bool accepted;
    };
    // The limit of 32 counts bytes, not characters: the third name has only 17 letters, but each
    // takes two bytes in UTF-8, which makes 34.
    const std::vector<Case> cases = {
        {"32 characters", QString(32, 'L'), true},
        {"33 characters", QString(33, 'L'), false},
        {"17 letters in 34 bytes", QString(17, QChar(0xE9)), false},
    };
    for (const Case& c : cases) {
        ResetPage();
        m_boxes->Clear();
        Run([&] {
            OnNextModal([&](QWidget* wizard) {
                EXPECT_EQ(wizard->windowTitle(), "Create New Data Source");
                EXPECT_THAT(LayoutFaults(wizard), ::testing::IsEmpty());
                auto* drivers = In<QListWidget>(wizard, CCreateDataSourceDialog::IDC_DRIVERS);
                drivers->setCurrentRow(0);
                // Moves the focus away from the name field, so that finding it there after the
                // refusal shows that the dialog put it back.
                drivers->setFocus();
                SetText(wizard, CCreateDataSourceDialog::IDC_NAME, c.name);
                AddRow(wizard, CCreateDataSourceDialog::IDC_ATTRIBUTES, "Database", QString::fromStdString(Dir() + "/long.db"));
                ClickControl(wizard, IDOK);
                EXPECT_EQ(wizard->isVisible(), !c.accepted) << c.what;
                // An accepted name has closed the dialog already, so there is nothing left to
                // cancel.
                if (!wizard->isVisible()) return;
                EXPECT_TRUE(In<QLineEdit>(wizard, CCreateDataSourceDialog::IDC_NAME)->hasFocus()) << c.what;
                ClickControl(wizard, IDCANCEL);
            });
            Click(1027);
        });
        // The brackets make the match exact. The 32-letter entry is still in the file during the
        // next case, and it must not count as part of the 33-letter name.
        const bool listed = ReadFile(SystemIni()).find("[" + c.name.toStdString() + "]") != std::string::npos;
        EXPECT_EQ(listed, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(m_boxes->Calls().empty()) << c.what;
            int status = -1;
            const std::string answer = OdbcSandbox::Run("echo 'select 1;' | isql -b " + c.name.toStdString(), &status);
            EXPECT_EQ(status, 0) << answer;
            continue;
        }
        ASSERT_EQ(m_boxes->Calls().size(), 1u) << c.what;
        EXPECT_EQ(m_boxes->Calls()[0].text, "Please enter a data source name of no more than 32 characters.");
        EXPECT_TRUE(m_boxes->Calls()[0].detail.contains("counts bytes")) << c.what;
    }
}

TEST_F(DataSourcesPageTest, CommandsOnADataSourceRemovedMeanwhileSaySoAndRefreshTheList) {
    // Verify is not in the list; the three commands here read or change the stored data source or
    // its settings.
    for (int button : {CDataSourcesPage::IDC_SETUP, CDataSourcesPage::IDC_DELETE, CDataSourcesPage::IDC_SETTINGS}) {
        WriteFile(SystemIni(), SqliteSection("Gone") + SqliteSection("Kept"));
        ResetPage();
        m_boxes->Clear();
        int dialogs = 0;
        Run([&] {
            ASSERT_THAT(Entries(), ElementsAre("Gone", "Kept"));
            int status = -1;
            // Removed by another program after the page has listed it, so the list still offers
            // Gone, selected as the first row.
            const std::string answer = OdbcSandbox::Run("odbcinst -u -s -l -n Gone", &status);
            ASSERT_EQ(status, 0) << answer;
            // Created inside the script because the sheet has to be allowed: it is the active
            // modal window throughout. It lives until the script ends, which covers the click.
            ModalTrap trap(m_sheet.get());
            Click(button);
            dialogs = trap.Closed();
            EXPECT_THAT(Entries(), ElementsAre("Kept")) << button;
            // The refreshed list moves the selection to the remaining entry, so the buttons stay
            // enabled.
            EXPECT_EQ(m_page->GetSelectedDataSource(), "Kept") << button;
            EXPECT_EQ(ButtonStates(), kSelected) << button;
        });
        EXPECT_EQ(dialogs, 0) << button;
        ASSERT_EQ(m_boxes->Calls().size(), 1u) << button;
        EXPECT_TRUE(m_boxes->Calls()[0].text.startsWith(
            "A problem was encountered trying to access the system registry. Error number 2 occurred"));
        EXPECT_EQ(m_boxes->Calls()[0].detail,
                  "The data source 'Gone' does not exist (any more): another program may have removed it.");
        // Loading settings writes to the tree even for a data source that was never configured, so
        // the existence check has to come before the load.
        EXPECT_FALSE(m_admin->HasSection("DataSources\\Gone")) << "no settings for a data source that is gone";
    }
}

TEST_F(DataSourcesPageTest, VerifyAgainstAServerThatNeverAnswersCanBeCancelled) {
    SilentServer server;
    // An empty port means that the server did not start; without it there is nothing that could
    // hang.
    ASSERT_FALSE(server.Port().empty());
    // The TCP connection succeeds, but the driver then waits for a reply that does not come, so
    // the attempt is still running when the window shows.
    WriteFile(SystemIni(), "[Hang]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" + server.Port() +
                               "\nDatabase=postgres\n");
    WriteDataSourceUserID("Hang", "postgres");
    Run([&] {
        // Runs while the connection attempt is going on in a child process, which is why the
        // window can react and the attempt can be counted.
        OnNextModal([&](QWidget* progress) {
            EXPECT_EQ(progress->windowTitle(), "Verify Data Source");
            EXPECT_EQ(In<QLabel>(progress, 1301)->text(), "Connecting to 'Hang'...");
            EXPECT_EQ(HelperChildren(), 1) << "the attempt runs while the window shows";
            EXPECT_THAT(LayoutFaults(progress), ::testing::IsEmpty());
            ClickControl(progress, IDCANCEL);
        });
        Click(1008);
        // Checked as soon as the click returns. A helper that was killed but not waited for would
        // still be counted, as a zombie.
        EXPECT_EQ(HelperChildren(), 0) << "the helper is ended and reaped";
    });
    // One box, not the two of a refused login: the driver gave no answer, so there is no message
    // of its own to show first.
    EXPECT_EQ(Captions(), QStringList{"Connection Failed"});
    ASSERT_EQ(m_boxes->Calls().size(), 1u);
    EXPECT_TRUE(m_boxes->Calls()[0].text.startsWith("The ODBC Driver Manager was unable to connect to data\nsource 'Hang'."));
    EXPECT_TRUE(m_boxes->Calls()[0].detail.contains("cancelled")) << m_boxes->Calls()[0].detail.toStdString();
}
