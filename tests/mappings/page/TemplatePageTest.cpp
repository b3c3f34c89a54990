// SPDX-License-Identifier: GPL-3.0-or-later
// The Mappings page in a property sheet (Qt offscreen): the matching and the
// button states, Add, Delete, Replace with the directory check, Browse, the
// remote rule, and what OK leaves in the section Templates.
#include "TemplatePageFixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Works the page through its own controls inside the modal run of its sheet, then compares the
// list, the button states and the stored section with what is expected. Values go in through
// m_admin, MakePage loads them into a new page, the script given to Run types and clicks, and
// Section reads back what was saved. A value must be stored before the MakePage or reload that is
// to see it. Run ends with Cancel unless IDOK is given, so only tests that pass IDOK or press
// Apply save from the sheet.
TEST_F(TemplatePageTest, ControlsAndTheEmptyStateOfAFreshConfiguration) {
    MakePage();
    EXPECT_TRUE(Exists("Templates"));  // the read creates the section
    Run([&] {
        EXPECT_EQ(Item<QLabel>(Page::IDC_DIRECTORY_LABEL)->text(), "Directory Name");
        EXPECT_EQ(Item<QLabel>(Page::IDC_DIRECTORY_HEADER)->text(), "Directory Name");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_BROWSE)->text(), "&Browse...");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_ADD)->text(), "&Add");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_DELETE)->text(), "&Delete");
        EXPECT_EQ(Item<QPushButton>(Page::IDC_REPLACE)->text(), "&Replace");
        EXPECT_TRUE(Item(Page::IDC_BROWSE)->isEnabled());
        EXPECT_EQ(List()->count(), 0);
        EXPECT_EQ(Buttons(), (State{false, false, false, -1}));
    });
    EXPECT_EQ(m_page->GetTitle(), "Mappings");
}

TEST_F(TemplatePageTest, TypingMatchesTheEntriesWithoutRegardToLetterCase) {
    struct Case {
        const char* typed;
        State expected;
    };
    // The typed text is normalised and then compared as a whole, not by prefix: "images" becomes
    // "/images/" and finds "/Images/" at 0, while "ima" becomes "/ima/" and finds nothing.
    // Backslashes are not turned into slashes, so "/a/b" does not match the stored "/a\b/". A
    // match turns Add off and the other two on; an unknown path does the reverse.
    const std::vector<Case> cases = {
        {"images", {false, true, true, 0}},     {"/IMAGES/", {false, true, true, 0}},
        {"  images ", {false, true, true, 0}},  {"/images", {false, true, true, 0}},
        {"ima", {true, false, false, -1}},      {"images/x", {true, false, false, -1}},
        {"docs", {false, true, true, 1}},       {"/", {false, true, true, 2}},
        {"a\\b", {false, true, true, 3}},       {"/a/b", {true, false, false, -1}},
        {"", {false, false, false, -1}},
        // A blank path names no mapping: Add would store the section's unnamed value.
        {" ", {false, false, false, -1}},       {" \t ", {false, false, false, -1}},
    };
    // This first page is built for its side effect: MakePage creates the machine that SetValue
    // needs. The page under test is the second one, which reads the four values just stored.
    MakePage();
    m_admin->SetValue("Templates", "/Images/", "/srv/images");
    m_admin->SetValue("Templates", "/docs/", "/srv/docs");
    m_admin->SetValue("Templates", "/", "/srv/root");
    m_admin->SetValue("Templates", "/a\\b/", "/srv/ab");
    MakePage();
    Run([&] {
        ASSERT_THAT(ListEntries(List()),
                    ElementsAre("/Images/\t/srv/images", "/docs/\t/srv/docs", "/\t/srv/root", "/a\\b/\t/srv/ab"));
        // All rows share one page. Type empties the edit before it enters the text, so the entry
        // matched by one row is dropped before the next is typed.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("typed '") + c.typed + "'");
            Type(Page::IDC_LOGICAL_PATH, c.typed);
            EXPECT_EQ(Buttons(), c.expected);
        }
        // Choosing an entry fills both edits; choosing none empties the state.
        List()->setCurrentRow(1);
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOGICAL_PATH)->text(), "/docs/");
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_DIRECTORY)->text(), "/srv/docs");
        EXPECT_EQ(Buttons(), (State{false, true, true, 1}));
        // In Qt clearSelection leaves the current row at 1, so the page must go by the selection,
        // not by the current row, to arrive at the empty state.
        List()->clearSelection();
        EXPECT_EQ(Buttons(), (State{false, false, false, -1}));
    });
    // Typing and selecting are not changes to the mappings, so they must not set the modified
    // mark.
    EXPECT_FALSE(m_page->IsModified());
}

