// SPDX-License-Identifier: GPL-3.0-or-later
// The tag settings dialog: its controls and title, the ordered checks of OK
// with their messages and focus against real libraries built by the test
// build, the library freed after the check, the browse button and the remote
// rule.
#include "TestAdministration.h"
#include "LayoutCheck.h"
#include "UiTestSupport.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/FileDialog.h"
#include "tags/CTagSettingsDialog.h"
#include "tags/CustomTag.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using Dialog = CTagSettingsDialog;  // its control ids

namespace {

namespace fs = std::filesystem;

// Operates the modal tag settings dialog from inside its own event loop and checks what it
// accepts, which message it gives and what it hands back. A test calls MakeMachine, fills the
// dialog's members, queues a script with OnNextModal and then calls DoModal, which returns once
// the script has closed the dialog. Message boxes and file dialogs go to recorders, so the tests
// can read them without anyone answering. Libraries are really loaded into this process, which
// lets IsMapped and the fixture's environment variable show whether a load took place and was
// undone.
constexpr char kPrefixMessage[] = "The name of your custom tag must begin with the prefix VSX_ (e.g. VSX_MYTAG) ";
constexpr char kMissingMessage[] = "The Library DLL you have specified does not exist.";
constexpr char kNameTooLong[] = "The name of your custom tag is too long: at most 255 bytes can be stored.";

QString InvalidMessage(long code) {
    return QString("The Library DLL you have specified is not a valid DLL (Windows NT error number %1 occurred "
                   "while attempting to load the library).")
        .arg(code);
}

// The library is named as it stands in the edit, so callers pass the typed path.
QString NotExportedMessage(const QString& library) {
    return "The procedure you specified was not found in the library " + library +
           ".\n\nNote: In order to export a procedure from a library you need to add an EXPORTS entry for it in "
           "the library module definition file (.DEF).";
}

// Callers pass the name as typed: VSX_Lower is reported in these letters although the stored key
// is vsx_lower.
QString DuplicateMessage(const QString& name) {
    return "The custom tag " + name + " already exists. Please choose a different tag name.";
}

// True while the library at the path is mapped into the process.
bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD gives a handle only for a library that is already loaded, so asking does not
    // load it. A handle obtained this way still counts as a reference and has to be closed, or the
    // question itself would keep the library mapped.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

class TagSettingsDialogTest : public ::testing::Test {
protected:
    // An empty name means the local machine; with another name the dialog follows its rules for a
    // remote one.
    void MakeMachine(const std::string& machineName = "") {
        m_admin = std::make_unique<TestAdministration>(machineName);
        m_admin->SetValue("CustomTags\\VSX_FOO", "ProcedureName", "ProcessTagRequest");
        // Stored in small letters so that a duplicate differing only in letter case can be tried.
        m_admin->SetValue("CustomTags\\vsx_lower", "ProcedureName", "ProcessTagRequest");
        m_plain = m_admin->Directory() + "/plain.so";
        // Exists as a file but cannot be loaded, which separates the check for presence from the
        // check by loading.
        std::ofstream(m_plain) << "not a library\n";
    }

    // The fields as the tags page fills them for a tag (empty: a new one).
    void Fill(Dialog& dialog, const QString& name, const QString& library = TAG_LIBRARY) {
        dialog.m_tagName = name;
        // An empty previous name makes the dialog add a tag; otherwise it edits the stored tag of
        // that name.
        dialog.m_previousName = name;
        dialog.m_libraryPath = library;
        dialog.m_procedureName = "ProcessTagRequest";
        dialog.m_description = "A tag";
        dialog.m_cacheLibrary = 1;
    }

