// SPDX-License-Identifier: GPL-3.0-or-later
// The mail directories: the default root and the log paths as tables, and
// the default tree made by the Mail page of a copy of this test program run
// from a temporary tree (its own path decides where the tree goes).
#include "MailPageFixture.h"

#include "mail/MailDirectories.h"
#include "platform/SystemDirectory.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// Checks where the mail tree goes and what happens while it is made. Two table tests call the path
// functions directly. The rest work across two processes: the tree fixture copies the running
// program under a temporary directory and starts it with only the child test selected and a report
// path in its environment. The child builds a page and writes three lines there, which the parent
// reads back and compares with the directories on disk.
TEST(MailDirectories, DefaultRootBesideTheProgramsDirectory) {
    // The file name and one directory above it are dropped, then /MAIL is added:
    // /usr/bin/vestrel-admin gives /usr, then /usr/MAIL. A program with no directory to drop, such
    // as /vestrel-admin, gives an empty root.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/vestrel/bin/vestrel-admin", "/opt/vestrel/MAIL"},
        {"/usr/bin/vestrel-admin", "/usr/MAIL"},
        {"/srv/Web Server/Bin/vestrel-admin", "/srv/Web Server/MAIL"},
        {"/bin/vestrel-admin", "/MAIL"},
        {"/vestrel-admin", ""},
        {"vestrel-admin", ""},
        {"", ""},
    };
    for (const auto& [program, root] : cases) EXPECT_EQ(DefaultMailRoot(program), root) << program;
}

TEST(MailDirectories, LogPathsOfARoot) {
    struct Case {
        const char* root;
        const char* errorLog;
        const char* messageLog;
    };
    // A trailing slash on the root is not doubled, and an empty root still gives paths, which then
    // begin at /LOG.
    const std::vector<Case> cases = {
        {"/opt/vestrel/MAIL", "/opt/vestrel/MAIL/LOG/ERRORS.LOG", "/opt/vestrel/MAIL/LOG/MESSAGES.LOG"},
        {"/srv/Mail/", "/srv/Mail/LOG/ERRORS.LOG", "/srv/Mail/LOG/MESSAGES.LOG"},
        {"", "/LOG/ERRORS.LOG", "/LOG/MESSAGES.LOG"},
        {"relative", "relative/LOG/ERRORS.LOG", "relative/LOG/MESSAGES.LOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        const MailLogPaths paths = DeriveLogPaths(c.root);
        EXPECT_EQ(paths.errorLog, c.errorLog);
        EXPECT_EQ(paths.messageLog, c.messageLog);
    }
}

// Run in the copied program only: builds the Mail page on a fresh machine and
// reports BaseDirectory and the log paths, one per line.
TEST(MailDirectoriesChild, BuildsThePage) {
    const char* report = std::getenv("VS_MAIL_CHILD_REPORT");
    // In an ordinary run the variable is unset, so no page is built here and no tree appears
    // beside the real test program.
    if (report == nullptr) GTEST_SKIP() << "run by MailDirectoriesInATree";
    TestAdministration admin;
    CMailPage page;
    std::ofstream(report) << admin.Value("Mail", "BaseDirectory") << "\n"
                          << page.LogPaths().errorLog << "\n"
                          << page.LogPaths().messageLog << "\n";
}

class MailDirectoriesInATree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vs-mail-tree-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_tree = pattern;
        fs::create_directories(m_tree / "opt/vestrel/bin");
        m_program = m_tree / "opt/vestrel/bin/vestrel-admin";
        // A real copy is needed because the default root follows from the path of the running
        // program.
        fs::copy_file(platform::ProgramPath(), m_program);
        m_root = (m_tree / "opt/vestrel/MAIL").string();
    }
    void TearDown() override { fs::remove_all(m_tree); }

    // Runs the copy's page; its report lines, and its standard error in *errors.
    std::vector<std::string> RunCopy(std::string* errors = nullptr) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VS_MAIL_CHILD_REPORT", QString::fromStdString((m_tree / "report").string()));
        child.setProcessEnvironment(environment);
        child.start(QString::fromStdString(m_program.string()), {"--gtest_filter=MailDirectoriesChild.*"});
        EXPECT_TRUE(child.waitForFinished(30000));
        // The child's own failed expectations appear here as a non-zero exit code, with its output
        // as the explanation.
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        if (errors) *errors = child.readAllStandardError().toStdString();
        std::vector<std::string> lines;
        std::istringstream text(ReadAll(m_tree / "report"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    fs::path m_tree;
    fs::path m_program;
    std::string m_root;
};

TEST_F(MailDirectoriesInATree, CreatedOnceAndAcceptedWhenTheyExist) {
    const std::vector<std::string> made = {m_root, m_root + "/LOG/ERRORS.LOG", m_root + "/LOG/MESSAGES.LOG"};
    EXPECT_EQ(RunCopy(), made);
    for (const char* sub : {"", "/LOG", "/SPOOL", "/UNDELIVR"}) EXPECT_TRUE(fs::is_directory(m_root + sub)) << sub;
    // This text shows whether the second run truncates a log that is already there.
    std::ofstream(m_root + "/LOG/ERRORS.LOG") << "kept\n";
    EXPECT_EQ(RunCopy(), made) << "an existing tree is accepted and BaseDirectory written again";
    EXPECT_EQ(ReadAll(m_root + "/LOG/ERRORS.LOG"), "kept\n");
}

TEST_F(MailDirectoriesInATree, AFailureWritesNothingAndKeepsWhatWasMade) {
    struct Case {
        const char* blocked;  // made a file instead of a directory
        const char* failing;
        std::vector<const char*> made;
    };
    // The directories are made in the order root, LOG, SPOOL, UNDELIVR, so blocking UNDELIVR
    // leaves the first three in place.
    const std::vector<Case> cases = {
        {"", "", {}},
        {"/LOG", "/LOG", {""}},
        {"/UNDELIVR", "/UNDELIVR", {"", "/LOG", "/SPOOL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        fs::remove_all(m_root);
        // With an empty blocked name the root itself becomes the file; otherwise the root must
        // exist first to hold the blocking file.
        if (*c.blocked) fs::create_directory(m_root);
        std::ofstream(m_root + c.blocked) << "in the way";
        std::string errors;
        // BaseDirectory stays unwritten after a failure, and the log paths are those of an empty
        // root.
        EXPECT_EQ(RunCopy(&errors), (std::vector<std::string>{"<missing>", "/LOG/ERRORS.LOG", "/LOG/MESSAGES.LOG"}));
        EXPECT_NE(errors.find("Error occurred while attempting to create mail directory '" + m_root + c.failing +
                              "' - Windows NT error number 183 occurred."),
                  std::string::npos)
            << errors;
        for (const char* sub : c.made) EXPECT_TRUE(fs::is_directory(m_root + sub)) << sub;
    }
}

}  // namespace
