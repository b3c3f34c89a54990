// SPDX-License-Identifier: GPL-3.0-or-later
// The journal's digest against sha256sum, at the lengths around the
// block and padding boundaries and over several blocks.
#include "platform/registry/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Compares platform::Sha256 with the system's sha256sum tool: each length's bytes are hashed in
// memory and, through one reused temporary file, by the tool, and both results are compared as
// lowercase hex text.
std::string Hex(const platform::Sha256Digest& digest) {
    std::string hex;
    char pair[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

std::string Sha256sum(const std::string& path) {
    std::string command = "sha256sum " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "no sha256sum";
    char line[128] = {};
    std::size_t got = std::fread(line, 1, 64, pipe);
    pclose(pipe);
    return std::string(line, got);
}

TEST(Sha256Test, MatchesSha256sum) {
    char pattern[] = "/tmp/vs-sha256-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    // Padding adds at least 9 bytes, so 55 fills one 64-byte block exactly and 56 needs a second;
    // 119 and 120 repeat that one block later.
    for (std::size_t size : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100000}) {
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
        // The temporary stream is closed when this statement ends, so the tool sees the whole
        // file.
        std::ofstream(pattern, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                        static_cast<std::streamsize>(size));
        EXPECT_EQ(Hex(platform::Sha256(data.data(), size)), Sha256sum(pattern)) << size << " bytes";
    }
    std::remove(pattern);
}

}  // namespace
