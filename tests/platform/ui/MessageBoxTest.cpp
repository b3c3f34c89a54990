// SPDX-License-Identifier: GPL-3.0-or-later
// The message-box function (hook and real box) and the nesting wait cursor.
#include "UiTestSupport.h"

#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Checks AfxMessageBox in two ways. While a MessageBoxRecorder exists, calls are recorded and
// answered without a real box; otherwise a QMessageBox opens, and a callback given to OnNextModal
// inspects and closes it. That callback must be set before the call, which blocks until the box is
// answered. The fixture sets the application's caption for each test and clears it afterwards, so
// it does not leak into other tests. The last test follows the nesting of CWaitCursor objects.
class MessageBoxTest : public ::testing::Test {
protected:
    MessageBoxTest() { SetApplicationCaption("Vestrel Administrator"); }
    ~MessageBoxTest() override { SetApplicationCaption(QString()); }
};

TEST_F(MessageBoxTest, TheHandlerGetsEveryBoxAndGivesItsAnswer) {
    MessageBoxRecorder boxes;
    QWidget owner;
    // The queued answer serves the first call only. The second has none queued and gets IDOK.
    boxes.QueueAnswer(IDNO);
    EXPECT_EQ(AfxMessageBox(nullptr, "Remove it?", QString(), MessageIcon::Question, MessageButtons::YesNo), IDNO);
    EXPECT_EQ(AfxMessageBox(&owner, "Bad directory", "Invalid Directory", MessageIcon::Exclamation, MessageButtons::Ok), IDOK);
    // Ends the test on a wrong count, since the calls are read by index below.
    ASSERT_EQ(boxes.Calls().size(), 2u);
    const MessageBoxCall& first = boxes.Calls()[0];
    EXPECT_EQ(first.owner, nullptr);
    EXPECT_EQ(first.text, "Remove it?");
    EXPECT_EQ(first.caption, "Vestrel Administrator");  // ownerless: the application's caption
    EXPECT_EQ(first.icon, MessageIcon::Question);
    EXPECT_EQ(first.buttons, MessageButtons::YesNo);
    EXPECT_EQ(boxes.Calls()[1].owner, &owner);
    EXPECT_EQ(boxes.Calls()[1].caption, "Invalid Directory");
}

TEST_F(MessageBoxTest, WithoutAHandlerTheBoxIsShown) {
    OnNextModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Vestrel Administrator");
        EXPECT_EQ(box->text(), "Stop the server?");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Clicking Qt's own No button has to come back to the caller as IDNO.
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(AfxMessageBox(nullptr, "Stop the server?", QString(), MessageIcon::Question, MessageButtons::YesNoCancel),
              IDNO);
    // With a single button, Qt lets Escape stand for it, so even a dismissed box answers IDOK.
    OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(AfxMessageBox(nullptr, "Done.", "Connection Verified", MessageIcon::None, MessageButtons::Ok), IDOK);
}

// Named buttons in their order: each answers by its index; Escape as the last.
TEST_F(MessageBoxTest, ARealBoxWithNamedButtonsAnswersByTheirIndex) {
    const QStringList names{"Overwrite", "Keep theirs", "Cancel"};
    struct Case {
        int press;  // index of the button, -1 for Escape
        int answer;
    };
    // The answer is kFirstNamedAnswer plus the button's index. Pressing "Keep theirs" at index 1
    // gives plus 1, and Escape gives plus 2, the index of "Cancel", the last of the three names.
    for (const Case& c : {Case{0, kFirstNamedAnswer}, Case{1, kFirstNamedAnswer + 1}, Case{-1, kFirstNamedAnswer + 2}}) {
        SCOPED_TRACE(c.press);
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            QStringList shown;
            for (QAbstractButton* button : box->buttons()) shown.append(button->text());
            // The order matters beyond looks, because c.press is used below as an index into the
            // same button list.
            EXPECT_EQ(shown, names);
            if (c.press < 0) QTest::keyClick(modal, Qt::Key_Escape);
            else box->buttons().at(c.press)->click();
        });
        EXPECT_EQ(AfxMessageBox(nullptr, "Changed meanwhile.", QString(), MessageIcon::Exclamation,
                                MessageButtons::Named, QString(), names),
                  c.answer);
    }
}

