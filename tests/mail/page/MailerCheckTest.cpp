// SPDX-License-Identifier: GPL-3.0-or-later
// The mailer check from the Mail page's Verify button: the project's mailer
// library against the SMTP listeners of with-smtp-listeners.sh, and fixture
// libraries for the load, look-up and creation failures. Every case shows
// exactly one message and leaves no library loaded.
#include "MailPageFixture.h"

#include "OtherUser.h"
#include "platform/ui/CWaitCursor.h"

#include <dlfcn.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <optional>

using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// An unset variable gives "0", the value SetUp treats as listeners not running. The port stays
// text because it is typed into the page's edit and joined into expected messages.
std::string Port(const char* name) {
    const char* port = std::getenv(name);
    return port != nullptr ? port : "0";
}

// RTLD_NOLOAD makes dlopen hand back a handle only when the library is already in the process, so
// asking never loads it. A handle that is found counts as one more reference, and without the
// dlclose this check would itself keep the library mapped and spoil the later ones.
bool IsMapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// Drives the page as a user would: stored settings go into m_stored, MakePage builds the page, Run
// carries out the typing and clicks, and m_boxes collects the messages. Tests that need one
// message from typed values go through Verify; those expecting several messages, another machine
// or no typing do these steps themselves.
class MailerCheckTest : public MailPageFixture {
protected:
    void SetUp() override { ASSERT_NE(Port("VS_SMTP_PORT"), "0") << "run through with-smtp-listeners.sh"; }

    // Sets the page's controls, presses Verify and returns the one message.
    MessageBoxCall Verify(const std::string& mailerDll, const std::string& server, const std::string& port,
                          const std::string& timeout) {
        m_stored = {{"MailerDLL", mailerDll}};
        MakePage();
        // The path depends on m_admin, so it is taken after MakePage. The recording fixtures run
        // inside this process and so see the variable set here; it is removed again after the run,
        // so that later checks do not inherit it.
        m_record = fs::path(m_admin->Directory()) / "mailer.record";
        ::setenv("VS_MAILER_RECORD", m_record.c_str(), 1);
        Run([&] {
            Type(CMailPage::IDC_MAIL_SERVER, QString::fromStdString(server));
            Type(CMailPage::IDC_SMTP_PORT, QString::fromStdString(port));
            Type(CMailPage::IDC_TIMEOUT, QString::fromStdString(timeout));
            // Registered before the click, because the check runs within it. The callback looks at
            // the wait cursor and the record while the message is still up, a moment that can't be
            // examined once Click has returned.
            m_boxes.OnNextBox([&](const MessageBoxCall&) {
                m_cursorDuringBox = CWaitCursor::IsShown();
                m_recordDuringBox = ReadAll(m_record);
            });
            Click(CMailPage::IDC_VERIFY);
            EXPECT_FALSE(CWaitCursor::IsShown());
        });
        ::unsetenv("VS_MAILER_RECORD");
        // An ASSERT can't be used in a function that returns a value, so the next line has to cope
        // with an empty list itself. The count covers everything since the last Clear, which is
        // why a test calling Verify twice must clear m_boxes in between.
        EXPECT_EQ(m_boxes.Calls().size(), 1u);
        return m_boxes.Calls().empty() ? MessageBoxCall{} : m_boxes.Calls().back();
    }

    fs::path m_record;
    // Both captured values are from the moment the box was shown. Comparing m_recordDuringBox with
    // the file at m_record afterwards tells what the check did before the message and what it did
    // after it.
    bool m_cursorDuringBox = false;
    std::string m_recordDuringBox;
};

