// SPDX-License-Identifier: GPL-3.0-or-later
// Conditional batches: applied whole when every condition still holds, else
// nothing changes and each failed condition comes back with what is stored
// and the newest journal entry for it.
#include "TempHives.h"

#include "platform/SystemError.h"
#include "platform/registry/BatchConflict.h"
#include "platform/registry/Journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::RegistryBatch;

class RegistryConditionalBatchTest : public TempHives {
protected:
    // The program named in the entries of what follows (read when a hive opens).
    static void Program(std::string name) {
        // The name has to be set before the reset: hives that open afterwards take it up, whereas
        // in the reverse order one could still open under the old name.
        platform::SetJournalProgram(std::move(name));
        platform::ResetLocalRegistry();
    }

    // App: Port = "80" and the key App\Sub, written by "writer".
    void SetUp() override {
        // Runs again for each table case below, so it must build the same start each time,
        // beginning with the base fixture.
        TempHives::SetUp();
        Program("writer");
        RegistryBatch start;
        start.CreateKey("App\\Sub");
        start.SetText("App", "Port", "80");
        ASSERT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, start), 0);
        // From here on the program has another name, so "writer" in a conflict can only come from
        // the entries made above.
        Program("checker");
    }

    // Counts entries for the whole hive, so a stray entry at any key would show. The check inside
    // is an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::size_t EntryCount() {
        platform::JournalQuery query;
        query.subtree = true;
        std::vector<platform::JournalEntry> entries;
        EXPECT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        return entries.size();
    }
};