TEST_F(MessageBoxTest, TheDetailIsTheBoxsDetailedTextAndTheTextStaysAsGiven) {
    MessageBoxRecorder boxes;
    AfxMessageBox(nullptr, "Failed.", QString(), MessageIcon::Exclamation, MessageButtons::Ok, "ssh: refused");
    AfxMessageBox(nullptr, "Failed.", QString(), MessageIcon::Exclamation, MessageButtons::Ok);
    ASSERT_EQ(boxes.Calls().size(), 2u);
    EXPECT_EQ(boxes.Calls()[0].text, "Failed.");
    EXPECT_EQ(boxes.Calls()[0].detail, "ssh: refused");
    // A call without a detail records an empty one, with nothing carried over from the call
    // before.
    EXPECT_EQ(boxes.Calls()[1].detail, "");
}

TEST_F(MessageBoxTest, ARealBoxShowsItsDetailBehindTheDetailsButton) {
    // The second round passes no detail and expects the real box to have none either.
    for (const QString& detail : {QString("The store file /x/machine.db is not a valid store."), QString()}) {
        SCOPED_TRACE(detail.toStdString());
        // Starting from "unset" proves that an empty detail was read from the box and not simply
        // never assigned.
        QString shownText, shownDetail = "unset";
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            shownText = box->text();
            shownDetail = box->detailedText();
            box->button(QMessageBox::Ok)->click();
        });
        AfxMessageBox(nullptr, "Failed.", QString(), MessageIcon::Exclamation, MessageButtons::Ok, detail);
        EXPECT_EQ(shownText, "Failed.");
        EXPECT_EQ(shownDetail, detail);
    }
}

TEST_F(MessageBoxTest, ARealBoxShowsItsTextAsPlainTextNeverAsMarkup) {
    // Starts at a value other than the expected one, so PlainText can only have come from the box.
    Qt::TextFormat format = Qt::AutoText;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    // With Qt's automatic format, the tags inside this path could be taken for markup and vanish
    // from the message. Plain text shows the path as it is.
    AfxMessageBox(nullptr, "The procedure you specified was not found in the library /tmp/<b>lib</b>.so.", QString(),
                  MessageIcon::Exclamation, MessageButtons::Ok);
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(MessageBoxTest, ABoxOfAWindowNotYetShownShowsTheWindowFirst) {
    MessageBoxRecorder boxes;
    QWidget window;
    // The owner passed to the box is a child widget, so the window to show has to be found from
    // it.
    auto* field = new QWidget(&window);
    bool windowShownDuringBox = false;
    // Visibility is sampled while the box is being handled; looking only after the call would not
    // prove that the window came first.
    boxes.OnNextBox([&](const MessageBoxCall&) { windowShownDuringBox = window.isVisible(); });
    AfxMessageBox(field, "Failed.", QString(), MessageIcon::Exclamation, MessageButtons::Ok);
    EXPECT_TRUE(windowShownDuringBox);
    // A window that was shown and hidden again stays hidden.
    window.hide();
    AfxMessageBox(field, "Failed.", QString(), MessageIcon::Exclamation, MessageButtons::Ok);
    // Only a window that has never been shown is brought up. One hidden on purpose is left alone,
    // even when one of its widgets owns a box.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MessageBoxTest, ABoxShownUnderTheWaitCursorShowsTheArrow) {
    CWaitCursor wait;
    // A shape that neither the box nor the wait cursor uses, so a callback that never ran would
    // fail the check below.
    Qt::CursorShape during = Qt::BlankCursor;
    OnNextModal([&](QWidget* modal) {
        during = QApplication::overrideCursor()->shape();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    AfxMessageBox(nullptr, "Failed.", QString(), MessageIcon::Exclamation, MessageButtons::Ok);
    EXPECT_EQ(during, Qt::ArrowCursor);
    // The arrow lasts only as long as the box. The CWaitCursor object is still alive here, so its
    // shape must be back.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

TEST(WaitCursorTest, NestedWaitCursorsEndWithTheLast) {
    EXPECT_FALSE(CWaitCursor::IsShown());
    {
        CWaitCursor outer;
        EXPECT_TRUE(CWaitCursor::IsShown());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            CWaitCursor inner;
            // The depth counts the objects alive at this moment: outer and inner.
            EXPECT_EQ(CWaitCursor::Depth(), 2);
        }
        // The inner object's end lowers the depth to 1 and must not remove the cursor that the
        // outer one still needs.
        EXPECT_TRUE(CWaitCursor::IsShown());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_FALSE(CWaitCursor::IsShown());
    // Qt keeps override cursors on a stack; a null pointer means that every one set was also taken
    // off.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
