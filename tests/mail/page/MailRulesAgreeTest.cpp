// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page and `vestrelctl set mail` on the same input: the same
// verdict, the same message and the same stored value, each on a fresh
// machine (the page through its fixture, vestrelctl as a process from the
// build tree on the same store).
#include "MailPageFixture.h"

#include <QProcess>

#include <gmock/gmock.h>

namespace {

struct Outcome {
    bool refused = false;
    std::string message;  // the page's box, vestrelctl's first line on standard error
    std::string stored;   // the value afterwards
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << (o.refused ? "refused: " : "taken: ") << o.message << " [" << o.stored << "]";
}

class MailRulesAgreeTest : public MailPageFixture {
protected:
    Outcome ThroughThePage(int id, const std::string& name, const std::string& text) {
        m_boxes.Clear();
        MakePage();
        Run([&] {
            Type(id, QString::fromStdString(text));
            ClickControl(m_sheet.get(), ID_APPLY_NOW);
        });
        Outcome outcome;
        outcome.refused = !m_boxes.Calls().empty();
        if (outcome.refused) outcome.message = m_boxes.Texts()[0].toStdString();
        outcome.stored = m_admin->Value("Mail", name);
        return outcome;
    }

    Outcome ThroughVestrelctl(const std::string& name, const std::string& text) {
        MakePage();
        QProcess ctl;
        ctl.setStandardInputFile(QProcess::nullDevice());
        ctl.start(VESTRELCTL, {"set", "mail", QString::fromStdString(name + "=" + text)});
        EXPECT_TRUE(ctl.waitForFinished(30000));
        const QString error = QString::fromUtf8(ctl.readAllStandardError());
        Outcome outcome;
        outcome.refused = ctl.exitCode() != 0;
        EXPECT_THAT(ctl.exitCode(), ::testing::AnyOf(0, 1)) << error.toStdString();
        if (outcome.refused) outcome.message = error.section('\n', 0, 0).remove(0, 12).toStdString();
        EXPECT_TRUE(!outcome.refused || error.startsWith("vestrelctl: ")) << error.toStdString();
        outcome.stored = m_admin->Value("Mail", name);
        return outcome;
    }
};

TEST_F(MailRulesAgreeTest, ThePageAndVestrelctlGiveTheSameVerdictAndMessage) {
    struct Case {
        int id;
        const char* name;
        const char* text;
        bool refused;  // what both must say
    };
    const std::vector<Case> cases = {
        {CMailPage::IDC_TIMEOUT, "Timeout", "0", true},
        {CMailPage::IDC_TIMEOUT, "Timeout", "1000001", true},
        {CMailPage::IDC_TIMEOUT, "Timeout", "abc", true},
        {CMailPage::IDC_TIMEOUT, "Timeout", "1000000", false},
        {CMailPage::IDC_TIMEOUT, "Timeout", " 42 ", false},
        {CMailPage::IDC_SMTP_PORT, "SMTPPort", "4294967296", true},
        {CMailPage::IDC_SMTP_PORT, "SMTPPort", "99999999999999999999", true},
        {CMailPage::IDC_SMTP_PORT, "SMTPPort", "-25", true},
        {CMailPage::IDC_SMTP_PORT, "SMTPPort", "0", false},
        {CMailPage::IDC_SMTP_PORT, "SMTPPort", "4294967295", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        const Outcome page = ThroughThePage(c.id, c.name, c.text);
        const Outcome ctl = ThroughVestrelctl(c.name, c.text);
        EXPECT_EQ(page.refused, c.refused) << page;
        EXPECT_EQ(ctl.refused, page.refused) << ctl;
        EXPECT_EQ(ctl.message, page.message);
        EXPECT_EQ(ctl.stored, page.stored);
    }
}

}  // namespace
