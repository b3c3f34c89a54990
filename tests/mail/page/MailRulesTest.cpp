// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page's rules without the page: its values on the real store, the
// fields' rules of taking text, and the log files' rules on real files.
#include "TestAdministration.h"

#include "mail/MailLogFiles.h"
#include "mail/MailSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Checks the settings, the parsing of text and the handling of log files without a window. The
// settings tests write through the store of a temporary administration and read the raw text back
// with this helper, whose order of values the expected lists follow. The parsing tests preset the
// output variable, so that a refusal can be seen to leave it alone. The log tests put one kind of
// directory entry at the log's path and then read it, prepare it for viewing or clear it.
std::vector<std::string> Stored(TestAdministration& admin) {
    std::vector<std::string> values;
    for (const char* name : {"MailServer", "SMTPPort", "Timeout", "LogSeverity", "LogMessages"})
        values.push_back(admin.Value("Mail", name));
    return values;
}

TEST(MailSettings, ReadGivesTheDefaultsAndWriteStoresSignedDecimalText) {
    TestAdministration admin;
    MailSettings settings;
    settings.Read(admin.Settings());
    // Reading from an empty store must agree with a default-constructed object, so the defaults
    // are the same whether or not Read was called.
    EXPECT_EQ(settings, MailSettings{});
    EXPECT_EQ(settings.smtpPort, 25u);
    EXPECT_EQ(settings.timeout, 180u);
    EXPECT_EQ(settings.logSeverity, 1);
    EXPECT_EQ(settings.logMessages, 0);
    settings.Write(admin.Settings());
    EXPECT_EQ(Stored(admin), (std::vector<std::string>{"", "25", "180", "1", "0"}));

    // A port above what a signed 32-bit number holds is stored as the design
    // writes it and reads back as the same port.
    settings = {"smtp.example.org", 3000000000u, 1000000, 1, -1};
    // 3000000000 is over 2147483647, so as a signed number it is 3000000000 - 4294967296 =
    // -1294967296. Reading turns that back into the same unsigned port.
    settings.Write(admin.Settings());
    // The braces above give the messages flag before the severity, while the list here has the
    // severity first, so 1, -1 comes out as -1, 1.
    EXPECT_EQ(Stored(admin), (std::vector<std::string>{"smtp.example.org", "-1294967296", "1000000", "-1", "1"}));
    MailSettings back;
    back.Read(admin.Settings());
    EXPECT_EQ(back, settings);
}