// Runs every outcome through the same expectations, so a new case needs only its inputs and its
// exact message. The names with %s and %d must come back unchanged, which shows that the library
// name is not used as a format string.
TEST_F(MailerCheckTest, OutcomesWithTheProjectsMailerAndFixtureLibraries) {
    const fs::path plain = fs::temp_directory_path() / ("vs-plain-mailer-" + std::to_string(::getpid()) + ".so");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the loader opens the file. The process id in the name keeps parallel runs apart.
    std::ofstream(plain) << "not a library";
    struct Case {
        const char* name;
        std::string mailerDll, server, port, timeout;
        std::string message;
    };
    const std::string closed = Port("VS_SMTP_CLOSED_PORT");
    const std::vector<Case> cases = {
        {"success", SMTP_MAILER, "127.0.0.1", Port("VS_SMTP_PORT"), "10", "Successfully connected to SMTP mail server."},
        {"nothing listening", SMTP_MAILER, "127.0.0.1", closed, "10",
         "Could not connect to the SMTP server 127.0.0.1 on port " + closed + ": Connection refused."},
        {"554 greeting", SMTP_MAILER, "127.0.0.1", Port("VS_SMTP_REFUSE_PORT"), "10",
         "The SMTP server 127.0.0.1 refused the connection in its greeting: 554 listener.test no SMTP service here"},
        {"missing library with a percent sign", "/opt/none/lib%smailer%d.so", "127.0.0.1", "25", "10",
         "Mail library /opt/none/lib%smailer%d.so could not be loaded."},
        {"bare name found nowhere", "libvs-no-such-mailer.so", "127.0.0.1", "25", "10",
         "Mail library libvs-no-such-mailer.so could not be loaded."},
        {"empty name", "", "127.0.0.1", "25", "10", "Mail library  could not be loaded."},
        {"not a library", plain.string(), "127.0.0.1", "25", "10",
         "Windows NT error number 193 occurred while attempting to load library '" + plain.string() + "'."},
        {"without DeleteSMTPMailer", NO_DELETE_MAILER, "127.0.0.1", "25", "10",
         std::string("Procedure DeleteSMTPMailer is not exported from the library ") + NO_DELETE_MAILER + "."},
        {"without either", NO_EXPORTS_MAILER, "127.0.0.1", "25", "10",
         std::string("Procedure CreateSMTPMailer is not exported from the library ") + NO_EXPORTS_MAILER + "."},
        {"no mailer made", NULL_MAILER, "127.0.0.1", "25", "10", "Error attempting to allocate memory for mailer"},
        {"failing connect", RECORDING_MAILER, "mail.example.org", "2525", "180",
         "timeout=180000 server=mail.example.org port=2525"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Verify expects exactly one message, so those of the previous case have to go first.
        m_boxes.Clear();
        const MessageBoxCall box = Verify(c.mailerDll, c.server, c.port, c.timeout);
        EXPECT_EQ(box.text.toStdString(), c.message);
        EXPECT_EQ(box.caption, "Vestrel Administrator");
        EXPECT_EQ(box.icon, MessageIcon::None);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
        EXPECT_TRUE(m_cursorDuringBox);
        // The three beginnings pick out the failures to load a library or find its functions, and
        // only these carry a detail text. A refused connection starts with "Could not connect",
        // matches none of them and must have an empty detail, as must success and the null mailer.
        const bool loaderFailure = box.text.startsWith("Mail library ") || box.text.startsWith("Procedure ") ||
                                   box.text.startsWith("Windows NT error number ");
        EXPECT_EQ(!box.detail.isEmpty(), loaderFailure) << box.detail.toStdString();
        // All five libraries are looked for after each case, so one left behind by any path,
        // including a failed look-up after a successful load, is noticed.
        for (const char* library : {SMTP_MAILER, RECORDING_MAILER, NULL_MAILER, NO_DELETE_MAILER, NO_EXPORTS_MAILER})
            EXPECT_FALSE(IsMapped(library)) << library;
        EXPECT_EQ(m_admin->Value("Mail", "MailServer"), "<missing>") << "the check writes nothing";
    }
    fs::remove(plain);
}

// The record gives the order of calls. With 1 second typed, the mailer is created with 1000
// milliseconds and Connect fails; "delete" is absent while the box is up and present afterwards,
// so the mailer still exists when its error text is shown. No "finish" line appears, since there
// is no connection to end.
TEST_F(MailerCheckTest, TheMessageIsShownBeforeTheMailerIsDeletedAndFinishFollowsNoFailedConnect) {
    Verify(RECORDING_MAILER, "mail.example.org", "25", "1");
    EXPECT_EQ(m_recordDuringBox, "create 1000\nconnect\n");
    EXPECT_EQ(ReadAll(m_record), "create 1000\nconnect\ndelete\n");
    m_boxes.Clear();
    Verify(NULL_MAILER, "mail.example.org", "25", "1");
    EXPECT_EQ(ReadAll(m_record), "create null\ndelete null\n") << "Delete is called with the null mailer too";
}

// The measured time also covers building the page and loading the library, hence the wide upper
// bound of 4 seconds for a time-out of 1. The lower bound of 900 milliseconds shows that the check
// really waited, with a little room for timer rounding.
TEST_F(MailerCheckTest, TheTimeoutBoundsTheWaitForAServerThatNeverGreets) {
    const auto started = std::chrono::steady_clock::now();
    const MessageBoxCall box = Verify(SMTP_MAILER, "127.0.0.1", Port("VS_SMTP_SILENT_PORT"), "1");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(box.text, "The SMTP server 127.0.0.1 did not answer within 1 second.");
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(4));
}

