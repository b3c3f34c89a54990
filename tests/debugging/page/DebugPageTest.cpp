// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page in a property sheet (Qt offscreen): defaults, the address
// list with Add and Remove, the log directory's limit and check, Browse, the
// remote rule, and what OK and the page's save leave in Debug, Logging and
// Debug\DebugIPList.
#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "config/RegistryTree.h"
#include "debugging/CDebugPage.h"
#include "platform/registry/Registry.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Page = CDebugPage;

namespace {

// Also tells the two refusals apart in the log directory test: this one has a caption of its own,
// the length refusal is checked by the focus.
constexpr char kInvalidDirectory[] = "The path specified for the log file directory is not a valid directory name";
// Needed where the tests open a key directly below HKEY_LOCAL_MACHINE; the helpers of
// TestAdministration take names relative to it.
const std::string kRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\";

// A test stores its values first, then calls MakePage, which reads them, and then Run, which plays
// a script in the open sheet. Values stored after MakePage are not on the page until it reloads.
// Calling NewMachine is optional for a test that needs no stored values or machine name.
class DebugPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vs-debug-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_scratch = pattern;
    }
    void TearDown() override {
        // The sheet holds a plain pointer to the page, so it goes first, and the configuration
        // goes after the page that works on it.
        m_sheet.reset();
        m_page.reset();
        m_admin.reset();
        std::filesystem::remove_all(m_scratch);
    }

    // Starts over with an empty configuration. A name such as "SERVER1" makes the page treat the
    // machine as remote; the empty name means the local one.
    void NewMachine(const std::string& machineName = "") {
        m_sheet.reset();
        m_page.reset();
        // Destroys the old administration before the new one is built. The assignment below alone
        // would build the new one first, and both would exist for a moment.
        m_admin.reset();
        m_admin = std::make_unique<TestAdministration>(machineName);
    }

    // Builds the page (which reads the configuration) in a sheet of its own.
    void MakePage() {
        if (!m_admin) NewMachine();
        // The old sheet still points to the page that the next line replaces, so it has to go
        // before it.
        m_sheet.reset();
        m_page = std::make_unique<CDebugPage>();
        m_sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        m_sheet->AddPage(m_page.get());
    }

    // Sets the script first, because DoModal returns after the sheet has closed. The end button is
    // clicked even when an ASSERT or a return leaves the script early, so the modal run still
    // ends. With the default, Cancel, only what the script itself applied is stored.
    int Run(std::function<void()> script, int end = IDCANCEL) {
        OnNextModal([this, script, end](QWidget*) {
            script();
            m_sheet->GetButton(end)->click();
        });
        return m_sheet->DoModal();
    }

    template <class Control = QWidget>
    Control* Item(int id) {
        return m_page->GetDlgItem<Control>(id);
    }
    QListWidget* List() { return Item<QListWidget>(Page::IDC_ADDRESSES); }

    // Replaces the whole text by key events, as an operator would, so the edit's length limit and
    // its change signals take part.
    void Type(int id, const QString& text) {
        QLineEdit* edit = Item<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void AddAddress(const QString& text) {
        Type(Page::IDC_ADDRESS, text);
        Item<QPushButton>(Page::IDC_ADD)->click();
    }

    // The order is fixed, since the tests compare it by position: the four check boxes as the page
    // test lists them, then the log directory, then the mail address.
    std::vector<std::string> DebugValues() {
        std::vector<std::string> values;
        for (const char* name : {"WriteDebugInfo", "WriteBenchmarkingInfo", "WriteQueryInfo", "WriteSQLInfo"})
            values.push_back(m_admin->Value("Debug", name));
        values.push_back(m_admin->Value("Logging", "LogFilePath"));
        values.push_back(m_admin->Value("Logging", "AdminEMail"));
        return values;
    }

    // The values of Debug\DebugIPList as "name=text"; "<no section>" when it is
    // missing.
    std::vector<std::string> Addresses() {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRoot + "Debug\\DebugIPList", KEY_READ, &key) != 0)
            return {"<no section>"};
        std::vector<std::string> contents;
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        for (std::uint32_t i = 0; RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom) == 0; ++i)
            contents.push_back(name.substr(0, 12) + "=" + std::string(data.begin(), data.end() - (data.empty() ? 0 : 1)).substr(0, 12));
        RegCloseKey(key);
        return contents;
    }

    std::string m_scratch;
    MessageBoxRecorder m_boxes;
    FileDialogRecorder m_choosers;
    std::unique_ptr<TestAdministration> m_admin;
    std::unique_ptr<CDebugPage> m_page;
    // Declared after the page and the administration, so that it is destroyed before them, in the
    // order that TearDown uses too.
    std::unique_ptr<CPropertySheet> m_sheet;
};

