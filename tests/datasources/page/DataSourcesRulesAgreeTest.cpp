// SPDX-License-Identifier: GPL-3.0-or-later
// The Data Sources page and vestrelctl on the same input give the same
// verdict and message: each case runs once through the page (its fixture,
// the box it shows) and once through vestrelctl as a process of the build
// tree (its JSON error), on the same odbc.ini files and store.
#include "DataSourcesPageFixture.h"

#include "datasources/CCreateDataSourceDialog.h"
#include "datasources/CDataSourceSetupDialog.h"

#include <QRadioButton>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace {

// What one vestrelctl run gave back. The status stays -1 when the process could not be started or
// did not exit by itself, and both texts stay empty unless the output is a JSON object with an
// "error" member.
struct CliAnswer {
    int status = -1;
    std::string message;
    std::string detail;
};

// vestrelctl --json with the arguments (a shell word list) and input on its
// standard input.
CliAnswer RunCtl(const std::string& arguments, const std::string& input, const std::string& dir) {
    const std::string inputFile = dir + "/ctl-input";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the shell opens it.
    std::ofstream(inputFile, std::ios::binary) << input;
    std::string output;
    // The arguments go in unquoted so that the shell splits them into words; a value with blanks
    // would need quotes of its own.
    FILE* pipe = popen((std::string("'") + VESTREL_CTL + "' --json " + arguments + " <'" + inputFile + "' 2>/dev/null").c_str(), "r");
    CliAnswer answer;
    if (!pipe) return answer;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int rc = pclose(pipe);
    // pclose gives a wait status, not an exit code: on Linux an exit with 3 arrives as 768 and
    // WEXITSTATUS turns it back into 3.
    answer.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // With exceptions off, output that is not JSON gives a discarded value, which is no object, so
    // the texts stay empty and the comparison fails with a readable message.
    const nlohmann::json document = nlohmann::json::parse(output, nullptr, false);
    if (document.is_object() && document.contains("error")) {
        answer.message = document["error"].value("message", std::string());
        answer.detail = document["error"].value("detail", std::string());
    }
    return answer;
}

class DataSourcesRulesAgreeTest : public DataSourcesPageTest {};

}  // namespace

