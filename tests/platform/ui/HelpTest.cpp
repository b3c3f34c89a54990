// SPDX-License-Identifier: GPL-3.0-or-later
// The help file: where it is found, its context index, the test hook and the viewer
// window with a context page and the topics list.
#include "SamplePage.h"
#include "UiTestSupport.h"

#include "platform/ui/CHelpViewer.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/Help.h"
#include "platform/ui/HelpFile.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

void WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Skips hidden viewers, so null means that none is on screen, not that no viewer object exists.
CHelpViewer* VisibleViewer() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* viewer = dynamic_cast<CHelpViewer*>(widget); viewer && viewer->isVisible()) return viewer;
    }
    return nullptr;
}

TEST(HelpFileTest, FoundBesideTheProgramThenInTheInstalledShareDirectory) {
    QTemporaryDir root;
    // Nothing is created at this path: the lookup works from the path alone and needs no program
    // there.
    const QString program = root.filePath("bin/vestrel-admin");
    EXPECT_FALSE(HelpFile::ForProgram(program).IsValid());
    WriteFile(root.filePath("share/vestrel-admin/help/contexts.txt"), "1 a.html\n");
    EXPECT_EQ(HelpFile::ForProgram(program).Directory(), root.filePath("share/vestrel-admin/help"));
    // Both places now hold an index, and the one beside the program has to win.
    WriteFile(root.filePath("bin/help/contexts.txt"), "1 a.html\n");
    EXPECT_EQ(HelpFile::ForProgram(program).Directory(), root.filePath("bin/help"));
}

TEST(HelpFileTest, FoundFromTheInstalledProgramDirectory) {
    QTemporaryDir root;
    // Three directories below the root instead of one, yet share is still found at the root.
    const QString program = root.filePath("lib/vestrel/bin/vestrel-admin");
    EXPECT_FALSE(HelpFile::ForProgram(program).IsValid());
    WriteFile(root.filePath("share/vestrel-admin/help/contexts.txt"), "1 a.html\n");
    EXPECT_EQ(HelpFile::ForProgram(program).Directory(), root.filePath("share/vestrel-admin/help"));
}

TEST(HelpFileTest, TheIndexMapsContextsToPagesOfTheDirectoryOnly) {
    QTemporaryDir dir;
    // Mixes good lines with ones to be passed over: a comment, a blank line, a path leading out, a
    // subdirectory, a context that is no number, a missing page and a name with a space. Contexts
    // are out of order and server.html is listed twice, for 3 and 5.
    WriteFile(dir.filePath("contexts.txt"),
              "# comment\n\n3 server.html\n1   sources.html\n2 ../outside.html\n6 sub/page.html\nx bad.html\n"
              "4 missing.html\n5 server.html\n7 two words.html\n");
    WriteFile(dir.filePath("server.html"), "<html><head><title>\n  The Server\n Page</title></head></html>");
    WriteFile(dir.filePath("sources.html"), "<html><body>no title</body></html>");
    // The page really exists, so the empty answer for context 2 comes from its location and not
    // from a missing file.
    WriteFile(dir.filePath("../outside.html"), "<title>Outside</title>");
    const HelpFile help(dir.path());
    ASSERT_TRUE(help.IsValid());
    EXPECT_EQ(help.PageForContext(3), dir.filePath("server.html"));
    EXPECT_EQ(help.PageForContext(5), dir.filePath("server.html"));
    EXPECT_EQ(help.PageForContext(2), QString());  // outside the directory
    EXPECT_EQ(help.PageForContext(4), QString());  // listed, but no such page
    EXPECT_EQ(help.PageForContext(8), QString());
    const std::vector<HelpTopic> topics = help.Topics();
    // Only 1 and 3 remain: 4 has no page, and 5 repeats the page of 3, so it adds no topic
    // although PageForContext(5) still works. The order is by context, not by line, since 3 is
    // listed first.
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].context, 1);
    // A page without a title is listed under its file name.
    EXPECT_EQ(topics[0].title, "sources.html");
    EXPECT_EQ(topics[1].context, 3);
    // Line breaks and runs of spaces inside the title are reduced to single spaces.
    EXPECT_EQ(topics[1].title, "The Server Page");
    EXPECT_EQ(help.TopicsPage(), QString());
}