TEST_F(DebugPageTest, AFreshConfigurationShowsTheDefaultsAndOkWritesThem) {
    MakePage();
    EXPECT_THAT(Addresses(), IsEmpty());  // the read leaves the empty section behind
    Run([&] {
        EXPECT_EQ(Item<QCheckBox>(Page::IDC_WRITE_DEBUG_INFO)->text(), "Show CGI variables");
        EXPECT_EQ(Item<QCheckBox>(Page::IDC_WRITE_BENCHMARKING_INFO)->text(), "Show total processing time");
        EXPECT_EQ(Item<QCheckBox>(Page::IDC_WRITE_QUERY_INFO)->text(),
                  "Show debug information for queries (time, records, SQL)");
        EXPECT_EQ(Item<QCheckBox>(Page::IDC_WRITE_SQL_INFO)->text(), "Show SQL and data source name in error messages");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_ADD)->text(), "&Add >>");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_REMOVE)->text(), "&Remove");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_BROWSE)->text(), "&Browse...");
        EXPECT_EQ(Item<QLabel>(Page::IDC_LOG_DIRECTORY_LABEL)->text(), "Log Directory:");
        std::vector<bool> checked;
        for (int id : {Page::IDC_WRITE_DEBUG_INFO, Page::IDC_WRITE_BENCHMARKING_INFO, Page::IDC_WRITE_QUERY_INFO,
                       Page::IDC_WRITE_SQL_INFO})
            checked.push_back(Item<QCheckBox>(id)->isChecked());
        // In the order of the ids above: SQL in error messages is the one box that is on by
        // default.
        EXPECT_THAT(checked, ElementsAre(false, false, false, true));
        EXPECT_EQ(List()->count(), 0);
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_ADMIN_EMAIL)->text(), "");
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOG_DIRECTORY)->text(), "");
        EXPECT_TRUE(Item(Page::IDC_BROWSE)->isEnabled());
        // Filling the controls from the configuration must not count as a change.
        EXPECT_FALSE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());
    }, IDOK);
    // OK writes the page although nothing was modified, which is how the defaults get into the
    // configuration.
    EXPECT_THAT(DebugValues(), ElementsAre("0", "0", "0", "1", "", ""));
    EXPECT_THAT(Addresses(), ElementsAre("<no section>"));  // rebuilt with no address
    EXPECT_EQ(m_page->GetTitle(), "Debugging");
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(DebugPageTest, StoredValuesAreShownAndChangesWrittenOnApply) {
    NewMachine();
    m_admin->SetValue("Debug", "WriteDebugInfo", "1");
    m_admin->SetValue("Debug", "WriteSQLInfo", "0");
    m_admin->SetValue("Logging", "AdminEMail", "root@example.org");
    // Stored in descending order, so that the sorted list on the page and the order in the
    // configuration can be told apart.
    m_admin->SetValue("Debug\\DebugIPList", "10.0.0.2", "");
    m_admin->SetValue("Debug\\DebugIPList", "10.0.0.1", "");
    MakePage();
    Run([&] {
        EXPECT_TRUE(Item<QCheckBox>(Page::IDC_WRITE_DEBUG_INFO)->isChecked());
        EXPECT_FALSE(Item<QCheckBox>(Page::IDC_WRITE_SQL_INFO)->isChecked());
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_ADMIN_EMAIL)->text(), "root@example.org");
        EXPECT_THAT(ListEntries(List()), ElementsAre("10.0.0.1", "10.0.0.2"));  // sorted
        QPushButton* apply = m_sheet->GetButton(ID_APPLY_NOW);
        // Apply is clicked after each box, so the mark is clear again and the second box has to
        // set it by itself.
        for (int id : {Page::IDC_WRITE_BENCHMARKING_INFO, Page::IDC_WRITE_QUERY_INFO}) {
            Item<QCheckBox>(id)->click();
            EXPECT_TRUE(apply->isEnabled()) << id;
            apply->click();
            EXPECT_FALSE(apply->isEnabled()) << id;
        }
        Type(Page::IDC_ADDRESS, "1.2.3.4");  // typing an address is no change
        EXPECT_FALSE(apply->isEnabled());
        Type(Page::IDC_ADMIN_EMAIL, " web@example.org\t");  // stored without the blanks
        EXPECT_TRUE(apply->isEnabled());
        apply->click();
        // Once something is applied, Cancel can no longer take it back, and the button says so.
        EXPECT_EQ(m_sheet->GetButton(IDCANCEL)->text(), "Close");
    });
    EXPECT_THAT(DebugValues(), ElementsAre("1", "1", "1", "0", "", "web@example.org"));
    // The order is that of the stored values, not of the list: sorting concerns the display and
    // does not reach the save.
    EXPECT_THAT(Addresses(), ElementsAre("10.0.0.2=", "10.0.0.1="));
}

