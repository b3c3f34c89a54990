// SPDX-License-Identifier: GPL-3.0-or-later
// The codes of the Reg* functions on the local store: a table of operations
// on a small fixed tree with the code each must give.
#include "TempHives.h"

#include <functional>

namespace {

// HKLM\Software\Test { Name = "Value", Number = REG_DWORD 7 } with the
// subkeys Child (which has a subkey Grand) and Leaf.
class RegistryCodesTest : public TempHives {
public:
    // The base fixture runs first, so the tree is built on what it sets up. The index checks count
    // on exactly this tree: two values with Name at index 0 and two subkeys with Child at index 0,
    // so index 2 is past the end of both lists. One more value or subkey here would shift those
    // limits.
    void SetUp() override {
        TempHives::SetUp();
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Test", test.out()), 0);
        ASSERT_EQ(SetText(test, "Name", "Value"), 0);
        // A REG_DWORD is four bytes with the lowest first, so 7 is written as 7, 0, 0, 0.
        const std::uint8_t seven[4] = {7, 0, 0, 0};
        ASSERT_EQ(RegSetValueEx(test, "Number", REG_DWORD, seven, 4), 0);
        Key grand, leaf;
        // One call makes two levels, as Child does not exist yet. Grand is what makes deleting
        // Child give 5 in the table below.
        ASSERT_EQ(RegCreateKey(test, "Child\\Grand", grand.out()), 0);
        ASSERT_EQ(RegCreateKey(test, "Leaf", leaf.out()), 0);
    }

    long OpenAndClose(HKEY parent, std::string_view path, REGSAM access) {
        Key key;
        return RegOpenKeyEx(parent, path, access, key.out());
    }
    // Static and given its handle, so that a lambda holding just the HKEY from WithAccess can call
    // it too. Type and data are dropped; only the code counts. Room is in bytes: the text "Value"
    // takes 5 + 1 for its terminator, so 6 gives 0 and 5 gives 234.
    static long QueryOn(HKEY key, std::string_view name, std::uint32_t room) {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        return RegQueryValueEx(key, name, type, data, room);
    }
    long Query(std::string_view name, std::uint32_t room) { return QueryOn(test, name, room); }
    // The room for a key name includes the terminator: "Child" at index 0 needs 5 + 1 = 6, so a
    // room of 5 gives 234.
    long EnumKey(std::uint32_t index, std::uint32_t room) {
        std::string name;
        return RegEnumKeyEx(test, index, name, room);
    }
    // Name and data have separate limits, and either one can give 234. At index 0 "Name" needs 4 +
    // 1 = 5 and its data 6, so the rooms 5 and 6 fit, while 4 and 6 or 5 and 5 do not.
    long EnumValue(std::uint32_t index, std::uint32_t nameRoom, std::uint32_t dataRoom) {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        return RegEnumValue(test, index, name, nameRoom, type, data, dataRoom);
    }
    // RegSetKeyValue of a text below key, then the text read back there.
    static std::string SetBelow(HKEY key, std::string_view path, std::string_view name) {
        std::vector<std::uint8_t> data = TextData("set");
        long rc = RegSetKeyValue(key, path, name, REG_SZ, data.data(), data.size());
        Key check;
        // The text is read through a second handle opened with KEY_READ, so the check does not
        // depend on the rights of key. An empty path opens key itself again.
        if (rc == 0) rc = RegOpenKeyEx(key, path, KEY_READ, check.out());
        // A failure comes back as its code in decimal, such as "87", and success as the stored
        // text "set", so one string tells both apart.
        return rc != 0 ? std::to_string(rc) : GetText(check, name);
    }
    // Opens Software\Test with access and runs op on that handle.
    long WithAccess(REGSAM access, const std::function<long(HKEY)>& op) {
        // If the open fails, its code is returned and op does not run. The handle given to op
        // belongs to the local Key, so op must not keep it.
        Key key;
        long rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", access, key.out());
        return rc != 0 ? rc : op(key);
    }

