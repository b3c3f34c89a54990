// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one section of the configuration root over and over, as another
// process would while it is being replaced: each whole read is one line,
// "missing" or "name=text|name=text|..." in stored order. A read that meets
// the key deleted under its handle starts again. Writes READY_FILE after the
// first line and stops when STOP_FILE exists.
//
// usage: section_reader SECTION READY_FILE STOP_FILE
#include "config/RegistrySettingsStore.h"
#include "platform/registry/Registry.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool Exists(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0;
}

// One whole read; false when it has to start again.
bool ReadSection(const std::string& path, std::string& line) {
    HKEY key = nullptr;
    long code = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_READ, &key);
    if (code == 2) {
        line = "missing";
        return true;
    }
    if (code != 0) {
        line = "open " + std::to_string(code);
        return true;
    }
    line.clear();
    for (std::uint32_t i = 0;; ++i) {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        code = RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom);
        if (code != 0) break;
        if (!data.empty() && data.back() == 0) data.pop_back();
        if (i > 0) line += "|";
        line += name + "=" + std::string(data.begin(), data.end());
    }
    RegCloseKey(key);
    if (code == 1018) return false;
    if (code != 259) line = "enum " + std::to_string(code);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = std::string(kConfigurationRoot) + "\\" + argv[1];
    bool ready = false;
    while (!Exists(argv[3])) {
        std::string line;
        if (!ReadSection(path, line)) continue;
        std::printf("%s\n", line.c_str());
        if (!ready) {
            std::fflush(stdout);
            if (FILE* f = std::fopen(argv[2], "w")) std::fclose(f);
            ready = true;
        }
    }
    return 0;
}
