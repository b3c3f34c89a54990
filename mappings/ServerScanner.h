// SPDX-License-Identifier: GPL-3.0-or-later
// The server scanner notification: when the administrator runs from the
// server's program directory, the server's scanner library is loaded, its
// entry VSUpdateMappings is called with that directory and the library is
// freed again. Always about the local machine; every failure becomes one line
// "Error" in the server log SERVSCAN, none is shown.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/library/SharedLibrary.h"

inline constexpr char kDefaultServerScannerLibrary[] = "libvssrvscan.so";
inline constexpr char kServerScannerEntry[] = "VSUpdateMappings";
inline constexpr std::array<const char*, 4> kServerMarkerFiles = {"libisvs.so", "libisvsfilt.so", "libnsvs.so",
                                                                  "libwsvs.so"};

// The entry as it is called: the directory as zero-terminated 8-bit text.
using ScannerEntry = void (*)(const char* directory);

// The start-up step: the directory of the running program (without a
// trailing '/', "/" for a program in the root) is handed to
// NotifyServerScanner when it holds all four marker files as files. Nothing
// happens when the program's own path cannot be read.
void NotifyScannerIfServerDirectory();

// True when every marker file exists in directory and is no directory.
bool IsServerProgramDirectory(const std::string& directory);

// Loads the scanner, calls its entry with directory and frees it.
void NotifyServerScanner(const std::string& directory);

// The scanner library named by ServerScanDLL of the local machine's Server
// section (libvssrvscan.so by default); not loaded (IsLoaded() false) after a
// failure, which is logged.
platform::SharedLibrary LoadServerScanner();

// The entry's address; null after a failure, which is logged.
void* FindScannerProcedure(platform::SharedLibrary& library, const char* entryName);
