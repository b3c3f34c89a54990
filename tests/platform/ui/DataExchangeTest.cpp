// SPDX-License-Identifier: GPL-3.0-or-later
// Data exchange through a page: the number, text and length checks with their
// messages, focus and selection on the failing field, and the round trip of check
// boxes, radio groups and drop-down lists.
#include "SamplePage.h"
#include "UiTestSupport.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// One text typed into a field. An accepted case is compared by value and has no message; for a
// refused one only the message counts.
struct Case {
    const char* text;
    bool accepted;
    long long value;
    const char* message;
};

// A page inside a sheet, driven through its real controls. Run opens the sheet, since the controls
// can be reached only while it is up, and Check or the test's own script then moves data with
// UpdateData: false fills the controls from the page's fields, true reads them back. The member
// order matters, because page is constructed with log and sheet is given a pointer to page.
class DataExchangeTest : public ::testing::Test {
protected:
    DataExchangeTest() : page("Page", log), sheet("Sheet") {
        sheet.AddPage(&page);
        SetApplicationCaption("Test Caption");
    }
    // The caption is set outside the fixture object and would otherwise carry over into later
    // tests.
    ~DataExchangeTest() override { SetApplicationCaption(QString()); }

    // Runs script inside the sheet's modal run, then closes the sheet.
    void Run(std::function<void()> script) {
        OnNextModal([this, script](QWidget*) {
            script();
            ClickControl(&sheet, IDCANCEL);
        });
        sheet.DoModal();
    }

    QLineEdit* Edit(int id) { return page.GetDlgItem<QLineEdit>(id); }

    // Puts text into the edit, runs the save exchange and checks the outcome.
    void Check(int id, const Case& c, const std::function<long long()>& field) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        boxes.Clear();
        // The number fields first get valid texts and the tested one is overwritten afterwards, so
        // a message can come only from that field. For 1002 with "51", the other two hold 15 and
        // 60.
        Edit(1069)->setText("15");
        Edit(1011)->setText("60");
        Edit(1002)->setText("0");
        Edit(id)->setText(QString::fromUtf8(c.text));
        page.maxSeconds = 1234;  // read after every other field but the last ones
        const bool ok = page.UpdateData(true);
        EXPECT_EQ(ok, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(field(), c.value);
            EXPECT_TRUE(boxes.Calls().empty());
            return;
        }
        // Exactly one box: the exchange must stop at the first bad field and not go on to report
        // others.
        ASSERT_EQ(boxes.Calls().size(), 1u);
        const MessageBoxCall& box = boxes.Calls()[0];
        EXPECT_EQ(box.text, QString::fromUtf8(c.message));
        EXPECT_EQ(box.caption, "Test Caption");
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
        EXPECT_EQ(box.owner, page.GetWindow());
        EXPECT_EQ(QApplication::focusWidget(), Edit(id));
        // The whole text is selected, so the operator's next key replaces it.
        EXPECT_EQ(Edit(id)->selectedText(), QString::fromUtf8(c.text));
        if (id == 1069) {
            EXPECT_EQ(page.maxSeconds, 1234u);  // the exchange stopped at the bad field
        }
    }

    std::vector<std::string> log;
    SamplePage page;
    CPropertySheet sheet;
    MessageBoxRecorder boxes;
};

// Two messages are told apart. "100001" is a number outside the range and gets the range message,
// while "4294967296" is one more than 32 unsigned bits can hold and counts as no number at all.
// Blanks around the digits are ignored, but a sign is refused, even a plus.
TEST_F(DataExchangeTest, UnsignedNumbersWithTheirRange) {
    const char* positive = "Please enter a positive integer.";
    const char* range = "Please enter an integer between 1 and 100000.";
    const Case cases[] = {
        {"0", false, 0, range},
        {"1", true, 1, nullptr},
        {"100000", true, 100000, nullptr},
        {"100001", false, 0, range},
        {"", false, 0, positive},
        {"   ", false, 0, positive},
        {"-5", false, 0, positive},
        {"+5", false, 0, positive},
        {"12a", false, 0, positive},
        {"1 2", false, 0, positive},
        {" 42 ", true, 42, nullptr},
        {"\t7", true, 7, nullptr},
        {"4294967296", false, 0, positive},
        {"007", true, 7, nullptr},
    };
    Run([&] {
        for (const Case& c : cases) Check(1069, c, [&] { return static_cast<long long>(page.maxRequests); });
    });
}

// Unlike the unsigned field, this one takes a sign, including the plus in " +7 ". "2147483648" is
// one above the largest 32-bit int, so it gets the general message and not the range one.
TEST_F(DataExchangeTest, SignedNumbersWithTheirRange) {
    const char* integer = "Please enter an integer.";
    const Case cases[] = {
        {"-5", true, -5, nullptr},
        {" +7 ", true, 7, nullptr},
        {"50", true, 50, nullptr},
        {"51", false, 0, "Please enter an integer between -50 and 50."},
        {"", false, 0, integer},
        {"-", false, 0, integer},
        {"5x", false, 0, integer},
        {"2147483648", false, 0, integer},
    };
    Run([&] {
        for (const Case& c : cases) Check(1002, c, [&] { return static_cast<long long>(page.offset); });
    });
}

TEST_F(DataExchangeTest, TextLongerThanTheLimitIsRefused) {
    Run([&] {
        EXPECT_EQ(Edit(1001)->maxLength(), 5);  // loading limits the edit
        // QLineEdit cuts text from setText to its maximum length. Without the higher limit
        // "abcdef" would arrive as "abcde" and the check would have nothing to refuse.
        Edit(1001)->setMaxLength(100);
        Edit(1001)->setText("abcdef");
        EXPECT_FALSE(page.UpdateData(true));
        EXPECT_THAT(boxes.Texts(), ::testing::ElementsAre("Please enter no more than 5 characters."));
        EXPECT_EQ(Edit(1001)->selectedText(), "abcdef");
        Edit(1001)->setText("abcde");
        EXPECT_TRUE(page.UpdateData(true));
        EXPECT_EQ(page.name, "abcde");
    });
}

