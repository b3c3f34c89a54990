// SPDX-License-Identifier: GPL-3.0-or-later
// The VSX Tags page inside a property sheet: the list and its buttons, Add,
// Settings and double click through the tag settings dialog, rename, Delete
// with its question, the registry messages and Close after each change.
#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "config/AdminContext.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"
#include "tags/CTagSettingsDialog.h"
#include "tags/CTagsPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using Page = CTagsPage;              // its control ids
using Dialog = CTagSettingsDialog;  // its control ids

namespace {

// These texts are compared whole, so any rewording in the page has to be repeated here. Which
// number appears depends on the moment of the change: error 2 when the key or tag is already gone
// before the operation starts, 1306 when another program alters or removes the tag while its
// dialog or question is open.
constexpr char kListFailed[] =
    "Error number 2 was encountered while attempting to access the Registry. The list of custom tags is not complete.";
constexpr char kSaveFailed[] =
    "Error number 2 was encountered while attempting to access the Registry. The new tag name was not saved.";
constexpr char kDeleteFailed[] =
    "Error number 2 was encountered while attempting to access the Registry. The tag was not deleted.";
constexpr char kSaveChanged[] =
    "Error number 1306 was encountered while attempting to access the Registry. The new tag name was not saved.";
constexpr char kDeleteChanged[] =
    "Error number 1306 was encountered while attempting to access the Registry. The tag was not deleted.";

// Another program's change to a tag: vsreg run with the test's registry.
void OtherProgram(const std::string& arguments) {
    // The program path is quoted for the shell, but the arguments are passed as they are, so
    // callers quote whatever holds a backslash. With input from /dev/null a prompt reads end of
    // file instead of blocking the test.
    const std::string command = std::string("'") + VSREG_PATH + "' " + arguments + " </dev/null >/dev/null";
    // std::system waits for the command, so the change is in the registry once this returns. A
    // failed ASSERT leaves only this function and the caller carries on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The single quotes are part of the argument: without them the shell would swallow the
// backslashes.
constexpr char kTagKey[] = "'HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\CustomTags\\VSX_B'";

// A test calls MakePage once and then runs the sheet, either with Run or with its own OnNextModal
// and DoModal. Work on the open page belongs in the script, because DoModal does not return until
// the sheet closes.
class TagsPageTest : public ::testing::Test {
protected:
    // A machine whose CustomTags key holds these tags (none: no key at all).
    void MakePage(const std::vector<std::string>& tags, bool withTagsKey = true) {
        // This comes first because the lines below use the admin context and write the tags
        // through m_admin, and the registry has to be filled before the page lists it.
        m_admin = std::make_unique<TestAdministration>();
        // An existing but empty key gives an empty list without a message, while a missing key
        // gives the list error. The flag keeps the two cases apart.
        if (withTagsKey) EnsureKey(GetAdminContext().Connection().Handle(), std::string(kConfigurationRoot) + "\\CustomTags");
        for (const std::string& tag : tags) {
            // Later checks rely on this text: VSX_B starts as "about VSX_B". Only the description
            // and library are stored, so a CacheLibrary found afterwards was written by a save
            // from the dialog.
            m_admin->SetValue("CustomTags\\" + tag, "Description", "about " + tag);
            m_admin->SetValue("CustomTags\\" + tag, "LibraryPath", TAG_LIBRARY);
        }
        m_page = std::make_unique<CTagsPage>();
        m_sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        // The sheet gets a plain pointer and the fixture keeps ownership, so the page has to
        // outlive the sheet.
        m_sheet->AddPage(m_page.get());
    }

    // Runs the sheet; script acts inside its modal run, which is then cancelled.
    void Run(std::function<void()> script) {
        // The hook is set before DoModal because that call blocks. The cancel button is fetched by
        // id, so the click works whether its label reads Cancel or Close.
        OnNextModal([this, script](QWidget*) {
            script();
            m_sheet->GetButton(IDCANCEL)->click();
        });
        m_sheet->DoModal();
    }

    // Clicks the button (or double-clicks the list); the tag dialog that opens
    // gets the name and description typed in, then OK, or Cancel when the
    // dialog stays open.
    void EditThrough(std::function<void()> open, const QString& name, const QString& description = QString(),
                     const QString& library = TAG_LIBRARY) {
        // Set before open() runs, since open() does not return until the tag dialog has closed.
        // The sheet is already running by then, so the next modal is the tag dialog.
        OnNextModal([=, this](QWidget* modal) {
            // The library is set in every call. Its default is the path MakePage stored, so an
            // edit that doesn't mention it leaves the path unchanged.
            qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_LIBRARY_PATH))->setText(library);
            m_dialogTitles.append(modal->windowTitle());
            EXPECT_FALSE(CWaitCursor::IsShown()) << "no wait cursor while the operator edits";
            // A null QString means "leave the field alone", while an empty one that isn't null
            // would clear it. The same holds for the description below.
            if (!name.isNull()) {
                auto* edit = qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_TAG_NAME));
                edit->selectAll();
                // The name is entered through key events rather than setText, so it passes through
                // the edit control as an operator's typing would.
                QTest::keyClick(edit, Qt::Key_Delete);
                QTest::keyClicks(edit, name);
            }
            if (!description.isNull())
                qobject_cast<QPlainTextEdit*>(FindControl(modal, Dialog::IDC_DESCRIPTION))->setPlainText(description);
            ClickControl(modal, IDOK);
            // A rejected OK leaves the dialog open. Without this Cancel its modal loop would not
            // end and open() would never return.
            if (modal->isVisible()) ClickControl(modal, IDCANCEL);
        });
        open();
    }

    QListWidget* List() { return m_page->GetDlgItem<QListWidget>(Page::IDC_TAG_LIST); }
    QPushButton* Button(int id) { return m_page->GetDlgItem<QPushButton>(id); }
    QString Selected() { return ListText(List(), ListSelectedIndex(List())); }
    // The label tells whether the page has marked a change that Cancel can't take back. A failed
    // add leaves it alone, but a delete that fails because the tag is gone still turns it to
    // Close.
    bool Closes() { return m_sheet->GetButton(IDCANCEL)->text() == "Close"; }
    // The order is Settings, Add, Delete. With nothing selected the result is false, true, false,
    // as Add needs no selection.
    std::vector<bool> ButtonStates() {
        return {Button(Page::IDC_SETTINGS)->isEnabled(), Button(Page::IDC_ADD)->isEnabled(),
                Button(Page::IDC_DELETE)->isEnabled()};
    }

    // Members are destroyed in reverse order, so the sheet goes before the page it points to, then
    // the administration, and the recorder last. Keep this order when adding members.
    MessageBoxRecorder m_boxes;
    std::unique_ptr<TestAdministration> m_admin;
    std::unique_ptr<CTagsPage> m_page;
    std::unique_ptr<CPropertySheet> m_sheet;
    QStringList m_dialogTitles;
};

