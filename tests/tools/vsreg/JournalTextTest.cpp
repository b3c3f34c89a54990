// SPDX-License-Identifier: GPL-3.0-or-later
// The times vsreg history takes with /since, the JSON forms of data, and
// what an entry shows of data the journal did not keep whole.
#include "tools/vsreg/JournalText.h"
#include "tools/vsreg/JsonOutput.h"

#include <gtest/gtest.h>

namespace {

// Feeds fixed inputs to the journal's text helpers and compares exact results. A /since text
// becomes seconds since 1970, either from a date or by subtracting an age from a given now.
// Registry data becomes JSON in a form chosen by its type number. The last test builds journal
// entries with data kept, dropped or reduced to a digest and checks both the printed line and the
// JSON of the old and new sides.
TEST(JournalTextTest, SinceTakesDatesTimesAndAges) {
    // A fixed now makes the ages exact: "12h" must give 1800000000 - 43200 = 1799956800.
    constexpr std::int64_t kNow = 1800000000;
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Times without a zone are read as UTC: 09:58 adds 35880 seconds to the midnight value
    // 1797724800. An hour without minutes is refused, and so is an age of 99999999 days, although
    // its seconds would fit in 64 bits.
    const Case cases[] = {
        {"2026-12-20", 1797724800},
        {"2026-12-20T09:58", 1797760680},
        {"2026-12-20 09:58:11Z", 1797760691},
        {"1970-01-01T00:00:00Z", 0},
        {"7d", kNow - 7 * 86400},
        {"12h", kNow - 12 * 3600},
        {"30m", kNow - 1800},
        {"0d", kNow},
        {"", std::nullopt},
        {"d", std::nullopt},
        {"-3d", std::nullopt},
        {"7w", std::nullopt},
        {"99999999d", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-20T25:00", std::nullopt},
        {"2026-12-20T09", std::nullopt},
        {"2026-12-20Tx", std::nullopt},
        {"2026-12-20T09:58:11Zjunk", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vsreg::ParseSince(c.text, kNow), c.expected) << c.text;
}

TEST(JournalTextTest, DataTakesTheFormOfItsType) {
    using vsreg::Bytes;
    struct Case {
        std::uint32_t type;
        Bytes data;
        const char* json;
    };
    // Strings lose their closing NUL. Numbers are little-endian and unsigned, so the eight bytes
    // 01 to 80 give 2^63 + 1 rather than a negative number.
    const Case cases[] = {
        {1, {'a', 'b', 0}, R"("ab")"},
        {2, {'%', 'X', '%', 0}, R"("%X%")"},
        {1, {}, R"("")"},
        {7, {'a', 0, 'b', 0, 0}, R"(["a","b"])"},
        {7, {0}, R"([])"},
        {4, {0x50, 0, 0, 0}, "80"},
        {11, {1, 0, 0, 0, 0, 0, 0, 0x80}, "9223372036854775809"},
        {4, {1, 2}, R"("0102")"},  // a number of the wrong size stays bytes
        {3, {0xde, 0xad}, R"("dead")"},
        {0, {}, R"("")"},
        {1, {0xff, 0}, "\"\xef\xbf\xbd\""},  // not UTF-8: replaced
    };
    for (const Case& c : cases) EXPECT_EQ(vsreg::JsonText(vsreg::DataJson(c.type, c.data)), c.json) << c.json;
}

TEST(JournalTextTest, AnEntryShowsWhatTheJournalKept) {
    // Only the first two hash bytes are given and the rest are zero, hence "abcd" and 60 zeros in
    // the expected hex text.
    const platform::DataDigest digest{70000, {0xab, 0xcd}};
    const std::string sha = "abcd" + std::string(60, '0');
    auto entry = [](bool withoutData, std::optional<platform::DataDigest> oldDigest,
                    std::optional<platform::DataDigest> newDigest) {
        platform::JournalEntry e;
        e.time = 0;
        e.changeSet = "0123456789ab";
        e.user = "root";
        e.program = "vsreg";
        e.key = "K";
        e.valueName = "v";
        e.oldType = 3;
        e.newType = 3;
        // The conditions cross over on purpose: with withoutData set, a side gets its bytes only
        // when the other side has the digest. With an old digest alone, oldData stays empty and
        // newData is {3}.
        if (!withoutData || newDigest) e.oldData = {1, 2};
        if (!withoutData || oldDigest) e.newData = {3};
        e.withoutData = withoutData;
        e.oldDigest = oldDigest;
        e.newDigest = newDigest;
        return e;
    };
    struct Case {
        const char* what;
        platform::JournalEntry entry;
        std::string line;  // after the key
        std::string json;  // old and new
    };
    const Case cases[] = {
        {"kept", entry(false, {}, {}), R"("v": REG_BINARY 0102 -> REG_BINARY 03)",
         R"({"data":"0102","type":"REG_BINARY"} {"data":"03","type":"REG_BINARY"})"},
        {"not kept", entry(true, {}, {}), R"("v": REG_BINARY (data not kept) -> REG_BINARY (data not kept))",
         R"({"type":"REG_BINARY"} {"type":"REG_BINARY"})"},
        {"old by digest", entry(true, digest, {}),
         R"("v": REG_BINARY (70000 bytes, sha256 )" + sha + R"() -> REG_BINARY 03)",
         R"({"sha256":")" + sha + R"(","size":70000,"type":"REG_BINARY"} {"data":"03","type":"REG_BINARY"})"},
        {"new by digest", entry(true, {}, digest),
         R"("v": REG_BINARY 0102 -> REG_BINARY (70000 bytes, sha256 )" + sha + ")",
         R"({"data":"0102","type":"REG_BINARY"} {"sha256":")" + sha + R"(","size":70000,"type":"REG_BINARY"})"},
    };
    vsreg::KeyPath hive;
    hive.root = vsreg::RootKey::LocalMachine;
    for (const Case& c : cases) {
        std::string line = vsreg::EntryLine(hive, c.entry);
        // Compares from the value name on, leaving out what precedes it. If the name were missing,
        // substr would throw on npos and the test would fail.
        EXPECT_EQ(line.substr(line.find("\"v\"")), c.line) << c.what;
        nlohmann::json json = vsreg::EntryJson(hive, c.entry);
        // nlohmann::json keeps object keys sorted, so the expected texts have "data" before "type"
        // and "sha256" before "size".
        EXPECT_EQ(vsreg::JsonText(json["old"]) + " " + vsreg::JsonText(json["new"]), c.json) << c.what;
    }
}

}  // namespace
