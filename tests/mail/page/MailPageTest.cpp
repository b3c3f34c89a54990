// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page inside a property sheet: its controls and defaults, the data
// exchange with its checks, the modified mark, the remote rule and the save;
// viewing and clearing the two logs with a recording stand-in for the viewer.
#include "MailPageFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "config/SystemSettings.h"
#include "mail/MailSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// Drives the Mail page as an operator would and compares its controls, the message boxes and the
// stored values. Each test builds a page with MakePage, after filling m_stored if it wants other
// starting values, and does its work in a script that Run executes while the sheet is modal; Run
// then presses Cancel or OK. The log tests add a shell script as the viewer, which appends its
// arguments to a record file. Because the viewer runs detached, that record is polled through
// Viewed.
TEST_F(MailPageFixture, FreshConfigurationShowsTheDefaultsAndOkWritesThem) {
    MakePage();
    EXPECT_EQ(m_page->GetTitle(), "    Mail    ");
    Run(
        [&] {
            EXPECT_EQ(Item<QLineEdit>(CMailPage::IDC_MAIL_SERVER)->text(), "");
            EXPECT_EQ(Item<QLineEdit>(CMailPage::IDC_SMTP_PORT)->text(), "25");
            EXPECT_EQ(Item<QLineEdit>(CMailPage::IDC_TIMEOUT)->text(), "180");
            QComboBox* severity = Item<QComboBox>(CMailPage::IDC_LOG_SEVERITY);
            // A failed ASSERT in a script returns from the lambda only, so Run still closes the
            // sheet and the checks after Run are still made.
            ASSERT_EQ(severity->count(), 3);
            EXPECT_EQ(severity->itemText(0), "Information");
            EXPECT_EQ(severity->itemText(1), "Warning");
            EXPECT_EQ(severity->itemText(2), "Error");
            // The combo's entries and the names in MailSettings must stay the same and in the same
            // order, because the stored severity is the entry's index.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(severity->itemText(i), MailSettings::kLogSeverityNames[i]) << "vestrelctl's names";
            EXPECT_EQ(severity->currentText(), "Warning");
            EXPECT_FALSE(Item<QCheckBox>(CMailPage::IDC_LOG_MESSAGES)->isChecked());
            EXPECT_EQ(Item<QCheckBox>(CMailPage::IDC_LOG_MESSAGES)->text(), "Log all messages sent by Vestrel");
            EXPECT_FALSE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled()) << "filling is no change";
        },
        IDOK);
    // The severity is stored as its index, so Warning is 1, and the cleared check box is stored as
    // 0.
    EXPECT_THAT(MailValues(), ElementsAre("", "25", "180", "1", "0"));
    EXPECT_EQ(m_admin->Value("Mail", "MailerDLL"), "<missing>");
    EXPECT_EQ(m_admin->Value("Mail", "BaseDirectory"), m_mailRoot) << "written only by the default tree";
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MailPageFixture, TabOrderFollowsTheControlsAndTheConnectionFieldsLineUp) {
    MakePage();
    Run([&] {
        using P = CMailPage;
        QWidget* w = Item(P::IDC_MAIL_SERVER);
        std::vector<int> order;
        // The focus chain is a ring that also passes through widgets without a control id, which
        // are skipped. The limit of 40 steps ends the walk if fewer than ten controls are found.
        for (int i = 0; i < 40 && order.size() < 10; ++i, w = w->nextInFocusChain())
            if (ControlIdOf(w) != 0) order.push_back(ControlIdOf(w));
        EXPECT_THAT(order, ElementsAre(P::IDC_MAIL_SERVER, P::IDC_VERIFY, P::IDC_SMTP_PORT, P::IDC_TIMEOUT,
                                       P::IDC_LOG_SEVERITY, P::IDC_VIEW_ERROR_LOG, P::IDC_CLEAR_ERROR_LOG,
                                       P::IDC_LOG_MESSAGES, P::IDC_VIEW_MESSAGE_LOG, P::IDC_CLEAR_MESSAGE_LOG));
        // The three labels, right-aligned in one column, end together before
        // the edits, which begin together.
        QWidget* page = m_page->GetWindow();
        // Positions are taken relative to the page, since widgets with different parents cannot be
        // compared by their own x.
        const auto left = [&](QWidget* c) { return c->mapTo(page, QPoint()).x(); };
        const std::vector<int> edits = {P::IDC_MAIL_SERVER, P::IDC_SMTP_PORT, P::IDC_TIMEOUT};
        for (int id : edits) EXPECT_EQ(left(Item(id)), left(Item(edits[0]))) << id;
        EXPECT_EQ(Item(P::IDC_SMTP_PORT)->width(), Item(P::IDC_TIMEOUT)->width());
        QStringList labels;
        const QList<QLabel*> found = Item(edits[0])->parentWidget()->findChildren<QLabel*>();
        for (QLabel* label : found) {
            labels.append(label->text());
            EXPECT_TRUE(label->alignment() & Qt::AlignRight) << label->text().toStdString();
            // Left edge plus width is the right edge, which must be the same for all the labels
            // even though their texts differ in length.
            EXPECT_EQ(left(label) + label->width(), left(found[0]) + found[0]->width()) << label->text().toStdString();
            EXPECT_LT(left(label) + label->width(), left(Item(edits[0]))) << label->text().toStdString();
        }
        EXPECT_THAT(labels, ElementsAre("SMTP Server:", "Server Port:", "Timeout (sec):"));
    });
}

