// The message-box function (hook and real box) and the nesting wait cursor.
#include "UiTestSupport.h"

#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    MessageBoxTest() { SetApplicationCaption("Vestrel Administrator"); }
    ~MessageBoxTest() override { SetApplicationCaption(QString()); }
};

TEST_F(MessageBoxTest, TheHandlerGetsEveryBoxAndGivesItsAnswer) {
    MessageBoxRecorder boxes;
    QWidget owner;
    boxes.QueueAnswer(IDNO);
    EXPECT_EQ(AfxMessageBox(nullptr, "Remove it?", QString(), MessageIcon::Question, MessageButtons::YesNo), IDNO);
    EXPECT_EQ(AfxMessageBox(&owner, "Bad directory", "Invalid Directory", MessageIcon::Exclamation, MessageButtons::Ok), IDOK);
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
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(AfxMessageBox(nullptr, "Stop the server?", QString(), MessageIcon::Question, MessageButtons::YesNoCancel),
              IDNO);
    OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(AfxMessageBox(nullptr, "Done.", "Connection Verified", MessageIcon::None, MessageButtons::Ok), IDOK);
}

TEST_F(MessageBoxTest, ABoxShownUnderTheWaitCursorShowsTheArrow) {
    CWaitCursor wait;
    Qt::CursorShape during = Qt::BlankCursor;
    OnNextModal([&](QWidget* modal) {
        during = QApplication::overrideCursor()->shape();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    AfxMessageBox(nullptr, "Failed.", QString(), MessageIcon::Exclamation, MessageButtons::Ok);
    EXPECT_EQ(during, Qt::ArrowCursor);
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
            EXPECT_EQ(CWaitCursor::Depth(), 2);
        }
        EXPECT_TRUE(CWaitCursor::IsShown());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_FALSE(CWaitCursor::IsShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