TEST_F(DataSourcesRulesAgreeTest, ThePageAndTheCommandLineRefuseAlike) {
    const std::string drivers = ReadFile(Dir() + "/etc/odbcinst.ini");
    // Keeps the file from the PostgreSQL heading to its end, so the SQLite section has to stand
    // before it. Without that heading find gives npos and substr throws std::out_of_range.
    const std::string withoutSqlite = drivers.substr(drivers.find("[PostgreSQL Unicode]"));
    WriteFile(Dir() + "/theirs.ini", "[Sales]\nDriver=SQLite3\nDatabase=/srv/theirs.db\n");
    // A failing odbcinst is reported with its output but does not stop the case, since EXPECT lets
    // the lambda run on.
    const auto odbcinst = [this](const std::string& arguments) {
        int status = -1;
        const std::string answer = OdbcSandbox::Run("odbcinst " + arguments, &status);
        EXPECT_EQ(status, 0) << answer;
    };
    // One input given to both sides. The expected text is not listed, because the page's box
    // serves as the expectation for the command line.
    struct Case {
        const char* what;
        // The page's side: acts inside the sheet's modal run.
        std::function<void()> page;
        // The command line's side: what it does first, then its arguments and input.
        std::function<void()> before;
        std::string arguments;
        std::string input;
        // The exit code: 3 in the two cases that pass --base, 1 in the others.
        int status;
    };
    const std::vector<Case> cases = {
        {"a data source removed meanwhile (stale)",
         [&] {
             // The page has already read Sales when this runs, so its selection names a data
             // source that the file no longer has.
             odbcinst("-u -s -l -n Sales");
             Click(CDataSourcesPage::IDC_DELETE);
         },
         [&] { odbcinst("-u -s -l -n Sales"); }, "datasource delete Sales", "", 1},
        {"a password pair that does not match",
         [&] {
             // The script is set before the click, because the click opens a modal dialog and
             // returns after it has closed.
             OnNextModal([&](QWidget* dialog) {
                 // The two entries differ only in case and must still count as different. The
                 // command line gets the same pair as two lines of input.
                 SetText(dialog, 1002, "Tiger");
                 SetText(dialog, 1003, "tiger");
                 ClickControl(dialog, IDOK);
                 // The refused OK leaves the dialog open; without this Cancel its modal run would
                 // not end.
                 ClickControl(dialog, IDCANCEL);
             });
             Click(CDataSourcesPage::IDC_SETTINGS);
         },
         [] {}, "datasource settings Sales --password-stdin", "Tiger\ntiger\n", 1},
        {"a driver that is not installed",
         [&] {
             OnNextModal([&](QWidget* wizard) {
                 // Row 0 has to be the driver that the command line names, SQLite3, or the two
                 // sides would not get the same input.
                 In<QListWidget>(wizard, CCreateDataSourceDialog::IDC_DRIVERS)->setCurrentRow(0);
                 SetText(wizard, CCreateDataSourceDialog::IDC_NAME, "New");
                 AddRow(wizard, CCreateDataSourceDialog::IDC_ATTRIBUTES, "Database", "/srv/new.db");
                 // Uninstalled while the dialog is open.
                 WriteFile(Dir() + "/etc/odbcinst.ini", withoutSqlite);
                 ClickControl(wizard, IDOK);
                 ClickControl(wizard, IDCANCEL);
             });
             Click(CDataSourcesPage::IDC_ADD);
         },
         [&] { WriteFile(Dir() + "/etc/odbcinst.ini", withoutSqlite); },
         "datasource add New --driver SQLite3 Database=/srv/new.db", "", 1},
        {"a delete of a data source changed with odbcinst since it was read",
         [&] {
             // The command line's half of this change is made in the loop below, where BASE is
             // replaced, so this case's "before" is empty.
             odbcinst("-i -s -l -f '" + Dir() + "/theirs.ini'");
             Click(CDataSourcesPage::IDC_DELETE);
         },
         [] {}, "datasource delete Sales --base BASE", "", 3},
        {"a setup of a data source removed meanwhile (stale)",
         [&] {
             odbcinst("-u -s -l -n Sales");
             Click(CDataSourcesPage::IDC_SETUP);
         },
         [&] { odbcinst("-u -s -l -n Sales"); }, "datasource setup Sales Timeout=10", "", 1},
        {"a setup with an attribute that cannot be used",
         [&] {
             OnNextModal([&](QWidget* setup) {
                 AddRow(setup, CDataSourceSetupDialog::IDC_ATTRIBUTES, "DSN", "x");
                 ClickControl(setup, IDOK);
                 ClickControl(setup, IDCANCEL);
             });
             Click(CDataSourcesPage::IDC_SETUP);
         },
         [] {}, "datasource setup Sales DSN=x", "", 1},
        {"a setup for a driver uninstalled meanwhile",
         [&] {
             OnNextModal([&](QWidget* setup) {
                 WriteFile(Dir() + "/etc/odbcinst.ini", withoutSqlite);
                 ClickControl(setup, IDOK);
                 ClickControl(setup, IDCANCEL);
             });
             Click(CDataSourcesPage::IDC_SETUP);
         },
         [&] { WriteFile(Dir() + "/etc/odbcinst.ini", withoutSqlite); }, "datasource setup Sales", "", 1},
        {"a setup of a data source changed with odbcinst since it was read",
         [&] {
             // The change comes while the dialog is open, so what it shows is older than the file
             // when OK is clicked.
             OnNextModal([&](QWidget* setup) {
                 odbcinst("-i -s -l -f '" + Dir() + "/theirs.ini'");
                 AddRow(setup, CDataSourceSetupDialog::IDC_ATTRIBUTES, "Timeout", "10");
                 ClickControl(setup, IDOK);
                 ClickControl(setup, IDCANCEL);
             });
             Click(CDataSourcesPage::IDC_SETUP);
         },
         [] {}, "datasource setup Sales Timeout=10 --base BASE", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page.
        WriteFile(Dir() + "/etc/odbcinst.ini", drivers);
        WriteFile(SystemIni(), SqliteSection("Sales"));
        // Read back so that the command line later starts from the same bytes as the page.
        const std::string start = ReadFile(SystemIni());
        // Drops the boxes of the case before; otherwise the first call looked at below would be an
        // old one.
        m_boxes->Clear();
        ResetPage();
        Run([&] {
            // A failed ASSERT leaves just this lambda: the action is skipped, and the check for an
            // empty box list below then ends the test.
            ASSERT_EQ(m_page->GetSelectedDataSource(), "Sales");
            c.page();
        });
        std::string pageFile = ReadFile(SystemIni());
        ASSERT_FALSE(m_boxes->Calls().empty());
        const MessageBoxCall box = m_boxes->Calls()[0];
        EXPECT_EQ(box.icon, MessageIcon::Exclamation);

        // The command line, on the same start.
        WriteFile(Dir() + "/etc/odbcinst.ini", drivers);
        WriteFile(SystemIni(), start);
        std::string arguments = c.arguments;
        // The search heeds case, so it passes over "--base" and finds the placeholder: in
        // "datasource delete Sales --base BASE" at is 31, and the 4 characters from there are
        // replaced.
        if (const std::size_t at = arguments.find("BASE"); at != std::string::npos) {
            // The base that show gives, then the other program's change.
            FILE* pipe = popen((std::string("'") + VESTREL_CTL + "' --json datasource show Sales").c_str(), "r");
            std::string output;
            char buffer[4096];
            std::size_t n = 0;
            while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            if (pipe) pclose(pipe);
            const nlohmann::json shown = nlohmann::json::parse(output, nullptr, false);
            ASSERT_TRUE(shown.is_object() && shown.contains("base")) << output;
            // Must come after show: a base taken after the change would match the file, and
            // nothing would be refused.
            odbcinst("-i -s -l -f '" + Dir() + "/theirs.ini'");
            arguments.replace(at, 4, shown["base"].get<std::string>());
        }
        c.before();
        const CliAnswer cli = RunCtl(arguments, c.input, Dir());
        EXPECT_EQ(cli.status, c.status);
        EXPECT_EQ(cli.message, box.text.toStdString());
        EXPECT_EQ(cli.detail, box.detail.toStdString());
        // Where odbcinst changed the file, it did so on both sides, so the two results must still
        // be equal byte for byte.
        EXPECT_EQ(ReadFile(SystemIni()), pageFile) << "both left the data sources alike";
    }
}
