// SPDX-License-Identifier: GPL-3.0-or-later
// The store's model: case-insensitive, case-preserving names, enumeration
// order, values kept exactly as given, multi-level create, batches.
#include "TempHives.h"

namespace {

// Gives the tests a key of their own, Software\Model, to work below. The handle is a member, so it
// closes with the fixture object, after TearDown.
class RegistryModelTest : public TempHives {
protected:
    void SetUp() override {
        TempHives::SetUp();
        // A fatal failure here makes the framework skip the test body, so the tests can use root
        // without checking it.
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Model", root.out()), 0);
    }
    Key root;
};

struct StoredValue {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
};

// Reports a failed read under the value's name and carries on, so the caller's comparisons still
// run.
StoredValue Read(HKEY key, std::string_view name) {
    StoredValue value{0, {}};
    EXPECT_EQ(RegQueryValueEx(key, name, value.type, value.data, kUnlimitedRoom), 0) << name;
    return value;
}

}  // namespace

TEST_F(RegistryModelTest, NamesMatchInAnyCaseAndKeepTheirFirstSpelling) {
    Key a, b;
    ASSERT_EQ(RegCreateKey(root, "MixedCase", a.out()), 0);
    ASSERT_EQ(RegCreateKey(root, "MIXEDCASE", b.out()), 0);  // opens the same key
    ASSERT_EQ(SetText(b, "MaxRequests", "10"), 0);
    // Written through the other handle and in another spelling: the data is replaced, but the name
    // stays as first given.
    ASSERT_EQ(SetText(a, "maxREQUESTS", "20"), 0);

    EXPECT_EQ(Subkeys(root), std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(ValueNames(a), std::vector<std::string>{"MaxRequests"});
    EXPECT_EQ(GetText(b, "MAXREQUESTS"), "20");
    // Only ASCII letters fold.
    Key umlaut;
    // These bytes are a capital A with umlaut in UTF-8, and those opened below are the small one.
    // They stay two different names, so the open gives 2, not found.
    ASSERT_EQ(RegCreateKey(root, "\xC3\x84rger", umlaut.out()), 0);
    Key other;
    EXPECT_EQ(RegOpenKeyEx(root, "\xC3\xA4rger", KEY_READ, other.out()), 2);
}

TEST_F(RegistryModelTest, SubkeysEnumerateInFoldedOrder) {
    // Compared as b, a, c, _x and b1. Plain byte order would put A and B1 before _x instead.
    for (const char* name : {"b", "A", "c", "_x", "B1"}) {
        Key k;
        ASSERT_EQ(RegCreateKey(root, name, k.out()), 0);
    }
    // '_' sorts before the folded letters but after the capitals.
    EXPECT_EQ(Subkeys(root), (std::vector<std::string>{"_x", "A", "b", "B1", "c"}));
}

TEST_F(RegistryModelTest, ValuesEnumerateInInsertionOrderAndReplacingKeepsThePlace) {
    for (const char* name : {"zulu", "alpha", "mike"}) ASSERT_EQ(SetText(root, name, name), 0);
    ASSERT_EQ(SetText(root, "ALPHA", "again"), 0);
    EXPECT_EQ(ValueNames(root), (std::vector<std::string>{"zulu", "alpha", "mike"}));
    // Deleting gives up the place: the value set next goes to the end and brings its new spelling
    // "Alpha", whereas replacing above kept both place and spelling.
    ASSERT_EQ(RegDeleteValue(root, "alpha"), 0);
    ASSERT_EQ(SetText(root, "Alpha", "new"), 0);
    EXPECT_EQ(ValueNames(root), (std::vector<std::string>{"zulu", "mike", "Alpha"}));
}

TEST_F(RegistryModelTest, DataAndTypesAreKeptExactly) {
    struct Case {
        std::string name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // The store must not tidy what it is given: no terminator added or cut, an unknown type number
    // kept, empty data still a value. The last row has a name of 2,000 characters and 70,000 bytes
    // of data.
    const std::vector<Case> cases = {
        {"", REG_SZ, TextData("default value")},
        {"NoTerminator", REG_SZ, {'a', 'b'}},
        {"TwoTerminators", REG_SZ, {'a', 0, 0}},
        {"Empty", REG_SZ, {}},
        {"Binary", REG_BINARY, {0, 255, 0, 1}},
        {"Dword", REG_DWORD, {15, 0, 0, 0}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"Odd type", 0x12345, {9}},
        {std::string(2000, 'n'), REG_BINARY, std::vector<std::uint8_t>(70000, 7)},
    };
    for (const Case& c : cases) {
        // Only the start of the name goes into the message, because of the row with the very long
        // one.
        ASSERT_EQ(RegSetValueEx(root, c.name, c.type, c.data.data(), c.data.size()), 0) << c.name.substr(0, 20);
    }
    // Without the reset, the values could be answered from memory and the test would say nothing
    // about the file.
    platform::ResetLocalRegistry();  // read back from the file
    Key again;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Model", KEY_READ, again.out()), 0);
    for (const Case& c : cases) {
        StoredValue value = Read(again, c.name);
        EXPECT_EQ(value.type, c.type) << c.name.substr(0, 20);
        EXPECT_EQ(value.data, c.data) << c.name.substr(0, 20);
    }
}

TEST_F(RegistryModelTest, CreateMakesEveryMissingLevel) {
    Key deep;
    ASSERT_EQ(RegCreateKey(root, "One\\Two\\Three", deep.out()), 0);
    ASSERT_EQ(SetText(deep, "Here", "yes"), 0);
    Key two;
    // Opened from the hive's root in lower case, which shows that the middle level is a full key
    // and that each part of a path matches in any case.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\model\\one\\two", KEY_READ, two.out()), 0);
    EXPECT_EQ(Subkeys(two), std::vector<std::string>{"Three"});
    Key same;
    // Creating a path that exists opens it, so the value set before is still there.
    ASSERT_EQ(RegCreateKey(root, "one\\TWO\\three", same.out()), 0);
    EXPECT_EQ(GetText(same, "Here"), "yes");
}

TEST_F(RegistryModelTest, DeleteKeyRemovesItsValues) {
    Key leaf;
    ASSERT_EQ(RegCreateKey(root, "Leaf", leaf.out()), 0);
    ASSERT_EQ(SetText(leaf, "V", "1"), 0);
    // The handle leaf is still open, which does not stop the delete.
    ASSERT_EQ(RegDeleteKey(root, "LEAF"), 0);
    Key again;
    // The same name is created again because values left behind by the delete would show up here.
    ASSERT_EQ(RegCreateKey(root, "Leaf", again.out()), 0);
    EXPECT_EQ(ValueNames(again), std::vector<std::string>{});
}

TEST_F(RegistryModelTest, EnumerationSeesChangesMadeBetweenIndexes) {
    for (const char* name : {"B", "C"}) {
        Key k;
        ASSERT_EQ(RegCreateKey(root, name, k.out()), 0);
    }
    std::string name;
    ASSERT_EQ(RegEnumKeyEx(root, 0, name, kUnlimitedRoom), 0);
    EXPECT_EQ(name, "B");
    {
        Key other, added;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Model", KEY_ALL_ACCESS, other.out()), 0);
        // Added through a second handle, so root has to see a change it did not make itself.
        ASSERT_EQ(RegCreateKey(other, "A", added.out()), 0);
    }
    // An index is a position in the list as it is at the call, not in a snapshot. B moved from 0
    // to 1, so a walk that continues here meets it twice.
    ASSERT_EQ(RegEnumKeyEx(root, 1, name, kUnlimitedRoom), 0);
    EXPECT_EQ(name, "B");  // the list is now A, B, C

    ASSERT_EQ(SetText(root, "x", "1"), 0);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(RegEnumValue(root, 0, name, kUnlimitedRoom, type, data, kUnlimitedRoom), 0);
    ASSERT_EQ(RegDeleteValue(root, "x"), 0);
    // 259 is ERROR_NO_MORE_ITEMS: index 0 held a value a moment ago and is now past the end.
    EXPECT_EQ(RegEnumValue(root, 0, name, kUnlimitedRoom, type, data, kUnlimitedRoom), 259);
}

TEST_F(RegistryModelTest, BatchAppliesEveryOperation) {
    Key section;
    ASSERT_EQ(RegCreateKey(root, "Section\\Old", section.out()), 0);
    ASSERT_EQ(SetText(root, "Stale", "1"), 0);

    platform::RegistryBatch batch;
    // Operations run in the order they were added. The old Section must go first, or the delete
    // would take the new one with it.
    batch.DeleteTree("Section");
    batch.CreateKey("Section\\New");
    // Section exists again at this point because creating Section\New made the level above it.
    batch.SetText("Section", "A", "1");
    batch.SetValue("Section\\New", "B", REG_BINARY, {1, 2});
    batch.DeleteValue("", "Stale");
    // In a batch, deleting what is not there is no error, whether the value, its key or the whole
    // tree is missing. RegDeleteValue by itself returns 2 for a missing value.
    batch.DeleteValue("", "NeverThere");
    batch.DeleteValue("Nowhere", "X");
    batch.DeleteTree("AlsoNowhere");
    ASSERT_EQ(RegApplyBatch(root, batch), 0);

    Key result;
    ASSERT_EQ(RegOpenKeyEx(root, "Section", KEY_READ, result.out()), 0);
    EXPECT_EQ(Subkeys(result), std::vector<std::string>{"New"});
    EXPECT_EQ(GetText(result, "A"), "1");
    EXPECT_EQ(ValueNames(root), std::vector<std::string>{});
}

TEST_F(RegistryModelTest, BatchWithAnEmptyPathEmptiesTheKeyItself) {
    Key sub;
    ASSERT_EQ(RegCreateKey(root, "Sub\\Deeper", sub.out()), 0);
    ASSERT_EQ(SetText(root, "V", "1"), 0);
    platform::RegistryBatch batch;
    // An empty path means the key the batch is applied to. Its subkeys and values go, but the key
    // itself stays, so W can be set in it and root remains usable.
    batch.DeleteTree("");
    batch.SetText("", "W", "2");
    ASSERT_EQ(RegApplyBatch(root, batch), 0);
    EXPECT_EQ(Subkeys(root), std::vector<std::string>{});
    EXPECT_EQ(ValueNames(root), std::vector<std::string>{"W"});
}

TEST_F(RegistryModelTest, FailingBatchChangesNothing) {
    Key child;
    ASSERT_EQ(RegCreateKey(root, "Child", child.out()), 0);
    ASSERT_EQ(SetText(root, "Kept", "old"), 0);

    platform::RegistryBatch batch;
    batch.SetText("", "Kept", "new");
    batch.DeleteTree("Child");
    batch.CreateKey("Made");
    // Placed in the middle so that a replaced value, a deleted tree and a new key come before it
    // and must all be undone, while "After" must not be applied.
    batch.SetText("Missing", "X", "1");  // fails: no such key
    batch.SetText("", "After", "1");
    EXPECT_EQ(RegApplyBatch(root, batch), 2);

    EXPECT_EQ(GetText(root, "Kept"), "old");
    EXPECT_EQ(Subkeys(root), std::vector<std::string>{"Child"});
    EXPECT_EQ(ValueNames(root), std::vector<std::string>{"Kept"});
}

namespace {

// Joins the name to itself with backslashes: 3 levels give k\k\k, and 0 give an empty path.
std::string Chain(std::size_t levels, const char* name = "k") {
    std::string path;
    for (std::size_t i = 0; i < levels; ++i) path += (i ? "\\" : "") + std::string(name);
    return path;
}

}  // namespace

TEST_F(RegistryModelTest, KeysDeeperThanTheLimitAndNulNamesAreRefusedEveryWay) {
    Key deep;
    // Twelve levels are left below this key, so a chain of 12 under it just reaches the limit and
    // one of 13 is the first to pass it.
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, Chain(kMaxKeyDepth - 12), deep.out()), 0);
    // The length is given because a literal without it would end at the NUL and leave only "a".
    const std::string nul("a\0b", 3);
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas that capture nothing, so the handle and the
        // name come in as arguments.
        long (*make)(HKEY deep, const std::string& nul);
        long expected;
    };
    const std::vector<Case> cases = {
        {"create at the limit", [](HKEY, const std::string&) {
             Key k;
             return RegCreateKey(HKEY_LOCAL_MACHINE, Chain(kMaxKeyDepth, "d"), k.out());
         }, 0},
        {"create one past it", [](HKEY, const std::string&) {
             Key k;
             return RegCreateKey(HKEY_LOCAL_MACHINE, Chain(kMaxKeyDepth + 1, "e"), k.out());
         }, 87},
        {"create 25,000 levels", [](HKEY, const std::string&) {
             Key k;
             return RegCreateKey(HKEY_LOCAL_MACHINE, Chain(25000, "f"), k.out());
         }, 87},
        {"create below a deep handle, to the limit", [](HKEY d, const std::string&) {
             Key k;
             return RegCreateKey(d, Chain(12, "g"), k.out());
         }, 0},
        {"create below a deep handle, past it", [](HKEY d, const std::string&) {
             Key k;
             return RegCreateKey(d, Chain(13, "h"), k.out());
         }, 87},
        {"batch past the limit", [](HKEY d, const std::string&) {
             platform::RegistryBatch batch;
             // A valid operation ahead of the bad one: "fine" must not be left behind when the
             // batch is refused with 87, ERROR_INVALID_PARAMETER.
             batch.CreateKey("fine");
             batch.CreateKey(Chain(13, "i"));
             return RegApplyBatch(d, batch);
         }, 87},
        {"key name with NUL", [](HKEY, const std::string& n) {
             Key k;
             // Only the second part of the path is bad, yet Fresh must not be created either; the
             // open at the end checks this.
             return RegCreateKey(HKEY_LOCAL_MACHINE, "Fresh\\" + n, k.out());
         }, 87},
        {"value name with NUL", [](HKEY d, const std::string& n) { return SetText(d, n, "x"); }, 87},
        {"batch key name with NUL", [](HKEY d, const std::string& n) {
             platform::RegistryBatch batch;
             batch.CreateKey("fine");
             batch.CreateKey(n);
             return RegApplyBatch(d, batch);
         }, 87},
        {"batch value name with NUL", [](HKEY d, const std::string& n) {
             platform::RegistryBatch batch;
             batch.CreateKey("fine");
             batch.SetText("", n, "x");
             return RegApplyBatch(d, batch);
         }, 87},
    };
    for (const Case& c : cases) EXPECT_EQ(c.make(deep.handle, nul), c.expected) << c.what;
    // Of the requests made below deep, only the chain of 12 succeeded, so g is its one subkey: no
    // h or i from the long chains and no "fine" from the batches.
    EXPECT_EQ(Subkeys(deep), (std::vector<std::string>{"g"})) << "refused requests left nothing behind";
    EXPECT_EQ(ValueNames(deep), std::vector<std::string>{});
    Key fresh;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Fresh", KEY_READ, fresh.out()), 2);
    // The long chain is looked up from the root and gives 2, not found.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, Chain(kMaxKeyDepth + 1, "e"), KEY_READ, fresh.out()), 2);
}

TEST_F(RegistryModelTest, SplitAndFold) {
    // Empty parts from doubled or trailing backslashes are dropped, so a path of backslashes alone
    // has no parts.
    EXPECT_EQ(platform::SplitKeyPath("A\\\\B\\"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(platform::SplitKeyPath("\\"), std::vector<std::string>{});
    // A to Z become small letters, while the two bytes of the umlaut pass through unchanged.
    EXPECT_EQ(platform::FoldName("MaxRequests_\xC3\x84Z"), "maxrequests_\xC3\x84z");
}