// A stored text over the limit of 5 is accepted as long as it equals what was filled in. Deleting
// the last letter leaves "abcdefg", which differs and is still too long, so it is refused; typing
// the "h" again makes it acceptable. Even in the refused step page.name receives the text.
TEST_F(DataExchangeTest, ALongerTextFilledInIsShownWholeAndTakenUntilTheOperatorChangesIt) {
    struct Step {
        const char* what;
        std::function<void(QLineEdit*)> act;
        const char* message;  // nullptr: taken
        QString name;
    };
    const std::vector<Step> steps = {
        {"left alone", [](QLineEdit*) {}, nullptr, "abcdefgh"},
        {"changed, still too long",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_End);
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         "Please enter no more than 5 characters.", "abcdefg"},
        {"changed and changed back",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_End);
             QTest::keyClick(e, Qt::Key_Backspace);
             QTest::keyClicks(e, "h");
         },
         nullptr, "abcdefgh"},
        {"typed past its end", [](QLineEdit* e) { QTest::keyClicks(e, "xyz"); }, nullptr, "abcdefgh"},
        {"shortened", [](QLineEdit* e) { e->setText("abc"); }, nullptr, "abc"},
    };
    Run([&] {
        for (const Step& c : steps) {
            SCOPED_TRACE(c.what);
            boxes.Clear();
            page.name = "abcdefgh";
            page.UpdateData(false);
            QLineEdit* edit = Edit(1001);
            EXPECT_EQ(edit->text(), "abcdefgh");  // not cut to the limit
            edit->setFocus();
            // With a selection, typed keys would replace the text instead of being added to it.
            edit->deselect();
            c.act(edit);
            // Emptied so that the name compared below must come from this exchange and not from
            // the fill above.
            page.name.clear();
            EXPECT_EQ(page.UpdateData(true), c.message == nullptr);
            EXPECT_EQ(boxes.Texts(), c.message ? QStringList{c.message} : QStringList{});
            EXPECT_EQ(page.name, c.name);
        }
        // Filling in a short text brings the normal limit back, so room made for a long one
        // doesn't stay.
        page.name = "abc";
        page.UpdateData(false);
        EXPECT_EQ(Edit(1001)->maxLength(), 5);
    });
}

// The fields are set before Run, so the first checks see what opening the sheet loads. choice
// counts the radio buttons from zero: 1 is button 1102, and checking 1103 reads back as 2. mode is
// the index in the drop-down list.
TEST_F(DataExchangeTest, ChecksRadiosAndDropDownsGoBothWays) {
    page.limitRequests = 0;
    page.limitTime = 1;
    page.mode = 2;
    page.choice = 1;
    page.name = QString::fromUtf8("Zo\xc3\xab");
    Run([&] {
        EXPECT_FALSE(page.GetDlgItem<QCheckBox>(1070)->isChecked());
        EXPECT_TRUE(page.GetDlgItem<QCheckBox>(1071)->isChecked());
        EXPECT_EQ(page.GetDlgItem<QComboBox>(1201)->currentIndex(), 2);
        EXPECT_TRUE(page.GetDlgItem<QRadioButton>(1102)->isChecked());
        EXPECT_EQ(Edit(1001)->text(), QString::fromUtf8("Zo\xc3\xab"));

        page.GetDlgItem<QCheckBox>(1070)->setChecked(true);
        page.GetDlgItem<QComboBox>(1201)->setCurrentIndex(0);
        page.GetDlgItem<QRadioButton>(1103)->setChecked(true);
        ASSERT_TRUE(page.UpdateData(true));
        EXPECT_EQ(page.limitRequests, 1);
        EXPECT_EQ(page.mode, 0);
        EXPECT_EQ(page.choice, 2);

        page.choice = -1;  // no radio button checked
        page.UpdateData(false);
        for (int id : {1101, 1102, 1103}) EXPECT_FALSE(page.GetDlgItem<QRadioButton>(id)->isChecked());
        // With no button checked, the save gives -1 again and doesn't fall back to the first
        // button.
        ASSERT_TRUE(page.UpdateData(true));
        EXPECT_EQ(page.choice, -1);
    });
}

// UpdateData(false) changes the controls from code and must leave the page unmodified. The flag is
// reset between the edits, so each check proves that its own control reports a change.
TEST_F(DataExchangeTest, FillingControlsIsNoChangeButOperatorEditsAre) {
    Run([&] {
        page.maxRequests = 33;
        page.limitTime = 0;
        page.mode = 1;
        page.UpdateData(false);
        EXPECT_FALSE(page.IsModified());
        QTest::keyClicks(Edit(1069), "4");
        EXPECT_TRUE(page.IsModified());
        page.SetModified(false);
        QTest::mouseClick(page.GetDlgItem<QCheckBox>(1071), Qt::LeftButton);
        EXPECT_TRUE(page.IsModified());
        page.SetModified(false);
        page.GetDlgItem<QRadioButton>(1103)->click();
        EXPECT_TRUE(page.IsModified());
    });
}

// Run isn't called, so the page has no controls to read, and UpdateData has to report that by
// returning false.
TEST_F(DataExchangeTest, UpdateDataWithoutAWindowFails) { EXPECT_FALSE(page.UpdateData(true)); }

}  // namespace
