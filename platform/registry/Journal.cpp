// SPDX-License-Identifier: GPL-3.0-or-later
// The change set context of the process, the journal's settings and the
// Reg* entry points of the journal.
#include "platform/registry/Journal.h"

#include "platform/SystemDirectory.h"
#include "platform/SystemError.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/PredefinedHive.h"
#include "platform/registry/SqliteHive.h"

#include <charconv>
#include <cstdio>
#include <mutex>
#include <pwd.h>
#include <random>
#include <set>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

namespace {

// The change set id and its depth belong together and are only touched under this mutex. They are
// shared by the whole process, so scopes open at the same time on different threads join one
// change set.
std::mutex gChangeSetMutex;
std::string gChangeSet;
int gChangeSetDepth = 0;

std::mutex gProgramMutex;
std::string gProgram;

// The configuration tree's data source keys: credentials live in their
// UserID and Password values.
constexpr std::string_view kDataSourcesPrefix = "software\\pellory\\vestrel\\currentversion\\datasources\\";

std::mutex gReportedMutex;
std::set<std::string> gReported;  // bad settings already reported by this process

// A whole number from 0 to most; anything else gives the fallback, said once
// per process on standard error.
std::int64_t ReadBound(const IniFile& file, std::string_view name, std::int64_t fallback, std::int64_t most) {
    std::optional<std::string> text = file.ReadValue("Settings", name);
    // A missing or empty setting is normal and gives the default without a message.
    if (!text || text->empty()) return fallback;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The number must fill the whole text: "12x" stops early and is refused, "-1" parses but is
    // below 0, and a number too large for 64 bits sets ec. Nothing is clamped, so
    // JournalDays=1000001 gives the default 366.
    if (ec == std::errc() && end == text->data() + text->size() && value >= 0 && value <= most) return value;
    std::string line = std::string(name) + "=" + *text;
    // JournalProgram takes gProgramMutex while this lock is held, so code holding gProgramMutex
    // must not take gReportedMutex.
    std::lock_guard lock(gReportedMutex);
    // The key holds name and text, so a setting changed to another bad value is reported again.
    if (gReported.insert(line).second)
        std::fprintf(stderr, "%s: %s: %s is not a whole number from 0 to %lld; the default %lld is used\n",
                     JournalProgram().c_str(), file.Path().c_str(), line.c_str(), static_cast<long long>(most),
                     static_cast<long long>(fallback));
    return fallback;
}

}  // namespace

long KeyObject::ReadJournal(const JournalQuery&, std::vector<JournalEntry>& entries) {
    // The answer of a key type that does not override this; entries is cleared so that no earlier
    // result is taken for this one.
    entries.clear();
    return kErrorNotSupported;
}

ChangeSetScope::ChangeSetScope() : ChangeSetScope(NewChangeSetId()) {}

ChangeSetScope::ChangeSetScope(std::string id) {
    std::lock_guard lock(gChangeSetMutex);
    // Only the scope that finds depth 0 sets the id; a nested one drops its own. With "b" opened
    // inside "a", both report "a".
    if (gChangeSetDepth++ == 0) gChangeSet = std::move(id);
    m_id = gChangeSet;
}

ChangeSetScope::~ChangeSetScope() {
    std::lock_guard lock(gChangeSetMutex);
    // The id is cleared when the last open scope ends, in whatever order the scopes end.
    if (--gChangeSetDepth == 0) gChangeSet.clear();
}

std::string CurrentChangeSet() {
    std::lock_guard lock(gChangeSetMutex);
    return gChangeSet;
}

std::string NewChangeSetId() {
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::mt19937_64 fallback(std::random_device{}());
        std::uint64_t r = fallback();
        // The shift comes before the cast, so the six bytes are taken from bits 8 to 55 of r.
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(r >>= 8);
    }
    char text[13];
    // Each call writes two digits and a zero byte that the next call overwrites; the last starts
    // at 10 and ends at text[12], which is why text has 13 characters.
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return std::string(text, 12);
}

bool IsChangeSetId(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

void SetJournalProgram(std::string name) {
    std::lock_guard lock(gProgramMutex);
    gProgram = std::move(name);
}

std::string JournalProgram() {
    std::lock_guard lock(gProgramMutex);
    // The default is worked out once and kept. Setting an empty name brings it back at the next
    // call.
    if (gProgram.empty()) {
        std::string path = ProgramPath();
        auto slash = path.find_last_of('/');
        gProgram = slash == std::string::npos ? path : path.substr(slash + 1);
        if (gProgram.empty()) gProgram = "unknown";
    }
    return gProgram;
}

std::string JournalUser() {
    uid_t uid = geteuid();
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // Without a passwd entry the user is named by number, such as "1000", so entries always carry
    // a user.
    return std::to_string(uid);
}

JournalBound ReadJournalBound() {
    // No bound is kept between calls; each call reads the settings through a new IniFile.
    IniFile file(SystemDirectory() + "/vestrel.conf");
    JournalBound bound;
    constexpr std::int64_t kMost = 1000000000000000;  // 10^15
    bound.entries = ReadBound(file, kJournalEntriesSetting, kDefaultJournalEntries, kMost);
    bound.days = ReadBound(file, kJournalDaysSetting, kDefaultJournalDays, 1000000);
    bound.bytes = ReadBound(file, kJournalBytesSetting, kDefaultJournalBytes, kMost);
    bound.valueBytes = ReadBound(file, kJournalValueBytesSetting, kDefaultJournalValueBytes, kMost);
    return bound;
}

bool IsCredentialValue(std::string_view keyPath, std::string_view valueName) {
    std::string name = FoldName(valueName);
    if (name != "password" && name != "userid") return false;
    std::string key = FoldName(keyPath);
    // The prefix ends in a backslash and the key must be longer, so the data sources key itself
    // does not count, while keys at any depth below it do. keyPath must start below the hive root,
    // without a hive name.
    return key.size() > kDataSourcesPrefix.size() && key.compare(0, kDataSourcesPrefix.size(), kDataSourcesPrefix) == 0;
}

std::string_view ActionName(JournalEntry::Action action) {
    switch (action) {
    case JournalEntry::Action::SetValue: return "set";
    case JournalEntry::Action::DeleteValue: return "delete-value";
    case JournalEntry::Action::CreateKey: return "create-key";
    case JournalEntry::Action::DeleteKey: return "delete-key";
    }
    return "";
}

std::optional<JournalEntry::Action> ActionFromName(std::string_view name) {
    // ActionName is the one table of names, searched here in reverse. A new action must be added
    // to this list as well, or its name will not be recognised.
    for (auto action : {JournalEntry::Action::SetValue, JournalEntry::Action::DeleteValue,
                        JournalEntry::Action::CreateKey, JournalEntry::Action::DeleteKey})
        if (ActionName(action) == name) return action;
    return std::nullopt;
}

}  // namespace platform

long RegReadJournal(HKEY key, const platform::JournalQuery& query, std::vector<platform::JournalEntry>& entries) {
    entries.clear();
    if (!key) return platform::kErrorInvalidHandle;
    return key->ReadJournal(query, entries);
}

long RegJournalExternalChange(HKEY predefinedHive, std::string_view keyPath, platform::JournalEntry::Action action,
                              const std::vector<std::string>& names) {
    // The cast gives null both for a null handle and for a key that is not a predefined hive, so
    // one test covers both.
    auto* hive = dynamic_cast<platform::PredefinedHive*>(predefinedHive);
    if (!hive) return platform::kErrorInvalidHandle;
    return hive->Store()->JournalExternal(keyPath, action, names);
}