TEST_F(TemplatePageTest, AddReplaceAndDeleteAreWrittenOnOk) {
    MakePage();
    // Both directories are really made on disk, because the machine name is empty, which means the
    // local machine, and there Add and Replace refuse a directory that does not exist.
    const std::string docs = Directory("docs"), pub = Directory("Pub");
    m_admin->SetValue("Templates", "/images/", "/srv/images");
    m_admin->SetValue("Templates", "/old/", "/srv/old");
    MakePage();
    Run([&] {
        Type(Page::IDC_LOGICAL_PATH, " docs ");
        Type(Page::IDC_DIRECTORY, QString::fromStdString(docs));
        Item<QPushButton>(Page::IDC_ADD)->click();
        EXPECT_EQ(ListText(List(), 2), QString::fromStdString("/docs/\t" + docs));
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOGICAL_PATH)->text(), "");
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_DIRECTORY)->text(), "");
        EXPECT_EQ(Buttons(), (State{false, false, false, -1}));
        EXPECT_TRUE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());

        // Replace rewrites the selected entry in its place and keeps both edits.
        List()->setCurrentRow(0);
        // "IMAGES" matches the selected "/images/" itself, since letter case is ignored. Replace
        // therefore stays enabled and the step changes only the spelling and the directory.
        Type(Page::IDC_LOGICAL_PATH, "IMAGES");
        Type(Page::IDC_DIRECTORY, QString::fromStdString(pub));
        Item<QPushButton>(Page::IDC_REPLACE)->click();
        EXPECT_THAT(ListEntries(List()), ElementsAre(QString::fromStdString("/IMAGES/\t" + pub), "/old/\t/srv/old",
                                                     QString::fromStdString("/docs/\t" + docs)));
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOGICAL_PATH)->text(), "/IMAGES/");
        EXPECT_EQ(Buttons(), (State{false, true, true, 0}));

        // Row 1 is still "/old/": Add appended "/docs/" as row 2 and Replace left row 0 in its
        // place.
        List()->setCurrentRow(1);
        Item<QPushButton>(Page::IDC_DELETE)->click();
        EXPECT_EQ(List()->count(), 2);
        EXPECT_EQ(Buttons(), (State{false, false, false, -1}));
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOGICAL_PATH)->text(), "");
    }, IDOK);
    // ElementsAre also checks the number and order of values, so neither the old spelling
    // "/images/" nor the deleted "/old/" may be left behind.
    EXPECT_THAT(Section(), ElementsAre("/IMAGES/=" + pub, "/docs/=" + docs));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(TemplatePageTest, ReplaceRewritesTheEntrySelectedWhenItWasPressed) {
    struct Case {
        const char* stored;
        const char* typed;  // nullptr: the logical path as the selection put it
    };
    // Stored without its slashes, as in the demonstration configuration.
    const std::vector<Case> cases = {
        {"/shop", nullptr}, {"shop", nullptr}, {"shop/", nullptr}, {"/shop/", nullptr}, {"/shop/", "SHOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + (c.typed ? c.typed : "-"));
        // Each case starts on a new machine, so that the entry stored by the case before cannot
        // shift the rows. The entry under test is always row 1, between two neighbours that must
        // not change.
        NewMachine();
        const std::string site = Directory("site");
        m_admin->SetValue("Templates", "/before/", "/srv/before");
        m_admin->SetValue("Templates", c.stored, "/srv/vestrel/shop");
        m_admin->SetValue("Templates", "/reports", "/srv/vestrel/reports");
        MakePage();
        // The recorder belongs to the fixture and outlives the single case; without this the count
        // of one message below would fail from the second case on.
        m_boxes.Clear();
        Run([&] {
            List()->setCurrentRow(1);
            if (c.typed) Type(Page::IDC_LOGICAL_PATH, c.typed);
            Type(Page::IDC_DIRECTORY, "");  // refused: the entry stays the one to replace
            // The refusal also writes the normalised path into the edit, so an entry stored as
            // "shop" now faces the text "/shop/". The page must still hold on to row 1, or the
            // second Replace would have nothing to rewrite.
            Item<QPushButton>(Page::IDC_REPLACE)->click();
            EXPECT_EQ(m_boxes.Calls().size(), 1u);
            EXPECT_EQ(Buttons(), (State{false, true, true, 1}));
            Type(Page::IDC_DIRECTORY, QString::fromStdString(site));
            Item<QPushButton>(Page::IDC_REPLACE)->click();
            // The replaced entry gets its slashes whichever way it was stored. "/reports" keeps
            // its form without the closing slash, since only the entry being replaced is
            // normalised.
            const std::string shop = c.typed ? "/SHOP/" : "/shop/";
            EXPECT_THAT(ListEntries(List()), ElementsAre("/before/\t/srv/before", QString::fromStdString(shop + "\t" + site),
                                                         "/reports\t/srv/vestrel/reports"));
            EXPECT_EQ(Buttons(), (State{false, true, true, 1}));
            EXPECT_TRUE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());
        }, IDOK);
        // The value under the old name must be gone: had "shop" stayed beside "/shop/", the
        // section would hold four values instead of three.
        EXPECT_THAT(Section(), ElementsAre("/before/=/srv/before", (c.typed ? "/SHOP/=" : "/shop/=") + site,
                                           "/reports=/srv/vestrel/reports"));
    }
}

