// SPDX-License-Identifier: GPL-3.0-or-later
// The file and directory choosers: answered by the test handler without a window,
// and shown as a real dialog when no handler is installed.
#include "UiTestSupport.h"

#include "platform/ui/FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Checks BrowseForFile and BrowseForDirectory along both of their paths. With a FileDialogRecorder
// alive, queued answers come back in order and each call's arguments are recorded, with no window.
// Without one, a real QFileDialog runs modally, so the test queues an OnNextModal callback before
// the blocking call to inspect the dialog and then accept or reject it. In both cases an empty
// string means cancelled.
TEST(FileDialogTest, TheHandlerAnswersEveryChooserWithoutAWindow) {
    QWidget owner;
    FileDialogRecorder dialogs;
    dialogs.QueueAnswer("/usr/lib/vestrel/libtags.so");
    dialogs.QueueAnswer("/srv/docs");
    EXPECT_EQ(BrowseForFile(&owner, "Open", "/usr/lib", "Libraries (*.so)"), "/usr/lib/vestrel/libtags.so");
    EXPECT_EQ(BrowseForDirectory(nullptr, "Select Directory", "/srv"), "/srv/docs");
    EXPECT_EQ(BrowseForDirectory(&owner, "Select Directory", ""), "") << "no answer left: cancelled";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    struct Expected { FileDialogKind kind; QWidget* owner; const char* title; const char* start; const char* filters; };
    // One row per call above, in call order. The unanswered third call is recorded too, and a
    // directory chooser reports empty filters.
    const Expected expected[] = {
        {FileDialogKind::OpenFile, &owner, "Open", "/usr/lib", "Libraries (*.so)"},
        {FileDialogKind::Directory, nullptr, "Select Directory", "/srv", ""},
        {FileDialogKind::Directory, &owner, "Select Directory", "", ""},
    };
    // Fatal on a mismatch, since the loop below indexes Calls() by the expected count.
    ASSERT_EQ(dialogs.Calls().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const FileDialogCall& call = dialogs.Calls()[i];
        EXPECT_EQ(call.kind, expected[i].kind) << i;
        EXPECT_EQ(call.owner, expected[i].owner) << i;
        EXPECT_EQ(call.title, expected[i].title) << i;
        EXPECT_EQ(call.startDirectory, expected[i].start) << i;
        EXPECT_EQ(call.filters, expected[i].filters) << i;
    }
}

TEST(FileDialogTest, WithoutAHandlerARealDialogIsShown) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("logs"));
    {
        // The inner scope closes the file before a dialog looks for it. An empty file will do, as
        // the chooser only asks for an existing one.
        QFile library(dir.filePath("libtags.so"));
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* what;
        FileDialogKind kind;
        QString choose;  // selected in the dialog; empty: the operator cancels
        QString expected;
    };
    const Case cases[] = {
        {"file chosen", FileDialogKind::OpenFile, dir.filePath("libtags.so"), dir.filePath("libtags.so")},
        {"file dialog cancelled", FileDialogKind::OpenFile, "", ""},
        {"directory chosen", FileDialogKind::Directory, dir.filePath("logs"), dir.filePath("logs")},
        {"directory chooser cancelled", FileDialogKind::Directory, "", ""},
    };
    for (const Case& c : cases) {
        // Filled inside the callback and checked after the chooser returns, because the dialog can
        // be inspected only while it is running.
        QString title, start;
        QStringList filters;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        // Queued anew on each pass, ahead of the blocking call, because one callback serves one
        // modal window.
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << c.what;
            title = dialog->windowTitle();
            start = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            mode = dialog->fileMode();
            // The title, directory, filters and mode are read before this, so the cancelled cases
            // check them as well.
            if (c.choose.isEmpty()) return dialog->reject();
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");  // as the operator types it
            ASSERT_NE(name, nullptr);
            name->setText(c.choose);
            // QFileDialog::accept is protected while QDialog's is public. The cast gets past that,
            // and the virtual call still lands in QFileDialog.
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own check of the choice runs
            // A refused choice leaves the dialog open. It is rejected after the failure is noted,
            // otherwise the chooser would block the whole test run.
            if (dialog->isVisible()) {
                ADD_FAILURE() << c.what << ": the dialog refused " << c.choose.toStdString();
                dialog->reject();
            }
        });
        const QString answer = c.kind == FileDialogKind::OpenFile
                                   ? BrowseForFile(nullptr, "Open Library", dir.path(), "Libraries (*.so)")
                                   : BrowseForDirectory(nullptr, "Select Directory", dir.path());
        EXPECT_EQ(answer, c.expected) << c.what;
        EXPECT_EQ(start, QDir(dir.path()).absolutePath()) << c.what;
        // Filters are compared for the file chooser only; the directory chooser takes none.
        if (c.kind == FileDialogKind::OpenFile) {
            EXPECT_EQ(title, "Open Library");
            EXPECT_EQ(filters, QStringList{"Libraries (*.so)"});
            EXPECT_EQ(mode, QFileDialog::ExistingFile);
        } else {
            EXPECT_EQ(title, "Select Directory");
            EXPECT_EQ(mode, QFileDialog::Directory);
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
    }
}

}  // namespace