    // Stays public along with the helpers: the case lambdas reach them through a RegistryCodesTest
    // reference, which protected access from the derived test class would not allow.
    Key test;
};

struct CodeCase {
    const char* what;
    // Takes the fixture as an argument, so the table's lambdas need no capture.
    std::function<long(RegistryCodesTest&)> op;
    long expected;
};

}  // namespace

TEST_F(RegistryCodesTest, EachOperationGivesItsCode) {
    // The cases share one tree and run from top to bottom, so a case that changes it has to stand
    // after those that count on the old state. The write handle case adds the value X and
    // therefore comes after the value enumerations. The refused deletes must leave Name in place,
    // because the read and write handle case still reads it.
    const std::vector<CodeCase> cases = {
        {"open existing, other letter case", [](auto& t) { return t.OpenAndClose(HKEY_LOCAL_MACHINE, "SOFTWARE\\test\\CHILD", KEY_READ); }, 0},
        {"open with doubled and trailing backslashes", [](auto& t) { return t.OpenAndClose(HKEY_LOCAL_MACHINE, "Software\\\\Test\\", KEY_READ); }, 0},
        {"open the hive root", [](auto& t) { return t.OpenAndClose(HKEY_LOCAL_MACHINE, "", KEY_READ); }, 0},
        {"open missing", [](auto& t) { return t.OpenAndClose(t.test, "Missing", KEY_READ); }, 2},
        {"open below missing", [](auto& t) { return t.OpenAndClose(t.test, "Missing\\Deeper", KEY_ALL_ACCESS); }, 2},
        {"open a value name as key", [](auto& t) { return t.OpenAndClose(t.test, "Name", KEY_READ); }, 2},
        {"query missing value", [](auto& t) { return t.Query("Missing", kUnlimitedRoom); }, 2},
        {"query with exact room", [](auto& t) { return t.Query("Name", 6); }, 0},
        {"query with too little room", [](auto& t) { return t.Query("Name", 5); }, 234},
        {"query other letter case", [](auto& t) { return t.Query("nAME", 6); }, 0},
        {"enum key name fits with terminator", [](auto& t) { return t.EnumKey(0, 6); }, 0},
        {"enum key name without room for terminator", [](auto& t) { return t.EnumKey(0, 5); }, 234},
        {"enum key last index", [](auto& t) { return t.EnumKey(1, kUnlimitedRoom); }, 0},
        {"enum key past end", [](auto& t) { return t.EnumKey(2, kUnlimitedRoom); }, 259},
        {"enum value name fits", [](auto& t) { return t.EnumValue(0, 5, 6); }, 0},
        {"enum value name too long", [](auto& t) { return t.EnumValue(0, 4, 6); }, 234},
        {"enum value data too big", [](auto& t) { return t.EnumValue(0, 5, 5); }, 234},
        {"enum value past end", [](auto& t) { return t.EnumValue(2, kUnlimitedRoom, kUnlimitedRoom); }, 259},
        {"delete missing value", [](auto& t) { return RegDeleteValue(t.test, "Missing"); }, 2},
        {"delete missing key", [](auto& t) { return RegDeleteKey(t.test, "Missing"); }, 2},
        {"delete key with subkeys", [](auto& t) { return RegDeleteKey(t.test, "Child"); }, 5},
        {"delete the hive root", [](auto&) { return RegDeleteKey(HKEY_LOCAL_MACHINE, ""); }, 5},
        {"set value on a read handle", [](auto& t) { return t.WithAccess(KEY_READ, [](HKEY k) { return SetText(k, "X", "1"); }); }, 5},
        {"delete value on a read handle", [](auto& t) { return t.WithAccess(KEY_READ, [](HKEY k) { return RegDeleteValue(k, "Name"); }); }, 5},
        {"create on a read handle", [](auto& t) { return t.WithAccess(KEY_READ, [](HKEY k) { Key c; return RegCreateKey(k, "New", c.out()); }); }, 5},
        {"query on a write handle", [](auto& t) { return t.WithAccess(KEY_WRITE, [](HKEY k) { return QueryOn(k, "Name", kUnlimitedRoom); }); }, 5},
        {"enum keys on a write handle", [](auto& t) { return t.WithAccess(KEY_WRITE, [](HKEY k) { std::string n; return RegEnumKeyEx(k, 0, n, 99); }); }, 5},
        {"set value on a write handle", [](auto& t) { return t.WithAccess(KEY_WRITE, [](HKEY k) { return SetText(k, "X", "1"); }); }, 0},
        {"read and write handle reads", [](auto& t) { return t.WithAccess(KEY_READ_WRITE, [](HKEY k) { return GetText(k, "Name") == "Value" ? 0L : 1L; }); }, 0},
        {"connect without a connector", [](auto&) { Key k; return RegConnectRegistry("\\\\elsewhere", HKEY_LOCAL_MACHINE, k.out()); }, 1722},
        {"null handle", [](auto&) { Key k; return RegOpenKeyEx(nullptr, "Software", KEY_READ, k.out()); }, 6},
    };
    // EXPECT rather than ASSERT, so that one wrong code does not hide the results of the later
    // cases.
    for (const CodeCase& c : cases) EXPECT_EQ(c.op(*this), c.expected) << c.what;
}

