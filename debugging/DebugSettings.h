// SPDX-License-Identifier: GPL-3.0-or-later
// The values of the Debugging page and their rules: the four debug output
// switches of Debug, LogFilePath and AdminEMail of Logging, and the client
// addresses of Debug\DebugIPList, with their defaults, the forms in which
// typed texts are kept, the checks with their messages and the save. The
// page and vestrelctl both use them.
#pragma once

#include "config/SettingsStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DebugSettings {
    static constexpr char kDebugSection[] = "Debug";
    static constexpr char kLoggingSection[] = "Logging";
    static constexpr char kAddressSection[] = "Debug\\DebugIPList";

    // The most characters (UTF-16 units, as the page's edit counts them) of a
    // log directory the operator enters.
    static constexpr int kLogFilePathLimit = 255;
    static constexpr char kInvalidDirectory[] =
        "The path specified for the log file directory is not a valid directory name";
    static constexpr char kInvalidDirectoryCaption[] = "Invalid Directory";

    int writeDebugInfo = 0;
    int writeBenchmarkingInfo = 0;
    int writeQueryInfo = 0;
    int writeSqlInfo = 1;
    std::string logFilePath;
    std::string adminEMail;
    // In the order read or added; may hold an address twice (stored once).
    std::vector<std::string> debugAddresses;

    // Each value with its default; the address section is created empty when
    // it is missing (the page's start), or left missing with Leave.
    void Read(SettingsStore& settings, MissingSection missing = MissingSection::Create);
    // The switches as signed decimal text, LogFilePath, AdminEMail, then the
    // address section rewritten (WriteAddresses).
    void Write(SettingsStore& settings) const;

    // The addresses of Debug\DebugIPList in listing order, without the values
    // too long to list.
    static std::vector<std::string> ReadAddresses(SettingsStore& settings, MissingSection missing);
    // Replaces Debug\DebugIPList by one empty text value per address, keeping
    // the values too long to list (RewriteListedSection).
    static void WriteAddresses(SettingsStore& settings, const std::vector<std::string>& addresses);

    // The forms in which typed texts are checked and kept: without the blanks
    // around them.
    static std::string TypedLogFilePath(std::string_view typed);
    static std::string TypedAdminEMail(std::string_view typed);
    static std::string TypedAddress(std::string_view typed);

    // Appends the typed address in its kept form; an empty one adds nothing.
    // True when one was added.
    static bool AddAddress(std::vector<std::string>& addresses, std::string_view typed);
    // Removes the first address equal to address (exact, case-sensitive);
    // true when there was one.
    static bool RemoveAddress(std::vector<std::string>& addresses, const std::string& address);

    // A log directory whose kept form (TypedLogFilePath) has more than
    // kLogFilePathLimit characters gives "Please enter no more than 255
    // characters.", unless typed is exactly the text that was read (a longer
    // stored value is kept while it is left alone).
    static std::optional<std::string> CheckLogFilePathLength(const std::string& typed, const std::string& read);
    // On the local machine a log directory that is not empty must name an
    // existing directory, else kInvalidDirectory (caption
    // kInvalidDirectoryCaption); on another machine it is not tested.
    static std::optional<std::string> CheckLogDirectory(const std::string& path, bool remote);
};