TEST_F(TemplatePageTest, AMappingTheListCannotShowIsKeptUnchanged) {
    struct Case {
        const char* what;
        std::string logicalPath, directory;
    };
    // A tab separates the two columns of a list entry, so a path that contains one cannot be shown
    // as a single column. The byte E9 followed by a slash or by the end of the text is not valid
    // UTF-8, so such a value would not survive the way through a QString and back.
    const std::vector<Case> cases = {
        {"a tab in the logical path", "/a\tb/", "/srv/ab"},
        {"a logical path not in UTF-8", "/caf\xe9/", "/srv/cafe"},
        {"a directory not in UTF-8", "/d/", "/srv/caf\xe9"},
    };
    for (const Case& c : cases) {
        for (bool added : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (added ? ", a mapping added" : ""));
            NewMachine();
            const std::string docs = Directory("docs");
            m_admin->SetValue("Templates", "/first/", "/srv/first");
            m_admin->SetValue("Templates", c.logicalPath, c.directory);
            m_admin->SetValue("Templates", "/last/", "/srv/last");
            // Taken before the page exists, as the measure for the save: the hidden mapping must
            // keep its bytes and also its place between "/first/" and "/last/".
            const std::vector<std::string> before = Section();
            MakePage();
            Run([&] {
                EXPECT_THAT(ListEntries(List()), ElementsAre("/first/\t/srv/first", "/last/\t/srv/last"));
                // This leaves only the script. Run still presses OK, so the save is tested both
                // with and without a change.
                if (!added) return;
                Type(Page::IDC_LOGICAL_PATH, "docs");
                Type(Page::IDC_DIRECTORY, QString::fromStdString(docs));
                Item<QPushButton>(Page::IDC_ADD)->click();
            }, IDOK);
            std::vector<std::string> after = before;
            if (added) after.push_back("/docs/=" + docs);
            EXPECT_EQ(Section(), after);
            // Saving twice must give the same section. A save that lost the hidden mapping, or put
            // it in a second time, would show here.
            m_page->SaveSettings();  // the sheet's save after OK
            EXPECT_EQ(Section(), after);
        }
    }
}

