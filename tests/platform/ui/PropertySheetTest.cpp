// SPDX-License-Identifier: GPL-3.0-or-later
// The property sheet: lazy page windows, the leave-page check, the OK / Apply /
// Cancel protocol, help and exceptions from page handlers.
#include "SamplePage.h"
#include "UiTestSupport.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using ::testing::ElementsAre;

namespace {

// Drives a modal property sheet with simulated clicks and keys and checks what it asks of its
// pages. Three SamplePages write to one shared log, so the order of calls across pages can be
// compared as a whole. A script is registered first, then DoModal blocks while the script acts and
// closes the sheet. Many tests clear the log just before the step they are about. Values are read
// from the pages' members, which outlast the page windows.
class CountingSheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    // Counts the request and does not call the base class.
    void OnHelp() override { ++helpCalls; }
    int helpCalls = 0;
};

// The order of the members matters: the pages keep a reference to the log, and the sheet is given
// the pages' addresses, so log, pages and sheet are declared in that sequence and destroyed in
// reverse.
class PropertySheetTest : public ::testing::Test {
protected:
    PropertySheetTest() : a("A", log), b("B", log), c("C", log), sheet("Sheet Title") {
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
    }

    // Uses a real mouse click on the tab, so the check for leaving the page runs as it does for an
    // operator. The assertion ends only this helper, not the calling test.
    void ClickTab(int index) {
        auto* bar = qobject_cast<QTabBar*>(FindControl(&sheet, AFX_IDC_TAB_CONTROL));
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    QLineEdit* Edit(SamplePage& page, int id) { return page.GetDlgItem<QLineEdit>(id); }

    // Runs the sheet; script acts inside its modal run and must close it.
    int Run(std::function<void()> script) {
        // Registered before DoModal, because nothing after that call runs until the sheet is
        // closed.
        OnNextModal([script](QWidget*) { script(); });
        return sheet.DoModal();
    }

    std::vector<std::string> log;
    SamplePage a, b, c;
    CountingSheet sheet;
    MessageBoxRecorder boxes;
};

TEST_F(PropertySheetTest, PageWindowsAreBuiltWhenTheirTabIsFirstShown) {
    EXPECT_EQ(a.GetWindow(), nullptr);
    const int result = Run([&] {
        EXPECT_NE(a.GetWindow(), nullptr);
        EXPECT_EQ(b.GetWindow(), nullptr);
        EXPECT_EQ(c.GetWindow(), nullptr);
        EXPECT_EQ(Edit(a, 1069)->text(), "15");  // OnInitDialog filled the controls
        // Goes straight to the third tab, so page B is never shown and stays without a window or a
        // log entry.
        ClickTab(2);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        ClickTab(0);
        ClickControl(&sheet, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // A's second showing logs "set" but no "init", as its window already exists. Cancel asks page
    // A in front for no "kill", and reaches only the two pages that have windows.
    EXPECT_THAT(log, ElementsAre("init:A", "set:A", "kill:A", "init:C", "set:C", "kill:C", "set:A", "cancel:A",
                                 "cancel:C"));
    EXPECT_EQ(a.GetWindow(), nullptr);  // windows are gone after the run, the pages stay
    EXPECT_EQ(c.GetWindow(), nullptr);
}

TEST_F(PropertySheetTest, TabsKeepTheOrderOfAddPageAndTheSelectedStartPage) {
    // The last argument is the index of the page to start on. B therefore opens first, and A,
    // never shown, gets neither an init nor a cancel.
    CPropertySheet second("Second", nullptr, 1);
    second.AddPage(&a);
    second.AddPage(&b);
    OnNextModal([&](QWidget* modal) {
        auto* bar = qobject_cast<QTabBar*>(FindControl(modal, AFX_IDC_TAB_CONTROL));
        EXPECT_EQ(bar->tabText(0), "A");
        EXPECT_EQ(bar->tabText(1), "B");
        EXPECT_EQ(second.GetActiveIndex(), 1);
        EXPECT_EQ(modal->windowTitle(), "Second");
        ClickControl(modal, IDCANCEL);
    });
    second.DoModal();
    EXPECT_THAT(log, ElementsAre("init:B", "set:B", "cancel:B"));
}

TEST_F(PropertySheetTest, APageThatRefusesToBeLeftStaysInFront) {
    Run([&] {
        QLineEdit* edit = Edit(a, 1069);
        edit->clear();
        // 0 lies just below the lowest value that the page accepts in this field.
        QTest::keyClicks(edit, "0");
        ClickTab(1);
        EXPECT_THAT(boxes.Texts(), ElementsAre("Please enter an integer between 1 and 100000."));
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // The tab bar has to agree with the sheet; otherwise the second tab would look chosen
        // while page A is still in front.
        EXPECT_EQ(qobject_cast<QTabBar*>(FindControl(&sheet, AFX_IDC_TAB_CONTROL))->currentIndex(), 0);
        EXPECT_EQ(b.GetWindow(), nullptr);
        EXPECT_TRUE(a.GetWindow()->isVisible());
        // The refused field gets the focus with its text selected, so the next typing replaces the
        // wrong value.
        EXPECT_EQ(QApplication::focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), "0");

        QTest::keyClicks(edit, "7");  // replaces the selected text
        ClickTab(1);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        ClickControl(&sheet, IDCANCEL);
    });
    // The successful change of tab already stored 7 in the member, and Cancel does not take it
    // back.
    EXPECT_EQ(a.maxRequests, 7u);
}

TEST_F(PropertySheetTest, OkCallsOnOkOfEveryPageWithAWindowInTabOrder) {
    const int result = Run([&] {
        ClickTab(2);
        ClickTab(0);
        log.clear();
        ClickControl(&sheet, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // The page in front is checked first, then each page with a window gets its OnOK. B was never
    // opened and is passed over.
    EXPECT_THAT(log, ElementsAre("kill:A", "ok:A", "ok:C"));
}

TEST_F(PropertySheetTest, OkIsRefusedWhileThePageInFrontFailsItsChecks) {
    const int result = Run([&] {
        // The trailing letter makes the text no number, so the exchange fails when the page is
        // asked to let go.
        Edit(a, 1011)->setText("12a");
        log.clear();
        ClickControl(&sheet, IDOK);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_THAT(log, ElementsAre("kill:A"));
        EXPECT_THAT(boxes.Texts(), ElementsAre("Please enter a positive integer."));
        ClickControl(&sheet, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Nothing was logged between the two calls: a failed check stops OK before any page's OnOK,
    // and Cancel then skips the check.
    EXPECT_THAT(log, ElementsAre("kill:A", "cancel:A"));
}

TEST_F(PropertySheetTest, ApplyIsEnabledByUserChangesOnlyAndDisabledAfterApply) {
    Run([&] {
        QPushButton* apply = sheet.GetButton(ID_APPLY_NOW);
        EXPECT_FALSE(apply->isEnabled());
        ClickTab(1);  // filling page B's controls is no change
        EXPECT_FALSE(apply->isEnabled());
        // The field holds 60 with the cursor at its end, so typing 5 makes 605.
        QTest::keyClicks(Edit(b, 1011), "5");
        EXPECT_TRUE(b.IsModified());
        EXPECT_TRUE(apply->isEnabled());
        log.clear();
        ClickControl(&sheet, ID_APPLY_NOW);
        // Only the page in front is checked, but OnOK also goes to page A, which has a window and
        // no changes.
        EXPECT_THAT(log, ElementsAre("kill:B", "ok:A", "ok:B"));
        // SamplePage clears its modified mark in OnOK, which is what lets the button go grey.
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(b.maxSeconds, 605u);
        ClickControl(&sheet, IDCANCEL);
    });
    EXPECT_EQ(b.maxSeconds, 605u);  // what Apply took stays
}

TEST_F(PropertySheetTest, ApplyStaysEnabledWhileAnyPageIsModified) {
    Run([&] {
        QPushButton* apply = sheet.GetButton(ID_APPLY_NOW);
        // The click clears the box, which marks page A as modified and later leaves limitRequests
        // at 0.
        qobject_cast<QAbstractButton*>(a.GetDlgItem(1070))->click();
        ClickTab(1);
        QTest::keyClicks(Edit(b, 1001), "d");
        // B's mark is gone, but A's still holds the button enabled. Only when both are cleared
        // does it go grey.
        b.SetModified(false);
        EXPECT_TRUE(apply->isEnabled());
        a.SetModified(false);
        EXPECT_FALSE(apply->isEnabled());
        ClickControl(&sheet, IDCANCEL);
    });
    // Leaving page A for the second tab stored the change, so it survives the Cancel.
    EXPECT_EQ(a.limitRequests, 0);
}

TEST_F(PropertySheetTest, CancelToCloseTurnsCancelIntoCloseForTheRun) {
    // Page B will call CancelToClose from its OnOK, which Apply triggers below.
    b.cancelToCloseOnOk = true;
    const int result = Run([&] {
        ClickTab(1);
        EXPECT_EQ(sheet.GetButton(IDCANCEL)->text(), "Cancel");
        QTest::keyClicks(Edit(b, 1001), "d");
        ClickControl(&sheet, ID_APPLY_NOW);
        EXPECT_EQ(sheet.GetButton(IDCANCEL)->text(), "Close");
        log.clear();
        // Only the button's text has changed: it keeps its id, the pages still get OnCancel and
        // the run still returns IDCANCEL.
        ClickControl(&sheet, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_THAT(log, ElementsAre("cancel:A", "cancel:B"));
    Run([&] {  // a new run starts with Cancel again
        EXPECT_EQ(sheet.GetButton(IDCANCEL)->text(), "Cancel");
        ClickControl(&sheet, IDCANCEL);
    });
}

TEST_F(PropertySheetTest, EscapeAndClosingTheWindowCancel) {
    EXPECT_EQ(Run([&] { QTest::keyClick(&sheet, Qt::Key_Escape); }), IDCANCEL);
    EXPECT_EQ(Run([&] { sheet.close(); }), IDCANCEL);
    // With a start position of 0, rfind looks only at the beginning of the entry, so this is a
    // test for the prefix "ok:".
    for (const std::string& entry : log) EXPECT_EQ(entry.rfind("ok:", 0), std::string::npos) << entry;
}

TEST_F(PropertySheetTest, ASecondRunBuildsThePageWindowsAgain) {
    Run([&] { ClickControl(&sheet, IDOK); });
    // The member is changed between the runs. The new value shows up because the second run builds
    // the window again and fills it from the member.
    a.maxRequests = 99;
    Run([&] {
        EXPECT_EQ(Edit(a, 1069)->text(), "99");
        ClickControl(&sheet, IDOK);
    });
    EXPECT_EQ(std::count(log.begin(), log.end(), "init:A"), 2);
}

TEST_F(PropertySheetTest, HelpButtonAndF1CallOnHelp) {
    Run([&] {
        ClickControl(&sheet, IDHELP);
        sheet.activateWindow();
        // The key goes to a control inside the page and must still reach the sheet. Together with
        // the button this makes two calls.
        QTest::keyClick(Edit(a, 1069), Qt::Key_F1);
        ClickControl(&sheet, IDCANCEL);
    });
    EXPECT_EQ(sheet.helpCalls, 2);
}

TEST_F(PropertySheetTest, AnExceptionFromAPageEndsTheRunAndComesOutOfDoModal) {
    a.throwOnOk = true;
    // The script does nothing more to close the sheet, so the exception itself has to end the run.
    OnNextModal([&](QWidget*) { ClickControl(&sheet, IDOK); });
    EXPECT_THROW(sheet.DoModal(), std::runtime_error);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(a.GetWindow(), nullptr);
}

TEST_F(PropertySheetTest, TheFirstPageHasTheFocusAndItsControlsComeBeforeTheButtons) {
    Run([&] {
        EXPECT_EQ(QApplication::focusWidget(), a.GetDlgItem(1070));
        ClickTab(1);
        QWidget* tabs = FindControl(&sheet, AFX_IDC_TAB_CONTROL);
        // The page's first control follows the tab bar in the focus chain, so the Tab key enters
        // the page before it gets to the sheet's buttons.
        EXPECT_EQ(tabs->nextInFocusChain(), b.GetDlgItem(1070));
        EXPECT_TRUE(a.GetWindow()->isAncestorOf(a.GetDlgItem(1046)));
        ClickControl(&sheet, IDCANCEL);
    });
}

TEST_F(PropertySheetTest, CtrlTabAndCtrlPageKeysMoveBetweenTabs) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
        {"Ctrl+Shift+Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1},
        {"Ctrl+Shift+Tab as the window system sends it", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, 1},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, -1},
    };
    Run([&] {
        sheet.activateWindow();
        // Qt reports a focus widget only while one of the program's windows is active, and the
        // loop below needs one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            // Each case starts from the first page, whatever the one before it left in front.
            ASSERT_TRUE(sheet.SetActivePage(0));
            std::vector<int> seen;
            for (int i = 0; i < 3; ++i) {
                // Read again for every key, because a change of page moves the focus and the
                // earlier control may now be hidden.
                QWidget* focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                QTest::keyClick(focus, k.key, k.modifiers);
                seen.push_back(sheet.GetActiveIndex());
            }
            // Three steps over three pages also test the wrap: forward from 0 gives 1, 2, 0 and
            // backward gives 2, 1, 0.
            EXPECT_THAT(seen, k.step > 0 ? ElementsAre(1, 2, 0) : ElementsAre(2, 1, 0));
        }
        ClickControl(&sheet, IDCANCEL);
    });
}

}  // namespace
