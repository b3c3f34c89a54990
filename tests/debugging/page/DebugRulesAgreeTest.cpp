// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page and `vestrelctl set debugging` on the same inputs: the
// page in a property sheet (Qt offscreen) and vestrelctl as a process from
// the build tree, here and for another machine (through the stand-in ssh),
// give the same verdict, the same message and store the same text.
#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "debugging/CDebugPage.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kMachine[] = "far";

struct Verdict {
    std::string message;  // empty: accepted
    std::string stored;   // the value afterwards, as the page reads it
};

// A missing value reads as the empty default.
std::string StoredMeaning(const std::string& value) { return value == "<missing>" ? std::string() : value; }

class DebugRulesAgreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vs-debug-agree.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_scratch = pattern;
        std::filesystem::create_directories(m_scratch + "/machines/" + kMachine);
        ::setenv("VESTREL_SSH", STANDIN_SSH, 1);
        ::setenv("VESTREL_TEST_VSREG", VSREG_PROGRAM, 1);
        ::setenv("VESTREL_TEST_MACHINES", (m_scratch + "/machines").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_scratch); }

    // The page on a fresh machine: the value typed into its edit, then Apply.
    Verdict ThroughThePage(const std::string& machine, int id, const char* name, const std::string& text) {
        TestAdministration admin(machine);
        CDebugPage page;
        CPropertySheet sheet("Vestrel Administrator");
        sheet.AddPage(&page);
        MessageBoxRecorder boxes;
        OnNextModal([&](QWidget*) {
            QLineEdit* edit = page.GetDlgItem<QLineEdit>(id);
            edit->setMaxLength(32767);  // a longer text arrives as if pasted past the limit
            edit->setText(QString::fromStdString(text));
            page.SetModified(true);
            sheet.GetButton(ID_APPLY_NOW)->click();
            sheet.GetButton(IDCANCEL)->click();
        });
        sheet.DoModal();
        Verdict verdict;
        if (!boxes.Calls().empty()) verdict.message = boxes.Calls()[0].text.toStdString();
        verdict.stored = StoredMeaning(admin.Value("Logging", name));
        return verdict;
    }

    // vestrelctl on a fresh machine (here, or the far one through the stand-in ssh).
    Verdict ThroughVestrelctl(const std::string& machine, const char* name, const std::string& text) {
        TestAdministration admin;  // a fresh local store; the far machine's is its own directory
        std::filesystem::remove_all(m_scratch + "/machines/" + kMachine + "/registry");
        QStringList arguments;
        if (!machine.empty()) arguments << "-r" << QString::fromStdString(machine);
        arguments << "set" << "debugging" << QString::fromStdString(std::string(name) + "=" + text);
        QProcess process;
        process.start(VESTRELCTL_PROGRAM, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        const std::string error = process.readAllStandardError().toStdString();
        Verdict verdict;
        if (process.exitCode() != 0) {
            EXPECT_EQ(process.exitCode(), 1) << error;
            const std::string prefix = "vestrelctl: ";
            const std::string first = error.substr(0, error.find('\n'));
            verdict.message = first.rfind(prefix, 0) == 0 ? first.substr(prefix.size()) : first;
        }
        if (machine.empty()) {
            verdict.stored = StoredMeaning(admin.Value("Logging", name));
        } else {
            QProcess show;
            show.start(VESTRELCTL_PROGRAM, {"-r", QString::fromStdString(machine), "--json", "show", "debugging"});
            EXPECT_TRUE(show.waitForFinished(60000));
            const QJsonObject values = QJsonDocument::fromJson(show.readAllStandardOutput()).object()["values"].toObject();
            verdict.stored = values[name].toString().toStdString();
        }
        return verdict;
    }

    std::string m_scratch;
};

TEST_F(DebugRulesAgreeTest, ThePageAndVestrelctlGiveTheSameVerdict) {
    const std::string logs = m_scratch + "/logs";
    std::filesystem::create_directories(logs);
    const std::string file = m_scratch + "/plain-file";
    std::fclose(std::fopen(file.c_str(), "w"));
    const std::string tooLong = m_scratch + "/" + std::string(256 - m_scratch.size() - 1, 'x');
    const std::string missing255 = m_scratch + "/" + std::string(255 - m_scratch.size() - 1, 'x');
    struct Case {
        const char* machine;
        int id;
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"", CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", tooLong},
        {kMachine, CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", tooLong},
        {"", CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", missing255},
        {"", CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", file},
        {"", CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", logs + "/missing"},
        {kMachine, CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", file},
        {kMachine, CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", logs + "/missing"},
        {"", CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", logs},
        {"", CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", "  " + logs + "\t "},
        {"", CDebugPage::IDC_LOG_DIRECTORY, "LogFilePath", "   "},
        {"", CDebugPage::IDC_ADMIN_EMAIL, "AdminEMail", " web@example.org  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.name + " '" + c.text.substr(0, 40) + "' (" +
                     std::to_string(c.text.size()) + ")");
        const Verdict page = ThroughThePage(c.machine, c.id, c.name, c.text);
        const Verdict cli = ThroughVestrelctl(c.machine, c.name, c.text);
        EXPECT_EQ(page.message, cli.message);
        EXPECT_EQ(page.stored, cli.stored);
    }
}

}  // namespace
