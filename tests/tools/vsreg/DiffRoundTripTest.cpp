// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg diff of two machines' trees through the stand-in ssh, in this
// process: the round trips grow with the keys compared by a constant per
// key, and equal trees give status 0, different ones 1.
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteRegistry.h"
#include "tools/vsreg/DiffCommand.h"
#include "tools/vsreg/ImportCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class DiffRoundTripTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vsreg-diff-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::create_directories(m_dir / "machines" / "far");
        fs::create_directories(m_dir / "machines" / "near");
        ::setenv("VESTREL_TEST_MACHINES", (m_dir / "machines").c_str(), 1);
        ::setenv("VESTREL_SSH", STANDIN_SSH, 1);
        ::setenv("VESTREL_TEST_VSREG", VSREG_BINARY, 1);
        ::setenv("VESTREL_REGISTRY_DIR", (m_dir / "registry").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        platform::EnableRemoteRegistry();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A tree T\Kn (n < keys), each key with two values, on machine.
    void MakeTree(const std::string& machine, int keys, const std::string& odd = "") {
        fs::path file = m_dir / ("tree-" + machine + ".reg");
        std::ofstream out(file);
        out << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\T]\n\n";
        for (int n = 0; n < keys; ++n) {
            out << "[HKEY_LOCAL_MACHINE\\T\\K" << n << "]\n\"a\"=\"" << (n == 0 ? odd : "") << "x\"\n"
                << "\"b\"=dword:0000000" << (n % 10) << "\n\n";
        }
        out.close();
        ASSERT_EQ(vsreg::RunImport({file.string(), "\\\\" + machine}), 0);
    }

    // The diff's status and the round trips it took.
    std::pair<int, std::uint64_t> Diff() {
        std::uint64_t before = platform::remote::RemoteConnection::RoundTrips();
        int status = vsreg::RunDiff({"\\\\far\\HKLM\\T", "\\\\near\\HKLM\\T", "/s"});
        return {status, platform::remote::RemoteConnection::RoundTrips() - before};
    }

    fs::path m_dir;
};

TEST_F(DiffRoundTripTest, RoundTripsPerKeyAreConstant) {
    struct Case {
        int keys;
        const char* odd;  // prefix of one value on near
        int status;
    };
    const Case cases[] = {{10, "", 0}, {40, "", 0}, {40, "other-", 1}};
    std::uint64_t trips[3] = {};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].keys);
        MakeTree("far", cases[i].keys);
        MakeTree("near", cases[i].keys, cases[i].odd);
        auto [status, roundTrips] = Diff();
        EXPECT_EQ(status, cases[i].status);
        trips[i] = roundTrips;
    }
    // 30 more keys on each side: at most two round trips for each of them
    EXPECT_LE(trips[1], trips[0] + 2 * 2 * 30) << trips[0] << " then " << trips[1];
    EXPECT_LE(trips[1], 4u * (40 + 1) + 8);
    EXPECT_EQ(trips[2], trips[1]);
}

}  // namespace