TEST(HelpTest, ANamedTopicsPageIsTheTopicsWindow) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("contexts.txt"), "1 one.html\ntopics index.html\n");
    WriteFile(dir.filePath("one.html"), "<title>One</title>");
    WriteFile(dir.filePath("index.html"), "<html><body>All about the program.</body></html>");
    CHelpViewer viewer{HelpFile(dir.path())};
    EXPECT_EQ(viewer.Help().TopicsPage(), dir.filePath("index.html"));
    viewer.ShowTopics();
    EXPECT_EQ(viewer.CurrentPage(), dir.filePath("index.html"));
    EXPECT_TRUE(viewer.Browser()->toPlainText().contains("All about the program."));
    viewer.close();

    QTemporaryDir missing;  // a topics page that is not there: the generated list
    WriteFile(missing.filePath("contexts.txt"), "1 one.html\ntopics gone.html\n");
    WriteFile(missing.filePath("one.html"), "<title>One</title>");
    CHelpViewer fallback{HelpFile(missing.path())};
    fallback.ShowTopics();
    // An empty current page marks the generated list, which has no file behind it.
    EXPECT_EQ(fallback.CurrentPage(), QString());
    EXPECT_TRUE(fallback.Browser()->toPlainText().contains("One"));
    fallback.close();
}

TEST(HelpTest, TheHookRecordsRequestsAndShowsNothing) {
    HelpRecorder help;
    EXPECT_TRUE(ShowHelpContext(3));
    EXPECT_TRUE(ShowHelpTopics());
    // The sheet is never run; OnHelp is called directly and still reaches the hook.
    CPropertySheet sheet("Sheet");
    sheet.OnHelp();  // the sheet's default help is the topics window
    // 3 is the context asked for; the first -1 stands for ShowHelpTopics and the second for the
    // sheet's request.
    EXPECT_THAT(help.Contexts(), ::testing::ElementsAre(3, -1, -1));
    EXPECT_EQ(VisibleViewer(), nullptr);
}

TEST(HelpTest, TheViewerShowsTheContextsPageAndTheTopics) {
    ASSERT_TRUE(ShowHelpContext(2));
    CHelpViewer* viewer = VisibleViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(QFileInfo(viewer->CurrentPage()).fileName(), "second.html");
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains("Second page."));

    ASSERT_TRUE(ShowHelpTopics());
    // The second request reuses the open window instead of adding another.
    EXPECT_EQ(VisibleViewer(), viewer);  // one viewer
    EXPECT_EQ(viewer->CurrentPage(), QString());
    const QString topics = viewer->Browser()->toPlainText();
    EXPECT_TRUE(topics.contains("First Topic")) << topics.toStdString();
    EXPECT_TRUE(topics.contains("Second Topic")) << topics.toStdString();

    // A topic opened from the list: Back returns to the list.
    viewer->Browser()->setSource(QUrl::fromLocalFile(viewer->Help().PageForContext(1)));
    EXPECT_EQ(QFileInfo(viewer->CurrentPage()).fileName(), "first.html");
    viewer->Browser()->backward();
    // Going back has to restore the generated list, although it has no file to reload.
    EXPECT_EQ(viewer->CurrentPage(), QString());
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains("Second Topic"));

    // Put in place before the failing request, so that its message is recorded for the check
    // below.
    MessageBoxRecorder boxes;
    EXPECT_FALSE(ShowHelpContext(42));
    EXPECT_THAT(boxes.Texts(), ::testing::ElementsAre("There is no help topic for this item (help context 42)."));
    CloseHelpViewer();
    EXPECT_EQ(VisibleViewer(), nullptr);
}

TEST(HelpTest, BackIsEnabledOnlyWithAPageToGoBackToAndEscapeCloses) {
    ASSERT_TRUE(ShowHelpContext(2));
    CHelpViewer* viewer = VisibleViewer();
    ASSERT_NE(viewer, nullptr);
    // The first page of a new viewer has nothing behind it, which holds only if earlier tests
    // closed theirs.
    EXPECT_FALSE(viewer->BackButton()->isEnabled());
    ASSERT_TRUE(ShowHelpContext(1));
    EXPECT_TRUE(viewer->BackButton()->isEnabled());
    viewer->BackButton()->click();
    EXPECT_EQ(QFileInfo(viewer->CurrentPage()).fileName(), "second.html");
    // Back at the first page, the history behind it is used up again.
    EXPECT_FALSE(viewer->BackButton()->isEnabled());
    // Escape closes the window wherever the focus is in it.
    for (QWidget* focus : {static_cast<QWidget*>(viewer->Browser()), static_cast<QWidget*>(viewer->BackButton())}) {
        // Shown again on each pass because Escape closed it on the one before. The widget pointers
        // are reused, so closing must hide the viewer and not destroy it.
        ASSERT_TRUE(ShowHelpTopics());
        ASSERT_TRUE(viewer->isVisible());
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(viewer->isVisible());
    }
    CloseHelpViewer();
}

