// SPDX-License-Identifier: GPL-3.0-or-later
// The system directory and the program path.
#include "platform/SystemDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

// Finds the configuration directory from the environment and the program's path from /proc.
// Trailing slashes are stripped down to a single remaining character, so "/" survives.
std::string SystemDirectory() {
    const char* value = std::getenv("VESTREL_SYSTEM_DIR");
    std::string dir = (value != nullptr && *value != '\0') ? value : "/etc/vestrel";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string ProgramPath() {
    std::error_code error;
    // The overload with an error code reports failure without throwing, so an unreadable link
    // becomes an empty string.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return path.string();
}

}  // namespace platform
