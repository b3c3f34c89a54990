// SPDX-License-Identifier: GPL-3.0-or-later
// The server scanner notification over the library loader and the server
// log line writer.
#include "mappings/ServerScanner.h"

#include "config/CRegistryException.h"
#include "config/FileFunctions.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/ServerLogWriter.h"
#include "platform/SystemDirectory.h"
#include "platform/SystemError.h"

namespace {

// Tells the server's scanner library about the program directory when the program runs from a
// server installation. The start-up step finds the directory, tests it for the marker files, then
// loads the library, looks up its entry and calls it. Each stage ends the sequence quietly for its
// caller when it fails; load and lookup failures are written to the log first.
constexpr char kLogName[] = "SERVSCAN";
constexpr char kSeverity[] = "Error";

void LogScannerFailure(const std::string& message) { WriteLogLine(kLogName, kSeverity, message); }

// The program's directory without its trailing '/' ("/" for the root); empty
// when the program's path cannot be read.
std::string ProgramDirectory() {
    const std::string program = platform::ProgramPath();
    const std::string::size_type slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    // For "/prog" the slash is at 0 and substr would give an empty string, which the caller takes
    // for an unreadable path; "/opt/app/prog" gives "/opt/app".
    if (slash == 0) return "/";
    return program.substr(0, slash);
}

}  // namespace

void NotifyScannerIfServerDirectory() {
    const std::string directory = ProgramDirectory();
    if (directory.empty()) return;
    if (IsServerProgramDirectory(directory)) NotifyServerScanner(directory);
}

bool IsServerProgramDirectory(const std::string& directory) {
    // back() needs a non-empty directory; NotifyScannerIfServerDirectory returns early on an empty
    // one. The root already ends in '/', so no second one is added.
    const std::string prefix = directory.back() == '/' ? directory : directory + '/';
    for (const char* marker : kServerMarkerFiles)
        if (!FileExists(prefix + marker)) return false;
    return true;
}

void NotifyServerScanner(const std::string& directory) {
    // The library object must outlive the call below, because the entry's address is valid only
    // while the library stays loaded.
    platform::SharedLibrary library = LoadServerScanner();
    if (!library.IsLoaded()) return;
    auto entry = reinterpret_cast<ScannerEntry>(FindScannerProcedure(library, kServerScannerEntry));
    if (entry == nullptr) return;  // the library is freed with its owner
    entry(directory.c_str());
}

// The root is opened for reading only: an operator who may read but not write
// the machine's configuration still gets the configured library.
platform::SharedLibrary LoadServerScanner() {
    // The default is set before the try block, so a registry failure is logged and loading still
    // goes on with this name.
    std::string name = kDefaultServerScannerLibrary;
    try {
        RegistryKey root(HKEY_LOCAL_MACHINE, kConfigurationRoot, KEY_READ);
        RegistrySettingsStore settings(root);
        name = settings.ReadText("Server", "ServerScanDLL", kDefaultServerScannerLibrary);
    } catch (const CRegistryException&) {
        LogScannerFailure("Unexpected error occurred while attempting to determine the name of the server scanner DLL");
    }

    platform::SharedLibrary library;
    if (library.Load(name)) return library;
    // The error code is read straight after the failed load, before logging or another call can
    // replace the thread's last error.
    const long code = platform::GetLastError();
    if (code == platform::kErrorModNotFound) {
        LogScannerFailure("The library file '" + name + "' could not be located.");
    } else {
        LogScannerFailure("Windows NT error number " + std::to_string(code) +
                          " occurred while attempting to load the library " + name + ".");
    }
    return library;
}

void* FindScannerProcedure(platform::SharedLibrary& library, const char* entryName) {
    void* address = library.FindProcedure(entryName);
    if (address != nullptr) return address;
    // As with loading, the code is fetched before anything else can overwrite it.
    const long code = platform::GetLastError();
    if (code == platform::kErrorProcNotFound) {
        LogScannerFailure(std::string("The procedure named '") + entryName +
                          "' could not be found in the server scanner DLL. Please verify that you are using the "
                          "correct version of the DLL.");
    } else {
        LogScannerFailure("Windows NT error number " + std::to_string(code) +
                          " occurred while attempting to lookup the functino '" + entryName + "'.");
    }
    return nullptr;
}