TEST_F(TemplatePageTest, TheDirectoryIsCheckedOnlyOnTheLocalMachine) {
    struct Case {
        const char* machine;
        std::string directory;
        bool accepted;
        std::optional<std::string> stored = std::nullopt;  // none: the directory as entered
    };
    NewMachine();
    const std::string existing = Directory("site");
    const std::string file = m_scratch + "/plain-file";
    // Creates an empty regular file, so that one row has a path that exists but is not a
    // directory.
    std::fclose(std::fopen(file.c_str(), "w"));
    // On the local machine the directory must exist; for "SERVER1" even an empty or unknown one is
    // accepted. Blanks around the text are removed before the check, but a closing slash is kept,
    // unlike in the answer of the directory dialog.
    const std::vector<Case> cases = {
        {"", existing, true},    {"", existing + "/", true},         {"", existing + "  ", true, existing},
        {"", "", false},         {"", existing + "/missing", false}, {"", file, false},
        {"SERVER1", "", true},   {"SERVER1", "/no/such/dir", true},
        // Checked and stored without the blanks around it.
        {"", " \t" + existing + " ", true, existing}, {"SERVER1", " /no/such/dir\t", true, "/no/such/dir"},
    };
    for (const Case& c : cases) {
        for (int button : {Page::IDC_ADD, Page::IDC_REPLACE}) {
            SCOPED_TRACE(std::string(c.machine) + " '" + c.directory + "' " + (button == Page::IDC_ADD ? "add" : "replace"));
            NewMachine(c.machine);
            m_admin->SetValue("Templates", "/old/", "/srv/old");
            MakePage();
            m_boxes.Clear();
            Run([&] {
                if (button == Page::IDC_REPLACE) List()->setCurrentRow(0);
                // Each button needs a text that enables it: "new" matches no entry, so Add is on,
                // while "OLD" matches the stored "/old/", so Replace is on.
                Type(Page::IDC_LOGICAL_PATH, button == Page::IDC_ADD ? "new" : "OLD");
                Type(Page::IDC_DIRECTORY, QString::fromStdString(c.directory));
                Item<QPushButton>(button)->click();
                const QString entry = QString::fromStdString((button == Page::IDC_ADD ? "/new/\t" : "/OLD/\t") +
                                                             c.stored.value_or(c.directory));
                if (c.accepted) {
                    // The last row serves both buttons: Add appends at row 1, and Replace rewrites
                    // row 0, which is then the only one.
                    EXPECT_EQ(ListText(List(), List()->count() - 1), entry);
                    if (button == Page::IDC_REPLACE) {  // the edit keeps the text as checked
                        EXPECT_EQ(Item<QLineEdit>(Page::IDC_DIRECTORY)->text().toStdString(),
                                  c.stored.value_or(c.directory));
                    }
                    EXPECT_TRUE(m_boxes.Calls().empty());
                    return;
                }
                EXPECT_THAT(ListEntries(List()), ElementsAre("/old/\t/srv/old"));
                // A failed ASSERT returns from the script alone, so Run still closes the sheet and
                // the test does not hang in the modal run.
                ASSERT_EQ(m_boxes.Calls().size(), 1u);
                const MessageBoxCall& box = m_boxes.Calls()[0];
                EXPECT_EQ(box.text, "The path you have specified is not a valid directory name.");
                EXPECT_EQ(box.caption, "Invalid Directory");
                EXPECT_EQ(box.icon, MessageIcon::Exclamation);
                EXPECT_EQ(box.buttons, MessageButtons::Ok);
                // The edits keep their text, the logical path normalised.
                EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOGICAL_PATH)->text(),
                          button == Page::IDC_ADD ? "/new/" : "/OLD/");
                EXPECT_EQ(Item<QLineEdit>(Page::IDC_DIRECTORY)->text(), QString::fromStdString(c.directory));
                EXPECT_FALSE(m_page->IsModified());
            });
        }
    }
}