// The fields are taken in the order server, port, time-out, and taking stops at the first bad one.
// The new server is used, "2x" is refused and leaves port 25, and the typed 9 is never reached, so
// the stored 7 gives 7000. Two messages result, which is why Verify can't be used here.
TEST_F(MailerCheckTest, AFailedFieldIsShownAndTheCheckGoesOnWithTheFieldsTakenBeforeIt) {
    m_stored = {{"MailerDLL", RECORDING_MAILER}, {"Timeout", "7"}};
    MakePage();
    Run([&] {
        Type(CMailPage::IDC_MAIL_SERVER, "other.example.org");
        Type(CMailPage::IDC_SMTP_PORT, "2x");
        Type(CMailPage::IDC_TIMEOUT, "9");
        Click(CMailPage::IDC_VERIFY);
        EXPECT_EQ(QApplication::focusWidget(), Item(CMailPage::IDC_SMTP_PORT));
    });
    EXPECT_THAT(m_boxes.Texts(),
                ElementsAre("Please enter a positive integer.", "timeout=7000 server=other.example.org port=25"));
}

// MakePage("SERVER1") makes the page administer another machine, so the library name comes from
// that machine's settings while the library would be loaded here. The sticky directory is accepted
// although everybody may write to it, because there only the owner of the file, the owner of the
// directory or root can rename or delete the file.
TEST_F(MailerCheckTest, AnotherMachineNamesOnlyLibrariesNoOtherUserCanChange) {
    const fs::path dir = fs::temp_directory_path() / ("vs-mailer-dir-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        fs::perms dirMode, fileMode;
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"private", fs::perms(0755), fs::perms(0644), true},
        {"file writable by others", fs::perms(0755), fs::perms(0666), false},
        {"file writable by its group", fs::perms(0755), fs::perms(0664), false},
        {"directory writable by others", fs::perms(0777), fs::perms(0644), false},
        {"sticky directory", fs::perms(01777), fs::perms(0644), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty directory, as copy_file fails when its target exists. The
        // modes are then set explicitly, because the umask would otherwise take bits away from
        // them.
        fs::remove_all(dir);
        fs::create_directory(dir);
        const fs::path copy = dir / "mailer.so";
        fs::copy_file(RECORDING_MAILER, copy);
        fs::permissions(copy, c.fileMode);
        fs::permissions(dir, c.dirMode);
        m_boxes.Clear();
        m_stored = {{"MailerDLL", copy.string()}};
        MakePage("SERVER1");
        Run([&] { Click(CMailPage::IDC_VERIFY); });
        const std::string refused =
            "Windows NT error number 5 occurred while attempting to load library '" + copy.string() + "'.";
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        if (c.loaded) {
            // Nothing was typed, so the record shows the page's defaults: an empty server, port 25
            // and 180 seconds, passed on as 180000 milliseconds.
            EXPECT_EQ(m_boxes.Texts()[0].toStdString(), "timeout=180000 server= port=25");
        } else {
            EXPECT_EQ(m_boxes.Texts()[0].toStdString(), refused);
            EXPECT_TRUE(m_boxes.Calls()[0].detail.contains("can be changed by another user"));
        }
        EXPECT_FALSE(IsMapped(copy.string()));
    }
    fs::remove_all(dir);
    // The fixture where the build put it, in directories of root or this user.
    m_boxes.Clear();
    m_stored = {{"MailerDLL", RECORDING_MAILER}};
    MakePage("SERVER1");
    Run([&] { Click(CMailPage::IDC_VERIFY); });
    EXPECT_THAT(m_boxes.Texts(), ElementsAre("timeout=180000 server= port=25"));
}

