// SPDX-License-Identifier: GPL-3.0-or-later
// The Mappings page's Add and `vestrelctl mapping add` on the same input: the
// same verdict, the same message and the same stored mapping.
#include "TemplatePageFixture.h"

#include <QProcess>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What both ways leave behind, in a form that can be compared directly: the verdict, the wording
// and the stored section.
struct Outcome {
    bool accepted = false;
    std::string message;  // the box's text, or the command's message
    std::vector<std::string> section;
};

class MappingRulesAgreeTest : public TemplatePageTest {
protected:
    // The page: the two edits typed, then Add (when the page offers it) and OK.
    Outcome ThroughThePage(const std::string& logicalPath, const std::string& directory) {
        NewMachine();
        // Both ways start from a new machine holding this one mapping, which the duplicate case
        // runs into and which would reveal any change made by a refused entry.
        m_admin->SetValue("Templates", "/images/", "/srv/images");
        MakePage();
        m_boxes.Clear();
        Outcome outcome;
        Run([&] {
            Type(Page::IDC_LOGICAL_PATH, QString::fromStdString(logicalPath));
            Type(Page::IDC_DIRECTORY, QString::fromStdString(directory));
            QPushButton* add = Item<QPushButton>(Page::IDC_ADD);
            // The return leaves only the lambda. Run still ends with OK, so the section is read in
            // the same way whether or not Add could be pressed.
            if (!add->isEnabled()) {
                outcome.message = "<Add disabled>";
                return;
            }
            add->click();
            // Add shows no box when it accepts the entry, so an empty list is the sign of success.
            // It has to be read here, before OK.
            if (!m_boxes.Calls().empty()) outcome.message = m_boxes.Calls()[0].text.toStdString();
            outcome.accepted = m_boxes.Calls().empty();
        }, IDOK);
        // Read after Run has returned, so it holds what OK stored and not merely what the list
        // showed.
        outcome.section = Section();
        return outcome;
    }

    // vestrelctl as a process on a machine like it.
    Outcome ThroughTheCommand(const std::string& logicalPath, const std::string& directory, int& status) {
        NewMachine();
        m_admin->SetValue("Templates", "/images/", "/srv/images");
        QProcess ctl;
        ctl.start(VESTRELCTL_BINARY, {"mapping", "add", QString::fromStdString(logicalPath),
                                      QString::fromStdString(directory)});
        // The command must have ended before its exit code and error output are complete; 30
        // seconds keep a hanging process from blocking the test for good.
        EXPECT_TRUE(ctl.waitForFinished(30000));
        status = ctl.exitCode();
        Outcome outcome;
        outcome.accepted = status == 0;
        const QString error = QString::fromUtf8(ctl.readAllStandardError());
        const QString first = error.section(QLatin1Char('\n'), 0, 0);
        // The first line carries a prefix before the message. Everything up to and including the
        // first colon and blank is dropped, so the rest can be compared with the text of the
        // page's box.
        if (!first.isEmpty()) outcome.message = first.mid(first.indexOf(QLatin1String(": ")) + 2).toStdString();
        outcome.section = Section();
        return outcome;
    }
};

// Besides agreeing with each other, the command must exit with 0 or 1 according to its verdict.
// The sections are compared for refused entries too, where both must have left the stored mapping
// alone.
TEST_F(MappingRulesAgreeTest, AddGivesTheSameVerdictAndMessage) {
    struct Case {
        const char* what;
        std::string logicalPath, directory;
        bool pageCanAdd = true;  // false: the page's Add stays disabled; the command refuses with its own message
    };
    const std::string site = Directory("site");
    const std::string file = m_scratch + "/plain-file";
    std::fclose(std::fopen(file.c_str(), "w"));
    const std::vector<Case> cases = {
        {"an existing directory", "docs", site},
        {"a missing directory", "docs", m_scratch + "/missing"},
        {"a file", "docs", file},
        {"no directory", "docs", ""},
        {"blanks around the directory", "docs", " \t" + site + "  "},
        {"shop normalised", "shop", site},
        {"/shop/ as it is", "/shop/", site},
        {"blanks around shop", "  shop ", site},
        {"a path that exists", "IMAGES", site, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome page = ThroughThePage(c.logicalPath, c.directory);
        // Starts as neither of the two expected exit codes.
        int status = -1;
        const Outcome command = ThroughTheCommand(c.logicalPath, c.directory, status);
        EXPECT_EQ(page.accepted, command.accepted);
        EXPECT_EQ(status, command.accepted ? 0 : 1);
        EXPECT_EQ(page.section, command.section);
        // "IMAGES" normalises to /IMAGES/ and matches /images/ without regard to case. The page
        // prevents this by disabling Add, so only the command has a message, and it names the path
        // as typed and normalised, not as stored.
        if (c.pageCanAdd) {
            EXPECT_EQ(page.message, command.message);
        } else {
            EXPECT_EQ(page.message, "<Add disabled>");
            EXPECT_EQ(command.message, "A mapping for the logical path /IMAGES/ already exists; replace it instead.");
        }
    }
}

}  // namespace
