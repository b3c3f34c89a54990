// SPDX-License-Identifier: GPL-3.0-or-later
// The logical path form and the directory picker's answer.
#include "UiTestSupport.h"

#include "mappings/CSelectDirectoryDialog.h"
#include "mappings/LogicalPath.h"
#include "platform/ui/DialogIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks two small rules from tables of input and expected result: how a logical path is brought
// to its slashed form, and what the directory dialog returns and asks for. The dialog runs against
// a recorder that replays queued answers in place of a user and keeps each call for the checks.
TEST(NormalizeLogicalPathTest, Cases) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {" images ", "/images/"}, {"/a/b", "/a/b/"},     {"/", "/"},          {"", ""},
        {" \t\r\n", ""},          {"a/", "/a/"},         {"/a/", "/a/"},      {"//", "//"},
        {"a\\b", "/a\\b/"},       {"\\a\\", "/\\a\\/"},  {"A B", "/A B/"},    {"\tx\v", "/x/"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeLogicalPath(c.text), c.expected) << "'" << c.text << "'";
}

TEST(SelectDirectoryDialogTest, TheChoiceWithoutATrailingSlashExceptTheRoot) {
    struct Case {
        const char* answer;  // empty: cancelled
        int result;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"/srv/Site", IDOK, "/srv/Site"}, {"/srv/Site/", IDOK, "/srv/Site"}, {"/srv/x//", IDOK, "/srv/x"},
        {"/", IDOK, "/"},                 {"", IDCANCEL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FileDialogRecorder choosers;
        // The answer has to wait in the queue before DoModal asks for it. A new recorder for each
        // row keeps the count of calls at one.
        choosers.QueueAnswer(c.answer);
        // The two blanks at the end must not reach the chooser, which is to start in "/var/log".
        CSelectDirectoryDialog dialog("/var/log  ", nullptr);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.GetPath(), QString(c.path));
        ASSERT_EQ(choosers.Calls().size(), 1u);
        EXPECT_EQ(choosers.Calls()[0].kind, FileDialogKind::Directory);
        EXPECT_EQ(choosers.Calls()[0].title, "Select Directory");
        EXPECT_EQ(choosers.Calls()[0].startDirectory, "/var/log");
    }
}

}  // namespace
