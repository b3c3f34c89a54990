// SPDX-License-Identifier: GPL-3.0-or-later
// Lists: the list operations, the selection and double-click handlers of a page
// (exceptions included), the list data exchange and the two-column list.
#include "ListPage.h"
#include "UiTestSupport.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Checks the list functions first on bare QListWidgets, then through a ListPage in a modal
// CPropertySheet. The bare tests compare entries and indexes, and some use a signal spy to show
// that calls made by the program stay silent. In the sheet tests, data goes into the page's
// members before the run, a script acts while DoModal blocks, and the members are read after the
// sheet closes. The page's handlers append to a log, which shows which actions counted as the
// operator's.
TEST(ListBoxTest, SortedInsertIgnoresLetterCaseAndKeepsEqualEntriesInArrivalOrder) {
    struct Case {
        QStringList inserted;
        QStringList expected;
        QList<int> indexes;  // what each insert returned
    };
    // An index is the position at the moment of insertion, so later inserts may shift the entry.
    // In the first row "beta" lands at 0, "Alpha" goes before it at 0, "gamma" behind both at 2,
    // and "ALPHA2" right after "Alpha" at 1.
    const Case cases[] = {
        {{"beta", "Alpha", "gamma", "ALPHA2"}, {"Alpha", "ALPHA2", "beta", "gamma"}, {0, 0, 2, 1}},
        {{"b", "B", "a", "A"}, {"a", "A", "b", "B"}, {0, 1, 0, 1}},
        {{"/Zeta", "/alpha", "/Mid"}, {"/alpha", "/Mid", "/Zeta"}, {0, 0, 1}},
        {{"", "x", ""}, {"", "", "x"}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        QListWidget list;
        list.setSortingEnabled(true);  // Qt's case-sensitive order must not take over
        QSignalSpy selection(&list, &QListWidget::itemSelectionChanged);
        QList<int> indexes;
        for (const QString& text : c.inserted) indexes.append(ListInsertSorted(&list, text));
        EXPECT_EQ(ListEntries(&list), c.expected) << c.inserted.join(',').toStdString();
        EXPECT_EQ(indexes, c.indexes) << c.inserted.join(',').toStdString();
        // Filling a list must not signal a selection, or a page would take it for the operator's
        // choice.
        EXPECT_EQ(selection.count(), 0);
    }
}

TEST(ListBoxTest, FindPrefixSelectionAndDeletion) {
    QListWidget list;
    for (const char* text : {"/Docs\t/srv/docs", "/data\t/srv/data", "/d\t/srv/d"}) ListAppend(&list, text);
    struct Find { const char* prefix; int expected; };
    // The first match from the top wins: "/D" fits all three entries and gives 0, while "/DA" fits
    // only "/data". The tab counts as a character, so "/d\t" passes over "/Docs" and "/data" and
    // gives 2. An empty prefix fits the first entry, and "docs" fails because the entries start
    // with a slash.
    for (const Find& f : {Find{"/D", 0}, Find{"/DA", 1}, Find{"/docs\t/SRV", 0}, Find{"", 0}, Find{"/d\t", 2},
                          Find{"/docsx", -1}, Find{"docs", -1}}) {
        EXPECT_EQ(ListFindPrefix(&list, f.prefix), f.expected) << f.prefix;
    }

    QSignalSpy selection(&list, &QListWidget::itemSelectionChanged);
    EXPECT_EQ(ListSelectedIndex(&list), -1);
    struct Select { int index; int selected; };
    // Index 3 is one past the end and must clear the selection. It follows the selection of 0, so
    // a call that merely did nothing would show up as 0 instead of -1.
    for (const Select& s : {Select{1, 1}, Select{2, 2}, Select{-1, -1}, Select{0, 0}, Select{3, -1}}) {
        ListSelectSilently(&list, s.index);
        EXPECT_EQ(ListSelectedIndex(&list), s.selected) << s.index;
    }
    ListSelectSilently(&list, 1);
    ListDeleteEntry(&list, 1);  // the selected entry
    // No neighbour takes over the selection when the selected entry is deleted.
    EXPECT_EQ(ListSelectedIndex(&list), -1);
    EXPECT_THAT(ListEntries(&list), ElementsAre("/Docs\t/srv/docs", "/d\t/srv/d"));
    // Two entries are left, so 7 and 5 are both out of range: the deletion must be harmless and
    // the read gives an empty text.
    ListDeleteEntry(&list, 7);
    EXPECT_EQ(ListText(&list, 5), QString());
    ListClear(&list);
    EXPECT_THAT(ListEntries(&list), IsEmpty());
    // The spy has listened since before the first selection, so this covers selecting, deleting
    // and clearing together.
    EXPECT_EQ(selection.count(), 0);
}

// The x positions at which the first entry's row holds ink (pixels darker than the
// background).
QList<int> InkColumns(QListWidget& list) {
    const QImage image = list.grab().toImage();
    // visualItemRect counts from the viewport, but the grabbed image includes the list's frame, so
    // the row is shifted by the viewport's position.
    const QRect row = list.visualItemRect(list.item(0)).translated(list.viewport()->pos());
    // The sample comes from the row's upper right corner, so the text must not reach that far.
    const QRgb background = image.pixel(row.right() - 1, row.top() + 1);
    QList<int> columns;
    for (int x = row.left(); x < row.right(); ++x) {
        for (int y = row.top(); y < row.bottom(); ++y) {
            // The margin of 60 grey levels leaves out faint smoothing at glyph edges: on a
            // background of 255 only pixels below 195 count.
            if (qGray(image.pixel(x, y)) + 60 < qGray(background)) {
                columns.append(x - row.left());
                // One dark pixel is enough, so each column appears once and in rising order. The
                // caller relies on that when it takes first() and last() as the outer edges.
                break;
            }
        }
    }
    return columns;
}

TEST(ListBoxTest, TabStopsShowThePartAfterTheTabInItsColumn) {
    QListWidget list;
    list.resize(400, 100);
    ListAppend(&list, "ab\tcd");
    SetListTabStops(&list, {200});
    list.show();
    const QList<int> ink = InkColumns(list);
    // An assertion that ends the test, because first() and last() need a non-empty list.
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.first(), 30) << "the first part at the left";
    EXPECT_GE(ink.last(), 200) << "the second part at the stop";
    // The empty band from 60 to 199 shows that the second part is not also drawn straight after
    // the first.
    for (int x : ink) EXPECT_TRUE(x < 60 || x >= 200) << "ink between the columns at " << x;
    // Only the drawing splits the text; the stored entry keeps its tab.
    EXPECT_EQ(ListText(&list, 0), "ab\tcd");
}