TEST_F(DebugPageTest, AddAndRemoveKeepTheListAndTheAddresses) {
    MakePage();
    Run([&] {
        QPushButton* apply = m_sheet->GetButton(ID_APPLY_NOW);
        Item<QPushButton>(Page::IDC_ADD)->click();  // nothing entered: nothing added, still a change
        EXPECT_EQ(List()->count(), 0);
        EXPECT_TRUE(apply->isEnabled());
        for (const char* address : {"10.0.0.9", " 10.0.0.1\t", "10.0.0.5", "   ", "10.0.0.9"}) AddAddress(address);
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_ADDRESS)->text(), "");
        // Stored without the blanks around it; blanks alone add nothing.
        EXPECT_THAT(ListEntries(List()), ElementsAre("10.0.0.1", "10.0.0.5", "10.0.0.9", "10.0.0.9"));
        // The page keeps the addresses in the order of entry beside the sorted list, so a list
        // index is not an index into them.
        EXPECT_THAT(m_page->DebugAddresses(), ElementsAre("10.0.0.9", "10.0.0.1", "10.0.0.5", "10.0.0.9"));

        m_page->RemoveAddress();  // nothing selected: nothing happens
        EXPECT_EQ(List()->count(), 4);
        struct Step {
            int select;
            std::vector<QString> left;
            int selectedAfter;
        };
        // The steps build on each other, starting from the four entries above. The selection
        // afterwards is the smaller of the removed index and the new last index: removing 3 of
        // four gives min(3, 2) = 2, removing 1 of two gives min(1, 0) = 0, and an empty list gives
        // -1.
        const std::vector<Step> steps = {
            {3, {"10.0.0.1", "10.0.0.5", "10.0.0.9"}, 2},  // the last: the one before is selected
            {0, {"10.0.0.5", "10.0.0.9"}, 0},               // the same index
            {1, {"10.0.0.5"}, 0},
            {0, {}, -1},                                    // the only one: no selection
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.select);
            List()->setCurrentRow(step.select);
            Item<QPushButton>(Page::IDC_REMOVE)->click();
            EXPECT_EQ(ListEntries(List()), QStringList(step.left.begin(), step.left.end()));
            EXPECT_EQ(ListSelectedIndex(List()), step.selectedAfter);
        }
        // Removing has to empty the page's own addresses as well as the list, or the save would
        // write them again.
        EXPECT_THAT(m_page->DebugAddresses(), IsEmpty());
        AddAddress("10.0.0.7");
        AddAddress("10.0.0.7");
    }, IDOK);
    EXPECT_THAT(Addresses(), ElementsAre("10.0.0.7="));  // shown twice, stored once
}

