// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture scanner library: VSUpdateMappings appends the directory it is
// given, and a line feed, to the file named by VS_SCANNER_RECORD.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void VSUpdateMappings(const char* directory) {
    const char* record = std::getenv("VS_SCANNER_RECORD");
    if (record == nullptr) return;
    if (std::FILE* file = std::fopen(record, "a")) {
        std::fprintf(file, "%s\n", directory);
        std::fclose(file);
    }
}