TEST_F(TagsPageTest, ControlsAndAnEmptyList) {
    MakePage({});
    Run([&] {
        EXPECT_EQ(m_page->GetDlgItem<QLabel>(Page::IDC_TAG_LIST_LABEL)->text(), "VSX Custom Tags Available to Vestrel");
        EXPECT_EQ(Button(Page::IDC_SETTINGS)->text(), "&Settings...");
        EXPECT_EQ(Button(Page::IDC_ADD)->text(), "&Add...");
        EXPECT_EQ(Button(Page::IDC_DELETE)->text(), "&Delete");
        EXPECT_EQ(List()->count(), 0);
        EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_THAT(ButtonStates(), ElementsAre(false, true, false));
        EXPECT_FALSE(CWaitCursor::IsShown());
    });
    EXPECT_EQ(m_page->GetTitle(), "VSX Tags");
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(TagsPageTest, TheListIsSortedTheFirstTagSelectedAndTheButtonsFollowTheSelection) {
    MakePage({"VSX_C", "vsx_b", "VSX_A"});
    Run([&] {
        // The order ignores case: by plain character codes "vsx_b" would come after "VSX_C".
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A", "vsx_b", "VSX_C"}));
        EXPECT_EQ(Selected(), "VSX_A");
        EXPECT_THAT(ButtonStates(), ElementsAre(true, true, true));
        List()->setCurrentRow(2);  // as the operator clicks
        EXPECT_EQ(Selected(), "VSX_C");
        // clearSelection keeps the current row, so this shows that the buttons follow the
        // selection and not the current item.
        List()->clearSelection();
        EXPECT_THAT(ButtonStates(), ElementsAre(false, true, false));
        List()->setCurrentRow(1);
        EXPECT_THAT(ButtonStates(), ElementsAre(true, true, true));
        EXPECT_FALSE(Closes());  // nothing changed yet
    });
}

TEST_F(TagsPageTest, AWithoutTheCustomTagsKeyListingAndAddingFailWithErrorTwo) {
    MakePage({}, false);
    Run([&] {
        EXPECT_EQ(List()->count(), 0);
        EXPECT_THAT(ButtonStates(), ElementsAre(false, true, false));
        EditThrough([&] { Button(Page::IDC_ADD)->click(); }, "VSX_NEW");
        EXPECT_EQ(List()->count(), 0);
        EXPECT_FALSE(Closes());  // Cancel keeps its meaning
    });
    // The list message comes first, then the one for the failed save, and the order is checked
    // too.
    EXPECT_EQ(m_boxes.Texts(), QStringList({kListFailed, kSaveFailed}));
    for (const MessageBoxCall& box : m_boxes.Calls()) {
        EXPECT_EQ(box.caption, "Vestrel Administrator");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
    }
    // The failed add must not create the missing parent key, or part of the tag, on the way.
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_NEW", "Description"), "<missing>");
}

TEST_F(TagsPageTest, AnAddedTagIsInsertedInOrderAndSelected) {
    MakePage({"VSX_A", "VSX_C"});
    Run([&] {
        EditThrough([&] { Button(Page::IDC_ADD)->click(); }, "VSX_b", "New\nlines");
        // The name was typed as VSX_b but is listed in capitals, between its neighbours rather
        // than at the end.
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A", "VSX_B", "VSX_C"}));
        EXPECT_EQ(Selected(), "VSX_B");
        EXPECT_THAT(ButtonStates(), ElementsAre(true, true, true));
        EXPECT_TRUE(Closes());
        EXPECT_FALSE(CWaitCursor::IsShown());
    });
    EXPECT_EQ(m_dialogTitles, QStringList({"Add Custom Tag"}));
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_B", "Description"), "New\r\nlines");  // stored with CR LF
    // The script types neither this value nor CacheLibrary, so both come from what the dialog
    // supplies for a new tag.
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_B", "ProcedureName"), "ProcessTagRequest");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_B", "CacheLibrary"), "1");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_B", "LibraryPath"), TAG_LIBRARY);
}

