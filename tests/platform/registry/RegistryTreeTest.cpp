// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a key whole: what RegReadTree gives, what it creates and writes,
// and a TreeKey answering reads as the stored key does.
#include "TempHives.h"

#include "platform/registry/Journal.h"
#include "platform/registry/KeyTree.h"
#include "platform/registry/TreeKey.h"

#include <functional>
#include <memory>

namespace {

class RegistryTreeTest : public TempHives {
protected:
    // Builds the tree that the tests read. The keys are created as server, Debug, Alpha, the
    // reverse of their sorted order, so a result in order of creation would be noticed.
    void SetUp() override {
        TempHives::SetUp();
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Tree", root.out()), 0);
        Key server, list, deep;
        ASSERT_EQ(RegCreateKey(root, "server", server.out()), 0);
        ASSERT_EQ(SetText(server, "Port", "80"), 0);
        // The number 5 as a 32-bit little-endian value, lowest byte first.
        const std::uint8_t number[] = {5, 0, 0, 0};
        ASSERT_EQ(RegSetValueEx(server, "Flags", REG_DWORD, number, sizeof number), 0);
        ASSERT_EQ(RegCreateKey(root, "Debug\\List", list.out()), 0);
        // A name of 1100 bytes, longer than the 1024 offered in one of the reads below and larger
        // than the whole budget of 300 used for the refusal.
        ASSERT_EQ(SetText(list, std::string(1100, 'n'), "long"), 0);
        ASSERT_EQ(SetText(list, "10.0.0.1", ""), 0);
        // The two keys above "C" do not exist yet and are created on the way.
        ASSERT_EQ(RegCreateKey(root, "Alpha\\B\\C", deep.out()), 0);
    }

    // Counts the entries of the machine hive's journal. Equal counts before and after a call show
    // that the call recorded no change.
    std::size_t JournalEntries() {
        platform::JournalQuery query;
        std::vector<platform::JournalEntry> entries;
        EXPECT_EQ(RegReadJournal(HKEY_LOCAL_MACHINE, query, entries), 0);
        return entries.size();
    }