TEST_F(TemplatePageTest, ARemoteMachineNamesItselfInTheLabelAndDisablesBrowse) {
    // Must come before MakePage, which would otherwise make a machine with an empty name, the
    // local case.
    NewMachine("SERVER1");
    MakePage();
    Run([&] {
        EXPECT_EQ(Item<QLabel>(Page::IDC_DIRECTORY_LABEL)->text(), "Directory Name (on SERVER1)");
        EXPECT_EQ(Item<QLabel>(Page::IDC_DIRECTORY_HEADER)->text(), "Directory Name");
        EXPECT_FALSE(Item(Page::IDC_BROWSE)->isEnabled());
    });
}

TEST_F(TemplatePageTest, BrowseStartsInTheEditedDirectoryAndTakesTheChoice) {
    MakePage();
    const std::string site = Directory("Site");
    // Only one answer is queued, so the second Browse finds none and counts as cancelled.
    m_choosers.QueueAnswer(QString::fromStdString(site + "/"));
    QWidget* window = nullptr;
    Run([&] {
        // Read while the sheet is up. After the run the pointer is only compared with the recorded
        // owner, not followed.
        window = m_page->GetWindow();
        Type(Page::IDC_DIRECTORY, "/srv/start  ");
        Item<QPushButton>(Page::IDC_BROWSE)->click();
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_DIRECTORY)->text(), QString::fromStdString(site));
        Item<QPushButton>(Page::IDC_BROWSE)->click();  // cancelled: nothing changes
        EXPECT_EQ(Item<QLineEdit>(Page::IDC_DIRECTORY)->text(), QString::fromStdString(site));
    });
    ASSERT_EQ(m_choosers.Calls().size(), 2u);
    EXPECT_EQ(m_choosers.Calls()[0].kind, FileDialogKind::Directory);
    EXPECT_EQ(m_choosers.Calls()[0].title, "Select Directory");
    EXPECT_EQ(m_choosers.Calls()[0].startDirectory, "/srv/start");
    EXPECT_EQ(m_choosers.Calls()[0].owner, window);
    EXPECT_EQ(m_choosers.Calls()[1].startDirectory, QString::fromStdString(site));
    EXPECT_FALSE(m_page->IsModified());
}

TEST_F(TemplatePageTest, DeletingEveryMappingRemovesTheSectionOnOk) {
    MakePage();
    m_admin->SetValue("Templates", "/a/", "/srv/a");
    MakePage();
    Run([&] {
        List()->setCurrentRow(0);
        Item<QPushButton>(Page::IDC_DELETE)->click();
    }, IDOK);
    // Has to be asked before the next MakePage, whose read would create the section again.
    EXPECT_FALSE(Exists("Templates"));
    MakePage();  // the next start creates it again, empty
    EXPECT_TRUE(Exists("Templates"));
    EXPECT_TRUE(m_page->Mappings().empty());
}