TEST_F(TagsPageTest, ANewTagNeedsAnExistingLibrary) {
    MakePage({"VSX_A"});
    Run([&] {
        // The empty library makes OK fail with a message. The dialog stays open, EditThrough
        // cancels it, and the list and the Cancel label remain as they were.
        EditThrough([&] { Button(Page::IDC_ADD)->click(); }, "VSX_B", QString(), "");
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A"}));
        EXPECT_FALSE(Closes());
    });
    EXPECT_EQ(m_boxes.Texts(), QStringList({"The Library DLL you have specified does not exist."}));
}

TEST_F(TagsPageTest, EditingWithoutRenamingWritesTheValuesAndKeepsTheList) {
    MakePage({"VSX_A", "VSX_B", "VSX_C"});
    // A value the dialog doesn't show. Saving under the same name has to leave it in place,
    // whereas a rename does not carry it over.
    m_admin->SetValue("CustomTags\\VSX_B", "Extra", "fifth");
    Run([&] {
        List()->setCurrentRow(1);
        EditThrough([&] { Button(Page::IDC_SETTINGS)->click(); }, QString(), "changed");
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A", "VSX_B", "VSX_C"}));
        EXPECT_EQ(Selected(), "VSX_B");
        EXPECT_TRUE(Closes());
        // A double click opens the selected tag too.
        List()->setCurrentRow(2);
        EditThrough([&] {
            // visualItemRect gives viewport coordinates, and item views take their mouse events
            // there. The press and release come first because Qt reports a double click only for
            // the item last pressed.
            const QPoint at = List()->visualItemRect(List()->item(2)).center();
            QTest::mousePress(List()->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(List()->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
        }, QString());
    });
    EXPECT_EQ(m_dialogTitles, QStringList({"Settings for 'VSX_B'", "Settings for 'VSX_C'"}));
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_B", "Description"), "changed");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_B", "Extra"), "fifth");
    // Nothing was typed for VSX_C and MakePage stored no CacheLibrary, so the "1" proves that OK
    // in the dialog opened by the double click did save.
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_C", "CacheLibrary"), "1");
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(TagsPageTest, RenamingRefillsTheListAndSelectsTheNewName) {
    MakePage({"VSX_A", "VSX_B", "VSX_C"});
    m_admin->SetValue("CustomTags\\VSX_B", "Extra", "fifth");
    Run([&] {
        List()->setCurrentRow(1);
        EditThrough([&] { Button(Page::IDC_SETTINGS)->click(); }, "VSX_Z");
        // The new name moves to its sorted place at the end instead of keeping row 1.
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A", "VSX_C", "VSX_Z"}));
        EXPECT_EQ(Selected(), "VSX_Z");
        EXPECT_TRUE(Closes());
    });
    EXPECT_TRUE(m_boxes.Calls().empty());
    // The old key is gone, and the new one holds the values from the dialog, including the
    // description that was not edited.
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_B", "Description"), "<missing>");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_Z", "Description"), "about VSX_B");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_Z", "LibraryPath"), TAG_LIBRARY);
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_Z", "Extra"), "<missing>");
}