// Goes through local and remote machines: the directory's existence is checked on the local one
// alone, the length limit holds for both.
TEST_F(DebugPageTest, TheLogDirectoryIsLimitedAndCheckedWhenThePageIsLeft) {
    struct Case {
        const char* machine;
        std::string directory;
        const char* message;  // nullptr: accepted
        std::optional<std::string> stored = std::nullopt;  // when accepted; none: the directory as entered
    };
    const std::string existing = m_scratch + "/logs";
    std::filesystem::create_directories(existing);
    const std::string file = m_scratch + "/plain-file";
    // Creates an empty file, a path that exists but is no directory.
    std::fclose(std::fopen(file.c_str(), "w"));
    std::string longPath = m_scratch + "/";
    // Fills the path up to exactly 255 characters: the scratch path has 25, with the slash 26, so
    // 229 are added. Nothing is created there, so the path passes the limit and then fails the
    // directory check.
    longPath += std::string(255 - longPath.size(), 'x');
    const std::vector<Case> cases = {
        {"", "", nullptr},
        {"", existing, nullptr},
        {"", existing + "/  ", nullptr, existing + "/"},
        {"", " \t" + existing + "  ", nullptr, existing},  // checked and stored without the blanks
        {"", existing + "/missing", kInvalidDirectory},
        {"", file, kInvalidDirectory},
        {"", longPath, kInvalidDirectory},  // 255 characters: taken, then checked
        {"", longPath + "y", "Please enter no more than 255 characters."},
        {"SERVER1", "/no/such/dir", nullptr},
        {"SERVER1", " /no/such/dir ", nullptr, "/no/such/dir"},
        {"SERVER1", longPath + "y", "Please enter no more than 255 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " '" + c.directory.substr(0, 40) + "' (" +
                     std::to_string(c.directory.size()) + ")");
        // Each case gets an empty configuration, so "<missing>" at the end proves that a refused
        // directory was not written.
        NewMachine(c.machine);
        MakePage();
        m_boxes.Clear();
        Run([&] {
            QLineEdit* edit = Item<QLineEdit>(Page::IDC_LOG_DIRECTORY);
            EXPECT_EQ(edit->maxLength(), 255);
            // setText cuts at the maximum length, so without this the 256 characters would arrive
            // as 255 and the page's own length check would not be reached.
            edit->setMaxLength(32767);  // a longer text arrives as if pasted past the limit
            edit->setText(QString::fromStdString(c.directory));
            // For the empty directory the text does not change and Apply could stay disabled; a
            // click on a disabled button does nothing.
            m_page->SetModified(true);
            m_sheet->GetButton(ID_APPLY_NOW)->click();
            if (!c.message) {
                EXPECT_TRUE(m_boxes.Calls().empty());
                // Leaves the script alone; Run still clicks Cancel and the stored value is checked
                // after it.
                return;
            }
            ASSERT_EQ(m_boxes.Calls().size(), 1u);
            const MessageBoxCall& box = m_boxes.Calls()[0];
            EXPECT_EQ(box.text, QString(c.message));
            EXPECT_EQ(box.icon, MessageIcon::Exclamation);
            EXPECT_EQ(box.buttons, MessageButtons::Ok);
            // The invalid directory is known by its caption. For the length refusal the focus must
            // be on the edit, so that the operator can correct it.
            if (std::string(c.message) == kInvalidDirectory) EXPECT_EQ(box.caption, "Invalid Directory");
            else EXPECT_EQ(QApplication::focusWidget(), edit);
        });
        EXPECT_EQ(m_admin->Value("Logging", "LogFilePath"), c.message ? "<missing>" : c.stored.value_or(c.directory));
    }
}

TEST_F(DebugPageTest, AStoredLogDirectoryOverTheLimitIsKeptUntilTheOperatorChangesIt) {
    // An existing directory of 300 characters, written by other means.
    std::string directory = m_scratch;
    while (directory.size() < 300) directory += "/" + std::string(std::min<std::size_t>(99, 299 - directory.size()), 'x');
    // The loop above ends at exactly 300 characters: 25 of the scratch path, then 125, 225, and in
    // the last pass a slash and min(99, 299 - 225) = 74 more. Splitting it keeps each name under
    // the 255 bytes that common file systems allow for one name.
    std::filesystem::create_directories(directory);
    const std::string shorter = m_scratch + "/logs";
    std::filesystem::create_directories(shorter);
    // A length over the limit is refused only if the operator changed the text; "stored" is what
    // the configuration holds after OK, in the refused case the old directory.
    struct Case {
        const char* what;
        const char* machine;
        std::function<void(QLineEdit*)> change;
        bool refused;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"left alone", "", [](QLineEdit*) {}, false, directory},
        {"left alone, remote", "SERVER1", [](QLineEdit*) {}, false, directory},
        {"one character less, still too long", "",
         [](QLineEdit* edit) {
             QTest::keyClick(edit, Qt::Key_End);
             // Leaves 299 characters, still over 255, so the limit now applies although the text
             // became shorter.
             QTest::keyClick(edit, Qt::Key_Backspace);
         },
         true, directory},
        {"replaced by a shorter one", "", [&](QLineEdit*) { Type(Page::IDC_LOG_DIRECTORY, QString::fromStdString(shorter)); },
         false, shorter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewMachine(c.machine);
        m_admin->SetValue("Logging", "LogFilePath", directory);
        MakePage();
        m_boxes.Clear();
        Run([&] {
            QLineEdit* edit = Item<QLineEdit>(Page::IDC_LOG_DIRECTORY);
            EXPECT_EQ(edit->text().toStdString(), directory);  // shown whole, not cut
            edit->setFocus();
            c.change(edit);
            // An accepted OK ends the sheet from within the script. A refused one leaves it open,
            // and the Cancel in Run closes it.
            m_sheet->GetButton(IDOK)->click();
            if (!c.refused) {
                EXPECT_TRUE(m_boxes.Calls().empty()) << m_boxes.Texts().join("|").toStdString();
                return;
            }
            EXPECT_EQ(m_boxes.Texts(), QStringList{"Please enter no more than 255 characters."});
            EXPECT_EQ(QApplication::focusWidget(), edit);
        });
        EXPECT_EQ(m_admin->Value("Logging", "LogFilePath"), c.stored);
    }
}

// Another program's values read again: shown, the modified mark cleared, and
// nothing written, not even the address section that it removed.
TEST_F(DebugPageTest, ReloadShowsWhatIsStoredNowAndWritesNothing) {
    NewMachine();
    m_admin->SetValue("Debug\\DebugIPList", "10.0.0.1", "");
    MakePage();
    Run([&] {
        // Three unsaved edits, a check box, a text and an address, which the reload has to drop.
        Item<QCheckBox>(Page::IDC_WRITE_QUERY_INFO)->click();
        Type(Page::IDC_ADMIN_EMAIL, "mine@example.org");
        AddAddress("10.0.0.2");
        m_admin->SetValue("Logging", "AdminEMail", "theirs@example.org");
        // Takes the whole Debug section away with the addresses below it, after the page has read
        // them.
        DeleteKeyTree(m_admin->Root(), "Debug");
        m_page->ReloadSettings();
        EXPECT_FALSE(m_page->IsModified());
        EXPECT_FALSE(Item<QCheckBox>(Page::IDC_WRITE_QUERY_INFO)->isChecked());
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_ADMIN_EMAIL)->text(), "theirs@example.org");
        EXPECT_EQ(List()->count(), 0);
        EXPECT_THAT(m_page->DebugAddresses(), IsEmpty());
    });
    // Building the page leaves an empty address section behind, as the first test shows; a reload
    // must not, or it would bring back what the other program removed.
    EXPECT_THAT(Addresses(), ElementsAre("<no section>"));
    EXPECT_EQ(m_admin->Value("Debug", "WriteQueryInfo"), "<missing>");
}