TEST(MailSettings, TextIsTakenAsThePagesFieldsTakeIt) {
    const char* positive = "Please enter a positive integer.";
    const char* timeoutRange = "Please enter an integer between 1 and 1000000.";
    struct Case {
        const char* field;  // SMTPPort or Timeout
        const char* text;
        const char* message;  // nullptr: taken
        unsigned int value;   // when taken
    };
    // Blanks and tabs around a number are dropped, but a sign is refused, even a plus. 4294967295
    // is the largest 32-bit unsigned value; one more is refused and does not wrap round to 0.
    const std::vector<Case> cases = {
        {"SMTPPort", "0", nullptr, 0},
        {"SMTPPort", "99999", nullptr, 99999},
        {"SMTPPort", " 4294967295\t", nullptr, 4294967295u},
        {"SMTPPort", "4294967296", positive, 0},
        {"SMTPPort", "-1", positive, 0},
        {"SMTPPort", "+25", positive, 0},
        {"SMTPPort", "", positive, 0},
        {"Timeout", "1", nullptr, 1},
        {"Timeout", "1000000", nullptr, 1000000},
        {"Timeout", "0", timeoutRange, 0},
        {"Timeout", "1000001", timeoutRange, 1000001},
        {"Timeout", "abc", positive, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        // 7 is not the result of any row, so finding it afterwards means that the parser did not
        // write to it.
        unsigned int value = 7;
        const std::optional<std::string> message = std::string(c.field) == "SMTPPort"
                                                       ? MailSettings::ParsePort(c.text, value)
                                                       : MailSettings::ParseTimeout(c.text, value);
        EXPECT_EQ(message.value_or("taken"), c.message ? c.message : "taken");
        // A number out of range is taken, as the edit's exchange takes it
        // before its range is checked.
        const bool taken = !c.message || std::string(c.message) == timeoutRange;
        // For the timeout 1000001 the range message is returned and the value is 1000001 all the
        // same, so a caller must look at the message before using the number. After "abc" the
        // value is still 7.
        EXPECT_EQ(value, taken ? c.value : 7u);
    }
    // 99 marks text that is refused. A severity may be given as a number from -1 to 2 or as a name
    // in any case. 4294967295 is refused, although cut to 32 signed bits it would be -1.
    const std::vector<std::pair<std::string, int>> severities = {
        {"0", 0}, {"2", 2}, {"-1", -1}, {"information", 0}, {"Warning", 1}, {"ERROR", 2},
        {"3", 99}, {"-2", 99}, {"4294967295", 99}, {"loud", 99}, {"", 99},
    };
    for (const auto& [text, index] : severities) {
        // Starting at 99 lets one comparison cover both outcomes: the index when the text is
        // taken, and the untouched start value when it is not.
        int taken = 99;
        EXPECT_EQ(MailSettings::ParseSeverity(text, taken), index != 99) << text;
        EXPECT_EQ(taken, index) << text;
    }
}

TEST(MailSettings, AsShownIsWhatThePagesControlsGiveBack) {
    struct Case {
        int severity, messages;
        int shownSeverity, shownMessages;
    };
    // Severities without an entry in the list, here 7 and -3, become -1 for no selection. Any flag
    // other than 0, here 5 and -1, becomes 1, since a check box is only on or off.
    for (const Case& c : {Case{1, 0, 1, 0}, Case{2, 1, 2, 1}, Case{7, 5, -1, 1}, Case{-3, -1, -1, 1}}) {
        MailSettings settings;
        settings.logSeverity = c.severity;
        settings.logMessages = c.messages;
        const MailSettings shown = settings.AsShown();
        EXPECT_EQ(shown.logSeverity, c.shownSeverity) << c.severity;
        EXPECT_EQ(shown.logMessages, c.shownMessages) << c.messages;
    }
}

class MailLogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs at the same time apart, and the removal clears what an
        // interrupted run with the same id may have left.
        m_dir = fs::temp_directory_path() / ("vs-mail-logs-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "LOG");
        // The target lies outside LOG and holds 13 bytes, twelve characters and the newline, which
        // the test compares after each step.
        std::ofstream(m_dir / "target") << "another file\n";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Log() const { return (m_dir / "LOG" / "ERRORS.LOG").string(); }

    // Reads the log; "<missing>" or "<refused: why>" when it is not read.
    std::string Read() const {
        std::string text;
        std::string why;
        // The content arrives in pieces, which are joined here. The reason is used only for a
        // refusal.
        switch (ReadMailLog(Log(), [&](std::string_view piece) { text += piece; }, why)) {
        case MailLogRead::Read: return text;
        case MailLogRead::Missing: return "<missing>";
        case MailLogRead::Refused: return "<refused: " + why + ">";
        }
        return {};
    }

    fs::path m_dir;
};

TEST_F(MailLogFilesTest, ReadViewAndClearOfEachKindOfLog) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string read;   // what ReadMailLog gives
        bool prepared;      // PrepareLogForViewing accepts it
        bool cleared;       // ClearMailLog empties or makes it
    };
    const fs::path target = m_dir / "target";
    const std::string link = Log() + " is a symbolic link, which is not followed in a directory that others can write.";
    const std::string hard = Log() + " has further names (hard links), so it is not written through this one.";
    // Reading tells a missing log from a refused one, while preparing and clearing accept a
    // missing log and make it. Links, further names and directories are refused by all three
    // calls.
    const std::vector<Case> cases = {
        {"a plain log", [](const fs::path& at) { std::ofstream(at) << "line 1\nline 2\n"; }, "line 1\nline 2\n", true,
         true},
        {"an empty log", [](const fs::path& at) { std::ofstream{at}; }, "", true, true},
        {"missing", [](const fs::path&) {}, "<missing>", true, true},
        {"a link to a file", [&](const fs::path& at) { fs::create_symlink(target, at); }, "<refused: " + link + ">",
         false, false},
        {"a dangling link", [&](const fs::path& at) { fs::create_symlink(m_dir / "made", at); },
         "<refused: " + link + ">", false, false},
        {"a hard link", [&](const fs::path& at) { fs::create_hard_link(target, at); }, "<refused: " + hard + ">", false,
         false},
        {"a directory", [](const fs::path& at) { fs::create_directory(at); },
         "<refused: " + Log() + " is not a regular file.>", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call gets a newly planted entry, because preparing makes a missing log and clearing
        // empties a full one, which would falsify the next call's result.
        for (int step = 0; step < 3; ++step) {
            // This removes a planted directory as well as a file, and for a link only the link
            // itself.
            fs::remove_all(Log());
            c.plant(Log());
            if (step == 0) {
                EXPECT_EQ(Read(), c.read);
                if (c.read == "<missing>") {
                    // symlink_status looks at the entry itself, so even a dangling link would
                    // count as something made.
                    EXPECT_FALSE(fs::exists(fs::symlink_status(Log()))) << "reading makes nothing";
                }
            } else if (step == 1) {
                EXPECT_EQ(!PrepareLogForViewing(Log()).has_value(), c.prepared);
                if (c.prepared) {
                    // The entry itself must be a regular file; a link to one would not pass this
                    // check.
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Log())));
                }
            } else {
                const std::optional<std::string> why = ClearMailLog(Log());
                EXPECT_EQ(!why.has_value(), c.cleared) << why.value_or("");
                if (c.cleared) {
                    // This holds for the missing log too, which clearing has to create: file_size
                    // would throw if there were no file.
                    EXPECT_EQ(fs::file_size(Log()), 0u);
                }
            }
            EXPECT_EQ(fs::file_size(target), 13u) << "what a link names stays as it is";
            // Opening the dangling link for creation would have made this file, so its absence
            // shows that no step followed the link.
            EXPECT_FALSE(fs::exists(m_dir / "made"));
        }
    }
    // The message is built from the path alone; no such file has to exist.
    EXPECT_EQ(InvalidLogPathMessage("/m/LOG/ERRORS.LOG"),
              "The log file path (/m/LOG/ERRORS.LOG) is not a valid system path. Please contact Pellory technical "
              "support to resolve this problem.");
}

}  // namespace
