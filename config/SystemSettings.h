// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's settings of the administrator and the server: the file
// vestrel.conf in the system directory, section [Settings]. Read afresh on
// every call.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kSystemSettingsFileName = "vestrel.conf";
inline constexpr std::string_view kSystemSettingsSection = "Settings";
inline constexpr std::string_view kScrambleKeySetting = "ScrambleKey";
inline constexpr std::string_view kServiceUnitSetting = "ServiceUnit";
inline constexpr std::string_view kDefaultUserOdbcIniSetting = "DefaultUserOdbcIni";
inline constexpr std::string_view kLogViewerSetting = "LogViewer";

inline constexpr std::string_view kDefaultServiceUnit = "vestrel.service";
inline constexpr std::string_view kDefaultUserOdbcIni = "/etc/skel/.odbc.ini";
inline constexpr std::string_view kDefaultLogViewer = "xdg-open";

// $VESTREL_SYSTEM_DIR/vestrel.conf (the system directory's settings file).
std::string SystemSettingsPath();

// The setting's value, or `defaultValue` when the file, the setting or its
// value is missing (an empty value counts as missing) or the file cannot be read.
std::string ReadSystemSetting(std::string_view name, std::string_view defaultValue);

// The systemd unit of the server's service; "vestrel.service" by default.
std::string ReadServiceUnit();
// The odbc.ini that new users' profiles start from; "/etc/skel/.odbc.ini" by default.
std::string ReadDefaultUserOdbcIni();
// The program that shows a log file, run with the file's path as its one
// argument; "xdg-open" (the desktop's choice) by default.
std::string ReadLogViewer();