// The log is declared before the page that receives it, and the page before the sheet that is
// given its address, so destruction in reverse order ends the sheet first. The paths start
// unsorted and are expected sorted in the list, while the mappings keep the order given here.
class ListPageTest : public ::testing::Test {
protected:
    ListPageTest() : page(log), sheet("Lists") {
        page.paths = {"/b", "/C", "/a"};
        page.mappings = {"/Docs\t/srv/docs", "/data\t/srv/data"};
        sheet.AddPage(&page);
    }

    QListWidget* Paths() { return page.GetDlgItem<QListWidget>(IDC_PATHS); }

    // Press and release come first, as with a real mouse, so the row is selected before it is
    // opened and the log shows "select" ahead of "open". The row must exist, and the events go to
    // the viewport because that is where an item view takes its mouse input.
    void DoubleClick(QListWidget* list, int row) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // Runs the sheet; script acts inside its modal run and must close it.
    int Run(std::function<void()> script) {
        // The script has to be in place before DoModal, which returns only when the sheet is
        // closed.
        OnNextModal([script](QWidget*) { script(); });
        return sheet.DoModal();
    }

    std::vector<std::string> log;
    ListPage page;
    CPropertySheet sheet;
    MessageBoxRecorder boxes;
};

TEST_F(ListPageTest, OnlyTheOperatorsSelectionRaisesTheEvent) {
    // The index counts in the sorted list, so 1 means "/b".
    page.selectedPath = 1;
    Run([&] {
        EXPECT_THAT(ListEntries(Paths()), ElementsAre("/a", "/b", "/C"));
        EXPECT_EQ(ListSelectedIndex(Paths()), 1) << "filled by the data exchange";
        ListSelectSilently(Paths(), 0);
        // "/B2" sorts between "/b" and "/C", so the new entry lands at 2 and becomes the selected
        // one.
        page.GetDlgItem<QLineEdit>(IDC_PATH)->setText("/B2");
        ClickControl(page.GetWindow(), IDC_ADD);
        EXPECT_THAT(ListEntries(Paths()), ElementsAre("/a", "/b", "/B2", "/C"));
        EXPECT_EQ(ListSelectedIndex(Paths()), 2);
        // The loading, the silent selection and the selection of the added entry have all left the
        // log empty.
        EXPECT_THAT(log, IsEmpty());

        Paths()->setFocus();
        // The key moves from "/B2" at 2 to "/C" at 3. This is the first selection made by the
        // operator, and so the first one logged.
        QTest::keyClick(Paths(), Qt::Key_Down);
        EXPECT_THAT(log, ElementsAre("select:/C"));
        EXPECT_EQ(page.GetDlgItem<QLineEdit>(IDC_PATH)->text(), "/C");
        DoubleClick(Paths(), 0);
        EXPECT_THAT(log, ElementsAre("select:/C", "select:/a", "open:/a"));
        ClickControl(&sheet, IDOK);
    });
    // OK stores the row that the double-click selected.
    EXPECT_EQ(page.selectedPath, 0);
}