    static void Type(QWidget* window, int id, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(FindControl(window, id));
        ASSERT_NE(edit, nullptr) << id;
        // Selecting and deleting first is what clears the field when the text is empty, since
        // keyClicks then sends no key at all.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Runs the dialog; script acts inside it, then OK is pressed, and Cancel
    // when the dialog is still open.
    int RunWithOk(Dialog& dialog, std::function<void(QWidget*)> script) {
        // The script is copied into the queued function, which runs later, inside DoModal.
        OnNextModal([script](QWidget* modal) {
            script(modal);
            ClickControl(modal, IDOK);
            // Still visible means that OK was refused. Cancel lets DoModal return, so a refusal
            // shows as IDCANCEL.
            if (modal->isVisible()) ClickControl(modal, IDCANCEL);
        });
        return dialog.DoModal();
    }

    MessageBoxRecorder m_boxes;
    std::unique_ptr<TestAdministration> m_admin;
    std::string m_plain;
};

TEST_F(TagSettingsDialogTest, ControlsTitlesAndFields) {
    MakeMachine();
    // The empty name opens the dialog for adding and VSX_FOO for editing; apart from the title and
    // the name field both must look the same.
    for (const QString& name : {QString(), QString("VSX_FOO")}) {
        Dialog dialog;
        Fill(dialog, name);
        dialog.m_description = "Line one\r\nLine two";
        dialog.m_cacheLibrary = 0;
        OnNextModal([&](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), name.isEmpty() ? QString("Add Custom Tag") : "Settings for 'VSX_FOO'");
            EXPECT_EQ(qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_TAG_NAME))->text(), name);
            EXPECT_EQ(qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_LIBRARY_PATH))->text(), TAG_LIBRARY);
            EXPECT_EQ(qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_PROCEDURE_NAME))->text(),
                      "ProcessTagRequest");
            auto* keep = qobject_cast<QCheckBox*>(FindControl(modal, Dialog::IDC_CACHE_LIBRARY));
            EXPECT_EQ(keep->text(), "Keep library loaded");
            EXPECT_FALSE(keep->isChecked());
            auto* description = qobject_cast<QPlainTextEdit*>(FindControl(modal, Dialog::IDC_DESCRIPTION));
            ASSERT_NE(description, nullptr);
            // The member holds \r\n, while the edit shows plain \n.
            EXPECT_EQ(description->toPlainText(), "Line one\nLine two");
            EXPECT_EQ(qobject_cast<QPushButton*>(FindControl(modal, Dialog::IDC_BROWSE))->text(), "...");
            EXPECT_TRUE(FindControl(modal, Dialog::IDC_BROWSE)->isEnabled());
            EXPECT_NE(FindControl(modal, ID_HELP), nullptr);
            QStringList labels;
            for (QLabel* label : modal->findChildren<QLabel*>()) labels.append(label->text());
            EXPECT_THAT(labels, ElementsAre("Tag Name:", "Library DLL:", "Procedure:", "Description:"));
            // Tab order as the controls are listed.
            QWidget* w = FindControl(modal, Dialog::IDC_TAG_NAME);
            std::vector<int> order;
            // The focus chain is a ring that also passes through widgets without a control id,
            // which are skipped. The limit of 30 steps ends the walk when fewer than nine controls
            // are found.
            for (int i = 0; i < 30 && order.size() < 9; ++i, w = w->nextInFocusChain())
                if (ControlIdOf(w) != 0) order.push_back(ControlIdOf(w));
            EXPECT_THAT(order, ElementsAre(Dialog::IDC_TAG_NAME, Dialog::IDC_LIBRARY_PATH, Dialog::IDC_BROWSE,
                                           Dialog::IDC_PROCEDURE_NAME, Dialog::IDC_CACHE_LIBRARY,
                                           Dialog::IDC_DESCRIPTION, IDOK, IDCANCEL, ID_HELP));
            // The fields begin in one column and end at one right edge, the
            // browse button's.
            const auto at = [&](int id) {
                QWidget* c = FindControl(modal, id);
                // Mapped to the dialog's own coordinates, so controls inside different parent
                // widgets can be compared.
                return QRect(c->mapTo(modal, QPoint()), c->size());
            };
            for (int id : {Dialog::IDC_LIBRARY_PATH, Dialog::IDC_PROCEDURE_NAME, Dialog::IDC_CACHE_LIBRARY,
                           Dialog::IDC_DESCRIPTION}) {
                EXPECT_EQ(at(id).left(), at(Dialog::IDC_TAG_NAME).left()) << id;
                // The library edit is left out because the browse button takes the right end of
                // its row, as checked below; the check box is held to the left edge alone.
                if (id != Dialog::IDC_CACHE_LIBRARY && id != Dialog::IDC_LIBRARY_PATH) {
                    EXPECT_EQ(at(id).right(), at(Dialog::IDC_TAG_NAME).right()) << id;
                }
            }
            EXPECT_EQ(at(Dialog::IDC_BROWSE).right(), at(Dialog::IDC_TAG_NAME).right());
            EXPECT_LT(at(Dialog::IDC_LIBRARY_PATH).right(), at(Dialog::IDC_BROWSE).left());
            EXPECT_THAT(LayoutFaults(modal), ::testing::IsEmpty());
            // Changes a field so that Cancel has something to discard; the member is checked after
            // the dialog has closed.
            keep->click();
            QTest::keyClicks(description, "!");
            QTest::keyClick(description, Qt::Key_Return);
            EXPECT_TRUE(modal->isVisible()) << "Enter in the description starts a line, it does not press OK";
            // One break was there from the start and Return adds the second.
            EXPECT_EQ(description->toPlainText().count('\n'), 2);
            ClickControl(modal, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.m_cacheLibrary, 0);  // Cancel takes nothing back
    }
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(TagSettingsDialogTest, TheChecksRunInOrderAndTheFirstFailureKeepsTheDialogOpen) {
    MakeMachine();
    const QString other = TAG_LIBRARY_OTHER;
    struct Case {
        QString previous;
        QString name;
        QString library;
        QString procedure;
        QString message;  // empty: the dialog closes with OK
        int focus;
    };
    // Rows with an empty library and procedure expect a name message, which proves that the name
    // is checked first; otherwise the missing library would be reported. Lengths are counted in
    // bytes: 4 + 251 = 255 passes and 4 + 252 = 256 does not, while with two-byte letters 4 + 125
    // * 2 + 1 = 255 passes and 4 + 126 * 2 = 256 does not. Changing VSX_FOO to VSX_foo counts as a
    // duplicate, because only an exactly unchanged name skips that test.
    const std::vector<Case> cases = {
        {"", "vsx_mytag", TAG_LIBRARY, "ProcessTagRequest", kPrefixMessage, Dialog::IDC_TAG_NAME},
        {"", "VSX", "", "", kPrefixMessage, Dialog::IDC_TAG_NAME},
        {"", " VSX_A", TAG_LIBRARY, "ProcessTagRequest", kPrefixMessage, Dialog::IDC_TAG_NAME},
        {"", "VSX_", TAG_LIBRARY, "ProcessTagRequest", "", 0},
        {"", "VSX_A\\B", TAG_LIBRARY, "ProcessTagRequest",
         "The name of your custom tag must not contain a backslash (\\).", Dialog::IDC_TAG_NAME},
        {"", "VSX_" + QString(251, 'N'), TAG_LIBRARY, "ProcessTagRequest", "", 0},
        {"", "VSX_" + QString(252, 'N'), TAG_LIBRARY, "ProcessTagRequest", kNameTooLong, Dialog::IDC_TAG_NAME},
        {"", "VSX_" + QString(125, QChar(0xC9)) + "N", TAG_LIBRARY, "ProcessTagRequest", "", 0},
        {"", "VSX_" + QString(126, QChar(0xC9)), "", "", kNameTooLong, Dialog::IDC_TAG_NAME},  // two bytes each
        {"", "VSX_FOO", "", "", DuplicateMessage("VSX_FOO"), Dialog::IDC_TAG_NAME},
        {"", "VSX_Lower", "", "", DuplicateMessage("VSX_Lower"), Dialog::IDC_TAG_NAME},
        {"VSX_FOO", "VSX_foo", TAG_LIBRARY, "ProcessTagRequest", DuplicateMessage("VSX_foo"), Dialog::IDC_TAG_NAME},
        {"VSX_FOO", "VSX_FOO", TAG_LIBRARY, "ProcessTagRequest", "", 0},  // no duplicate test
        {"VSX_FOO", "VSX_NEW", TAG_LIBRARY, "ProcessTagRequest", "", 0},
        {"", "VSX_NEW", "", "ProcessTagRequest", kMissingMessage, Dialog::IDC_LIBRARY_PATH},
        {"", "VSX_NEW", "/no/such/libtag.so", "ProcessTagRequest", kMissingMessage, Dialog::IDC_LIBRARY_PATH},
        {"", "VSX_NEW", QString::fromStdString(fs::path(TAG_LIBRARY).parent_path().string()), "ProcessTagRequest",
         kMissingMessage, Dialog::IDC_LIBRARY_PATH},
        {"", "VSX_NEW", "PLAIN", "ProcessTagRequest", InvalidMessage(193), Dialog::IDC_LIBRARY_PATH},
        {"", "VSX_NEW", TAG_LIBRARY_DEPENDENT, "ProcessTagRequest", InvalidMessage(126), Dialog::IDC_LIBRARY_PATH},
        {"", "VSX_NEW", other, "ProcessTagRequest", NotExportedMessage(other), Dialog::IDC_PROCEDURE_NAME},
        {"", "VSX_NEW", TAG_LIBRARY, "ProcessTagReqest", NotExportedMessage(TAG_LIBRARY), Dialog::IDC_PROCEDURE_NAME},
        {"", "VSX_NEW", TAG_LIBRARY, "", NotExportedMessage(TAG_LIBRARY), Dialog::IDC_PROCEDURE_NAME},
        {"", "VSX_NEW", other, "HandleSomethingElse", "", 0},
    };
    for (const Case& c : cases) {
        const QString library = c.library == "PLAIN" ? QString::fromStdString(m_plain) : c.library;
        SCOPED_TRACE((c.previous + " -> " + c.name + " " + library + " " + c.procedure).toStdString());
        m_boxes.Clear();
        Dialog dialog;
        // Sets the previous name, which decides between adding and editing; the script then
        // replaces the visible fields by typing.
        Fill(dialog, c.previous);
        bool stayedOpen = false;
        OnNextModal([&](QWidget* modal) {
            Type(modal, Dialog::IDC_TAG_NAME, c.name);
            Type(modal, Dialog::IDC_LIBRARY_PATH, library);
            Type(modal, Dialog::IDC_PROCEDURE_NAME, c.procedure);
            ClickControl(modal, IDOK);
            // Taken right after the click: an accepted OK has already hidden the dialog.
            stayedOpen = modal->isVisible();
            if (!stayedOpen) return;
            auto* edit = qobject_cast<QLineEdit*>(FindControl(modal, c.focus));
            // After a refusal the field at fault has the focus and its whole text is selected, so
            // typing replaces it.
            EXPECT_EQ(QApplication::focusWidget(), edit);
            // The expectation above does not stop the script, so a control that was not found must
            // not be used here.
            if (edit) {
                EXPECT_EQ(edit->selectedText(), edit->text());
            }
            // The refused input stays as typed, neither trimmed nor put into capitals.
            EXPECT_EQ(qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_TAG_NAME))->text(), c.name);
            ClickControl(modal, IDCANCEL);
        });
        const int result = dialog.DoModal();
        EXPECT_EQ(stayedOpen, !c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(m_boxes.Calls().empty());
            EXPECT_EQ(dialog.m_tagName, c.name);
            EXPECT_EQ(dialog.m_libraryPath, library);
            EXPECT_EQ(dialog.m_procedureName, c.procedure);
        } else {
            EXPECT_EQ(result, IDCANCEL);
            // Has to stop the test when it fails, as the next line takes the first box.
            ASSERT_EQ(m_boxes.Calls().size(), 1u);
            const MessageBoxCall& box = m_boxes.Calls()[0];
            // Compared in full, including the blank at the end of the prefix message.
            EXPECT_EQ(box.text, c.message);
            EXPECT_EQ(box.caption, "Vestrel Administrator");
            EXPECT_EQ(box.icon, MessageIcon::Exclamation);
            EXPECT_EQ(box.buttons, MessageButtons::Ok);
            // A library that fails to load or to give the procedure shows the loader's words.
            EXPECT_EQ(box.detail.isEmpty(), c.focus != Dialog::IDC_PROCEDURE_NAME && !box.text.contains("valid DLL"));
            if (c.library == TAG_LIBRARY_DEPENDENT) {
                // The message gives only a number, so the detail is where the user learns which
                // dependency was not found.
                EXPECT_TRUE(box.detail.contains("libvs_tag_fixture_hidden.so")) << box.detail.toStdString();
            }
        }
        // Holds for accepted and refused rows alike: the check must give the library back on each
        // way out. An empty path names no library to ask about.
        if (!library.isEmpty()) {
            EXPECT_FALSE(IsMapped(library.toStdString())) << "freed after the check";
        }
    }
}