// Setting a value below a key opens the key as opening with full access
// does, and creates it only when it is missing.
TEST_F(RegistryCodesTest, SettingBelowAKeyOpensOrCreatesIt) {
    std::string tooDeep;
    // Builds a path of 600 levels, each a one-letter name with its backslash, 1200 characters in
    // all.
    for (int i = 0; i < 600; ++i) tooDeep += "D\\";
    struct Case {
        const char* what;
        std::function<std::string(RegistryCodesTest&)> op;
        std::string expected;
    };
    // These cases share one tree as well. Leaf can be set below a read handle because it exists
    // and is opened with its own access, while Other would have to be created, which that handle
    // may not do. The name with a NUL is built with the length 3, as the literal alone would end
    // after "a". std::stol needs a number, so an unexpected "set" there would throw.
    const Case cases[] = {
        {"an existing key", [](auto& t) { return SetBelow(t.test, "Child\\grand", "X"); }, "set"},
        {"the key itself", [](auto& t) { return SetBelow(t.test, "", "Name"); }, "set"},
        {"a missing key, every level made", [](auto& t) { return SetBelow(t.test, "New\\Deeper", "X"); }, "set"},
        {"an existing key below a read handle",
         [](auto& t) { return std::to_string(t.WithAccess(KEY_READ, [](HKEY k) { return SetBelow(k, "Leaf", "X") == "set" ? 0L : 1L; })); }, "0"},
        {"a missing key below a read handle",
         [](auto& t) { return std::to_string(t.WithAccess(KEY_READ, [](HKEY k) { return std::stol(SetBelow(k, "Other", "X")); })); }, "5"},
        {"a name holding a NUL character", [](auto& t) { return SetBelow(t.test, "Made", std::string("a\0b", 3)); }, "87"},
        {"a key too deep to be made", [&](auto& t) { return SetBelow(t.test, tooDeep, "X"); }, "87"},
        {"no data for a size", [](auto& t) { return std::to_string(RegSetKeyValue(t.test, "Leaf", "X", REG_BINARY, nullptr, 2)); }, "87"},
        {"no handle", [](auto&) { return std::to_string(RegSetKeyValue(nullptr, "Leaf", "X", REG_BINARY, nullptr, 0)); }, "6"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.op(*this), c.expected) << c.what;
    // The key is created before the value name is refused, and the failure does not undo that.
    EXPECT_EQ(OpenAndClose(test, "Made", KEY_READ), 0) << "a key made before a failed set stays";
    EXPECT_EQ(OpenAndClose(test, "Other", KEY_READ), 2);
    // Not even the first level exists, so the depth is refused before anything is created.
    EXPECT_EQ(OpenAndClose(test, "D", KEY_READ), 2) << "nothing of a key too deep is made";
}

TEST_F(RegistryCodesTest, RoomTooSmallFillsNothingIn) {
    // Starts at a value other than REG_SZ, so the check below shows that the type is filled in
    // even when the data does not fit.
    std::uint32_t type = 99;
    std::vector<std::uint8_t> data = {1, 2, 3};
    EXPECT_EQ(RegQueryValueEx(test, "Name", type, data, 2), 234);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_TRUE(data.empty());

    // Unlike the data vector, which is emptied, the name string keeps its old content when a room
    // of 3 is too small for "Child".
    std::string name = "unchanged";
    EXPECT_EQ(RegEnumKeyEx(test, 0, name, 3), 234);
    EXPECT_EQ(name, "unchanged");
}

TEST_F(RegistryCodesTest, HandleOfDeletedKeyGives1018) {
    Key leaf;
    // Full access, so that missing rights cannot be the cause of any code below.
    ASSERT_EQ(RegOpenKeyEx(test, "Leaf", KEY_ALL_ACCESS, leaf.out()), 0);
    ASSERT_EQ(SetText(leaf, "Before", "1"), 0);
    // Deletes by another path while leaf is still open; the open handle does not prevent it.
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Test\\Leaf"), 0);
    // A new key of the same name is another key.
    Key again;
    ASSERT_EQ(RegCreateKey(test, "Leaf", again.out()), 0);

    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    Key child;
    EXPECT_EQ(RegQueryValueEx(leaf, "Before", type, data, kUnlimitedRoom), 1018);
    // 1018 and not 2: the deleted key is noticed before the value name is looked up. The same
    // holds below for the subkey Sub, which never existed.
    EXPECT_EQ(RegQueryValueEx(leaf, "Missing", type, data, kUnlimitedRoom), 1018);
    EXPECT_EQ(RegEnumKeyEx(leaf, 0, name, kUnlimitedRoom), 1018);
    EXPECT_EQ(RegEnumValue(leaf, 0, name, kUnlimitedRoom, type, data, kUnlimitedRoom), 1018);
    EXPECT_EQ(SetText(leaf, "After", "1"), 1018);
    EXPECT_EQ(RegDeleteValue(leaf, "Before"), 1018);
    EXPECT_EQ(RegOpenKeyEx(leaf, "", KEY_READ, child.out()), 1018);
    EXPECT_EQ(RegOpenKeyEx(leaf, "Sub", KEY_READ, child.out()), 1018);
    EXPECT_EQ(RegCreateKey(leaf, "Sub", child.out()), 1018);
    EXPECT_EQ(RegDeleteKey(leaf, "Sub"), 1018);
    platform::RegistryBatch batch;
    batch.SetText("", "X", "1");
    EXPECT_EQ(RegApplyBatch(leaf, batch), 1018);
    EXPECT_EQ(SetBelow(leaf, "", "X"), "1018");
    EXPECT_EQ(SetBelow(leaf, "Sub", "X"), "1018");
    // The new Leaf has no values, so none of the writes through the old handle reached the key
    // that now has its name.
    EXPECT_EQ(ValueNames(again), std::vector<std::string>{});
}

TEST_F(RegistryCodesTest, ConnectUsesTheInstalledConnector) {
    // Static, so the lambda can write to it without a capture.
    static std::string seen;
    platform::SetRemoteConnector([](std::string_view machine, HKEY, HKEY* result) -> long {
        seen = machine;
        *result = nullptr;
        return 53;
    });
    Key remote;
    EXPECT_EQ(RegConnectRegistry("\\\\far", HKEY_LOCAL_MACHINE, remote.out()), 53);
    EXPECT_EQ(seen, "\\\\far");
    // Removes the connector again, since the table above expects 1722 when none is installed. The
    // checks before this line are EXPECTs, so a failed one still gets here.
    platform::SetRemoteConnector(nullptr);

    // A plain HKEY, because closing it is itself part of the test. An empty machine name needs no
    // connector and gives back the predefined handle.
    HKEY local = nullptr;
    EXPECT_EQ(RegConnectRegistry("", HKEY_LOCAL_MACHINE, &local), 0);
    EXPECT_EQ(local, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegCloseKey(local), 0);  // predefined: stays usable
    EXPECT_EQ(GetText(test, "Name"), "Value");
}