TEST_F(TemplatePageTest, AValueTooLongToListIsKeptAndANonTextValueGoesAtTheNextOk) {
    MakePage();
    const std::string longText(1500, 'd');
    m_admin->SetValue("Templates", "/a/", "/srv/a");
    m_admin->SetValue("Templates", "/long/", longText);
    // A number is not a text value, so it reaches neither the page's mappings nor the values kept
    // aside. The save does not write it back, even though the run below changes nothing.
    SetDword("Templates", "/number/");
    m_admin->SetValue("Templates", "/b/", "/srv/b");
    MakePage();
    EXPECT_EQ(m_page->Mappings(), (std::vector<Mapping>{{"/a/", "/srv/a"}, {"/b/", "/srv/b"}}));
    Run([&] {
        EXPECT_THAT(ListEntries(List()), ElementsAre("/a/\t/srv/a", "/b/\t/srv/b"));
    }, IDOK);
    // "/long/" was stored before "/b/" but comes last here, because Section puts the values that
    // were too long to list after the others. It also cuts them to 12 characters, hence the twelve
    // letters for a text of 1500.
    EXPECT_THAT(Section(), ElementsAre("/a/=/srv/a", "/b/=/srv/b", "/long/=dddddddddddd"));
    EXPECT_EQ(m_admin->Value("Templates", "/number/"), "<missing>");
    // A page never opened keeps it too (the sheet's save after OK).
    MakePage();
    m_page->SaveSettings();
    EXPECT_THAT(Section(), ElementsAre("/a/=/srv/a", "/b/=/srv/b", "/long/=dddddddddddd"));
}

// The x positions, in the page's coordinates, where a control (or a row of the
// list) shows the first ink of each run of text, runs at least 8 pixels apart.
QList<int> InkRuns(QWidget* page, QWidget* control, QRect area = QRect()) {
    const QImage image = control->grab().toImage();
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    // The background colour is sampled near the top right corner of the area, so that spot must be
    // free of text.
    const QRgb background = image.pixel(area.right() - 1, area.top() + 1);
    QList<int> runs;
    // Far enough to the left that the first column with ink always opens a run, even at x = 0.
    int last = -100;
    for (int x = area.left(); x < area.right(); ++x) {
        bool ink = false;
        // Ink is at least 61 grey levels darker than the background: on white, 255, that means
        // below 195. Light text on a dark background is not found.
        for (int y = area.top(); y < area.bottom() && !ink; ++y) ink = qGray(image.pixel(x, y)) + 60 < qGray(background);
        if (!ink) continue;
        // The gap is counted from the last column with ink, not from the start of the run. After
        // ink at 20, ink at 27 continues the run and ink at 28 opens a new one.
        if (x - last >= 8) runs.append(control->mapTo(page, QPoint(x, 0)).x());
        last = x;
    }
    return runs;
}

