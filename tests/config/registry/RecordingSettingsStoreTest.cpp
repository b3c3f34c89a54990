// SPDX-License-Identifier: GPL-3.0-or-later
// The recording settings store: reads as the registry store reads, gathered
// writes seen by later reads and applied in one conditional batch.
#include "RegistryFixture.h"
#include "config/RecordingSettingsStore.h"
#include "platform/SystemError.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

// Sets the recording store beside the registry store m_store, which works on the same root and
// shows what is really stored. Until BeginCollecting the recording store just reads and remembers
// what it saw; from then on its writes are gathered and seen by its own reads. ApplyCollected then
// writes them all together, or none when it reports a conflict. The tests therefore read first,
// change the value behind the store's back and only then collect and apply.
class RecordingSettingsStoreTest : public RegistryFixture {
protected:
    // Reads past the recording store; the default tells a missing value from an empty one.
    std::string Stored(const std::string& section, const std::string& name) {
        return m_store->ReadText(section, name, "<missing>");
    }
};

// Every read gives what the registry store's read gives.
TEST_F(RecordingSettingsStoreTest, ReadsGiveWhatTheRegistryStoreGives) {
    RecordingSettingsStore recording(*m_root);
    struct Case {
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // Covers a number, text that is no number, other types, a zero byte inside the data and long
    // data without a closing zero at 4095 and 4096 bytes. Both stores are compared with each
    // other, so no result is fixed here.
    const Case cases[] = {
        {REG_SZ, {'2', '5', '0', 0}}, {REG_SZ, {'a', 'b', 'c', 0}}, {REG_DWORD, {7, 0, 0, 0}},
        {REG_SZ, std::vector<std::uint8_t>(4096, 'x')}, {REG_SZ, std::vector<std::uint8_t>(4095, '1')},
        {REG_BINARY, {'4', 0, '5'}},
    };
    EXPECT_EQ(recording.ReadNumber("Server", "MaxRequests", 15), 15);
    EXPECT_EQ(recording.ReadText("Server", "MaxRequests", "d"), "d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        SetRaw("Server", "MaxRequests", c.type, c.data);
        EXPECT_EQ(recording.ReadNumber("Server", "MaxRequests", 15), m_store->ReadNumber("Server", "MaxRequests", 15));
        EXPECT_EQ(recording.ReadText("Server", "MaxRequests", "d"), m_store->ReadText("Server", "MaxRequests", "d"));
    }
}

// While gathering, nothing is written and reads see the gathered writes.
TEST_F(RecordingSettingsStoreTest, ReadsWhileGatheringSeeTheGatheredWrites) {
    SetString("Server", "MaxRequests", "25");
    SetString("Templates", "/old/", "/srv/old");
    RecordingSettingsStore recording(*m_root);
    recording.BeginCollecting();
    recording.WriteText("Server", "MaxRequests", "30");
    // Replacing hides the old entries at once: /old/ reads as missing below although it is still
    // stored.
    recording.ReplaceSection("Templates", {{"/a/", "/srv/a"}, {"/b/", "/srv/b"}});
    recording.DeleteSection("Mail");
    // The gathered write is found although section and name are given in another case.
    EXPECT_EQ(recording.ReadNumber("server", "maxrequests", 15), 30);
    EXPECT_EQ(recording.ReadText("Templates", "/b/", "d"), "/srv/b");
    EXPECT_EQ(recording.ReadText("Templates", "/old/", "d"), "d");
    EXPECT_EQ(recording.ReadText("Mail", "Timeout", "d"), "d");
    std::vector<std::string> names;
    recording.ListTextValues("Templates", names);
    EXPECT_THAT(names, ElementsAre("/a/", "/b/"));
    // The registry still holds the old values at this point, since nothing has been applied.
    EXPECT_EQ(Stored("Server", "MaxRequests"), "25");
    EXPECT_EQ(Stored("Templates", "/old/"), "/srv/old");

    std::vector<ChangedElsewhere> changes;
    EXPECT_EQ(recording.ApplyCollected(RecordingSettingsStore::OnConflict::Report, changes), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(recording.IsCollecting());
    EXPECT_EQ(Stored("Server", "MaxRequests"), "30");
    EXPECT_EQ(Stored("Templates", "/old/"), "<missing>");
    EXPECT_EQ(Stored("Templates", "/a/"), "/srv/a");
}

// A value changed elsewhere since its read: kept when written back as read
// (a default filled in for a missing value too), reported when written
// otherwise, with nothing of the batch written.
TEST_F(RecordingSettingsStoreTest, AValueChangedElsewhereIsKeptOrReported) {
    struct Case {
        const char* written;
        long code;
        std::string stored;
        bool reported;
    };
    // Writing 25 repeats what was read, so it is no change of this store's and the foreign 99
    // stays. Writing 30 is a real change to a value that has moved from 25 to 99, so the apply
    // fails.
    for (const Case& c : {Case{"25", 0, "99", false}, Case{"30", platform::kErrorChangedMeanwhile, "99", true}}) {
        SCOPED_TRACE(c.written);
        // A new store for each case, so no reads are remembered from the one before.
        RecordingSettingsStore recording(*m_root);
        m_store->DeleteSection("Server");
        m_store->DeleteSection("Mail");
        SetString("Server", "MaxRequests", "25");
        // These reads fix what the store takes as known: 25 for MaxRequests, and no value at all
        // for SMTPPort, where 25 is only the default.
        ASSERT_EQ(recording.ReadNumber("Server", "MaxRequests", 15), 25);
        ASSERT_EQ(recording.ReadNumber("Mail", "SMTPPort", 25), 25);
        // Written without the recording store's knowledge, as another program would do it.
        SetString("Server", "MaxRequests", "99");
        SetString("Mail", "SMTPPort", "2525");
        recording.BeginCollecting();
        recording.WriteText("Server", "MaxRequests", c.written);
        // Equal to the default that the read gave for the missing value, so it counts as unchanged
        // and 2525 survives.
        recording.WriteText("Mail", "SMTPPort", "25");
        // Never read and not in conflict, so whether it gets stored shows if the batch was applied
        // as a whole.
        recording.WriteText("Server", "LimitTime", "1");
        std::vector<ChangedElsewhere> changes;
        EXPECT_EQ(recording.ApplyCollected(RecordingSettingsStore::OnConflict::Report, changes), c.code);
        EXPECT_EQ(Stored("Server", "MaxRequests"), c.stored);
        EXPECT_EQ(Stored("Mail", "SMTPPort"), "2525");
        EXPECT_EQ(Stored("Server", "LimitTime"), c.code == 0 ? "1" : "<missing>");
        const auto reported = std::find_if(changes.begin(), changes.end(), [](const ChangedElsewhere& change) {
            return change.conflict.condition.valueName == "MaxRequests";
        });
        // Being listed is not enough: changedHere must also be set, which marks a value that this
        // store wanted to change itself.
        EXPECT_EQ(reported != changes.end() && reported->changedHere, c.reported);
        // Only the refused case goes on. Its gathered writes are still held, so the second apply
        // needs no new WriteText calls.
        if (c.code == 0) continue;
        // Overwrite: applied against what is stored now.
        EXPECT_EQ(recording.ApplyCollected(RecordingSettingsStore::OnConflict::Overwrite, changes), 0);
        EXPECT_EQ(Stored("Server", "MaxRequests"), c.written);
        // Overwriting is for values changed here; a default merely written back still gives way to
        // the foreign value.
        EXPECT_EQ(Stored("Mail", "SMTPPort"), "2525");
    }
}

}  // namespace
