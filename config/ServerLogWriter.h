// SPDX-License-Identifier: GPL-3.0-or-later
// The server log line writer: one quoted, comma-separated line appended to a
// named log file in the local machine's log directory (LogFilePath of the
// Logging section), or in the system directory when that directory cannot be
// written. A line that cannot be written is lost; only a log file refused
// as a link or as no regular file is told on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// LogFilePath of the local machine's configuration, a '/' unless it already
// ends with '/' or '\', and the log name in capitals with ".LOG"; nothing when
// the Logging key cannot be opened or LogFilePath is missing, longer than 2047
// bytes or not of the text type (REG_SZ). An empty LogFilePath gives the bare
// file name.
std::optional<std::string> FindLogFile(std::string_view logName);

// The same file name in the system directory (platform::SystemDirectory()).
std::optional<std::string> FindFallbackLogFile(std::string_view logName);

// The line "SEVERITY","TID=N","MM/DD/YY","HH:MM:SS","MESSAGE" and a line feed,
// for the calling thread and the local time. Quotes and commas are kept as
// they are; a line break in the severity or the message becomes a blank, so
// one call always gives one line.
std::string FormatLogLine(std::string_view severity, std::string_view message);

// Appends the line to FindLogFile's path, or to the fallback when that file
// cannot be opened; writes nothing at all when FindLogFile gives no path. The
// file is opened and closed for this one line.
void WriteLogLine(std::string_view logName, std::string_view severity, std::string_view message);