    Key root;
};

// The data goes through TextData, so it has the encoded form that a stored text has and can be
// compared byte for byte.
platform::KeyTree::Value TextValue(std::string name, std::string_view text) {
    return {std::move(name), REG_SZ, TextData(text)};
}

TEST_F(RegistryTreeTest, ReadsEveryKeyInEnumerationOrderAndCreatesOnlyWhatIsMissing) {
    platform::KeyTree expected;
    // Keys stand in sorted order without regard to case (Alpha, Debug, server), values in the
    // order they were written (Port before Flags).
    expected.keys.resize(3);
    expected.keys[0].name = "Alpha";
    expected.keys[0].keys.resize(1);
    expected.keys[0].keys[0].name = "B";
    expected.keys[0].keys[0].keys.resize(1);
    expected.keys[0].keys[0].keys[0].name = "C";
    expected.keys[1].name = "Debug";
    expected.keys[1].keys.resize(2);
    expected.keys[1].keys[0].name = "List";
    expected.keys[1].keys[0].values = {TextValue(std::string(1100, 'n'), "long"), TextValue("10.0.0.1", "")};
    // Not part of the fixture: RegReadTree has to create this key and include it, still empty, in
    // the same result.
    expected.keys[1].keys[1].name = "New";
    expected.keys[2].name = "server";
    expected.keys[2].values = {TextValue("Port", "80"), {"Flags", REG_DWORD, {5, 0, 0, 0}}};

    platform::KeyTree tree;
    // Of the two paths, "Debug\List" exists and must keep its values; "Debug\New" is missing and
    // gets created.
    ASSERT_EQ(RegReadTree(root, {"Debug\\List", "Debug\\New"}, tree), 0);
    EXPECT_EQ(tree, expected);

    // Keys that exist are not written again.
    const std::size_t entries = JournalEntries();
    ASSERT_EQ(RegReadTree(root, {"Debug\\List", "Debug\\New"}, tree), 0);
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(JournalEntries(), entries);

    // A tree past the budget is refused; a key that cannot create gives 5.
    EXPECT_EQ(RegReadTree(root, {}, tree, 300), 8);
    Key readOnly;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tree", KEY_READ, readOnly.out()), 0);
    // "Debug\Other" is missing and the handle only has read rights, so creating it is denied.
    EXPECT_EQ(RegReadTree(readOnly, {"Debug\\Other"}, tree), 5);
    EXPECT_EQ(RegReadTree(readOnly, {}, tree), 0);
    // Also shows that the denied call left nothing behind: "Other" would appear below Debug.
    EXPECT_EQ(tree, expected);
}

// Each read with its rooms, as codes and what was filled in.
using Read = std::function<std::string(HKEY)>;

std::string Query(HKEY key, std::string_view name, std::uint32_t room) {
    // The type 99 and the single byte 7 are marks. If a read leaves its outputs alone, the text
    // ends in "t99 1", so it also shows whether a failing call touched them.
    std::uint32_t type = 99;
    std::vector<std::uint8_t> data = {7};
    const long code = RegQueryValueEx(key, name, type, data, room);
    return std::to_string(code) + " t" + std::to_string(type) + " " + std::to_string(data.size());
}

// The answer as one line of text, with "unchanged" and type 99 as marks for outputs that were not
// filled in.
std::string EnumValue(HKEY key, std::uint32_t index, std::uint32_t nameRoom, std::uint32_t dataRoom) {
    std::string name = "unchanged";
    std::uint32_t type = 99;
    std::vector<std::uint8_t> data;
    const long code = RegEnumValue(key, index, name, nameRoom, type, data, dataRoom);
    // Twelve characters keep the 1100-byte name out of failure messages and still hold the nine of
    // "unchanged" whole.
    return std::to_string(code) + " " + name.substr(0, 12) + " t" + std::to_string(type) + " " +
           std::to_string(data.size());
}

std::string EnumKey(HKEY key, std::uint32_t index, std::uint32_t room) {
    std::string name = "unchanged";
    return std::to_string(RegEnumKeyEx(key, index, name, room)) + " " + name;
}

// Opens the path for reading, runs the given read on that key and closes it again. The handle is
// valid only during the read, so the read must not keep it.
std::string Opened(HKEY key, std::string_view path, const Read& then) {
    HKEY opened = nullptr;
    const long code = RegOpenKeyEx(key, path, KEY_READ, &opened);
    // A failed open becomes part of the answer, for example "open 2", so failures are compared
    // between the two keys as well.
    if (code != 0) return "open " + std::to_string(code);
    const std::string result = then(opened);
    RegCloseKey(opened);
    return result;
}

TEST_F(RegistryTreeTest, ATreeKeyAnswersReadsAsTheStoredKey) {
    platform::KeyTree tree;
    ASSERT_EQ(RegReadTree(root, {}, tree), 0);
    // The tree is copied into a shared constant object, so the snapshot does not depend on the
    // local variable.
    platform::TreeKey* snapshot = new platform::TreeKey(std::make_shared<const platform::KeyTree>(tree));
    Key snapshotKey(snapshot);
    const struct {
        const char* what;
        Read read;
    } cases[] = {
        {"query", [](HKEY k) { return Opened(k, "SERVER", [](HKEY s) { return Query(s, "port", kUnlimitedRoom); }); }},
        {"query, room too small", [](HKEY k) { return Opened(k, "server", [](HKEY s) { return Query(s, "Port", 2); }); }},
        {"query, missing", [](HKEY k) { return Opened(k, "server", [](HKEY s) { return Query(s, "None", 9); }); }},
        {"number", [](HKEY k) { return Opened(k, "server", [](HKEY s) { return Query(s, "Flags", 4); }); }},
        {"open, missing", [](HKEY k) { return Opened(k, "Server\\None", [](HKEY) { return std::string(); }); }},
        {"open, deep", [](HKEY k) { return Opened(k, "alpha\\b", [](HKEY s) { return EnumKey(s, 0, 2); }); }},
        {"enumkey", [](HKEY k) { return EnumKey(k, 1, kUnlimitedRoom); }},
        {"enumkey, room too small", [](HKEY k) { return EnumKey(k, 0, 5); }},
        {"enumkey, past the end", [](HKEY k) { return EnumKey(k, 3, kUnlimitedRoom); }},
        {"enumvalue, name too long", [](HKEY k) {
             // Room for 1024 bytes against a name of 1100: the code, and what is filled in all the
             // same, must match the stored key.
             return Opened(k, "Debug\\List", [](HKEY s) { return EnumValue(s, 0, 1024, 1024); });
         }},
        {"enumvalue, whole", [](HKEY k) {
             // The same value with enough room, as the counterpart to the case above.
             return Opened(k, "Debug\\List", [](HKEY s) { return EnumValue(s, 0, kUnlimitedRoom, kUnlimitedRoom); });
         }},
        {"enumvalue, data too long", [](HKEY k) {
             // The first value is "Port". Its name fits into 100, but its data does not fit into 2
             // bytes.
             return Opened(k, "server", [](HKEY s) { return EnumValue(s, 0, 100, 2); });
         }},
        {"enumvalue, past the end", [](HKEY k) {
             // The key has two values, at 0 and 1, so index 2 is the first one past the end.
             return Opened(k, "server", [](HKEY s) { return EnumValue(s, 2, 100, 100); });
         }},
    };
    // No codes are spelled out: each read runs on both keys and the stored key's answer is the
    // measure, so a new case needs only a read.
    for (const auto& c : cases) EXPECT_EQ(c.read(snapshotKey), c.read(root)) << c.what;

    // It is read-only.
    HKEY opened = nullptr;
    // Each of the three is refused with 5, even creating a key that exists already and would only
    // be opened.
    EXPECT_EQ(RegOpenKeyEx(snapshotKey, "server", KEY_ALL_ACCESS, &opened), 5);
    EXPECT_EQ(RegCreateKey(snapshotKey, "server", &opened), 5);
    EXPECT_EQ(SetText(snapshotKey, "X", "1"), 5);
}

}  // namespace
