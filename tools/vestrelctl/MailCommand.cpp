// SPDX-License-Identifier: GPL-3.0-or-later
// show mail / set mail over MailSettings, and the mail family over the
// mailer check and the mail log files' rules, as the Mail page applies them.
#include "tools/vestrelctl/MailCommand.h"

#include "mail/MailDirectories.h"
#include "mail/MailLogFiles.h"
#include "mail/MailSettings.h"
#include "mail/MailerCheck.h"
#include "tools/vestrelctl/CtlValues.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>

namespace {

// Turns the command line's values into MailSettings and back, runs the mailer check with them, and
// prints or empties the two mail logs. RunMail picks the subcommand by the first word and passes
// the rest on. SetMailPage and RunVerify share TakeConnection for server, port and timeout but
// treat a refused field differently: set writes nothing, verify warns and carries on. RunViewLog
// and RunClearLog get their file from LogPath, which settles the argument, the machine and the
// configured directory before a log is touched.
constexpr char kSeverityForms[] = "LogSeverity takes 0 (Information), 1 (Warning), 2 (Error) or -1 (none)";

// The names that verify takes: the fields the page's check uses.
constexpr const char* kVerifyNames[] = {"MailServer", "SMTPPort", "Timeout"};

// One refused field: its name, the message of its parser, and the text as given, which both the
// verdict's detail and verify's warning quote.
struct FieldRefusal {
    std::string name;
    std::string message;
    std::string text;
};

CtlSession::Verdict Refused(const FieldRefusal& refusal) {
    return {CtlStatus::Refused, refusal.message,
            "The value of " + refusal.name + ", \"" + refusal.text + "\", was refused."};
}

// The connection fields in the order of the page's data exchange, as its
// edits take them: the first refused field stops, the fields before it stay
// taken (a Timeout out of range is taken, as the edit takes it before its
// range is checked). A value of the wrong JSON form is a usage error.
std::optional<CtlSession::Verdict> TakeConnection(const CtlJson& values, MailSettings& mail,
                                                  std::optional<FieldRefusal>& refusal) {
    // The at() calls below throw for a missing name, so values must hold all three: ValuesOf
    // supplies them in verify, the page's shown values in set.
    std::string text;
    if (!FieldTextOf(values.at("MailServer"), text)) return UsageVerdict("MailServer takes a text");
    mail.mailServer = text;
    if (!FieldTextOf(values.at("SMTPPort"), text)) return UsageVerdict("SMTPPort takes a number");
    if (auto message = MailSettings::ParsePort(text, mail.smtpPort)) {
        // Timeout is not looked at after a refused port, so mail.timeout keeps what the caller
        // brought, which in verify is the stored value.
        refusal = FieldRefusal{"SMTPPort", *message, text};
        return std::nullopt;
    }
    if (!FieldTextOf(values.at("Timeout"), text)) return UsageVerdict("Timeout takes a number");
    if (auto message = MailSettings::ParseTimeout(text, mail.timeout)) refusal = FieldRefusal{"Timeout", *message, text};
    // An empty result says only that no value had a wrong form; the caller must still look at
    // refusal.
    return std::nullopt;
}

// The keys are the names that TakeConnection and SetMailPage look up, so they must change
// together.
CtlJson ValuesOf(const MailSettings& mail) {
    return {{"MailServer", mail.mailServer},
            {"SMTPPort", mail.smtpPort},
            {"Timeout", mail.timeout},
            {"LogSeverity", mail.logSeverity},
            {"LogMessages", mail.logMessages}};
}

// The log a word names; nullptr for another word.
const std::string* LogOf(const MailLogPaths& paths, const std::string& word) {
    if (word == "errors") return &paths.errorLog;
    if (word == "messages") return &paths.messageLog;
    return nullptr;
}

// Only trailing white space is dropped: "YES " counts as yes, " y" does not, and an empty answer
// is a no.
bool IsYes(std::string answer) {
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char outside ASCII can have.
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    return answer == "y" || answer == "yes";
}

// Starts from the stored settings and lays the given fields over them for this check alone;
// nothing is written back.
int RunVerify(CtlSession& session, const std::vector<std::string>& args) {
    MailSettings mail;
    mail.Read(session.Settings(CtlSession::Access::Read));
    CtlJson values = ValuesOf(mail);
    for (const std::string& arg : args) {
        const std::size_t equals = arg.find('=');
        // The split is at the first '=', so a value may contain more of them. Without one, substr
        // takes the whole word and the next test refuses it.
        const std::string name = arg.substr(0, equals);
        if (equals == std::string::npos ||
            std::find(std::begin(kVerifyNames), std::end(kVerifyNames), name) == std::end(kVerifyNames))
            return session.Usage("mail verify takes MailServer=, SMTPPort= and Timeout=, not \"" + arg + "\"");
        // The value goes in as text although ValuesOf put port and timeout in as numbers;
        // TakeConnection turns both forms into text. For a name given twice the last value counts.
        values[name] = arg.substr(equals + 1);
    }
    // As the page's Verify: a refused field is told and the check goes on
    // with the fields taken before it.
    std::optional<FieldRefusal> refusal;
    if (auto usage = TakeConnection(values, mail, refusal)) return session.Fail(usage->status, usage->message);
    // The closing number is the one the check will use: the stored port after a refused port, or
    // whatever ParseTimeout left in mail.timeout.
    if (refusal)
        std::fprintf(stderr, "vestrelctl: %s (%s \"%s\"; the check goes on with %s %u)\n", refusal->message.c_str(),
                     refusal->name.c_str(), refusal->text.c_str(), refusal->name.c_str(),
                     refusal->name == "SMTPPort" ? mail.smtpPort : mail.timeout);

    MailerCheckSettings check;
    // The mailer library is not among the names verify takes, so it comes straight from the stored
    // section.
    check.mailerLibrary = session.Settings(CtlSession::Access::Read).ReadText(MailSettings::kSection, "MailerDLL", "");
    check.mailServer = mail.mailServer;
    check.smtpPort = mail.smtpPort;
    check.timeoutSeconds = mail.timeout;
    check.nameFromAnotherMachine = session.IsRemote();
    const MailerCheckOutcome outcome = CheckMailer(check);

    // Built before the outcome is judged, because the failure and the success answer both carry
    // these members.
    CtlJson extra = {{"connected", outcome.connected},
                     {"mailer", check.mailerLibrary},
                     {"server", check.mailServer},
                     {"port", check.smtpPort},
                     {"timeout", check.timeoutSeconds}};
    if (refusal) extra["refused"] = {{"name", refusal->name}, {"message", refusal->message}};
    if (!outcome.connected) return session.Fail(CtlStatus::Refused, outcome.message, outcome.detail, extra);
    CtlJson answer = {{"message", outcome.message}};
    for (const auto& [name, value] : extra.items()) answer[name] = value;
    return session.Print(answer, outcome.message);
}

// The log's path on this machine, or the failure's status.
std::optional<int> LogPath(CtlSession& session, const std::string& command, const std::vector<std::string>& words,
                           std::string& path) {
    // From here on words[0] is one of the two names LogOf knows, so its result can be dereferenced
    // below without a null test.
    if (words.size() != 1 || (words[0] != "errors" && words[0] != "messages"))
        return session.Usage("mail " + command + " takes errors or messages");
    // The page disables its log buttons for another machine.
    if (session.IsRemote())
        return session.Fail(CtlStatus::NotForRemote, RemoteMailLogsReason(session.MachineName()));
    // Only read: clearing a log writes the log, which its own rights guard.
    const std::string root =
        session.Settings(CtlSession::Access::Read).ReadText(MailSettings::kSection, "BaseDirectory", "");
    if (root.empty())
        return session.Fail(CtlStatus::Refused, "No mail directory is configured on this machine.",
                            "BaseDirectory of the Mail section is empty; the administrator makes the mail "
                            "directories when its Mail page is built.");
    // LogOf points into the paths it is given, so the text is copied within this same statement; a
    // pointer kept for later could outlive them.
    path = *LogOf(DeriveLogPaths(root), words[0]);
    return std::nullopt;
}

int RunViewLog(CtlSession& session, const std::vector<std::string>& words) {
    std::string path;
    if (auto failed = LogPath(session, "view-log", words, path)) return *failed;
    std::string text;
    std::string why;
    const MailLogRead read = ReadMailLog(
        path,
        [&](std::string_view piece) {
            // JSON output needs the whole log as one value, so the pieces are gathered; plain
            // output is written as it is read and never held in full.
            if (session.Json()) {
                text += piece;
            } else {
                std::fwrite(piece.data(), 1, piece.size(), stdout);
            }
        },
        why);
    if (read == MailLogRead::Refused) return session.Fail(CtlStatus::Refused, InvalidLogPathMessage(path), why);
    // A log not made yet holds nothing: empty output, and nothing is made.
    std::fflush(stdout);
    if (!session.Json()) return ExitCode(CtlStatus::Done);
    // The exists member tells an empty log from one not made yet, since both give an empty text.
    return session.Print({{"log", words[0]}, {"path", path}, {"exists", read == MailLogRead::Read}, {"text", text}},
                         std::string());
}

int RunClearLog(CtlSession& session, std::vector<std::string> words) {
    // The option may stand before or after the log's name. Only one is removed: a second --yes
    // stays in words, and LogPath then refuses the count. Hence words is taken by value.
    const auto yes = std::find(words.begin(), words.end(), "--yes");
    const bool confirmed = yes != words.end();
    if (confirmed) words.erase(yes);
    std::string path;
    // Comes before the question, so nobody is asked to confirm a command that cannot run.
    if (auto failed = LogPath(session, "clear-log", words, path)) return *failed;
    if (!confirmed) {
        // Without a terminal, the read below would take piped input for an answer, so only --yes
        // will do.
        if (!::isatty(STDIN_FILENO))
            return session.Usage("mail clear-log asks before it empties the log, and there is no terminal to ask "
                                 "on: give --yes to clear " + path);
        // The question goes to standard error, which keeps it out of redirected standard output.
        std::fprintf(stderr, "%s\n%s [y/N] ", kClearMailLogQuestion, path.c_str());
        std::fflush(stderr);
        std::string answer;
        // At end of input answer stays empty, which IsYes takes as a no.
        std::getline(std::cin, answer);
        // A no is a normal end, not a failure: the answer is printed with cleared false.
        if (!IsYes(answer))
            return session.Print({{"log", words[0]}, {"path", path}, {"cleared", false}},
                                 "The mail log " + path + " is left as it is.");
    }
    // A returned text is the reason for a failure; an empty optional means the log was emptied.
    if (const std::optional<std::string> why = ClearMailLog(path))
        return session.Fail(CtlStatus::Refused, "The mail log " + path + " is not emptied.", *why);
    return session.Print({{"log", words[0]}, {"path", path}, {"cleared", true}},
                         "The mail log " + path + " is cleared.");
}

}  // namespace