TEST(HelpTest, TheViewerPlacesItselfBesideTheWindow) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize viewer(640, 560);
    struct Case {
        QRect window;
        QRect expected;
        int minimumWidth = 0;  // what the page shown needs
    };
    // The gap is 8 pixels: a window at 100 and 500 wide ends at 600, so the viewer starts at 608.
    // At 1200 wide it would start at 1308, leaving 1920 - 1308 = 612, which is enough for a
    // minimum of 612 but not 613; then it keeps its full width at 1920 - 640 = 1280. With no
    // minimum given, 592 on the left is still accepted, while 292 and 312 beside the 1300 wide
    // window are not. Vertically, 900 is pulled up to 1080 - 560 = 520 and -20 down to 0.
    const std::vector<Case> cases = {
        {QRect(100, 100, 500, 400), QRect(608, 100, 640, 560)},    // right of it
        {QRect(1200, 50, 500, 400), QRect(552, 50, 640, 560)},     // no room on the right: left of it
        {QRect(700, 100, 500, 400), QRect(1208, 100, 640, 560)},   // just fits on the right
        {QRect(100, 100, 1200, 400), QRect(1308, 100, 612, 560)},  // narrowed to the wider side, the right
        {QRect(600, 100, 900, 400), QRect(0, 100, 592, 560)},      // narrowed to the wider side, the left
        {QRect(100, 100, 1200, 400), QRect(1308, 100, 612, 560), 612},  // just wide enough for the page
        {QRect(100, 100, 1200, 400), QRect(1280, 100, 640, 560), 613},  // too narrow for it: at the right edge
        {QRect(300, 100, 1300, 700), QRect(1280, 100, 640, 560)},  // no usable room: at the screen's right edge
        {QRect(100, 900, 300, 150), QRect(408, 520, 640, 560)},    // kept on the screen
        {QRect(-50, -20, 300, 150), QRect(258, 0, 640, 560)},
    };
    for (const Case& c : cases) {
        // Names the failing case by the window's x, as the loop has no index to report.
        SCOPED_TRACE(c.window.x());
        EXPECT_EQ(CHelpViewer::PlaceBeside(c.window, viewer, screen, c.minimumWidth), c.expected);
    }
}

TEST(HelpTest, TheViewerOpensBesideTheActiveWindow) {
    QWidget window;
    const QRect available = window.screen()->availableGeometry();
    // Close to the right edge, leaving about 30 pixels there, so the viewer has to go to the left
    // if that side has room.
    window.setGeometry(available.right() - 150, available.top() + 40, 120, 100);
    window.show();
    window.activateWindow();
    // The viewer is placed by the active window, and activation is asynchronous, so asking for
    // help any sooner could use the wrong one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(ShowHelpTopics());
    CHelpViewer* viewer = VisibleViewer();
    ASSERT_NE(viewer, nullptr);
    // 640 x 560 is the size without the frame. The frame's share is added because PlaceBeside is
    // compared with frame rectangles here.
    const QSize margins = viewer->frameGeometry().size() - viewer->geometry().size();
    EXPECT_EQ(viewer->frameGeometry(),
              CHelpViewer::PlaceBeside(window.frameGeometry(), QSize(640, 560) + margins, available));
    // On a small screen the two may have to overlap, so this is asked only where the viewer and
    // the 8 pixel gap fit on the left.
    if (viewer->frameGeometry().width() + 8 < window.frameGeometry().left() - available.left()) {
        EXPECT_FALSE(viewer->frameGeometry().intersects(window.frameGeometry()));
    }
    CloseHelpViewer();
}

// Counts the WindowBlocked events a window gets from modal windows.
class BlockedCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends this event to a window when a modal one starts blocking it, so the count shows
        // whether the viewer lost its input.
        if (event->type() == QEvent::WindowBlocked) ++blocked;
        // The event is only counted and goes on to the viewer.
        return false;
    }
    int blocked = 0;
};

TEST(HelpTest, TheViewerStaysUsableWhileTheSheetAndItsDialogsRun) {
    // Opened before the sheet, so that both modal windows start while the viewer is already up.
    ASSERT_TRUE(ShowHelpTopics());
    CHelpViewer* viewer = VisibleViewer();
    ASSERT_NE(viewer, nullptr);
    BlockedCounter counter;
    viewer->installEventFilter(&counter);
    std::vector<std::string> log;
    SamplePage page("Page", log);
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&page);
    OnNextModal([&](QWidget*) {
        // This dialog has a layout but no buttons, so the callback below ends it with EndDialog.
        CDialog dialog([](QWidget& window) { new QVBoxLayout(&window); }, page.GetWindow());
        OnNextModal([&](QWidget*) { dialog.EndDialog(IDCANCEL); });
        dialog.DoModal();
        ClickControl(&sheet, IDCANCEL);
    });
    sheet.DoModal();
    // Zero covers both levels: neither the sheet nor the dialog over it blocked the viewer.
    EXPECT_EQ(counter.blocked, 0);
    CloseHelpViewer();
}

}  // namespace