TEST_F(MailPageFixture, StoredValuesRoundTripAndAnUnknownSeverityShowsNoSelection) {
    // Severity 7 has no entry in a list of three, so the combo shows no selection; the other
    // values are ordinary ones that must come back unchanged.
    m_stored = {{"MailServer", "smtp.example.org"}, {"SMTPPort", "2525"}, {"Timeout", "30"},
                {"LogSeverity", "7"}, {"LogMessages", "1"}};
    MakePage();
    Run(
        [&] {
            EXPECT_EQ(Item<QLineEdit>(CMailPage::IDC_MAIL_SERVER)->text(), "smtp.example.org");
            EXPECT_EQ(Item<QComboBox>(CMailPage::IDC_LOG_SEVERITY)->currentIndex(), -1);
            EXPECT_TRUE(Item<QCheckBox>(CMailPage::IDC_LOG_MESSAGES)->isChecked());
        },
        IDOK);
    // With no selection the index is -1, and OK stores that in place of the 7 that was read.
    EXPECT_THAT(MailValues(), ElementsAre("smtp.example.org", "2525", "30", "-1", "1"));
}

TEST_F(MailPageFixture, PortAndTimeoutChecks) {
    struct Case {
        int id;
        const char* typed;
        const char* message;  // nullptr: accepted and stored as typed
    };
    // The port has no upper check at 65535, so 99999 is stored as typed. The timeout has two
    // different refusals: text that is no number gets the integer message, while 0 and 1000001 are
    // numbers outside 1 to 1000000 and get the range message.
    const std::vector<Case> cases = {
        {CMailPage::IDC_SMTP_PORT, "0", nullptr},
        {CMailPage::IDC_SMTP_PORT, "99999", nullptr},
        {CMailPage::IDC_SMTP_PORT, "abc", "Please enter a positive integer."},
        {CMailPage::IDC_SMTP_PORT, "-1", "Please enter a positive integer."},
        {CMailPage::IDC_SMTP_PORT, "", "Please enter a positive integer."},
        {CMailPage::IDC_TIMEOUT, "1", nullptr},
        {CMailPage::IDC_TIMEOUT, "1000000", nullptr},
        {CMailPage::IDC_TIMEOUT, "0", "Please enter an integer between 1 and 1000000."},
        {CMailPage::IDC_TIMEOUT, "1000001", "Please enter an integer between 1 and 1000000."},
        {CMailPage::IDC_TIMEOUT, "x", "Please enter a positive integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.id));
        m_boxes.Clear();
        // Each case gets a fresh machine, so a value stored by an earlier case cannot make a later
        // one pass.
        MakePage();
        const int result = Run(
            [&] {
                Type(c.id, c.typed);
                // Apply runs the checks and leaves the sheet open, so the boxes, the store and the
                // focus can be examined before Run closes it.
                ClickControl(m_sheet.get(), ID_APPLY_NOW);
                if (c.message) {
                    EXPECT_THAT(m_boxes.Texts(), ElementsAre(c.message));
                    // SMTPPort is looked at for the timeout cases as well: one refused field must
                    // hold back the whole page, including a port that was valid.
                    EXPECT_EQ(m_admin->Value("Mail", "SMTPPort"), "<missing>") << "nothing is written";
                    // The refused field gets the focus, so that the operator can correct it at
                    // once.
                    EXPECT_EQ(QApplication::focusWidget(), Item(c.id));
                }
            },
            IDCANCEL);
        // An accepted Apply does not change what the sheet returns when it is then closed with the
        // cancel button.
        EXPECT_EQ(result, IDCANCEL);
        if (!c.message) {
            EXPECT_TRUE(m_boxes.Calls().empty());
            EXPECT_EQ(m_admin->Value("Mail", c.id == CMailPage::IDC_SMTP_PORT ? "SMTPPort" : "Timeout"), c.typed);
        }
    }
}

TEST_F(MailPageFixture, ChoosingASeverityAloneEnablesApplyWhichWritesIt) {
    MakePage();
    Run([&] {
        QPushButton* apply = m_sheet->GetButton(ID_APPLY_NOW);
        QComboBox* severity = Item<QComboBox>(CMailPage::IDC_LOG_SEVERITY);
        // The key press below needs the combo to have the focus. Going through the keyboard makes
        // this a choice by the operator and not a change of index made by code.
        severity->setFocus();
        QTest::keyClick(severity, Qt::Key_Down);  // Warning -> Error, as the operator chooses
        EXPECT_EQ(severity->currentText(), "Error");
        EXPECT_TRUE(apply->isEnabled());
        apply->click();
        // Error is entry 2, and it is in the store while the sheet is still open.
        EXPECT_EQ(m_admin->Value("Mail", "LogSeverity"), "2");
        EXPECT_FALSE(apply->isEnabled());
        // After a successful Apply there is nothing left to cancel, and the button's text says so.
        EXPECT_EQ(m_sheet->GetButton(IDCANCEL)->text(), "Close");
    });
}

TEST_F(MailPageFixture, EachEditAndTheCheckBoxMarkThePageModified) {
    for (int id : {CMailPage::IDC_MAIL_SERVER, CMailPage::IDC_SMTP_PORT, CMailPage::IDC_TIMEOUT,
                   CMailPage::IDC_LOG_MESSAGES}) {
        SCOPED_TRACE(id);
        // A new page for each control starts unmodified, so the mark can only come from the
        // control under test.
        MakePage();
        Run([&] {
            EXPECT_FALSE(m_page->IsModified());
            if (id == CMailPage::IDC_LOG_MESSAGES) {
                Click(id);
            } else {
                // Which digit is typed does not matter, because no check runs before Apply or OK;
                // a single change of text must be enough.
                QTest::keyClicks(Item<QLineEdit>(id), "7");
            }
            EXPECT_TRUE(m_page->IsModified());
        });
    }
}

// What another program wrote while the page was open is shown again on
// reload (the sheet's "Keep theirs"), and the page is no longer modified.
TEST_F(MailPageFixture, ReloadShowsWhatIsStoredNowAndClearsTheModifiedMark) {
    MakePage();
    m_page->ReloadSettings();  // before the window exists: the fields only
    Run([&] {
        Type(CMailPage::IDC_MAIL_SERVER, "typed.example.org");
        Type(CMailPage::IDC_TIMEOUT, "99");
        EXPECT_TRUE(m_page->IsModified());
        // Only the first pair is spelled out: its type decides the list's element type, and the
        // bare braces after it are converted to that.
        for (auto [name, value] : {std::pair{"MailServer", "theirs.example.org"}, {"SMTPPort", "587"},
                                   {"Timeout", "30"}, {"LogSeverity", "2"}, {"LogMessages", "1"}})
            m_admin->SetValue("Mail", name, value);
        // The typed server and timeout must be discarded here and not merged with what is stored.
        m_page->ReloadSettings();
        EXPECT_FALSE(m_page->IsModified());
        EXPECT_FALSE(m_sheet->GetButton(ID_APPLY_NOW)->isEnabled());
        EXPECT_EQ(Item<QLineEdit>(CMailPage::IDC_MAIL_SERVER)->text(), "theirs.example.org");
        EXPECT_EQ(Item<QLineEdit>(CMailPage::IDC_SMTP_PORT)->text(), "587");
        EXPECT_EQ(Item<QLineEdit>(CMailPage::IDC_TIMEOUT)->text(), "30");
        EXPECT_EQ(Item<QComboBox>(CMailPage::IDC_LOG_SEVERITY)->currentText(), "Error");
        EXPECT_TRUE(Item<QCheckBox>(CMailPage::IDC_LOG_MESSAGES)->isChecked());
    });
    // The sheet was closed with Cancel, so this is the page's first write. If the reload had
    // refreshed the controls but not the fields behind them, older values would now replace the
    // stored ones, for example the default timeout 180 in place of 30.
    m_page->SaveSettings();
    EXPECT_THAT(MailValues(), ElementsAre("theirs.example.org", "587", "30", "2", "1"));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MailPageFixture, RemoteMachineDisablesTheLogButtonsOnly) {
    MakePage("SERVER1");
    Run([&] {
        // The log files are opened as local paths, which on this machine would not be the remote
        // one's logs. The tooltip names the machine so that the operator knows where to go.
        for (int id : {CMailPage::IDC_VIEW_ERROR_LOG, CMailPage::IDC_CLEAR_ERROR_LOG, CMailPage::IDC_VIEW_MESSAGE_LOG,
                       CMailPage::IDC_CLEAR_MESSAGE_LOG}) {
            EXPECT_FALSE(Item(id)->isEnabled()) << id;
            EXPECT_EQ(Item(id)->toolTip(),
                      "The mail logs can only be viewed and cleared on their own machine (SERVER1).")
                << id;
        }
        // The settings themselves can still be edited for a remote machine, so everything but the
        // four log buttons stays enabled.
        for (int id : {CMailPage::IDC_VERIFY, CMailPage::IDC_MAIL_SERVER, CMailPage::IDC_SMTP_PORT,
                       CMailPage::IDC_TIMEOUT, CMailPage::IDC_LOG_SEVERITY, CMailPage::IDC_LOG_MESSAGES})
            EXPECT_TRUE(Item(id)->isEnabled()) << id;
    });
}

TEST_F(MailPageFixture, RemoteMachineWithoutMailRootMakesNoTree) {
    // The false leaves BaseDirectory unset. On the local machine building the page would then make
    // the default tree, but for a remote one it must neither make directories nor write the value.
    MakePage("SERVER1", false);
    EXPECT_EQ(m_admin->Value("Mail", "BaseDirectory"), "<missing>");
    // The log paths are derived from the empty root and so begin at /LOG.
    EXPECT_EQ(m_page->LogPaths().errorLog, "/LOG/ERRORS.LOG");
    EXPECT_EQ(m_page->LogPaths().messageLog, "/LOG/MESSAGES.LOG");
}

// The log commands, with LogViewer naming a stand-in that records each of its
// arguments on a line of its own.
class MailLogTest : public MailPageFixture {
protected:
    void SetUp() override {
        // The page is built before LogViewer is written below, so these tests also need the
        // viewer's name to be looked up when a button is pressed and not when the page is built.
        MakePage();
        m_work = fs::path(m_admin->Directory());
        m_record = m_work / "viewer.record";
        const fs::path viewer = m_work / "viewer";
        // The quoted "$@" keeps each argument whole, so a path with a blank stays on one line.
        // Appending makes a second start visible as a further line.
        std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done >> '" << m_record.string()
                              << "'\n";
        // The script is started as a program, so its owner needs the execute permission.
        fs::permissions(viewer, fs::perms::owner_all);
        std::ofstream(m_work / "etc/vestrel.conf") << "[Settings]\nLogViewer=" << viewer.string() << "\n";
        // BaseDirectory is already set, so the page makes no tree, and the directory for the logs
        // has to be made here.
        fs::create_directories(m_mailRoot + "/LOG");
    }

    // What the viewer was started with, waiting up to 5 s for it (it runs
    // detached).
    std::string Viewed(bool expectOne = true) {
        // Polling stops as soon as the record has text, so a quick viewer costs little time. A
        // record that does not exist reads as empty.
        for (int i = 0; i < 100 && expectOne && ReadAll(m_record).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // When no viewer is expected there is nothing to wait for, so a fixed pause gives one
        // started by mistake time to leave its record.
        if (!expectOne) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ReadAll(m_record);
    }

    fs::path m_work;
    fs::path m_record;
};

TEST_F(MailLogTest, ViewCreatesAMissingLogAndStartsTheViewerWithThePath) {
    const std::string errors = m_mailRoot + "/LOG/ERRORS.LOG";
    const std::string messages = m_mailRoot + "/LOG/MESSAGES.LOG";
    EXPECT_EQ(m_page->LogPaths().errorLog, errors);
    EXPECT_EQ(m_page->LogPaths().messageLog, messages);
    // One log exists with text and the other is missing, so the test sees both that View makes a
    // file and that it leaves an existing one alone.
    std::ofstream(messages) << "kept\n";
    Run([&] {
        Click(CMailPage::IDC_VIEW_ERROR_LOG);
        EXPECT_EQ(Viewed(), "arg:" + errors + "\n");
        EXPECT_TRUE(fs::is_regular_file(errors));
        EXPECT_EQ(fs::file_size(errors), 0u);
        // The old record must go first: Viewed returns as soon as it finds text and would
        // otherwise report the first viewer's argument again.
        fs::remove(m_record);
        Click(CMailPage::IDC_VIEW_MESSAGE_LOG);
        EXPECT_EQ(Viewed(), "arg:" + messages + "\n");
        EXPECT_EQ(ReadAll(messages), "kept\n");
    });
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MailLogTest, AnUnusableLogPathIsReportedAndNothingStarts) {
    // View makes a missing log file but not a missing directory, so without LOG the file cannot be
    // made.
    fs::remove_all(m_mailRoot + "/LOG");
    Run([&] { Click(CMailPage::IDC_VIEW_ERROR_LOG); });
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    const MessageBoxCall& box = m_boxes.Calls()[0];
    EXPECT_EQ(box.text, QString::fromStdString("The log file path (" + m_mailRoot +
                                               "/LOG/ERRORS.LOG) is not a valid system path. Please contact "
                                               "Pellory technical support to resolve this problem."));
    EXPECT_EQ(box.caption, "Vestrel Administrator");
    EXPECT_EQ(box.icon, MessageIcon::Exclamation);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    // The detail holds the system's reason, while the text above it is the same for every kind of
    // unusable path.
    EXPECT_EQ(box.detail, QString::fromStdString(m_mailRoot + "/LOG/ERRORS.LOG: No such file or directory."));
    EXPECT_EQ(Viewed(false), "");
}

// The LOG directory is writable by the mail tree's group: what a member
// plants there is never followed, and what View makes the group may clear.
TEST_F(MailLogTest, APlantedLinkIsRefusedByViewAndClear) {
    const std::string errors = m_mailRoot + "/LOG/ERRORS.LOG";
    const fs::path target = m_work / "target";
    struct Case {
        const char* name;
        int button;
        bool dangling;
    };
    // A link to an existing file could have that file shown or emptied, and a dangling one could
    // have its target created, so both kinds are tried with both buttons.
    const std::vector<Case> cases = {
        {"view of a dangling link", CMailPage::IDC_VIEW_ERROR_LOG, true},
        {"view of a link to a file", CMailPage::IDC_VIEW_ERROR_LOG, false},
        {"clear of a link to a file", CMailPage::IDC_CLEAR_ERROR_LOG, false},
        {"clear of a dangling link", CMailPage::IDC_CLEAR_ERROR_LOG, true},
    };
    Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Removing a link removes the link itself and not its target. It has to go before the
            // next case, since create_symlink fails on a name that exists.
            fs::remove(errors);
            fs::remove(target);
            if (!c.dangling) std::ofstream(target) << "another file\n";
            fs::create_symlink(target, errors);
            m_boxes.Clear();
            // Yes is queued so that Clear gets past its question and really reaches the link.
            m_boxes.QueueAnswer(IDYES);
            Click(c.button);
            EXPECT_EQ(fs::exists(target), !c.dangling) << "the link's target is not made";
            if (!c.dangling) {
                EXPECT_EQ(ReadAll(target), "another file\n");
            }
            // The link must still be there: a refusal does not replace it with a file of the
            // page's own.
            EXPECT_TRUE(fs::is_symlink(errors));
            if (c.button == CMailPage::IDC_VIEW_ERROR_LOG) {
                ASSERT_EQ(m_boxes.Calls().size(), 1u);
                EXPECT_TRUE(m_boxes.Calls()[0].text.startsWith("The log file path (" + QString::fromStdString(errors)));
                EXPECT_TRUE(m_boxes.Calls()[0].detail.contains("is a symbolic link"));
            } else {
                // Unlike View, Clear shows no second box when it refuses the path.
                EXPECT_EQ(m_boxes.Calls().size(), 1u) << "the question only";
            }
        }
    });
    EXPECT_EQ(Viewed(false), "");
}

