// SPDX-License-Identifier: GPL-3.0-or-later
// The tag dialog and `vestrelctl tag` on the same store and the same input
// give the same verdict and the same message: the dialog's OK through its
// fixture, the command line as a process of the build tree.
#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "platform/ui/DialogIds.h"
#include "tags/CTagSettingsDialog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Gives the same typed tag to the dialog in this process and to a spawned vestrelctl, and demands
// the same verdict and message from both. They share one TestAdministration, since the child
// inherits this process's environment. For each row the dialog goes first, as its OK checks the
// input without storing the tag; validate follows, and the add or set that writes comes last. Each
// side is reduced to a Verdict, so the comparison does not depend on how the message was shown.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Dialog = CTagSettingsDialog;

struct Outcome {
    // Stays -1 when the process could not be started or did not exit normally, which no exit
    // status can be.
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// vestrelctl --json ARGS with this process's environment (the same machine).
Outcome Vestrelctl(const std::string& directory, std::vector<std::string> args) {
    // Has to come before the pointers are collected: inserting moves the strings, and argv would
    // point at their old places.
    args.insert(args.begin(), {VESTRELCTL_PATH, "--json"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const fs::path out = fs::path(directory) / "ctl.out", err = fs::path(directory) / "ctl.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input the command cannot wait for someone to type.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome run;
    // The result is the error number itself, zero for success. argv[0] is used as a path, without
    // a search through PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status is meaningful only after a normal exit. The output files are read after
    // waitpid, when the child has finished writing.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

struct Row {
    const char* what;
    std::string previous;  // the stored tag the dialog edits; empty: Add
    std::string name;      // as typed
    std::string library;
    std::string procedure;
    std::string description;
};

// The verdict of one side: empty for accepted, else the message.
struct Verdict {
    bool accepted = false;
    std::string message;
};

class TagRulesAgreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_admin = std::make_unique<TestAdministration>();
        // VSX_FOO serves as the duplicate and VSX_BAR as the tag that is renamed.
        for (const char* name : {"VSX_FOO", "VSX_BAR"}) {
            m_admin->SetValue(std::string("CustomTags\\") + name, "LibraryPath", TAG_LIBRARY);
            m_admin->SetValue(std::string("CustomTags\\") + name, "ProcedureName", "ProcessTagRequest");
        }
        m_plain = m_admin->Directory() + "/plain.so";
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before anything tries to load it.
        std::ofstream(m_plain) << "not a library\n";
    }

    // The dialog as the page runs it for the previous name, with the row's
    // values typed, then OK.
    Verdict ThroughTheDialog(const Row& row) {
        m_boxes.Clear();
        Dialog dialog;
        dialog.m_previousName = QString::fromStdString(row.previous);
        dialog.m_tagName = QString::fromStdString(row.name);
        dialog.m_libraryPath = QString::fromStdString(row.library);
        dialog.m_procedureName = QString::fromStdString(row.procedure);
        dialog.m_description = QString::fromStdString(row.description);
        dialog.m_cacheLibrary = 1;
        // Queued before DoModal, which does not return until the dialog closes. A refused OK
        // leaves the dialog open, and Cancel then ends it; without that the test would hang.
        OnNextModal([](QWidget* modal) {
            ClickControl(modal, IDOK);
            if (modal->isVisible()) ClickControl(modal, IDCANCEL);
        });
        Verdict verdict;
        verdict.accepted = dialog.DoModal() == IDOK;
        // Acceptance is silent and a refusal shows exactly one box, whose text is the message to
        // compare.
        EXPECT_EQ(m_boxes.Calls().size(), verdict.accepted ? 0u : 1u);
        if (!m_boxes.Calls().empty()) verdict.message = m_boxes.Calls().front().text.toStdString();
        return verdict;
    }

    Verdict ThroughTheCommandLine(const std::vector<std::string>& args) {
        const Outcome run = Vestrelctl(m_admin->Directory(), args);
        Verdict verdict;
        verdict.accepted = run.status == 0;
        // The last argument turns parse exceptions off: broken output gives a discarded value,
        // which is no object and fails the next check with the output shown.
        const nlohmann::json answer = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_TRUE(answer.is_object()) << run.out << run.err;
        if (!verdict.accepted && answer.is_object() && answer.contains("error"))
            verdict.message = answer["error"].value("message", "");
        // Status 1 is a refusal. Anything else, such as -1 from a failed start, must not pass for
        // one.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
        return verdict;
    }

    MessageBoxRecorder m_boxes;
    std::unique_ptr<TestAdministration> m_admin;
    std::string m_plain;
};

TEST_F(TagRulesAgreeTest, TheDialogAndTheCommandLineGiveTheSameVerdictAndMessage) {
    const std::string p = "ProcessTagRequest";
    // The order of the rows matters: "accepted" stores VSX_NEW, so the rows that try this name as
    // a new tag stand before it, and the rename that removes VSX_BAR is last. In the line break
    // row 2047 breaks of two bytes and one letter make 4095 bytes, one more than fits.
    const std::vector<Row> rows = {
        {"missing prefix", "", "vsx_mytag", TAG_LIBRARY, p, ""},
        {"backslash", "", "VSX_A\\B", TAG_LIBRARY, p, ""},
        {"duplicate of a new tag", "", "VSX_FOO", TAG_LIBRARY, p, ""},
        {"duplicate of a renamed tag", "VSX_BAR", "VSX_FOO", TAG_LIBRARY, p, ""},
        {"missing library", "", "VSX_NEW", "/no/such/libtag.so", p, ""},
        {"a file that is no library", "", "VSX_NEW", "PLAIN", p, ""},
        {"missing procedure", "", "VSX_NEW", TAG_LIBRARY_OTHER, p, ""},
        {"description too long", "", "VSX_NEW", TAG_LIBRARY, p, std::string(4095, 'd')},
        {"line breaks count two", "", "VSX_NEW", TAG_LIBRARY, p, std::string(2047, '\n') + "d"},
        {"accepted", "", "VSX_NEW", TAG_LIBRARY, p, "A tag\nof two lines"},
        {"accepted rename", "VSX_BAR", "VSX_BAZ", TAG_LIBRARY, p, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // PLAIN stands for the file made in SetUp, whose path is known only at run time.
        const std::string library = row.library == "PLAIN" ? m_plain : row.library;
        Row typed = row;
        typed.library = library;
        const Verdict dialog = ThroughTheDialog(typed);
        const std::vector<std::string> values = {"--library", library, "--procedure", row.procedure,
                                                 "--description", row.description};
        // The commands that run the dialog's checks on this input: validate
        // (as Settings for a stored tag, as Add for another name) and the write.
        std::vector<std::vector<std::string>> commands;
        if (row.previous.empty()) {
            // Without --name, validate checks a stored tag as its Settings would and finds no
            // duplicate, so VSX_FOO is tried with add alone.
            if (row.name != "VSX_FOO") commands.push_back({"tag", "validate", row.name});
            commands.push_back({"tag", "add", row.name});
        } else {
            commands.push_back({"tag", "validate", row.previous, "--name", row.name});
            commands.push_back({"tag", "set", row.previous, "--name", row.name});
        }
        // A copy, because the common options are appended to it.
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(command[1]);
            command.insert(command.end(), values.begin(), values.end());
            const Verdict cli = ThroughTheCommandLine(command);
            EXPECT_EQ(cli.accepted, dialog.accepted);
            EXPECT_EQ(cli.message, dialog.message);
        }
        if (dialog.accepted) {
            // The write took place, in the form the page saves.
            EXPECT_EQ(m_admin->Value("CustomTags\\" + row.name, "LibraryPath"), library);
            // The line break typed as a single \n is stored as \r\n, which is also why each one
            // counts as two bytes.
            EXPECT_EQ(m_admin->Value("CustomTags\\" + row.name, "Description"),
                      row.description.empty() ? "" : "A tag\r\nof two lines");
            if (!row.previous.empty()) {
                EXPECT_FALSE(m_admin->HasSection("CustomTags\\" + row.previous));
            }
        } else {
            // Keeps two empty messages from counting as agreement.
            EXPECT_FALSE(dialog.message.empty());
        }
    }
}

}  // namespace