TEST_F(TemplatePageTest, TheCaptionsAndEditsLineUpWithTheColumnsAndACutEntryShowsWhole) {
    NewMachine();
    const std::string longPath = "/a/very/long/logical/path/that/the/first/column/cannot/hold/";
    m_admin->SetValue("Templates", "/shop", "/srv/vestrel/shop");
    m_admin->SetValue("Templates", longPath, "/srv/x");
    MakePage();
    Run([&] {
        for (const QSize size : {m_sheet->size(), QSize(900, 600)}) {
            SCOPED_TRACE(size.width());
            m_sheet->resize(size);
            // Lets the layout and the columns follow the new size before any position is read.
            QApplication::processEvents();
            QWidget* page = m_page->GetWindow();
            // visualItemRect answers in the coordinates of the viewport, while InkRuns grabs the
            // whole list, so the rectangle is moved by the position of the viewport. Row 0 is used
            // because its two short texts have no blanks and leave a clear gap, which gives
            // exactly two runs.
            const QRect row = List()->visualItemRect(List()->item(0)).translated(List()->viewport()->pos());
            const QList<int> columns = InkRuns(page, List(), row);
            ASSERT_EQ(columns.size(), 2);
            const QList<int> first = InkRuns(page, page->findChild<QLabel*>("logicalPathHeader"));
            const QList<int> second = InkRuns(page, Item(Page::IDC_DIRECTORY_HEADER));
            ASSERT_FALSE(first.isEmpty());
            ASSERT_FALSE(second.isEmpty());
            EXPECT_NEAR(first[0], columns[0], 2);
            EXPECT_NEAR(second[0], columns[1], 2);
            // The edits are measured by their left edge instead of by ink, with one pixel more of
            // tolerance.
            EXPECT_NEAR(Item(Page::IDC_LOGICAL_PATH)->mapTo(page, QPoint()).x(), columns[0], 3);
            EXPECT_NEAR(Item(Page::IDC_DIRECTORY)->mapTo(page, QPoint()).x(), columns[1], 3);
        }
        // A tool tip only for the entry whose logical path is cut.
        auto tip = [&](int entry) {
            const QPoint at = List()->visualItemRect(List()->item(entry)).center();
            QHelpEvent help(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
            // sendEvent delivers the event before it returns, so the tip can be read at once.
            QApplication::sendEvent(List()->viewport(), &help);
            return QToolTip::text();
        };
        // Entry 0 is tried first, while no tip is up, because QToolTip::text gives the text of
        // whatever tip is showing.
        EXPECT_EQ(tip(0), "");
        EXPECT_EQ(tip(1), QString::fromStdString(longPath + "\n/srv/x"));
    });
}

TEST_F(TemplatePageTest, ReloadShowsWhatIsStoredAndClearsTheModifiedMark) {
    for (bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "opened" : "never opened");
        NewMachine();
        const std::string docs = Directory("docs");
        m_admin->SetValue("Templates", "/a/", "/srv/a");
        MakePage();
        m_admin->SetValue("Templates", "/b/", "/srv/b");  // another program
        if (!opened) {
            m_page->ReloadSettings();
            EXPECT_EQ(m_page->Mappings(), (std::vector<Mapping>{{"/a/", "/srv/a"}, {"/b/", "/srv/b"}}));
            continue;
        }
        Run([&] {
            Type(Page::IDC_LOGICAL_PATH, "docs");
            Type(Page::IDC_DIRECTORY, QString::fromStdString(docs));
            Item<QPushButton>(Page::IDC_ADD)->click();
            // Fills both edits from "/a/", so that finding them empty after the reload shows that
            // the reload cleared them.
            List()->setCurrentRow(0);
            ASSERT_TRUE(m_page->IsModified());
            m_page->ReloadSettings();
            EXPECT_THAT(ListEntries(List()), ElementsAre("/a/\t/srv/a", "/b/\t/srv/b"));
            EXPECT_EQ(Item<QLineEdit>(Page::IDC_LOGICAL_PATH)->text(), "");
            EXPECT_EQ(Item<QLineEdit>(Page::IDC_DIRECTORY)->text(), "");
            EXPECT_EQ(Buttons(), (State{false, false, false, -1}));
            EXPECT_FALSE(m_page->IsModified());
            // Typing "B" must find row 1, which shows that the matching works on the reloaded
            // entries too.
            Type(Page::IDC_LOGICAL_PATH, "B");
            EXPECT_EQ(Buttons(), (State{false, true, true, 1}));
        }, IDOK);
        // The unsaved "/docs/" was dropped by the reload, and "/b/", stored after the page was
        // built, survives OK.
        EXPECT_THAT(Section(), ElementsAre("/a/=/srv/a", "/b/=/srv/b"));
    }
}

TEST_F(TemplatePageTest, ApplyWritesAndCancelKeepsIt) {
    MakePage();
    const std::string docs = Directory("docs");
    Run([&] {
        Type(Page::IDC_LOGICAL_PATH, "docs");
        Type(Page::IDC_DIRECTORY, QString::fromStdString(docs));
        Item<QPushButton>(Page::IDC_ADD)->click();
        // Apply saves while the sheet stays open. Run then presses the Cancel button, by now
        // labelled "Close", and this must not take the saved mapping back.
        m_sheet->GetButton(ID_APPLY_NOW)->click();
        EXPECT_FALSE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());
        EXPECT_EQ(m_sheet->GetButton(IDCANCEL)->text(), "Close");
    });
    EXPECT_THAT(Section(), ElementsAre("/docs/=" + docs));
}

}  // namespace
