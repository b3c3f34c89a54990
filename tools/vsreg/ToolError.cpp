// SPDX-License-Identifier: GPL-3.0-or-later
// The error line of vsreg.
#include "tools/vsreg/ToolError.h"

#include "platform/SystemError.h"
#include "platform/ini/IniFile.h"
#include "platform/remote/RemoteRegistry.h"

#include "platform/registry/Registry.h"
#include "platform/registry/StoreAccess.h"

#include <iostream>
#include <optional>

namespace vsreg {

namespace {

// Builds the error line from subject, code and meaning, writes it to standard error and returns 1.
// ReportError takes the meaning from KeyMeaning, which adds details about the hive kept here,
// while ReportFileError uses the plain meaning of the code. The hive is process-wide state: it is
// empty until NoteHive runs and each call replaces it, so a command working on several hives must
// note each one before its errors can be reported.
std::optional<KeyPath> gHive;

std::string HiveFile(RootKey root) {
    switch (root) {
    case RootKey::CurrentUser: return platform::CurrentUserHivePath();
    case RootKey::Users: return platform::UsersHivePath();
    case RootKey::LocalMachine: break;
    }
    return platform::MachineHivePath();
}

std::string KeyMeaning(long code) {
    // These two codes are worded for the registry and return before the hive is looked at, so they
    // carry no hive detail.
    if (code == platform::kErrorFileNotFound) return "the registry key or value does not exist";
    if (code == platform::kErrorAlreadyExists) return "the registry value already exists";
    std::string meaning = platform::ErrorMeaning(code);
    if (!gHive) return meaning;
    // Must come before the next test, which returns the bare meaning for other remote hives.
    if (!gHive->machine.empty() && gHive->root == RootKey::CurrentUser)
        return meaning + "; the current user's hive (HKCU) is not available on another machine";
    // The INI failure and hive files below are looked up on this machine, so they would mislead
    // for a remote hive.
    if (!gHive->machine.empty()) return meaning;
    // An INI file (odbc.ini below Software\ODBC) says itself why it failed.
    if ((code == platform::kErrorAccessDenied || code == platform::kErrorBusy) &&
        !platform::IniFile::LastFailure().empty())
        return meaning + "; " + platform::IniFile::LastFailure();
    if (code == platform::kErrorAccessDenied) {
        const std::string file = HiveFile(gHive->root);
        const std::string hint = platform::StoreAccessHint(file);
        return meaning + "; hive file " + file + (hint.empty() ? "" : "; " + hint);
    }
    if (code == platform::kErrorBusy || code == platform::kErrorBadDatabase)
        return meaning + "; hive file " + HiveFile(gHive->root);
    return meaning;
}

int Report(std::string_view subject, long code, const std::string& meaning) {
    std::cerr << "vsreg: " << subject << ": error " << code << " (" << meaning << ")";
    // An unreachable machine: say why the connection failed.
    if (code == platform::kErrorRpcServerUnavailable && !platform::LastRemoteFailure().empty())
        std::cerr << ": " << platform::LastRemoteFailure();
    std::cerr << std::endl;
    return 1;
}

}  // namespace

int ReportError(std::string_view subject, long code) { return Report(subject, code, KeyMeaning(code)); }

int ReportFileError(std::string_view subject, long code) {
    return Report(subject, code, platform::ErrorMeaning(code));
}

void NoteHive(const KeyPath& hive) { gHive = hive; }

std::string ValueSubject(const KeyPath& key, std::string_view valueName) {
    std::string subject = key.ShortName() + ", value ";
    // Written without quotes, so the default value cannot be mistaken for one that is really named
    // (Default).
    if (valueName.empty()) return subject + "(Default)";
    return subject + "\"" + std::string(valueName) + "\"";
}

}  // namespace vsreg
