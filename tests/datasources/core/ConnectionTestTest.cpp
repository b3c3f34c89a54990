// SPDX-License-Identifier: GPL-3.0-or-later
// Connection attempts in the child process against the real drivers, and the
// report it sends back.
#include "DataSourceFixture.h"

#include "platform/odbc/ConnectionTest.h"

using platform::ConnectionResult;

namespace {

class ConnectionTestTest : public DataSourceFixture {
protected:
    ConnectionResult Connect(const std::string& dsn, const std::string& user, const std::string& password) {
        // The first argument is the helper program that makes the attempt, so a fault in a driver
        // stays out of the test process.
        return platform::TestConnection(VESTREL_ODBC_CONNECT, dsn, user, password);
    }
};

}  // namespace

TEST_F(ConnectionTestTest, TheDriversAnswer) {
    // NoLib names a driver whose library is missing, and Nobody in the cases below is left out of
    // the file: two different ways to fail before any server is asked.
    WriteFile(SystemIni(), SqliteSection("Lite") + PostgresSection("Pg") + SqliteSection("NoLib", "Gone"));
    struct Case {
        const char* dsn;
        std::string user, password;
        int returnCode;
        const char* sqlState;  // of the first record; "" for none
        const char* text;      // in the first record's message
    };
    // The last case has return code -1 although the state of its first record, 01000, belongs to
    // the warning class. Success is therefore judged by the return code and not by the state.
    const std::vector<Case> cases = {
        {"Lite", "", "", 0, "", ""},
        {"Pg", "postgres", PostgresPassword(), 0, "", ""},
        {"Pg", "postgres", "wrong", -1, "08001", "password authentication failed for user \"postgres\""},
        {"Nobody", "", "", -1, "IM002", "Data source name not found"},
        {"NoLib", "", "", -1, "01000", "file not found"},
    };
    for (const Case& c : cases) {
        ConnectionResult result = Connect(c.dsn, c.user, c.password);
        // Empty even where the connection is refused: failure tells that the helper gave no
        // answer, while a driver's refusal comes in returnCode and diagnostics.
        EXPECT_EQ(result.failure, "") << c.dsn;
        EXPECT_EQ(result.returnCode, c.returnCode) << c.dsn << " " << c.password;
        if (*c.sqlState == 0) {
            EXPECT_TRUE(result.diagnostics.empty()) << c.dsn;
            continue;
        }
        // Stops the test here, because the lines below take the first record.
        ASSERT_FALSE(result.diagnostics.empty()) << c.dsn;
        EXPECT_EQ(result.diagnostics[0].sqlState, c.sqlState) << c.dsn;
        EXPECT_NE(result.diagnostics[0].message.find(c.text), std::string::npos) << result.diagnostics[0].message;
    }
}

TEST_F(ConnectionTestTest, AnEditedFileIsSeenAtOnce) {
    WriteFile(SystemIni(), PostgresSection("Pg"));
    EXPECT_EQ(Connect("Pg", "postgres", PostgresPassword()).returnCode, 0);
    // Same name, but now port 1. A definition kept from the first attempt would still connect and
    // return 0.
    WriteFile(SystemIni(), "[Pg]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=1\nDatabase=postgres\n");
    EXPECT_EQ(Connect("Pg", "postgres", PostgresPassword()).returnCode, -1);
}

TEST(ConnectionReport, ReadsWhatTheHelperWritesAndNothingElse) {
    ConnectionResult sent;
    sent.returnCode = -1;
    // Line breaks, tabs and backslashes also structure the report, so they return intact only if
    // they are escaped. The second record covers a negative number and an empty message at the
    // end.
    sent.diagnostics = {{"08001", 101, "line one\nline\ttwo \\ end\n"}, {"01000", -5, ""}};
    ConnectionResult read;
    ASSERT_TRUE(platform::ParseConnectionReport(platform::FormatConnectionReport(sent), &read));
    EXPECT_EQ(read.returnCode, -1);
    ASSERT_EQ(read.diagnostics.size(), 2u);
    EXPECT_EQ(read.diagnostics[0].message, sent.diagnostics[0].message);
    EXPECT_EQ(read.diagnostics[1].nativeError, -5);

    // Each text breaks one or more rules: a result line comes first and just once, its number is
    // in range, lines are ended, records have their fields, numbers are numeric, and escapes are
    // known and whole.
    const std::vector<std::string> bad = {
        "", "R\n", "R 0", "R x\n", "R 99999\n", "D 1\t2\t3\n", "R 0\nD 1\t2\n", "R 0\nD 1\tx\t3\n",
        "R 0\nD a\t1\tbad \\q escape\n", "R 0\nR 1\n", "R 0\nD a\t1\tcut\\",
    };
    for (const std::string& text : bad) EXPECT_FALSE(platform::ParseConnectionReport(text, &read)) << text;
}

TEST(ConnectionReport, AMissingHelperIsAFailureNotACrash) {
    ConnectionResult result = platform::TestConnection("/nonexistent/helper", "Lite", "", "");
    // The same code as a driver's refusal, so a caller has to look at failure to tell the two
    // apart.
    EXPECT_EQ(result.returnCode, -1);
    EXPECT_NE(result.failure, "");
}
