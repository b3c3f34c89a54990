// SPDX-License-Identifier: GPL-3.0-or-later
// The Server page's checks and `vestrelctl set server` on the same input give
// the same verdict and the same message: the page in a property sheet (its
// data exchange on Apply) and vestrelctl as a process on the same store.
#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"
#include "server/CServerPage.h"
#include "tests/fakes/systemd/FakeSystemd.h"

#include <QJsonDocument>
#include <QCheckBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Row {
    const char* name;  // the value's stored name
    int control;       // its edit on the page
    const char* input;
};

// What a check said: accepted (empty message) or refused with the message.
struct Verdict {
    bool accepted = false;
    std::string message;
    bool operator==(const Verdict&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << "=\"" << row.input << "\""; }

void PrintTo(const Verdict& verdict, std::ostream* out) {
    *out << (verdict.accepted ? "accepted" : "refused: " + verdict.message);
}

const Row kRows[] = {
    {"MaxRequests", CServerPage::IDC_MAX_REQUESTS, "0"},
    {"MaxRequests", CServerPage::IDC_MAX_REQUESTS, "100001"},
    {"MaxRequests", CServerPage::IDC_MAX_REQUESTS, "abc"},
    {"MaxRequests", CServerPage::IDC_MAX_REQUESTS, "-1"},
    {"MaxRequests", CServerPage::IDC_MAX_REQUESTS, " 15 "},
    {"MaxRequests", CServerPage::IDC_MAX_REQUESTS, "100000"},
    {"MaxRequests", CServerPage::IDC_MAX_REQUESTS, ""},
    {"MaxSeconds", CServerPage::IDC_MAX_SECONDS, "1"},
    {"MaxSeconds", CServerPage::IDC_MAX_SECONDS, "4294967296"},
    {"MaxSeconds", CServerPage::IDC_MAX_SECONDS, "12a"},
    {"MaxSeconds", CServerPage::IDC_MAX_SECONDS, "+5"},
};

class ServerRulesAgreeTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_fake.IsRunning()) << "run through with-fake-systemd.sh";
        m_fake.Clear();
        m_fake.AddUnit("vestrel.service", "loaded", "inactive", "dead");  // the page asks for its state
    }

    // The page: the input typed into its edit, then Apply.
    Verdict ThroughPage(const Row& row) {
        TestAdministration admin;
        CServerPage page;
        CPropertySheet sheet("Vestrel Administrator");
        sheet.AddPage(&page);
        OnNextModal([&](QWidget*) {
            auto* edit = page.GetDlgItem<QLineEdit>(row.control);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, QString::fromUtf8(row.input));
            sheet.GetButton(ID_APPLY_NOW)->click();
            sheet.GetButton(IDCANCEL)->click();
        });
        m_boxes.Clear();
        sheet.DoModal();
        const QStringList texts = m_boxes.Texts();
        if (texts.isEmpty()) return {true, std::string()};
        return {false, texts.first().toStdString()};
    }

    // vestrelctl on a store of its own.
    Verdict ThroughVestrelctl(const Row& row) {
        TestAdministration admin;  // the store; vestrelctl finds it through the environment
        QProcess process;
        process.start(VESTRELCTL_BINARY,
                      {"--json", "set", "server", QString::fromUtf8(row.name) + "=" + QString::fromUtf8(row.input)});
        EXPECT_TRUE(process.waitForFinished(30000));
        const QJsonObject answer = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        if (process.exitCode() == 0) return {true, std::string()};
        EXPECT_EQ(process.exitCode(), 1) << "a refused check ends with status 1";
        return {false, answer["error"].toObject()["message"].toString().toStdString()};
    }

    FakeSystemd m_fake;
    MessageBoxRecorder m_boxes;
};

TEST_P(ServerRulesAgreeTest, PageAndCommandLineGiveTheSameVerdict) {
    const Row& row = GetParam();
    const Verdict page = ThroughPage(row);
    EXPECT_EQ(ThroughVestrelctl(row), page) << row.name << "=\"" << row.input << "\"";
}

// A switch stored as another number than 0 or 1: show gives what its check
// box shows when the page opens.
TEST_F(ServerRulesAgreeTest, ShowGivesTheSwitchesAsTheirCheckBoxesShowThem) {
    const struct {
        const char* name;
        int control;
        const char* stored;
    } switches[] = {
        {"LimitRequests", CServerPage::IDC_LIMIT_REQUESTS, "5"},
        {"LimitTime", CServerPage::IDC_LIMIT_TIME, "-3"},
        {"LimitRequests", CServerPage::IDC_LIMIT_REQUESTS, "0"},
        {"LimitTime", CServerPage::IDC_LIMIT_TIME, "1"},
    };
    for (const auto& row : switches) {
        TestAdministration admin;
        admin.SetValue("Server", row.name, row.stored);
        CServerPage page;
        CPropertySheet sheet("Vestrel Administrator");
        sheet.AddPage(&page);
        int ticked = -1;
        OnNextModal([&](QWidget*) {
            ticked = page.GetDlgItem<QCheckBox>(row.control)->isChecked() ? 1 : 0;
            sheet.GetButton(IDCANCEL)->click();
        });
        sheet.DoModal();
        QProcess process;
        process.start(VESTRELCTL_BINARY, {"--json", "show", "server"});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QJsonObject values = QJsonDocument::fromJson(process.readAllStandardOutput()).object()["values"].toObject();
        EXPECT_EQ(values[row.name].toInt(-1), ticked) << row.name << " stored as " << row.stored;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ServerRulesAgreeTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             return std::string(row.param.name) + "_" + std::to_string(row.index);
                         });

}  // namespace