TEST_F(DebugPageTest, ARemoteMachineNamesItselfInTheLabelAndDisablesBrowse) {
    NewMachine("SERVER1");
    MakePage();
    Run([&] {
        // The label names the machine because the path is meant there and not on the computer
        // where the page runs.
        EXPECT_EQ(Item<QLabel>(Page::IDC_LOG_DIRECTORY_LABEL)->text(), "Log Directory: (on SERVER1)");
        EXPECT_FALSE(Item(Page::IDC_BROWSE)->isEnabled());
    });
}

TEST_F(DebugPageTest, BrowsePutsTheChosenDirectoryIntoTheEdit) {
    MakePage();
    const std::string logs = m_scratch + "/Logs";
    std::filesystem::create_directories(logs);
    // The trailing slash is there to be removed: the edit must show the path without it. With one
    // answer queued, the second Browse finds none and counts as cancelled.
    m_choosers.QueueAnswer(QString::fromStdString(logs + "/"));
    Run([&] {
        Type(Page::IDC_LOG_DIRECTORY, "/var/log");
        // Typing has set the modified mark; clearing it here lets the check after the click prove
        // that Browse sets it.
        m_page->SetModified(false);
        Item<QPushButton>(Page::IDC_BROWSE)->click();
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOG_DIRECTORY)->text(), QString::fromStdString(logs));
        EXPECT_TRUE(m_page->IsModified());
        m_page->SetModified(false);
        Item<QPushButton>(Page::IDC_BROWSE)->click();  // cancelled
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOG_DIRECTORY)->text(), QString::fromStdString(logs));
        EXPECT_FALSE(m_page->IsModified());
    }, IDOK);
    ASSERT_EQ(m_choosers.Calls().size(), 2u);
    EXPECT_EQ(m_choosers.Calls()[0].title, "Select Directory");
    // The chooser starts in the directory that stands in the edit, not in the stored one, which is
    // missing here.
    EXPECT_EQ(m_choosers.Calls()[0].startDirectory, "/var/log");
    // The mark was cleared before OK, so this also shows that OK saves a page that is not marked
    // as modified.
    EXPECT_EQ(m_admin->Value("Logging", "LogFilePath"), logs);
}