TEST_F(TagSettingsDialogTest, ADescriptionTooLongToBeReadBackIsRefused) {
    MakeMachine();
    const QString tooLong = "The description is too long: at most 4094 bytes can be stored, each line break "
                            "counting as two.";
    struct Case {
        QString description;
        bool accepted;
    };
    // The limit is 4094 bytes in the stored form. 1364 times a letter and a two-byte break make
    // 4092, and two more letters reach 4094; 1365 times make 4095. With two-byte letters 2047 give
    // 4094 and 2048 give 4096.
    const std::vector<Case> cases = {
        {QString(4094, 'x'), true},
        {QString(4095, 'x'), false},
        {QString("x\n").repeated(1364) + "xx", true},   // 1364 line breaks stored as two bytes each
        {QString("x\n").repeated(1365), false},
        {QString(2047, QChar(0xE9)), true},             // two bytes each
        {QString(2048, QChar(0xE9)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.size());
        m_boxes.Clear();
        Dialog dialog;
        Fill(dialog, "VSX_FOO");
        // Set through the member instead of typed, after Fill, which would overwrite it with its
        // own text.
        dialog.m_description = c.description;
        bool focused = false;
        OnNextModal([&](QWidget* modal) {
            ClickControl(modal, IDOK);
            if (!modal->isVisible()) return;
            // Stays false when OK was accepted, because the script returns before this line; the
            // last check relies on that.
            focused = QApplication::focusWidget() == FindControl(modal, Dialog::IDC_DESCRIPTION);
            ClickControl(modal, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), c.accepted ? IDOK : IDCANCEL);
        EXPECT_EQ(m_boxes.Texts(), c.accepted ? QStringList() : QStringList{tooLong});
        EXPECT_EQ(focused, !c.accepted);
    }
}

TEST_F(TagSettingsDialogTest, ATagRefusedForItsTextNeverLoadsTheLibrary) {
    MakeMachine();
    struct Case {
        const char* name;
        QString tagName;
        QString description;
        int focus;  // 0: accepted, the library's start-up code ran
    };
    // The two refused rows exceed their limits by one byte, 4 + 252 = 256 for the name and 4095
    // for the description. Both leave the good library path from Fill in place, so a load in the
    // wrong order would succeed and set the variable.
    const std::vector<Case> cases = {
        {"name too long", "VSX_" + QString(252, 'N'), "A tag", Dialog::IDC_TAG_NAME},
        {"description too long", "VSX_NEW", QString(4095, 'x'), Dialog::IDC_DESCRIPTION},
        {"accepted", "VSX_NEW", "A tag", 0},
    };
    // Each round first removes the variable, or a mark left by an earlier load would count for
    // this case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unsetenv("VS_TAG_LIBRARY_STARTED");
        m_boxes.Clear();
        Dialog dialog;
        Fill(dialog, "");
        dialog.m_description = c.description;
        int focused = 0;
        OnNextModal([&](QWidget* modal) {
            Type(modal, Dialog::IDC_TAG_NAME, c.tagName);
            ClickControl(modal, IDOK);
            if (!modal->isVisible()) return;
            // Becomes 0 when nothing was refused, the same value the accepted row has as its
            // focus.
            focused = ControlIdOf(QApplication::focusWidget());
            ClickControl(modal, IDCANCEL);
        });
        const int result = dialog.DoModal();
        EXPECT_EQ(result, c.focus == 0 ? IDOK : IDCANCEL);
        EXPECT_EQ(focused, c.focus);
        EXPECT_EQ(m_boxes.Calls().size(), c.focus == 0 ? 0u : 1u);
        // The fixture's start-up code runs in this process as part of the load, so the variable is
        // visible here. It would not run again for a library still mapped from earlier, hence the
        // importance of freeing it.
        EXPECT_EQ(std::getenv("VS_TAG_LIBRARY_STARTED") != nullptr, c.focus == 0);
        EXPECT_FALSE(IsMapped(TAG_LIBRARY));
    }
}

TEST_F(TagSettingsDialogTest, TheLibraryPathIsCheckedAndKeptWithoutSurroundingBlanks) {
    MakeMachine();
    // Blanks in front, behind and on both sides; the path must load without them and also be
    // handed back without them.
    for (const QString& typed : {QString("  ") + TAG_LIBRARY, QString(TAG_LIBRARY) + "   ", QString(" ") + TAG_LIBRARY + " "}) {
        SCOPED_TRACE(typed.toStdString());
        m_boxes.Clear();
        Dialog dialog;
        Fill(dialog, "VSX_FOO");
        const int result = RunWithOk(dialog, [typed](QWidget* window) { Type(window, Dialog::IDC_LIBRARY_PATH, typed); });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(m_boxes.Texts(), QStringList());
        EXPECT_EQ(dialog.m_libraryPath, QString(TAG_LIBRARY));
    }
}

TEST_F(TagSettingsDialogTest, APathWithoutADirectoryIsTheFileInTheWorkingDirectory) {
    MakeMachine();
    const fs::path library(TAG_LIBRARY);
    // The working directory belongs to the whole process, so it is kept here and put back right
    // after each run, before the checks.
    const fs::path before = fs::current_path();
    struct Case {
        fs::path directory;  // the working directory
        QString message;
    };
    // The same bare file name is found in the library's own folder and missing in the machine's
    // temporary one.
    const std::vector<Case> cases = {{library.parent_path(), ""}, {m_admin->Directory(), kMissingMessage}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.string());
        fs::current_path(c.directory);
        m_boxes.Clear();
        Dialog dialog;
        // A name without a slash would make dlopen search the loader's folders and not the working
        // directory, so the dialog has to settle the path before loading.
        Fill(dialog, "VSX_FOO", QString::fromStdString(library.filename().string()));
        const int result = RunWithOk(dialog, [](QWidget*) {});
        fs::current_path(before);
        EXPECT_EQ(result, c.message.isEmpty() ? IDOK : IDCANCEL);
        EXPECT_EQ(m_boxes.Texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(TagSettingsDialogTest, OnAnotherMachineTheLibraryIsNotCheckedAndCannotBeBrowsed) {
    MakeMachine("SERVER1");
    FileDialogRecorder files;
    struct Case {
        QString name;
        QString library;
        QString procedure;
        QString message;
    };
    // The first three rows would be refused on the local machine, for an empty path, a path that
    // does not exist here and a file that is no library. The last two show that the name rules and
    // the duplicate test still apply.
    const std::vector<Case> cases = {
        {"VSX_NEW", "", "", ""},
        {"VSX_NEW", "C:\\tags\\tag.dll", "NoSuchProcedure", ""},
        {"VSX_NEW", "PLAIN", "ProcessTagRequest", ""},
        {"vsx_new", "", "", kPrefixMessage},
        {"VSX_foo", "", "", DuplicateMessage("VSX_foo")},
    };
    for (const Case& c : cases) {
        const QString library = c.library == "PLAIN" ? QString::fromStdString(m_plain) : c.library;
        SCOPED_TRACE((c.name + " " + library).toStdString());
        m_boxes.Clear();
        Dialog dialog;
        Fill(dialog, "");
        const int result = RunWithOk(dialog, [&](QWidget* modal) {
            // Checked before the fields are typed; RunWithOk presses OK after the script.
            EXPECT_FALSE(FindControl(modal, Dialog::IDC_BROWSE)->isEnabled());
            Type(modal, Dialog::IDC_TAG_NAME, c.name);
            Type(modal, Dialog::IDC_LIBRARY_PATH, library);
            Type(modal, Dialog::IDC_PROCEDURE_NAME, c.procedure);
        });
        EXPECT_EQ(result, c.message.isEmpty() ? IDOK : IDCANCEL);
        EXPECT_EQ(m_boxes.Texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    // Declared before the loop, the recorder covers all cases, so no file dialog was opened in any
    // of them.
    EXPECT_TRUE(files.Calls().empty());
}

TEST_F(TagSettingsDialogTest, BrowsePutsTheChosenLibraryIntoTheLibraryEdit) {
    MakeMachine();
    FileDialogRecorder files;
    // Answers are used up in the order they are queued: the first click on the browse button gets
    // this path, the second gets the empty one that stands for cancelling.
    files.QueueAnswer("/opt/tags/libchosen.so");
    files.QueueAnswer("");  // cancelled
    Dialog dialog;
    Fill(dialog, "VSX_FOO", "/old/libtag.so");
    OnNextModal([&](QWidget* modal) {
        auto* edit = qobject_cast<QLineEdit*>(FindControl(modal, Dialog::IDC_LIBRARY_PATH));
        ClickControl(modal, Dialog::IDC_BROWSE);
        EXPECT_EQ(edit->text(), "/opt/tags/libchosen.so");
        ClickControl(modal, Dialog::IDC_BROWSE);
        // Cancelling keeps the earlier choice instead of emptying the edit.
        EXPECT_EQ(edit->text(), "/opt/tags/libchosen.so");
        ASSERT_EQ(files.Calls().size(), 2u);
        const FileDialogCall& call = files.Calls()[0];
        EXPECT_EQ(call.kind, FileDialogKind::OpenFile);
        // The owner is the tag dialog itself, not the window behind it.
        EXPECT_EQ(call.owner, modal);
        EXPECT_EQ(call.filters, "Libraries (*.so)");
        ClickControl(modal, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

}  // namespace
