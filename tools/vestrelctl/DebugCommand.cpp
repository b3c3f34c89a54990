// SPDX-License-Identifier: GPL-3.0-or-later
// show/set debugging and debug address over DebugSettings, the rules the page
// applies.
#include "tools/vestrelctl/DebugCommand.h"

#include "debugging/DebugSettings.h"
#include "platform/FieldText.h"
#include "tools/vestrelctl/CtlBase.h"
#include "tools/vestrelctl/CtlValues.h"

#include <optional>

namespace {

using Verdict = CtlSession::Verdict;

// Starting from an explicit array makes an empty list come out as [] and not as null, so readers
// of the JSON find a list in either case.
CtlJson AddressesJson(const std::vector<std::string>& addresses) {
    CtlJson list = CtlJson::array();
    for (const std::string& address : addresses) list.push_back(address);
    return list;
}

// Each address ends its own line: "a" and "b" give "a\nb\n", and an empty list gives an empty
// text.
std::string AddressesText(const std::vector<std::string>& addresses) {
    std::string text;
    for (const std::string& address : addresses) text += address + "\n";
    return text;
}

// text is the value as the user gave it, before any trimming, so that the refusal quotes what was
// typed.
Verdict RefusedValue(const std::string& message, const char* name, const std::string& text) {
    return Verdict{CtlStatus::Refused, message, "The value of " + std::string(name) + ", \"" + text + "\", was refused."};
}

// The list as set takes it: texts, or one text; each kept as the page's Add
// keeps a typed address (an empty one adds nothing).
std::optional<Verdict> TakeAddresses(const CtlJson& value, std::vector<std::string>& addresses) {
    // The list taken replaces what the caller held, so set states the whole list and does not add
    // to an earlier one.
    addresses.clear();
    if (value.is_string()) {
        DebugSettings::AddAddress(addresses, value.get<std::string>());
        return std::nullopt;
    }
    if (!value.is_array()) return UsageVerdict("addresses takes a list of texts");
    // Entries before a bad one are already in addresses when the refusal returns, so a caller must
    // not use the list after a refusal.
    for (const CtlJson& entry : value) {
        if (!entry.is_string()) return UsageVerdict("addresses takes a list of texts");
        DebugSettings::AddAddress(addresses, entry.get<std::string>());
    }
    return std::nullopt;
}

int RunAddressList(CtlSession& session, std::vector<std::string>& args) {
    if (!args.empty()) return session.Usage("debug address list takes no arguments");
    RecordingSettingsStore& settings = session.Settings(CtlSession::Access::Read);
    const std::vector<std::string> addresses = DebugSettings::ReadAddresses(settings, MissingSection::Leave);
    // The base is encoded from the records of the same store the list was just read through, so
    // the read has to stay ahead of this export.
    return session.Print({{"addresses", AddressesJson(addresses)}, {"base", EncodeBase(settings.ExportRecords())}},
                         AddressesText(addresses));
}

// add and remove: the list as read (or as the base saw it), changed by one
// address and written back as one conditional change set.
int RunAddressChange(CtlSession& session, const std::string& command, std::vector<std::string>& args) {
    WriteOptions options;
    std::string error;
    // The write options are taken first, so that the count below concerns the address alone.
    if (!CtlSession::TakeWriteOptions(args, options, error)) return session.Usage(error);
    if (args.size() != 1) return session.Usage("debug address " + command + " takes one ADDRESS");
    const std::string address = DebugSettings::TypedAddress(args[0]);
    // AddAddress would pass over an empty address without a word; refusing it here tells the user
    // instead of running a change that does nothing.
    if (address.empty()) return session.Usage("debug address " + command + " needs an address that is not blank");
    const auto show = [](SettingsStore& settings) {
        return CtlJson{{"addresses", AddressesJson(DebugSettings::ReadAddresses(settings, MissingSection::Leave))}};
    };
    // The list is read from start and the result goes to settings; the two must not be swapped.
    // The lambda holds command and address by reference, so it has to run before this function
    // returns.
    const auto write = [&](SettingsStore& settings, SettingsStore& start) {
        std::vector<std::string> addresses = DebugSettings::ReadAddresses(start, MissingSection::Leave);
        // RunDebug lets only add and remove through, which is why the else can stand for remove. A
        // further command would need its own branch here.
        if (command == "add") DebugSettings::AddAddress(addresses, address);
        else DebugSettings::RemoveAddress(addresses, address);
        DebugSettings::WriteAddresses(settings, addresses);
        return Verdict{};
    };
    return session.ApplyChange(options, show, write, "the debug addresses");
}

}  // namespace