TEST_F(TagsPageTest, ChangingOnlyTheLetterCaseIsADuplicate) {
    MakePage({"VSX_FOO"});
    Run([&] {
        // Names are compared without case, so VSX_foo collides with the very tag being edited. The
        // message quotes the name as typed, not in capitals.
        EditThrough([&] { Button(Page::IDC_SETTINGS)->click(); }, "VSX_foo");
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_FOO"}));
        EXPECT_FALSE(Closes());  // the dialog was cancelled
    });
    EXPECT_EQ(m_boxes.Texts(),
              QStringList({"The custom tag VSX_foo already exists. Please choose a different tag name."}));
}

TEST_F(TagsPageTest, DeleteAsksAndOnlyYesDeletes) {
    MakePage({"VSX_A", "VSX_B"});
    Run([&] {
        List()->setCurrentRow(1);
        // The answer is queued before the click because the question is asked and answered inside
        // it.
        m_boxes.QueueAnswer(IDNO);
        Button(Page::IDC_DELETE)->click();
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A", "VSX_B"}));
        EXPECT_EQ(Selected(), "VSX_B");
        EXPECT_FALSE(Closes());
        m_boxes.QueueAnswer(IDYES);
        Button(Page::IDC_DELETE)->click();
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A"}));
        // With VSX_B gone from row 1, the selection moves to the remaining tag. After the last
        // delete nothing is selected and only Add stays enabled.
        EXPECT_EQ(Selected(), "VSX_A");
        EXPECT_TRUE(Closes());
        m_boxes.QueueAnswer(IDYES);
        Button(Page::IDC_DELETE)->click();
        EXPECT_EQ(List()->count(), 0);
        EXPECT_THAT(ButtonStates(), ElementsAre(false, true, false));
    });
    // Three questions and no error box. ASSERT stops the test here, since the lines below index
    // into the calls.
    ASSERT_EQ(m_boxes.Calls().size(), 3u);
    const MessageBoxCall& question = m_boxes.Calls()[0];
    EXPECT_EQ(question.text, "Are you sure you want to delete the custom tag VSX_B?");
    EXPECT_EQ(question.caption, "Vestrel Administrator");
    EXPECT_EQ(question.icon, MessageIcon::Exclamation);
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_EQ(m_boxes.Calls()[1].text, "Are you sure you want to delete the custom tag VSX_B?");
    EXPECT_EQ(m_boxes.Calls()[2].text, "Are you sure you want to delete the custom tag VSX_A?");
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_A", "Description"), "<missing>");
}

TEST_F(TagsPageTest, AFailedDeleteIsReportedAndTheListShowsWhatIsStored) {
    MakePage({"VSX_A", "VSX_B", "VSX_C"});
    Run([&] {
        List()->setCurrentRow(1);
        // Another administrator removed the tag meanwhile.
        m_admin->Settings().DeleteSection("CustomTags\\VSX_B");
        m_boxes.QueueAnswer(IDYES);
        Button(Page::IDC_DELETE)->click();
        EXPECT_EQ(ListEntries(List()), QStringList({"VSX_A", "VSX_C"}));
        // The list is read again after the failure and the first tag is selected, not VSX_C, which
        // moved up into row 1.
        EXPECT_EQ(Selected(), "VSX_A");
        EXPECT_TRUE(Closes());
    });
    ASSERT_EQ(m_boxes.Calls().size(), 2u);
    EXPECT_EQ(m_boxes.Calls()[1].text, kDeleteFailed);
    EXPECT_EQ(m_boxes.Calls()[1].icon, MessageIcon::Exclamation);
    EXPECT_EQ(m_boxes.Calls()[1].buttons, MessageButtons::Ok);
}