// A log with a further name (a hard link a member of the group made) is
// neither shown nor emptied through this one.
TEST_F(MailLogTest, AHardLinkedLogIsRefusedByViewAndClear) {
    const std::string errors = m_mailRoot + "/LOG/ERRORS.LOG";
    const fs::path target = m_work / "target";
    std::ofstream(target) << "another file\n";
    fs::create_hard_link(target, errors);
    Run([&] {
        Click(CMailPage::IDC_VIEW_ERROR_LOG);
        // The answer is for Clear's question; View's box has come and gone by then. This order
        // makes box 0 the view's and box 1 the question.
        m_boxes.QueueAnswer(IDYES);
        Click(CMailPage::IDC_CLEAR_ERROR_LOG);
    });
    ASSERT_EQ(m_boxes.Calls().size(), 2u) << "the view's box and the clear's question";
    EXPECT_TRUE(m_boxes.Calls()[0].text.startsWith("The log file path (" + QString::fromStdString(errors)));
    EXPECT_TRUE(m_boxes.Calls()[0].detail.contains("has further names")) << m_boxes.Calls()[0].detail.toStdString();
    // Both names stand for the same file, so emptying the log would show here as an empty target.
    EXPECT_EQ(ReadAll(target), "another file\n");
    EXPECT_EQ(Viewed(false), "");
}