CtlJson ShowDebuggingPage(CtlSession&, SettingsStore& settings) {
    DebugSettings debug;
    debug.Read(settings, MissingSection::Leave);
    // These seven keys are the ones SetDebuggingPage looks up, so a key renamed or added here has
    // to change there too.
    return {{"WriteDebugInfo", platform::CheckBoxState(debug.writeDebugInfo)},
            {"WriteBenchmarkingInfo", platform::CheckBoxState(debug.writeBenchmarkingInfo)},
            {"WriteQueryInfo", platform::CheckBoxState(debug.writeQueryInfo)},
            {"WriteSQLInfo", platform::CheckBoxState(debug.writeSqlInfo)},
            {"LogFilePath", debug.logFilePath},
            {"AdminEMail", debug.adminEMail},
            {"addresses", AddressesJson(debug.debugAddresses)}};
}

CtlSession::Verdict SetDebuggingPage(CtlSession& session, SettingsStore& settings, const CtlJson& values) {
    // Nothing is read from the store into debug, so each field has to be filled from values before
    // Write; a field left out would go there with its default. The lookups use at(), which throws
    // on a missing key, so values must hold all seven.
    DebugSettings debug;
    // Both helpers return a refusal or nullopt, and on nullopt the field has been set; each call
    // below therefore returns at the first bad value.
    const auto check = [&](const char* name, int& state) -> std::optional<Verdict> {
        if (!CheckStateOf(values.at(name), state)) return UsageVerdict(std::string(name) + " takes 0 or 1");
        return std::nullopt;
    };
    const auto text = [&](const char* name, std::string& field) -> std::optional<Verdict> {
        if (!FieldTextOf(values.at(name), field)) return UsageVerdict(std::string(name) + " takes a text");
        return std::nullopt;
    };
    // The order of the page's data exchange, then the check of leaving it.
    if (auto refused = check("WriteDebugInfo", debug.writeDebugInfo)) return *refused;
    if (auto refused = check("WriteBenchmarkingInfo", debug.writeBenchmarkingInfo)) return *refused;
    // The typed text is kept beside the trimmed path because both path refusals quote it.
    std::string typedPath;
    if (auto refused = text("LogFilePath", typedPath)) return *refused;
    debug.logFilePath = DebugSettings::TypedLogFilePath(typedPath);
    // The length check is given the stored path as well as the new one, so this read has to come
    // before it.
    const std::string stored = settings.ReadText(DebugSettings::kLoggingSection, "LogFilePath", std::string());
    if (const auto message = DebugSettings::CheckLogFilePathLength(debug.logFilePath, stored))
        return RefusedValue(*message, "LogFilePath", typedPath);
    std::string typedEMail;
    if (auto refused = text("AdminEMail", typedEMail)) return *refused;
    debug.adminEMail = DebugSettings::TypedAdminEMail(typedEMail);
    if (auto refused = check("WriteQueryInfo", debug.writeQueryInfo)) return *refused;
    if (auto refused = check("WriteSQLInfo", debug.writeSqlInfo)) return *refused;
    // The directory is checked only after the other fields have been taken: with a bad
    // WriteSQLInfo and a bad directory together, the switch is the one reported.
    if (const auto message = DebugSettings::CheckLogDirectory(debug.logFilePath, session.IsRemote()))
        return RefusedValue(*message, "LogFilePath", typedPath);
    if (auto refused = TakeAddresses(values.at("addresses"), debug.debugAddresses)) return *refused;
    // This is the one Write in the function and comes after the last check, so a refused value
    // leaves none of the page's other values written.
    debug.Write(settings);
    return {};
}

int RunDebug(CtlSession& session, std::vector<std::string>& args) {
    // The size is tested before args[0] is looked at, and it also keeps begin() + 2 below within
    // the vector.
    if (args.size() < 2 || args[0] != "address")
        return session.Usage("debug takes address list, address add ADDRESS or address remove ADDRESS");
    const std::string command = args[1];
    // For "address add X" the command is "add" and rest holds just "X"; for "address list" rest is
    // empty, as RunAddressList demands.
    std::vector<std::string> rest(args.begin() + 2, args.end());
    if (command == "list") return RunAddressList(session, rest);
    if (command == "add" || command == "remove") return RunAddressChange(session, command, rest);
    return session.Usage("unknown debug address command \"" + command + "\" (list, add, remove)");
}
