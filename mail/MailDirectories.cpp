// SPDX-License-Identifier: GPL-3.0-or-later
// The default mail directory tree and the mail log paths.
#include "mail/MailDirectories.h"

#include <sys/stat.h>

#include <cerrno>

#include "config/FileFunctions.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "mail/MailSettings.h"
#include "platform/SystemDirectory.h"
#include "platform/SystemError.h"

namespace {

constexpr char kBaseDirectoryValue[] = "BaseDirectory";

// An existing directory is accepted as it is; false when path can be
// neither found as one nor made (an empty path never can).
bool EnsureDirectory(const std::string& path, std::string* failure) {
    if (IsDirectory(path)) return true;
    if (!path.empty() && ::mkdir(path.c_str(), 0777) == 0) return true;
    const int error = path.empty() ? ENOENT : errno;
    // Another process may have made it meanwhile.
    if (error == EEXIST && IsDirectory(path)) return true;
    const long code = platform::ErrorFromErrno(error);
    platform::SetLastError(code);
    if (failure) {
        *failure = "Error occurred while attempting to create mail directory '" + path +
                   "' - Windows NT error number " + std::to_string(code) + " occurred.";
    }
    return false;
}

}  // namespace

std::string DefaultMailRoot(std::string_view programPath) {
    std::string directory = DirectoryOf(programPath);
    if (!directory.empty() && directory.back() == '/') directory.pop_back();
    const std::string::size_type slash = directory.rfind('/');
    if (slash == std::string::npos) return {};
    return directory.substr(0, slash + 1) + "MAIL";
}

bool CreateMailDirectories(std::string* failure) {
    const std::string root = DefaultMailRoot(platform::ProgramPath());
    for (const std::string& path : {root, root + "/LOG", root + "/SPOOL", root + "/UNDELIVR"}) {
        if (!EnsureDirectory(path, failure)) return false;
    }
    // Always the local machine's configuration, never a remote one.
    RegistryKey configuration(HKEY_LOCAL_MACHINE, kConfigurationRoot, KEY_WRITE);
    configuration.CreateSubKey(MailSettings::kSection)->SetText(kBaseDirectoryValue, root);
    return true;
}

MailLogPaths DeriveLogPaths(std::string_view mailRoot) {
    std::string root(mailRoot);
    if (root.empty() || root.back() != '/') root += '/';
    return {root + "LOG/ERRORS.LOG", root + "LOG/MESSAGES.LOG"};
}