TEST_F(MailLogTest, ALogThatViewMakesBelongsToTheMailTreesGroupWhichMayWriteIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give LOG another group";
    // The number only has to differ from the group a new file would get by itself; otherwise the
    // check of the group below would prove nothing.
    const gid_t group = 65534;
    // A user id of -1 leaves the owner of the directory as it is.
    ASSERT_EQ(::chown((m_mailRoot + "/LOG").c_str(), static_cast<uid_t>(-1), group), 0);
    // With this mask a file created as 0664 would end up as 0644, without the group's write
    // permission, so finding 0664 below shows that the mode does not depend on the mask. The mask
    // belongs to the whole process and is put back right after the run.
    const mode_t old = ::umask(022);
    Run([&] { Click(CMailPage::IDC_VIEW_MESSAGE_LOG); });
    ::umask(old);
    EXPECT_EQ(Viewed(), "arg:" + m_mailRoot + "/LOG/MESSAGES.LOG\n");
    struct stat info {};
    ASSERT_EQ(::stat((m_mailRoot + "/LOG/MESSAGES.LOG").c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST_F(MailLogTest, ClearAsksAndEmptiesOnlyOnYes) {
    struct Case {
        int button;
        std::string log;
        bool exists;
        int answer;
        bool emptied;
    };
    const std::string errors = m_mailRoot + "/LOG/ERRORS.LOG";
    const std::string messages = m_mailRoot + "/LOG/MESSAGES.LOG";
    // For a missing log, Yes makes an empty file and No leaves it missing. The rows with an
    // existing log differ only in the answer, so the answer alone must decide whether the text
    // survives.
    const std::vector<Case> cases = {
        {CMailPage::IDC_CLEAR_ERROR_LOG, errors, true, IDNO, false},
        {CMailPage::IDC_CLEAR_ERROR_LOG, errors, true, IDYES, true},
        {CMailPage::IDC_CLEAR_MESSAGE_LOG, messages, true, IDNO, false},
        {CMailPage::IDC_CLEAR_MESSAGE_LOG, messages, true, IDYES, true},
        {CMailPage::IDC_CLEAR_MESSAGE_LOG, messages, false, IDYES, true},
        {CMailPage::IDC_CLEAR_ERROR_LOG, errors, false, IDNO, false},
    };
    Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.log + (c.answer == IDYES ? " yes" : " no"));
            // Both logs are removed, not only the one under test, so nothing is carried over from
            // the row before.
            fs::remove(errors);
            fs::remove(messages);
            if (c.exists) std::ofstream(c.log) << "old lines\n";
            m_boxes.Clear();
            m_boxes.QueueAnswer(c.answer);
            Click(c.button);
            // Exactly one box means that the question is asked even for a missing log and that no
            // further message follows the answer.
            ASSERT_EQ(m_boxes.Calls().size(), 1u);
            const MessageBoxCall& box = m_boxes.Calls()[0];
            EXPECT_EQ(box.text,
                      "Executing this command will cause the existing contents\nof the mail log file to be "
                      "deleted.\n\nAre you sure you wish to clear the mail log file?");
            EXPECT_EQ(box.caption, "Vestrel Administrator");
            EXPECT_EQ(box.icon, MessageIcon::Question);
            EXPECT_EQ(box.buttons, MessageButtons::YesNo);
            // The question belongs to the page's window, so it appears over the page.
            EXPECT_EQ(box.owner, m_page->GetWindow());
            if (c.emptied) {
                EXPECT_TRUE(fs::is_regular_file(c.log));
                EXPECT_EQ(fs::file_size(c.log), 0u);
            } else {
                // After No, a log that was there is still there and a missing one has not been
                // made.
                EXPECT_EQ(fs::exists(c.log), c.exists);
                if (c.exists) {
                    EXPECT_EQ(ReadAll(c.log), "old lines\n");
                }
            }
        }
    });
    EXPECT_EQ(Viewed(false), "");
}

TEST_F(MailLogTest, TheViewerGetsAPathWithBlanksAsOneArgumentAndNoShell) {
    // A shell would split this path at the blank, end the command at the semicolon and run the
    // part in $( ), leaving a file named injected.
    const std::string root = m_work.string() + "/mail root;$(touch injected)";
    fs::create_directories(root + "/LOG");
    m_admin->SetValue("Mail", "BaseDirectory", root);
    // The fixture's page took its log paths from the old root when it was built, so a second page
    // is needed to pick up this one. Viewing works without a window.
    CMailPage page;
    page.ViewErrorLog();
    EXPECT_EQ(Viewed(), "arg:" + root + "/LOG/ERRORS.LOG\n");
    EXPECT_FALSE(fs::exists(m_work / "injected"));
    // The name in the command is relative, so a shell could have left the file in the current
    // directory instead.
    EXPECT_FALSE(fs::exists("injected"));
}

}  // namespace