TEST_F(ListPageTest, AThrowingListHandlerEndsTheSheetAndReachesDoModalsCaller) {
    page.throwOnDoubleClick = true;
    OnNextModal([&](QWidget*) {
        // Row 2 of the sorted list is "/C". Its selection is logged normally; the exception comes
        // with the opening.
        DoubleClick(Paths(), 2);
        if (sheet.isVisible()) ClickControl(&sheet, IDCANCEL);  // the run did not end: no hang
    });
    EXPECT_THROW(sheet.DoModal(), std::runtime_error);
    EXPECT_THAT(log, ElementsAre("select:/C", "open:/C"));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(page.GetWindow(), nullptr);
    // The exception must leave no window open behind it.
    for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_FALSE(window->isVisible()) << window;
}

TEST_F(ListPageTest, TheTwoColumnListKeepsTabbedTextsAndExchangesThem) {
    struct Case {
        QString loaded;     // the field when the sheet opens
        int selectedAfter;  // the entry selected by the loading
        int operatorRow;    // the row the operator then selects, -1 none
        QString saved;      // the field after OK
    };
    // The loaded text is looked up as a prefix without regard to case, and OK stores the whole
    // entry: "/DATA" selects row 1 and comes back as "/data\t/srv/data". A text that fits nothing,
    // like an empty one, selects nothing, and with no selection OK stores an empty text.
    const Case cases[] = {
        {"/DATA", 1, -1, "/data\t/srv/data"},
        {"/docs\t/srv", 0, 1, "/data\t/srv/data"},
        {"/nothing", -1, -1, ""},
        {"", -1, 0, "/Docs\t/srv/docs"},
    };
    // The same page and sheet run once per case, so the field and the log are reset each time.
    for (const Case& c : cases) {
        page.selectedMapping = c.loaded;
        log.clear();
        Run([&] {
            auto* list = page.GetDlgItem<QListWidget>(IDC_MAPPINGS);
            EXPECT_THAT(ListEntries(list), ElementsAre("/Docs\t/srv/docs", "/data\t/srv/data"));
            EXPECT_EQ(ListSelectedIndex(list), c.selectedAfter) << c.loaded.toStdString();
            const QImage shown = list->grab().toImage();
            EXPECT_FALSE(shown.isNull());
            if (c.operatorRow >= 0) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(c.operatorRow)).center());
                // Exactly one entry: the selection made by the loading was not logged, only the
                // click.
                EXPECT_THAT(log, ElementsAre("mapping:" + c.saved.toStdString()));
            }
            ClickControl(&sheet, IDOK);
        });
        EXPECT_EQ(page.selectedMapping, c.saved) << c.loaded.toStdString();
    }
}

}  // namespace