TEST_F(DebugPageTest, AnAddressValueTooLongToListIsKeptAndANumberGoes) {
    NewMachine();
    // Far longer than the empty text that the page itself stores with an address, so reading the
    // list passes over this value.
    const std::string longData(1500, 'd');
    m_admin->SetValue("Debug\\DebugIPList", "10.0.0.1", "");
    m_admin->SetValue("Debug\\DebugIPList", "10.0.0.2", longData);
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRoot + "Debug\\DebugIPList", KEY_ALL_ACCESS, &key), 0);
        const std::uint8_t data[4] = {1, 0, 0, 0};
        // Written through the registry functions to get a value that is a number and not text.
        ASSERT_EQ(RegSetValueEx(key, "10.0.0.3", REG_DWORD, data, sizeof data), 0);
        RegCloseKey(key);
    }
    // Stored behind the two odd values, so that the read has to go on past them instead of
    // stopping there.
    m_admin->SetValue("Debug\\DebugIPList", "10.0.0.4", "");
    MakePage();
    EXPECT_THAT(m_page->DebugAddresses(), ElementsAre("10.0.0.1", "10.0.0.4"));
    m_page->SaveSettings();  // as the sheet does after OK, the tab never opened
    // The long value was not listed, so the save leaves it in its place at the front. The listed
    // addresses are removed and written again behind it, and the number is gone.
    EXPECT_THAT(Addresses(), ElementsAre("10.0.0.2=dddddddddddd", "10.0.0.1=", "10.0.0.4="));
}

}  // namespace