TEST_F(RegistryConditionalBatchTest, AppliesOnlyWhereEveryConditionHolds) {
    struct Case {
        const char* what;
        std::function<void(RegistryBatch&)> expect;
        long code;
        // A conflict on a key has an empty value name, so its text ends with the bar, as in
        // "App\Sub|".
        const char* conflictAt;  // "path|name" of the one conflict, "" for none
        bool storedPresent;
        const char* lastProgram;  // of the conflict's journal entry, "" for none
    };
    const std::vector<std::uint8_t> eighty = TextData("80");
    // Each failing case has just one difference from the stored state, and the conflict must point
    // at that value or subkey, not at the key whose content was listed. Names match in any letter
    // case, as "port" and "SUB" show. Gone and Old were never stored, so their conflicts have no
    // journal entry and an empty lastProgram.
    const std::vector<Case> cases = {
        {"value as seen", [&](RegistryBatch& b) { b.ExpectValue("App", "port", REG_SZ, eighty); }, 0, "", false, ""},
        {"value changed", [](RegistryBatch& b) { b.ExpectValue("App", "Port", REG_SZ, TextData("79")); },
         platform::kErrorChangedMeanwhile, "App|Port", true, "writer"},
        {"same bytes, other type", [&](RegistryBatch& b) { b.ExpectValue("App", "Port", REG_BINARY, eighty); },
         platform::kErrorChangedMeanwhile, "App|Port", true, "writer"},
        {"value added meanwhile", [](RegistryBatch& b) { b.ExpectNoValue("App", "Port"); },
         platform::kErrorChangedMeanwhile, "App|Port", true, "writer"},
        {"value still absent", [](RegistryBatch& b) { b.ExpectNoValue("App", "Missing"); }, 0, "", false, ""},
        {"value under a missing key", [](RegistryBatch& b) { b.ExpectValue("Gone", "X", REG_SZ, TextData("1")); },
         platform::kErrorChangedMeanwhile, "Gone|X", false, ""},
        {"key present", [](RegistryBatch& b) { b.ExpectKey("App\\Sub", true); }, 0, "", false, ""},
        {"key added meanwhile", [](RegistryBatch& b) { b.ExpectKey("App\\Sub", false); },
         platform::kErrorChangedMeanwhile, "App\\Sub|", true, "writer"},
        {"key still absent", [](RegistryBatch& b) { b.ExpectKey("App\\New", false); }, 0, "", false, ""},
        {"one of two fails", [&](RegistryBatch& b) {
             // Both conditions concern the same value. The first holds and the second fails, so
             // only the second may come back, yet it alone stops the batch.
             b.ExpectValue("App", "Port", REG_SZ, eighty);
             b.ExpectNoValue("App", "Port");
         }, platform::kErrorChangedMeanwhile, "App|Port", true, "writer"},
        {"content as seen", [&](RegistryBatch& b) { b.ExpectContent("App", {{"port", REG_SZ, eighty}}, {"SUB"}); },
         0, "", false, ""},
        {"content: a value added meanwhile", [](RegistryBatch& b) { b.ExpectContent("App", {}, {"Sub"}); },
         platform::kErrorChangedMeanwhile, "App|Port", true, "writer"},
        {"content: a value removed meanwhile", [&](RegistryBatch& b) {
             b.ExpectContent("App", {{"Port", REG_SZ, eighty}, {"Gone", REG_SZ, TextData("1")}}, {"Sub"});
         }, platform::kErrorChangedMeanwhile, "App|Gone", false, ""},
        {"content: a value changed", [](RegistryBatch& b) {
             b.ExpectContent("App", {{"Port", REG_SZ, TextData("79")}}, {"Sub"});
         }, platform::kErrorChangedMeanwhile, "App|Port", true, "writer"},
        {"content: a subkey added meanwhile", [&](RegistryBatch& b) {
             b.ExpectContent("App", {{"Port", REG_SZ, eighty}}, {});
         }, platform::kErrorChangedMeanwhile, "App\\Sub|", true, "writer"},
        {"content: a subkey removed meanwhile", [&](RegistryBatch& b) {
             b.ExpectContent("App", {{"Port", REG_SZ, eighty}}, {"Sub", "Old"});
         }, platform::kErrorChangedMeanwhile, "App\\Old|", false, ""},
        {"content of a missing key", [](RegistryBatch& b) { b.ExpectContent("Gone", {}, {}); },
         platform::kErrorChangedMeanwhile, "Gone|", false, ""},
        {"values only, whatever the subkeys", [&](RegistryBatch& b) {
             // The subkey Sub is not listed and still causes no conflict, whereas ExpectContent
             // with an empty subkey list fails on it.
             b.ExpectValuesOnly("App", {{"Port", REG_SZ, eighty}});
         }, 0, "", false, ""},
        {"values only: a value added meanwhile", [](RegistryBatch& b) { b.ExpectValuesOnly("App", {}); },
         platform::kErrorChangedMeanwhile, "App|Port", true, "writer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that succeeds leaves Port at "81" and adds App\New, which would spoil the next
        // one, so each starts from a fresh store. Tearing down first keeps the calls paired with
        // those the test framework makes around the whole test.
        TearDown();
        SetUp();
        std::size_t before = EntryCount();
        RegistryBatch batch;
        c.expect(batch);
        // One overwrite and one creation, the same for all cases, so a batch applied only in part
        // would show in the checks on Port or on the subkeys.
        batch.SetText("App", "Port", "81");
        batch.CreateKey("App\\New");
        std::vector<platform::BatchConflict> conflicts;
        EXPECT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, batch, &conflicts), c.code);
        Key app;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "App", KEY_READ, app.out()), 0);
        EXPECT_EQ(GetText(app, "Port"), c.code == 0 ? "81" : "80");
        // Sub alone is one subkey; App\New makes it two when the batch was applied.
        EXPECT_EQ(Subkeys(app).size(), c.code == 0 ? 2u : 1u);
        if (c.code != 0) {
            // A refused batch leaves no trace in the journal either.
            EXPECT_EQ(EntryCount(), before);
        }
        if (std::string(c.conflictAt).empty()) {
            EXPECT_TRUE(conflicts.empty());
            continue;
        }
        ASSERT_EQ(conflicts.size(), 1u);
        const platform::BatchConflict& conflict = conflicts[0];
        EXPECT_EQ(conflict.condition.path + "|" + conflict.condition.valueName, c.conflictAt);
        EXPECT_EQ(conflict.stored.present, c.storedPresent);
        // A key has no data to compare. For values the stored "80" must come back even where the
        // condition named "79" or another type.
        if (c.storedPresent && !conflict.condition.key) {
            EXPECT_EQ(conflict.stored.data, eighty);
        }
        // An ASSERT, so that a missing or surplus entry ends the test before its fields are
        // compared.
        ASSERT_EQ(conflict.lastChange.has_value(), std::string(c.lastProgram) != "");
        if (conflict.lastChange) {
            EXPECT_EQ(conflict.lastChange->program, c.lastProgram);
            EXPECT_EQ(conflict.lastChange->user, platform::JournalUser());
            EXPECT_GT(conflict.lastChange->time, 0);
        }
    }
}

