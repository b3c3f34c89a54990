// SPDX-License-Identifier: GPL-3.0-or-later
// RegistryKey and the key tree functions against a real hive.
#include "RecordingKey.h"
#include "RegistryFixture.h"
#include "config/CRegistryException.h"
#include "config/RegistryTree.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

// Runs the key wrapper and the key tree functions on a temporary hive: enumeration, conversion to
// text and number, creation, deletion and ownership of handles. Values are mostly put in raw
// through the fixture, so that odd types, widths and sizes can be stored, and failures are
// compared by the code that CodeOf catches. Where the number or order of registry calls matters, a
// RecordingKey stands in front of the real root and logs them. Text builds the bytes of a text
// value, the characters and one closing zero.
std::vector<std::uint8_t> Text(const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

class RegistryKeyTest : public RegistryFixture {};

TEST_F(RegistryKeyTest, TextValueEnumerationStopsAtOversizedValue) {
    struct Case { const char* what; std::string name; std::uint32_t type; std::vector<std::uint8_t> data; };
    // Each case is just over its limit: 1024 characters and the closing zero make 1025 bytes, as
    // many as the binary blob has.
    const Case cases[] = {
        {"name of 1024 characters", std::string(1024, 'n'), REG_SZ, Text("x")},
        {"text data over 1024 bytes", "Big", REG_SZ, Text(std::string(1024, 'x'))},
        {"binary data over 1024 bytes", "Blob", REG_BINARY, std::vector<std::uint8_t>(1025, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetString("Section", "First", "1");
        // A number between the two texts shows that another type is stepped over and does not end
        // the enumeration.
        SetRaw("Section", "Number", REG_DWORD, {15, 0, 0, 0});
        SetString("Section", "Second", "2");
        SetRaw("Section", c.name, c.type, c.data);
        SetString("Section", "After", "3");
        RegistryKey key(*m_root, "Section", KEY_READ);
        std::vector<std::string> names;
        EXPECT_EQ(CodeOf([&] { key.ListTextValueNames(names); }), 234);
        // What was found before the failure stays in the caller's list, while "After", stored
        // behind the oversized value, is not reached.
        EXPECT_THAT(names, ElementsAre("First", "Second"));
        std::map<std::string, std::string> values;
        EXPECT_EQ(CodeOf([&] { key.ReadTextValues(values); }), 234);
        EXPECT_EQ(values.size(), 2u);
        EXPECT_EQ(values["Second"], "2");
        // Without this the oversized value of one case would still be there to stop the next.
        DeleteKeyTree(*m_root, "Section");
    }
}

TEST_F(RegistryKeyTest, TextValuesKeepNameCaseAndSkipOtherTypes) {
    SetString("S", "MixedCase", "a");
    SetRaw("S", "Dword", REG_DWORD, {1, 0, 0, 0});
    SetRaw("S", "Expand", REG_EXPAND_SZ, Text("%x%"));
    SetString("S", "Empty", "");
    RegistryKey key(*m_root, "S", KEY_READ);
    std::vector<std::string> names;
    key.ListTextValueNames(names);
    EXPECT_THAT(names, ElementsAre("MixedCase", "Empty"));
    // The old entry must be gone afterwards: the map is replaced, not added to.
    std::map<std::string, std::string> values{{"stale", "x"}};
    key.ReadTextValues(values);
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"MixedCase", "a"}, {"Empty", ""}}));
}

TEST_F(RegistryKeyTest, GetTextAndGetNumber) {
    // The closing zero counts: 4095 characters make 4096 bytes and fail with 234, while 4094
    // characters make 4095 bytes and are read whole.
    SetRaw("S", "Long", REG_SZ, Text(std::string(4095, 'x')));
    SetRaw("S", "Fits", REG_SZ, Text(std::string(4094, 'y')));
    SetRaw("S", "Dword", REG_DWORD, {15, 0, 0, 0});
    SetRaw("S", "Zero", REG_SZ, {'a', 'b', 0, 'c', 0});
    RegistryKey key(*m_root, "S", KEY_READ);
    EXPECT_EQ(CodeOf([&] { key.GetText("Long"); }), 234);
    EXPECT_EQ(key.GetText("Fits"), std::string(4094, 'y'));
    // GetText does not refuse other types. It takes the bytes up to the first zero, so 15, 0, 0, 0
    // becomes one character, and "Zero" below is cut to "ab".
    EXPECT_EQ(key.GetText("Dword"), std::string(1, '\x0f'));
    EXPECT_EQ(key.GetText("Zero"), "ab");
    EXPECT_EQ(CodeOf([&] { key.GetText("Missing"); }), 2);

    struct Case { std::string text; long number; };
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit. Text without digits gives 0, and a number out of range is held at the nearest signed
    // 32-bit limit.
    const Case cases[] = {{"  42abc", 42}, {"-7", -7}, {"", 0}, {"abc", 0}, {"+8", 8},
                          {"\t 250", 250}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) {
        SetString("S", "N", c.text);
        EXPECT_EQ(key.GetNumber("N"), c.number) << "text '" << c.text << "'";
    }
}

