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
    settings.Write(admin.Settings());
    EXPECT_EQ(Stored(admin), (std::vector<std::string>{"smtp.example.org", "-1294967296", "1000000", "-1", "1"}));
    MailSettings back;
    back.Read(admin.Settings());
    EXPECT_EQ(back, settings);
}

TEST(MailSettings, TextIsTakenAsThePagesFieldsTakeItInTheirOrder) {
    using Texts = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        Texts texts;
        const char* refusedName;  // nullptr: taken
        const char* message;
        MailSettings after;  // from the defaults
    };
    const MailSettings defaults;
    const auto with = [&](auto change) {
        MailSettings s = defaults;
        change(s);
        return s;
    };
    const char* positive = "Please enter a positive integer.";
    const char* timeoutRange = "Please enter an integer between 1 and 1000000.";
    const std::vector<Case> cases = {
        {{{"MailServer", " mail.example.org "}}, nullptr, nullptr,
         with([](MailSettings& s) { s.mailServer = " mail.example.org "; })},
        {{{"SMTPPort", "0"}}, nullptr, nullptr, with([](MailSettings& s) { s.smtpPort = 0; })},
        {{{"SMTPPort", " 4294967295\t"}}, nullptr, nullptr, with([](MailSettings& s) { s.smtpPort = 4294967295u; })},
        {{{"SMTPPort", "4294967296"}}, "SMTPPort", positive, defaults},
        {{{"SMTPPort", "-1"}}, "SMTPPort", positive, defaults},
        {{{"SMTPPort", ""}}, "SMTPPort", positive, defaults},
        {{{"Timeout", "1"}}, nullptr, nullptr, with([](MailSettings& s) { s.timeout = 1; })},
        {{{"Timeout", "1000000"}}, nullptr, nullptr, with([](MailSettings& s) { s.timeout = 1000000; })},
        {{{"Timeout", "0"}}, "Timeout", timeoutRange, with([](MailSettings& s) { s.timeout = 0; })},
        {{{"Timeout", "1000001"}}, "Timeout", timeoutRange, with([](MailSettings& s) { s.timeout = 1000001; })},
        {{{"Timeout", "abc"}}, "Timeout", positive, defaults},
        {{{"LogSeverity", "2"}}, nullptr, nullptr, with([](MailSettings& s) { s.logSeverity = 2; })},
        {{{"LogSeverity", "information"}}, nullptr, nullptr, with([](MailSettings& s) { s.logSeverity = 0; })},
        {{{"LogSeverity", "3"}}, "LogSeverity", "Please enter an integer between 0 and 2.", defaults},
        {{{"LogSeverity", "-1"}}, "LogSeverity", "Please enter an integer between 0 and 2.", defaults},
        {{{"LogSeverity", "loud"}}, "LogSeverity", "Please enter an integer.", defaults},
        {{{"LogMessages", "1"}}, nullptr, nullptr, with([](MailSettings& s) { s.logMessages = 1; })},
        {{{"LogMessages", "2"}}, "LogMessages", "Please enter an integer between 0 and 1.", defaults},
        // The exchange's order decides, not the order given; the later of
        // two texts for one name counts.
        {{{"Timeout", "0"}, {"SMTPPort", "x"}}, "SMTPPort", positive, defaults},
        {{{"LogSeverity", "9"}, {"Timeout", "0"}}, "Timeout", timeoutRange,
         with([](MailSettings& s) { s.timeout = 0; })},
        {{{"SMTPPort", "x"}, {"SMTPPort", "26"}}, nullptr, nullptr, with([](MailSettings& s) { s.smtpPort = 26; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.front().first + "=" + c.texts.front().second);
        MailSettings settings;
        const std::optional<MailValueRefusal> refusal = TakeMailValues(settings, c.texts);
        if (c.refusedName == nullptr) {
            EXPECT_FALSE(refusal) << refusal->message;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->name, c.refusedName);
            EXPECT_EQ(refusal->message, c.message);
        }
        EXPECT_EQ(settings, c.after);
    }
    // A Timeout kept from the store is checked too, as the page's exchange
    // checks what its edit was filled with.
    MailSettings stored;
    stored.timeout = 0;
    const std::optional<MailValueRefusal> refusal = TakeMailValues(stored, {{"MailServer", "x"}});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, timeoutRange);
    for (const char* name : kMailValueNames) EXPECT_TRUE(IsMailValueName(name)) << name;
    EXPECT_FALSE(IsMailValueName("BaseDirectory"));
    EXPECT_FALSE(IsMailValueName("MailerDLL"));
}

class MailLogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vs-mail-logs-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "LOG");
        std::ofstream(m_dir / "target") << "another file\n";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Log() const { return (m_dir / "LOG" / "ERRORS.LOG").string(); }

    // Reads the log; "<missing>" or "<refused: why>" when it is not read.
    std::string Read() const {
        std::string text;
        std::string why;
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
        for (int step = 0; step < 3; ++step) {
            fs::remove_all(Log());
            c.plant(Log());
            if (step == 0) {
                EXPECT_EQ(Read(), c.read);
                if (c.read == "<missing>") {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(Log()))) << "reading makes nothing";
                }
            } else if (step == 1) {
                EXPECT_EQ(!PrepareLogForViewing(Log()).has_value(), c.prepared);
                if (c.prepared) {
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Log())));
                }
            } else {
                const std::optional<std::string> why = ClearMailLog(Log());
                EXPECT_EQ(!why.has_value(), c.cleared) << why.value_or("");
                if (c.cleared) {
                    EXPECT_EQ(fs::file_size(Log()), 0u);
                }
            }
            EXPECT_EQ(fs::file_size(target), 13u) << "what a link names stays as it is";
            EXPECT_FALSE(fs::exists(m_dir / "made"));
        }
    }
    EXPECT_EQ(InvalidLogPathMessage("/m/LOG/ERRORS.LOG"),
              "The log file path (/m/LOG/ERRORS.LOG) is not a valid system path. Please contact Pellory technical "
              "support to resolve this problem.");
}

}  // namespace
