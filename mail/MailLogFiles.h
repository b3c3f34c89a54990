// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the two mail log files for the Mail page's View and Clear and
// for vestrelctl. The LOG directory is writable by the mail tree's group: a
// log is never reached through a symbolic link, only a regular file with no
// other name is used, and one that is made here gets that group, which may
// write it (OpenPlainFile).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kClearMailLogQuestion[] =
    "Executing this command will cause the existing contents\nof the mail log file to be deleted.\n\n"
    "Are you sure you wish to clear the mail log file?";

// "The log file path (PATH) is not a valid system path. ..."
std::string InvalidLogPathMessage(const std::string& path);

// Why the logs are not viewed or cleared when another machine is administered.
std::string RemoteMailLogsReason(const std::string& machineName);

// Makes the log ready for the viewer: an existing one must be readable as a
// plain file, a missing one is made empty. Nothing when the viewer may be
// started on it, else why not (a sentence for a detail text).
std::optional<std::string> PrepareLogForViewing(const std::string& path);

enum class MailLogRead { Read, Missing, Refused };

// The whole log as it is, making nothing, handed to take piece by piece
// (Read); why gets the reason for Refused.
MailLogRead ReadMailLog(const std::string& path, const std::function<void(std::string_view)>& take, std::string& why);

// Empties the log, making it when missing. Nothing on success, else why not.
std::optional<std::string> ClearMailLog(const std::string& path);