TEST_F(RegistryKeyTest, GetNumberTakesNumberTypesAsTheirNumber) {
    struct Case { const char* what; std::uint32_t type; std::vector<std::uint8_t> data; long number; };
    // Bytes are stored lowest first: 0xA0, 0x86, 0x01 is 0x0186A0, or 100000. A number too large
    // for the signed range becomes 2147483647. The type counts only with its proper width;
    // otherwise the data is read as text, so the three bytes '4', '2', 0 give 42, and a binary 90
    // is the letter Z, which gives 0.
    const Case cases[] = {
        {"dword", REG_DWORD, {90, 0, 0, 0}, 90},
        {"dword, every byte", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {"dword over the signed range", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, 2147483647},
        {"qword", REG_QWORD, {0xA0, 0x86, 0x01, 0, 0, 0, 0, 0}, 100000},
        {"qword over 32 bits", REG_QWORD, {0, 0, 0, 0, 1, 0, 0, 0}, 2147483647},
        {"dword of another width, read as text", REG_DWORD, {'4', '2', 0}, 42},
        {"binary, read as text", REG_BINARY, {90, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SetRaw("S", "N", c.type, c.data);
        EXPECT_EQ(RegistryKey(*m_root, "S", KEY_READ).GetNumber("N"), c.number) << c.what;
    }
}

TEST_F(RegistryKeyTest, SetTextWritesTextAndOneZero) {
    RegistryKey key(*m_root, "", KEY_ALL_ACCESS);
    // One call creates both levels, A and B below it.
    auto created = key.CreateSubKey("A\\B");
    created->SetText("Name", "value");
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // Stored as "Name" but asked for as "name", and deleted as "NAME" below: value names are found
    // in any letter case.
    ASSERT_EQ(RegQueryValueEx(created->Handle(), "name", type, data, kUnlimitedRoom), 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, Text("value"));
    created->DeleteValue("NAME");
    EXPECT_EQ(CodeOf([&] { created->DeleteValue("Name"); }), 2);
}

TEST_F(RegistryKeyTest, OpeningMissingKeyRaisesNotFound) {
    EXPECT_EQ(CodeOf([&] { RegistryKey(*m_root, "No\\Such", KEY_READ); }), 2);
    // A failed open must not leave the first level of the path behind.
    EXPECT_FALSE(KeyExists(m_root->Handle(), "No"));
}

TEST_F(RegistryKeyTest, ListSubKeysInOrder) {
    // Created out of order, so the sorted result cannot come from the order of creation.
    for (const char* name : {"beta", "Alpha", "gamma"}) m_root->CreateSubKey(std::string("P\\") + name);
    std::vector<std::string> names{"stale"};
    RegistryKey(*m_root, "P", KEY_READ).ListSubKeys(names);
    EXPECT_THAT(names, ElementsAre("Alpha", "beta", "gamma"));
}

TEST_F(RegistryKeyTest, EnsureKeyCreatesEveryMissingLevelInOneStep) {
    m_root->CreateSubKey("One");
    std::vector<std::string> log;
    bool destroyed = false;
    RecordingKey recorder(m_root->Handle(), log, destroyed);
    // The recorder must see a single create with the whole path. Creating level by level would log
    // more than one entry.
    EnsureKey(&recorder, "One\\Two\\Three");
    EXPECT_TRUE(KeyExists(m_root->Handle(), "One\\Two\\Three"));
    EXPECT_TRUE(KeyExists(m_root->Handle(), "one\\two"));
    EnsureKey(&recorder, "one\\two\\three");  // existing: nothing happens
    EXPECT_THAT(recorder.creates, ElementsAre("One\\Two\\Three"));
    EXPECT_FALSE(destroyed) << "the wrapped handle is not closed";
}

TEST_F(RegistryKeyTest, DeleteKeyTreeGoesDeepestFirstSiblingsInOrder) {
    for (const char* path : {"T\\b\\x\\deep", "T\\a", "T\\b\\y"}) m_root->CreateSubKey(path);
    SetString("T\\b\\x\\deep", "v", "1");
    std::vector<std::string> log;
    bool destroyed = false;
    {
        RecordingKey recorder(m_root->Handle(), log, destroyed);
        DeleteKeyTree(&recorder, "T");
    }
    // A key follows everything below it: b waits until x\deep, x and y are gone. Siblings go by
    // name, so a comes before b although it was created later.
    EXPECT_THAT(log, ElementsAre("T\\a", "T\\b\\x\\deep", "T\\b\\x", "T\\b\\y", "T\\b", "T"));
    EXPECT_FALSE(Exists("T"));
}

TEST_F(RegistryKeyTest, DeleteKeyTreeOfMissingPathDeletesNothing) {
    m_root->CreateSubKey("Keep\\Child");
    std::vector<std::string> log;
    bool destroyed = false;
    RecordingKey recorder(m_root->Handle(), log, destroyed);
    // The missing path is noticed before the first delete, so the log stays empty and the
    // neighbouring child is kept.
    EXPECT_EQ(CodeOf([&] { DeleteKeyTree(&recorder, "Keep\\Missing"); }), 2);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(Exists("Keep\\Child"));
}

TEST_F(RegistryKeyTest, WrappingWithoutOwnershipNeverCloses) {
    std::vector<std::string> log;
    bool destroyed = false;
    // Allocated with new because the owning wrapper below destroys it. The first wrapper has to
    // leave it alive for the second.
    auto* recorder = new RecordingKey(m_root->Handle(), log, destroyed);
    { RegistryKey wrapped(recorder, false); }
    EXPECT_FALSE(destroyed);
    { RegistryKey wrapped(recorder, true); }
    EXPECT_TRUE(destroyed);

    // The local predefined hive is wrapped without ownership: its wrapper
    // makes no registry call at all, not even a close that would do nothing.
    std::uint64_t calls = platform::RegistryCallCount();
    { auto hive = RegistryKey::Connect(""); }
    EXPECT_EQ(platform::RegistryCallCount(), calls);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kConfigurationRoot));
}

TEST_F(RegistryKeyTest, ConnectingToAnotherMachineWithoutRemoteLayerGives1722) {
    // An empty name connects to the local hive, as in the test above; a machine name needs the
    // remote layer and fails without it.
    EXPECT_EQ(CodeOf([] { RegistryKey::Connect("SERVER1"); }), 1722);
}

}  // namespace