// Gives the values through AsShown, whereas verify works on them as they were read.
CtlJson ShowMailPage(CtlSession&, SettingsStore& settings) {
    MailSettings mail;
    mail.Read(settings);
    return ValuesOf(mail.AsShown());
}

// Begins with a default MailSettings, not the stored one, so each of the five fields must come
// from values. Write is reached only after all have passed, so a bad value leaves the store
// unchanged.
CtlSession::Verdict SetMailPage(CtlSession&, SettingsStore& settings, const CtlJson& values) {
    MailSettings mail;
    std::optional<FieldRefusal> refusal;
    if (auto usage = TakeConnection(values, mail, refusal)) return *usage;
    if (refusal) return Refused(*refusal);
    if (!CheckStateOf(values.at("LogMessages"), mail.logMessages)) return UsageVerdict("LogMessages takes 0 or 1");
    std::string text;
    if (!FieldTextOf(values.at("LogSeverity"), text) || !MailSettings::ParseSeverity(text, mail.logSeverity))
        return UsageVerdict(kSeverityForms);
    mail.Write(settings);
    return {};
}

int RunMail(CtlSession& session, std::vector<std::string>& args) {
    if (args.empty()) return session.Usage("mail needs verify, view-log or clear-log");
    const std::string command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "verify") return RunVerify(session, rest);
    if (command == "view-log") return RunViewLog(session, rest);
    if (command == "clear-log") return RunClearLog(session, rest);
    return session.Usage("unknown mail command \"" + command + "\" (verify, view-log, clear-log)");
}