// A link in a directory of another user names a library of root's while the
// check looks and, swapped meanwhile, that user's at the load: nothing the
// other user can change is loaded.
TEST_F(MailerCheckTest, ALinkAnotherUserSwapsDuringVerifyIsNeverLoaded) {
    const std::optional<OtherUser> other = FindOtherUser(RUN_UNPRIVILEGED);
    if (!other) GTEST_SKIP() << "needs root and the unprivileged test user";
    const fs::path dir = fs::temp_directory_path() / ("vs-mailer-theirs-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directory(dir);
    const fs::path evil = dir / "evil.so";
    fs::copy_file(RECORDING_MAILER, evil);
    fs::create_symlink(RECORDING_MAILER, dir / "mailer.so");
    // lchown changes the link itself. A chown would follow mailer.so and give the fixture library
    // away to the other user.
    for (const fs::path& path : {dir, evil, dir / "mailer.so"})
        ASSERT_EQ(::lchown(path.c_str(), other->uid, other->gid), 0);
    const std::string name = (dir / "mailer.so").string();
    const std::string refused = "Windows NT error number 5 occurred while attempting to load library '" + name + "'.";
    struct Case {
        const char* name;
        bool swapping;
    };
    for (const Case& c : {Case{"a link in their directory", false}, Case{"swapped during the check", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<OtherUserProcess> swapper;
        if (c.swapping) {
            // Each new link is made under a name of its own and then renamed over mailer.so. The
            // rename is atomic, so mailer.so exists at every moment and names either the fixture
            // or evil.so; a gap would bring the "could not be loaded" message instead of the
            // refusal expected below.
            swapper.emplace(RUN_UNPRIVILEGED, "cd '" + dir.string() + "' && while :; do ln -sfn '" +
                                                  RECORDING_MAILER + "' a && mv -Tf a mailer.so; ln -sfn evil.so b && "
                                                  "mv -Tf b mailer.so; done");
            ASSERT_TRUE(swapper->Started());
        }
        m_boxes.Clear();
        m_stored = {{"MailerDLL", name}};
        MakePage("SERVER1");
        Run([&] {
            // The swap has to fall between the look at the file and its load to matter, so the
            // check is repeated to give it many chances. Every one of the 40 must be refused.
            for (int click = 0; click < 40; ++click) Click(CMailPage::IDC_VERIFY);
        });
        if (swapper) swapper->Stop();
        ASSERT_EQ(m_boxes.Calls().size(), 40u);
        for (const MessageBoxCall& box : m_boxes.Calls()) {
            EXPECT_EQ(box.text.toStdString(), refused);
            EXPECT_TRUE(box.detail.contains("can be changed by another user")) << box.detail.toStdString();
        }
        EXPECT_FALSE(IsMapped(evil.string()));
        EXPECT_FALSE(IsMapped(RECORDING_MAILER));
    }
    // A link the killed swapper was making may still land.
    std::error_code ignored;
    // Another link may appear while the directory is being emptied and make its removal fail, so
    // it is tried up to ten times. The error code overload keeps such a failure from throwing.
    for (int i = 0; i < 10 && fs::exists(dir); ++i) fs::remove_all(dir, ignored);
}

// The setting is changed between two clicks on the same open page, so a name remembered from when
// the page was made would show up as the first message twice.
TEST_F(MailerCheckTest, MailerDllIsReadAtEachCheck) {
    m_stored = {{"MailerDLL", "/opt/none/first.so"}};
    MakePage();
    Run([&] {
        Click(CMailPage::IDC_VERIFY);
        m_admin->SetValue("Mail", "MailerDLL", "/opt/none/second.so");
        Click(CMailPage::IDC_VERIFY);
    });
    EXPECT_THAT(m_boxes.Texts(), ElementsAre("Mail library /opt/none/first.so could not be loaded.",
                                             "Mail library /opt/none/second.so could not be loaded."));
}

}  // namespace
