// SPDX-License-Identifier: GPL-3.0-or-later
// Modal dialogs: a window built by any builder, OK with the checks, Cancel, a button
// box, help over the sheet, and handler exceptions leaving DoModal.
#include "SamplePage.h"
#include "UiTestSupport.h"

#include "platform/ui/CDialog.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DDX.h"
#include "platform/ui/DialogIds.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Runs CDialog::DoModal on a small dialog whose layout is built in code; the ids given by
// SetControlId are what the field exchange, the click handlers and the tests use to reach the
// controls. DoModal blocks, so each test first queues a callback with OnNextModal, which acts on
// the window from inside the modal run and has to bring that run to an end. The returned id, the
// exchanged value and the released window are then checked after the call. For a dialog over a
// sheet, the inner callback is queued from within the outer one.
QPushButton* AddButton(QWidget& window, const char* text, int id) {
    auto* button = new QPushButton(text, &window);
    SetControlId(button, id);
    window.layout()->addWidget(button);
    return button;
}

// A dialog layout built in code: one edit, then either OK / Cancel / Help buttons
// carrying the standard ids or a button box wired as Designer wires it.
DialogResource SampleLayout(bool buttonBox) {
    // The flag is captured by value because the builder runs after this function has returned.
    return [buttonBox](QWidget& window) {
        window.setWindowTitle("Settings for 'Sample'");
        // Has to exist before the first AddButton call, which reaches the layout through
        // window.layout().
        new QVBoxLayout(&window);
        auto* edit = new QLineEdit(&window);
        SetControlId(edit, 1069);
        window.layout()->addWidget(edit);
        AddButton(window, "Run", 1046);
        if (!buttonBox) {
            AddButton(window, "OK", IDOK);
            AddButton(window, "Cancel", IDCANCEL);
            AddButton(window, "Help", ID_HELP);
            return;
        }
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
        // The builder is handed a plain QWidget, so accept and reject are reachable only through
        // this cast; it counts on the window being a QDialog.
        auto* dialog = qobject_cast<QDialog*>(&window);
        QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        window.layout()->addWidget(box);
    };
}

class SampleDialog : public CDialog {
public:
    explicit SampleDialog(bool buttonBox = false, QWidget* parent = nullptr) : CDialog(SampleLayout(buttonBox), parent) {}
    void DoDataExchange(CDataExchange& dx) override {
        DDX_Text(dx, 1069, value);
        // Follows DDX_Text so that the limits apply to the number just taken from the edit: 8
        // passes, 11 brings up the message box.
        DDV_MinMaxUInt(dx, value, 1, 10);
    }
    void OnInitDialog() override {
        CDialog::OnInitDialog();
        ConnectClicked(1046, [] { throw std::runtime_error("command failed"); });
    }
    unsigned int value = 5;
};

class HelpSheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    // Records which window was on top when the request reached the sheet. It needs a running modal
    // window, as the pointer is used directly.
    void OnHelp() override { titles.push_back(QApplication::activeModalWidget()->windowTitle()); }
    QStringList titles;
};

TEST(DialogTest, OkTakesTheFieldsAndEndsWithOk) {
    SampleDialog dialog;
    OnNextModal([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Settings for 'Sample'");
        EXPECT_EQ(dialog.GetWindow(), modal);
        auto* edit = dialog.GetDlgItem<QLineEdit>(1069);
        EXPECT_EQ(edit->text(), "5");
        edit->setText("8");
        ClickControl(modal, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.value, 8u);
    // The window exists only while DoModal runs; the value outlives it in the dialog object.
    EXPECT_EQ(dialog.GetWindow(), nullptr);
}

TEST(DialogTest, OkWithABadValueKeepsTheDialogOpen) {
    MessageBoxRecorder boxes;
    SampleDialog dialog;
    OnNextModal([&](QWidget* modal) {
        // One above the upper limit of 10, so OK has to be refused.
        dialog.GetDlgItem<QLineEdit>(1069)->setText("11");
        ClickControl(modal, IDOK);
        EXPECT_TRUE(modal->isVisible());
        EXPECT_THAT(boxes.Texts(), ::testing::ElementsAre("Please enter an integer between 1 and 10."));
        EXPECT_EQ(boxes.Calls()[0].owner, modal);
        // The refused OK left the dialog running, so the callback must cancel it or DoModal would
        // not return.
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(DialogTest, AButtonBoxAndEscapeGoThroughOnOkAndOnCancel) {
    SampleDialog dialog(true);
    OnNextModal([&](QWidget* modal) {
        dialog.GetDlgItem<QLineEdit>(1069)->setText("3");
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.value, 3u);
    // The same object is run a second time, which shows that a finished DoModal leaves it
    // reusable.
    OnNextModal([&](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(DialogTest, HelpInADialogOverTheSheetGoesToTheSheet) {
    std::vector<std::string> log;
    SamplePage page("Page", log);
    HelpSheet sheet("Sheet");
    sheet.AddPage(&page);
    OnNextModal([&](QWidget*) {
        // The page's window as parent ties the dialog to the sheet, which is how its help requests
        // get there.
        SampleDialog dialog(false, page.GetWindow());
        OnNextModal([&](QWidget* modal) {
            ClickControl(modal, ID_HELP);
            // F1 in the edit must take the same way as the Help button, hence the dialog's title
            // twice in the expected list, ahead of the sheet's own.
            QTest::keyClick(dialog.GetDlgItem(1069), Qt::Key_F1);
            ClickControl(modal, IDCANCEL);
        });
        dialog.DoModal();
        ClickControl(&sheet, IDHELP);
        ClickControl(&sheet, IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_THAT(sheet.titles, ::testing::ElementsAre("Settings for 'Sample'", "Settings for 'Sample'", "Sheet"));
}

TEST(DialogTest, AnExceptionFromACommandHandlerComesOutOfDoModal) {
    SampleDialog dialog;
    OnNextModal([&](QWidget* modal) { ClickControl(modal, 1046); });
    EXPECT_THROW(dialog.DoModal(), std::runtime_error);
    EXPECT_EQ(dialog.GetWindow(), nullptr);
}

}  // namespace