// The newest entry is named: the removal of a key the writer saw, or the
// value's latest change rather than its first.
TEST_F(RegistryConditionalBatchTest, NamesTheNewestChange) {
    Program("remover");
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "App\\Sub"), 0);
    Program("second");
    Key app;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "App", KEY_ALL_ACCESS, app.out()), 0);
    ASSERT_EQ(SetText(app, "Port", "82"), 0);
    Program("busy");
    // Puts 150 newer entries for another value of the same key on top, so the change to Port has
    // to be found well behind the newest entries of App.
    for (int i = 0; i < 150; ++i) ASSERT_EQ(SetText(app, "Other", std::to_string(i)), 0);

    RegistryBatch batch;
    batch.ExpectKey("App\\Sub", true);
    batch.ExpectValue("App", "Port", REG_SZ, TextData("80"));
    // With both conditions failing, this must not run; the last check reads Port through the
    // handle opened earlier to prove it.
    batch.DeleteTree("App");
    std::vector<platform::BatchConflict> conflicts;
    ASSERT_EQ(RegApplyBatch(HKEY_LOCAL_MACHINE, batch, &conflicts), platform::kErrorChangedMeanwhile);
    // Both failures are reported, not just the first, and in the order in which the conditions
    // were added.
    ASSERT_EQ(conflicts.size(), 2u);
    ASSERT_TRUE(conflicts[0].lastChange && conflicts[1].lastChange);
    EXPECT_EQ(conflicts[0].lastChange->program, "remover");
    EXPECT_EQ(conflicts[0].lastChange->action, platform::JournalEntry::Action::DeleteKey);
    // The key is gone but its removal is in the journal, unlike a key that never existed, for
    // which there is no entry.
    EXPECT_FALSE(conflicts[0].stored.present);
    EXPECT_EQ(conflicts[1].lastChange->program, "second");
    EXPECT_EQ(conflicts[1].stored.data, TextData("82"));
    EXPECT_EQ(GetText(app, "Port"), "82");
}

// The conflicts show what is stored: a handle that may not read gets 5.
TEST_F(RegistryConditionalBatchTest, NeedsTheRightToRead) {
    Key writeOnly;
    // These rights cover writing Port, so the refusal comes from the condition and not from the
    // write.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "App", KEY_SET_VALUE | KEY_CREATE_SUB_KEY, writeOnly.out()), 0);
    RegistryBatch batch;
    // The empty path means the key of the handle itself. Port does exist, so this condition would
    // fail, but the missing right to read decides the code first.
    batch.ExpectNoValue("", "Port");
    batch.SetText("", "Port", "81");
    EXPECT_EQ(RegApplyBatch(writeOnly, batch), platform::kErrorAccessDenied);
    Key app;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "App", KEY_READ, app.out()), 0);
    EXPECT_EQ(GetText(app, "Port"), "80");
}

}  // namespace