// A tag that another program changed or removed while its dialog was open,
// or while the delete question was asked, is left as that program left it;
// the operator is told what changed, by whom and with which program.
TEST_F(TagsPageTest, ATagChangedElsewhereMeanwhileIsKeptAndReported) {
    const std::string key = kTagKey;
    // Each case describes one change made by vsreg while the dialog or question is open, and what
    // has to remain in the registry afterwards.
    struct Case {
        const char* what;
        bool remove;            // Delete, else Settings
        const char* newName;    // typed into the dialog; null keeps the name
        std::string other;      // vsreg's arguments
        const char* detail;     // in the box's detail text
        const char* section;    // where what the other program left is checked
        const char* value;
        const char* kept;
    };
    // The removed tag has to stay "<missing>": saving must not bring it back. The rename case
    // checks the old key and leaves the previous path out of the expected detail, because it is
    // TAG_LIBRARY rather than fixed text.
    const Case cases[] = {
        {"settings, a value changed", false, nullptr, "add " + key + " /v Description /d theirs /f",
         "CustomTags\\VSX_B, value Description: read \"about VSX_B\", now \"theirs\"", "CustomTags\\VSX_B",
         "Description", "theirs"},
        {"settings, the tag removed", false, nullptr, "delete " + key + " /f", "CustomTags\\VSX_B: read the key, now no key",
         "CustomTags\\VSX_B", "Description", "<missing>"},
        {"rename, a value changed", false, "VSX_R", "add " + key + " /v LibraryPath /d /opt/theirs.so /f",
         "value LibraryPath: read", "CustomTags\\VSX_B", "LibraryPath", "/opt/theirs.so"},
        {"delete, a value changed", true, nullptr, "add " + key + " /v Description /d theirs /f",
         "value Description: read \"about VSX_B\", now \"theirs\"", "CustomTags\\VSX_B", "Description", "theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.Clear();
        // Taken down from the sheet to the administration. MakePage alone would replace the
        // administration under the old page, and then the page while the old sheet still points to
        // it.
        m_sheet.reset();
        m_page.reset();
        m_admin.reset();
        MakePage({"VSX_A", "VSX_B"});
        Run([&] {
            List()->setCurrentRow(1);
            if (c.remove) {
                // The change happens while the question is up, after the click on Delete but
                // before the Yes takes effect.
                m_boxes.OnNextBox([&](const MessageBoxCall&) { OtherProgram(c.other); });
                m_boxes.QueueAnswer(IDYES);
                Button(Page::IDC_DELETE)->click();
            } else {
                // EditThrough is not used because the other program has to act after the dialog
                // has opened and before OK.
                OnNextModal([&](QWidget* modal) {
                    OtherProgram(c.other);
                    if (c.newName) {
                        auto* edit = qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_TAG_NAME));
                        edit->setText(c.newName);
                    }
                    // This text marks the operator's edit. If it shows up in the registry below,
                    // the save has overwritten the other program's change.
                    qobject_cast<QPlainTextEdit*>(FindControl(modal, Dialog::IDC_DESCRIPTION))->setPlainText("mine");
                    ClickControl(modal, IDOK);
                });
                Button(Page::IDC_SETTINGS)->click();
            }
        });
        EXPECT_EQ(m_admin->Value(c.section, c.value), c.kept);
        // Delete shows its question and then the error; Settings shows only the error.
        const std::size_t boxes = c.remove ? 2 : 1;
        ASSERT_EQ(m_boxes.Calls().size(), boxes);
        const MessageBoxCall& box = m_boxes.Calls().back();
        EXPECT_EQ(box.text, c.remove ? kDeleteChanged : kSaveChanged);
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_THAT(box.detail.toStdString(), ::testing::HasSubstr(c.detail));
        EXPECT_THAT(box.detail.toStdString(), ::testing::HasSubstr(" with vsreg at "));
        if (c.newName) {
            // The refused rename must not leave a key under the new name either.
            EXPECT_EQ(m_admin->Value("CustomTags\\VSX_R", "Description"), "<missing>");
        }
        if (!c.remove) {
            EXPECT_NE(m_admin->Value("CustomTags\\VSX_B", "Description"), "mine");
        }
    }
}

TEST_F(TagsPageTest, OkAndApplyWriteNothing) {
    MakePage({"VSX_A"});
    // Run is not used because it ends with Cancel, while this test needs OK and the result of
    // DoModal.
    OnNextModal([&](QWidget*) {
        EXPECT_FALSE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());
        // The tag is removed behind the page's back while the list still shows it. If OK wrote the
        // list back, the tag would return and the check after DoModal would fail.
        m_admin->Settings().DeleteSection("CustomTags\\VSX_A");
        m_sheet->GetButton(IDOK)->click();
    });
    EXPECT_EQ(m_sheet->DoModal(), IDOK);
    EXPECT_EQ(m_admin->Value("CustomTags\\VSX_A", "Description"), "<missing>");
    EXPECT_TRUE(m_boxes.Calls().empty());
}

}  // namespace
