// SPDX-License-Identifier: GPL-3.0-or-later
// The remote registry through the stand-in ssh: writes reach only the named
// machine, every operation gives what the local store gives, the client's
// snapshots never hide a write, and one connection lives as long as its keys.
#include "RemoteTestSupport.h"

#include "config/ListedSection.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "platform/SystemError.h"
#include "platform/registry/BatchConflict.h"
#include "platform/registry/Journal.h"
#include "platform/registry/KeyTree.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteKey.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using remote_test::Dump;
using remote_test::Hex;
using remote_test::Text;

// The derived class is empty: state and setup are those of RemoteWorld, and the name gives these
// tests a suite of their own.
class RemoteRegistryTest : public remote_test::RemoteWorld {};

// The assertion returns from this helper alone, so after a failed set the calling test runs on
// without the value. The message carries the value name, which is what tells several calls in one
// test apart.
void Set(HKEY key, const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
    ASSERT_EQ(RegSetValueEx(key, name, type, data.data(), data.size()), 0) << name;
}

// The stored bytes are those Text gives, with the terminating NUL: "alpha" becomes 61 6c 70 68 61
// 00, six bytes. Expected dumps and the rooms passed to queries have to count that last byte.
void SetText(HKEY key, const std::string& name, const std::string& text) { Set(key, name, REG_SZ, Text(text)); }

TEST_F(RemoteRegistryTest, WritesReachTheNamedMachineAndNothingElse) {
    HKEY local = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Pellory", &local), 0);
    SetText(local, "Where", "local");
    RegCloseKey(local);
    // Taken after the local write, so the local store is not empty when the remote work starts.
    // The equal dump further down then shows both that nothing was added here and that the same
    // path on the remote machine did not change this key.
    std::string localBefore = Dump(HKEY_LOCAL_MACHINE);

    HKEY hive = Connect("alpha");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(hive, "Software\\Pellory\\Vestrel", &key), 0);
    SetText(key, "Name", "alpha");
    Set(key, "Count", REG_DWORD, {7, 0, 0, 0});
    SetText(key, "Gone", "x");
    EXPECT_EQ(RegDeleteValue(key, "Gone"), 0);
    // Paths in a batch are relative to the key it is applied to, so "Server" ends up as
    // Software\Pellory\Vestrel\Server in the dump below.
    platform::RegistryBatch batch;
    batch.CreateKey("Server");
    batch.SetText("Server", "MaxRequests", "10");
    batch.CreateKey("Empty");
    EXPECT_EQ(RegApplyBatch(key, batch), 0);
    RegCloseKey(key);
    RegCloseKey(hive);

    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE), localBefore);
    // Each value line is name, type number and data in hex: the DWORD 7 shows as type 4 and its
    // little-endian bytes 07000000. "Gone" must be absent because it was deleted, and the parents
    // made on the way to Vestrel appear as keys of their own.
    EXPECT_EQ(DumpMachine("alpha"),
              "[]\n[Software]\n[Software\\Pellory]\n[Software\\Pellory\\Vestrel]\n"
              "  Name 1 616c70686100\n  Count 4 07000000\n"
              "[Software\\Pellory\\Vestrel\\Empty]\n"
              "[Software\\Pellory\\Vestrel\\Server]\n  MaxRequests 1 313000\n");
    EXPECT_FALSE(std::filesystem::exists(machines / "beta" / "registry"));
    // One entry for the whole test: key creation, value writes, the delete and the batch all went
    // through the connection that Connect opened.
    EXPECT_EQ(Invocations(), std::vector<std::string>{"alpha"});
}

// The same steps on the local store and on a remote machine must give the
// same codes, the same data and the same final tree.
struct ParityCase {
    // Also the last part of the registry path the case runs under (Parity\name), so it has to be
    // unique among the cases and must not contain a backslash.
    const char* name;
    // Gets a freshly seeded key that the caller dumps and closes afterwards, so a case must not
    // close base. Only what goes into log, and what is left in the tree, is compared; a code that
    // is not logged goes unnoticed. Nothing that differs between the two sides by nature may be
    // logged.
    std::function<void(HKEY base, std::ostringstream& log)> run;
};

// Type 99 and the byte EE are markers set before the call. If a failing query leaves its outputs
// alone they show up in the log, so the comparison covers what a call does to its outputs on
// failure as well as its code. A successful read of "two" gives "0/1/74776f00 ".
std::string Query(HKEY key, const std::string& name, std::uint32_t room) {
    std::uint32_t type = 99;
    std::vector<std::uint8_t> data{0xEE};
    long code = RegQueryValueEx(key, name, type, data, room);
    return std::to_string(code) + "/" + std::to_string(type) + "/" + Hex(data) + " ";
}

// Works like Query, with "?" as the marker for the name. The two rooms are passed separately so
// that a case can make the name fit and the data not, or the other way round.
std::string EnumValue(HKEY key, std::uint32_t index, std::uint32_t nameRoom, std::uint32_t dataRoom) {
    std::string name = "?";
    std::uint32_t type = 99;
    std::vector<std::uint8_t> data{0xEE};
    long code = RegEnumValue(key, index, name, nameRoom, type, data, dataRoom);
    return std::to_string(code) + "/" + name + "/" + std::to_string(type) + "/" + Hex(data) + " ";
}

// The "?" stays in the log when the call does not touch the name, which tells an untouched output
// from an emptied one.
std::string EnumKey(HKEY key, std::uint32_t index, std::uint32_t room) {
    std::string name = "?";
    long code = RegEnumKeyEx(key, index, name, room);
    return std::to_string(code) + "/" + name + " ";
}

// With out given, the handle goes to the caller, who has to close it; without it, a handle that
// was opened is closed here and just the code is kept. The path is part of the text, so a chain of
// opens in one log line stays readable: "open(OnBeta)=2 ".
std::string OpenCode(HKEY parent, const std::string& path, REGSAM access, HKEY* out = nullptr) {
    HKEY key = nullptr;
    long code = RegOpenKeyEx(parent, path, access, &key);
    if (out != nullptr)
        *out = key;
    else if (key != nullptr)
        RegCloseKey(key);
    return "open(" + path + ")=" + std::to_string(code) + " ";
}

// Returns the code instead of asserting on it as SetText does, for writes that are expected to be
// refused or whose outcome is to be compared.
long SetCode(HKEY key, const std::string& name, const std::string& text) {
    auto data = Text(text);
    return RegSetValueEx(key, name, REG_SZ, data.data(), data.size());
}

// Names the key by a path below an open one, so that no handle for the target is needed. An empty
// path means the key itself.
long SetBelow(HKEY key, const std::string& path, const std::string& name, const std::string& text) {
    auto data = Text(text);
    return RegSetKeyValue(key, path, name, REG_SZ, data.data(), data.size());
}

// The cases count on this content: five values (one unnamed, one of zero length, one with zero
// bytes inside and at its end) and three direct subkeys, A, B and LongerName. Adding to it shifts
// the indexes at which their enumeration loops run past the end.
void Seed(HKEY base) {
    SetText(base, "Name", "hello");
    Set(base, "Count", REG_DWORD, {5, 0, 0, 0});
    SetText(base, "", "default");
    Set(base, "Blob", REG_BINARY, {0, 1, 2, 0});
    Set(base, "Empty", REG_BINARY, {});
    // "B\\C" also creates B on the way, which gives the cases a key that has a child and so cannot
    // be treated like the childless A.
    for (const char* path : {"A", "B\\C", "LongerName"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKey(base, path, &sub), 0);
        RegCloseKey(sub);
    }
}

const ParityCase kParityCases[] = {
    {"query rooms",
     [](HKEY base, std::ostringstream& log) {
         HKEY key = nullptr;
         log << OpenCode(base, "", KEY_READ, &key);
         // The rooms sit on the edges: "hello" takes 6 bytes with its NUL, so 6 just fits and 5 is
         // one short; Blob has 4 bytes against a room of 3, Count has 4 against 4, and Empty has
         // none against 0. "NAME" asks for the same value in another case.
         for (auto [name, room] : {std::pair<const char*, std::uint32_t>{"Name", kUnlimitedRoom}, {"Name", 6},
                                   {"Name", 5}, {"NAME", 100}, {"", 100}, {"Empty", 0}, {"Blob", 3},
                                   {"Missing", 100}, {"Count", 4}})
             log << Query(key, name, room);
         RegCloseKey(key);
     }},
    {"value enumeration rooms",
     [](HKEY base, std::ostringstream& log) {
         HKEY key = nullptr;
         log << OpenCode(base, "", KEY_ALL_ACCESS, &key);
         // With five seeded values, indexes 5 and 6 lie past the end. Data room 4 holds Count and
         // Blob but not the six bytes of "hello", and name room 5 is as long as the names Count
         // and Empty, so name and data reach their limits in different combinations.
         for (std::uint32_t i = 0; i < 7; ++i)
             log << EnumValue(key, i, kUnlimitedRoom, kUnlimitedRoom) << EnumValue(key, i, 5, 4)
                 << EnumValue(key, i, 6, 6);
         RegCloseKey(key);
     }},
    {"key enumeration rooms",
     [](HKEY base, std::ostringstream& log) {
         HKEY key = nullptr;
         log << OpenCode(base, "", KEY_READ, &key);
         // Indexes 3 and 4 are past the three seeded subkeys. Rooms 2 and 1 lie around the
         // one-letter names A and B, while LongerName fits neither.
         for (std::uint32_t i = 0; i < 5; ++i)
             log << EnumKey(key, i, kUnlimitedRoom) << EnumKey(key, i, 2) << EnumKey(key, i, 1);
         RegCloseKey(key);
     }},
    {"access rights of a handle",
     [](HKEY base, std::ostringstream& log) {
         HKEY readOnly = nullptr;
         log << OpenCode(base, "", KEY_READ, &readOnly);
         log << SetCode(readOnly, "Name", "x") << " " << RegDeleteValue(readOnly, "Name") << " ";
         // Creating is tried for a key that exists and for one that does not, because the right
         // needed through a read handle may differ between opening and making a key.
         HKEY created = nullptr;
         log << RegCreateKey(readOnly, "A", &created) << " " << RegCreateKey(readOnly, "New", &created) << " ";
         RegCloseKey(readOnly);
         // The reverse of the read handle: reading and both enumerations are tried with the set
         // right alone, and then the one operation this handle was opened for.
         HKEY setOnly = nullptr;
         log << OpenCode(base, "", KEY_SET_VALUE, &setOnly);
         log << Query(setOnly, "Name", 100) << EnumValue(setOnly, 0, 100, 100) << EnumKey(setOnly, 0, 100);
         log << SetCode(setOnly, "Name", "set") << " ";
         RegCloseKey(setOnly);
     }},
    {"opening, creating and deleting keys",
     [](HKEY base, std::ostringstream& log) {
         // "a\\" reaches A through another case and a trailing backslash, and the empty path opens
         // the base key again.
         log << OpenCode(base, "Missing", KEY_READ) << OpenCode(base, "A", KEY_READ) << OpenCode(base, "a\\", KEY_ALL_ACCESS)
             << OpenCode(base, "B\\C", KEY_READ) << OpenCode(base, "", KEY_READ);
         HKEY created = nullptr;
         log << RegCreateKey(base, "New\\Deep", &created) << " ";
         RegCloseKey(created);
         log << RegCreateKey(base, "A", &created) << " ";
         log << SetCode(created, "InA", "1") << " ";
         RegCloseKey(created);
         // The order is the point: B is deleted while it still holds C, then C goes, then B is
         // tried again as "b". Since C++17 the operands of << are evaluated from left to right, so
         // the calls run in the order they are written.
         log << RegDeleteKey(base, "B") << " " << RegDeleteKey(base, "Missing") << " " << RegDeleteKey(base, "B\\C")
             << " " << RegDeleteKey(base, "b") << " " << OpenCode(base, "B", KEY_READ);
     }},
    {"a key deleted under an open handle",
     [](HKEY base, std::ostringstream& log) {
         HKEY parent = nullptr;
         HKEY child = nullptr;
         // The child is opened through parent and its key then deleted through parent, so the
         // handle outlives its key. The open of A at the end shows whether the write through the
         // dead handle brought the key back.
         log << OpenCode(base, "", KEY_ALL_ACCESS, &parent) << OpenCode(parent, "A", KEY_ALL_ACCESS, &child);
         log << RegDeleteKey(parent, "A") << " ";
         log << Query(child, "X", 100) << SetCode(child, "X", "1") << " " << EnumKey(child, 0, 100);
         RegCloseKey(child);
         log << OpenCode(parent, "A", KEY_READ);
         RegCloseKey(parent);
     }},
    {"a key deleted before its first use",
     [](HKEY base, std::ostringstream& log) {
         HKEY first = nullptr;
         HKEY second = nullptr;
         // Neither handle is used between its open and the delete. An open whose answer was put
         // off, or a snapshot that came along with it, would show here as a key that still seems
         // to exist.
         log << OpenCode(base, "A", KEY_READ, &first) << OpenCode(base, "LongerName", KEY_ALL_ACCESS, &second);
         log << RegDeleteKey(base, "A") << " " << RegDeleteKey(base, "LongerName") << " ";
         log << Query(first, "X", 100) << SetCode(second, "X", "1") << " ";
         RegCloseKey(first);
         RegCloseKey(second);
     }},
    {"two handles on one key",
     [](HKEY base, std::ostringstream& log) {
         HKEY one = nullptr;
         HKEY two = nullptr;
         log << OpenCode(base, "", KEY_ALL_ACCESS, &one) << OpenCode(base, "", KEY_READ, &two);
         // The first query gives the second handle a chance to hold data of its own. The write
         // then goes through the other handle, and the repeated query must not answer from what
         // was read before.
         log << Query(two, "Name", 100) << SetCode(one, "Name", "changed") << " " << Query(two, "Name", 100);
         log << RegDeleteValue(one, "Count") << " " << Query(two, "Count", 100);
         HKEY created = nullptr;
         log << RegCreateKey(one, "Added", &created) << " ";
         RegCloseKey(created);
         // Subkeys are now A, Added, B and LongerName, so index 4 is the first past the end. After
         // the delete of A the same loop meets the end at index 3, which a list kept from the
         // first loop would get wrong.
         for (std::uint32_t i = 0; i < 5; ++i) log << EnumKey(two, i, 100);
         log << RegDeleteKey(one, "A") << " ";
         for (std::uint32_t i = 0; i < 5; ++i) log << EnumKey(two, i, 100);
         RegCloseKey(one);
         RegCloseKey(two);
     }},
    {"setting a value below a key",
     [](HKEY base, std::ostringstream& log) {
         // The length is given because the string holds a NUL: b, a, d, NUL, n, a, m, e are 8
         // characters. Built from the literal alone it would stop at "bad" and be an ordinary
         // name.
         const std::string badName("bad\0name", 8);
         std::string tooDeep;
         // Gives a path of 600 nested keys, 1200 characters, to compare how both stores treat a
         // depth far beyond ordinary use.
         for (int i = 0; i < 600; ++i) tooDeep += "D\\";
         // The bad name is tried on an existing key and on the missing key Fresh; the final dump
         // then shows whether a refused value leaves its new key behind. The last two calls pass
         // null data, once with a length of 3 and once with 0, where there is nothing to read.
         log << SetBelow(base, "A", "InA", "1") << " " << SetBelow(base, "", "Own", "2") << " "
             << SetBelow(base, "New\\Deeper", "X", "3") << " " << SetBelow(base, "a", badName, "4") << " "
             << SetBelow(base, "Fresh", badName, "5") << " " << SetBelow(base, tooDeep, "X", "6") << " "
             << RegSetKeyValue(base, "A", "Null", REG_BINARY, nullptr, 3) << " "
             << RegSetKeyValue(base, "A", "Empty", REG_BINARY, nullptr, 0) << " ";
         HKEY readOnly = nullptr;
         log << OpenCode(base, "", KEY_READ, &readOnly);
         // The handle has read rights only, and the target is a key below it: once one that exists
         // and once one that would have to be created.
         log << SetBelow(readOnly, "LongerName", "Through", "7") << " " << SetBelow(readOnly, "Missing", "X", "8")
             << " ";
         RegCloseKey(readOnly);
         HKEY doomed = nullptr;
         log << OpenCode(base, "B", KEY_ALL_ACCESS, &doomed);
         // C has to go first so that B is empty when it is deleted. The writes after it use the
         // dead handle itself and a path below it, and the last query of "Own" shows that the live
         // base key is unaffected.
         log << RegDeleteKey(base, "B\\C") << " " << RegDeleteKey(base, "B") << " ";
         log << SetBelow(doomed, "", "X", "9") << " " << SetBelow(doomed, "C", "X", "10") << " ";
         RegCloseKey(doomed);
         log << Query(base, "Own", 100);
     }},
    {"a batch",
     [](HKEY base, std::ostringstream& log) {
         HKEY key = nullptr;
         log << OpenCode(base, "", KEY_ALL_ACCESS, &key);
         // Reads Name before the batch deletes it, so that the query right after the batch would
         // reveal an answer kept from this one.
         log << Query(key, "Name", 100);
         // One batch mixes a value in a subkey, a whole tree, a value of the key itself (empty
         // path), a nested new key and the delete of a value that is not there. The code tells how
         // the last one counts, and the enumeration and the dump tell what was applied.
         platform::RegistryBatch batch;
         batch.SetText("A", "X", "1");
         batch.DeleteTree("B");
         batch.DeleteValue("", "Name");
         batch.CreateKey("Z\\Y");
         batch.DeleteValue("", "NotThere");
         log << RegApplyBatch(key, batch) << " " << Query(key, "Name", 100);
         for (std::uint32_t i = 0; i < 5; ++i) log << EnumKey(key, i, 100);
         RegCloseKey(key);
     }},
    {"value types and names",
     [](HKEY base, std::ostringstream& log) {
         Set(base, "Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0});
         Set(base, "Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
         Set(base, "None", REG_NONE, {});
         // The literal is split before "e" because e is a hex digit: written together, it would be
         // read as part of the escape \x9f.
         Set(base, "Gr\xc3\xb6\xc3\x9f" "e", REG_SZ, Text("\xc3\xa4"));
         Set(base, "Odd", 12345, {9});
         // Five seeded and five new values make ten, so index 10 is the one past the end. Multi,
         // None and Odd check that zero bytes, missing data and a type outside the named ones come
         // through unchanged.
         for (std::uint32_t i = 0; i < 11; ++i) log << EnumValue(base, i, kUnlimitedRoom, kUnlimitedRoom);
         // Changes the case of the ASCII letters alone and leaves the bytes of the two others as
         // they were stored.
         log << Query(base, "GR\xc3\xb6\xc3\x9f" "E", 100);
     }},
    {"data beyond the snapshot limit",
     [](HKEY base, std::ostringstream& log) {
         // For the large value itself just the code and the size are logged here; its bytes are
         // compared through the dump. The small value and the last index, 5, are then read from
         // the same key, since the big one must not spoil the answers for its neighbours.
         std::vector<std::uint8_t> big(70000, 0x5A);
         Set(base, "Big", REG_BINARY, big);
         HKEY key = nullptr;
         log << OpenCode(base, "", KEY_READ, &key);
         std::uint32_t type = 0;
         std::vector<std::uint8_t> data;
         log << RegQueryValueEx(key, "Big", type, data, kUnlimitedRoom) << " " << data.size() << " ";
         log << Query(key, "Name", 100) << EnumValue(key, 5, 100, 100);
         RegCloseKey(key);
     }},
    {"more subkeys than a snapshot holds",
     [](HKEY base, std::ostringstream& log) {
         // The parent Many is created by the first of these calls. All 300 subkeys lie in one key,
         // so a list cut at some limit would end the counting loop below too early.
         for (int i = 0; i < 300; ++i) {
             HKEY sub = nullptr;
             ASSERT_EQ(RegCreateKey(base, "Many\\K" + std::to_string(i), &sub), 0);
             RegCloseKey(sub);
         }
         HKEY many = nullptr;
         log << OpenCode(base, "Many", KEY_READ, &many);
         std::uint32_t count = 0;
         std::string name;
         while (RegEnumKeyEx(many, count, name, kUnlimitedRoom) == 0) ++count;
         // Index 299 is the last of the 300, and K150 is opened by name, so both ways of reaching
         // a subkey are used where a partial list would not be enough.
         log << count << " " << EnumKey(many, 299, 100) << OpenCode(many, "K150", KEY_READ);
         RegCloseKey(many);
     }},
};

TEST_F(RemoteRegistryTest, EveryOperationGivesWhatTheLocalStoreGives) {
    HKEY hive = Connect("alpha");
    ASSERT_NE(hive, nullptr);
    // All cases share the one connection, so whatever the client keeps from one case is still
    // there for the next.
    for (const auto& testCase : kParityCases) {
        std::string results[2];
        std::string trees[2];
        // Side 0 is the local store and gives the expected result; side 1 is the remote hive. No
        // outcome is written down in the cases themselves, so a change in the local store's
        // behaviour moves the expectation with it.
        HKEY roots[2] = {HKEY_LOCAL_MACHINE, hive};
        for (int side = 0; side < 2; ++side) {
            std::string path = std::string("Parity\\") + testCase.name;
            HKEY base = nullptr;
            ASSERT_EQ(RegCreateKey(roots[side], path, &base), 0);
            Seed(base);
            std::ostringstream log;
            testCase.run(base, log);
            // Dumped while base is still open and after the case has run, so side effects that no
            // code reported are compared as well.
            trees[side] = Dump(base);
            results[side] = log.str();
            RegCloseKey(base);
        }
        EXPECT_EQ(results[1], results[0]) << testCase.name;
        EXPECT_EQ(trees[1], trees[0]) << testCase.name;
    }
    RegCloseKey(hive);
}

TEST_F(RemoteRegistryTest, ChangesMadeElsewhereAreSeenByKeysOpenedAfterThem) {
    HKEY first = Connect("alpha");
    // A second connection to the same machine has its own helper and plays the other program: what
    // it writes does not pass through the first connection.
    HKEY second = Connect("alpha");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(first, "Software\\Shared", &key), 0);
    SetText(key, "Value", "one");
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyEx(first, "Software", KEY_READ, &parent), 0);
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyEx(parent, "Shared", KEY_READ, &reader), 0);
    // Besides comparing the two handles, this read makes sure that reader has seen "one" before
    // the value is changed elsewhere.
    EXPECT_EQ(Query(reader, "Value", 100), Query(key, "Value", 100));

    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyEx(second, "Software\\Shared", KEY_ALL_ACCESS, &writer), 0);
    SetText(writer, "Value", "two");
    HKEY again = nullptr;
    // Opened through a parent that was itself opened before the change. The answer must be "two"
    // (74 77 6f and the NUL) and not what parent or reader may still hold.
    ASSERT_EQ(RegOpenKeyEx(parent, "Shared", KEY_READ, &again), 0);
    EXPECT_EQ(Query(again, "Value", 100), "0/1/74776f00 ");
    RegCloseKey(again);

    // A key held open sees the change once its snapshot has aged out.
    SetText(writer, "Value", "six");
    // The extra 100 ms puts the next read clearly beyond the lifetime. Nothing is claimed about
    // what reader gives before that.
    std::this_thread::sleep_for(platform::remote::kSnapshotLifetime + std::chrono::milliseconds(100));
    EXPECT_EQ(Query(reader, "Value", 100), "0/1/73697800 ");
    for (HKEY open : {writer, reader, parent, key, second, first}) RegCloseKey(open);
    EXPECT_EQ(Invocations().size(), 2u);
}

// Another program deletes a section right after this connection saw it (its
// parent's snapshot lists it, its own snapshot holds a value). What follows
// is what the same steps give on the local store: the key is gone, it is
// made again, and a write lands.
TEST_F(RemoteRegistryTest, AKeyDeletedElsewhereAfterASnapshotIsGoneAsLocally) {
    struct Case {
        const char* name;
        std::function<void(HKEY parent, RegistrySettingsStore& store, std::ostream& log)> run;
    };
    const Case cases[] = {
        {"KeyExists", [](HKEY parent, RegistrySettingsStore&, std::ostream& log) {
             // The second path uses another case and goes one level deeper, so the deleted key has
             // to be noticed on the way to Sub and not just as the last part of a path.
             log << KeyExists(parent, "Section") << KeyExists(parent, "section\\Sub");
         }},
        {"EnsureKey", [](HKEY parent, RegistrySettingsStore&, std::ostream& log) {
             EnsureKey(parent, "Section\\Sub");
             log << KeyExists(parent, "Section\\Sub");
         }},
        {"WriteText", [](HKEY, RegistrySettingsStore& store, std::ostream& log) {
             // Writing has to make the section again. "Name" must then be readable and "Old" must
             // not return, because the new key shares just its path with the deleted one.
             store.WriteText("Section", "Name", "new");
             log << store.ReadText("Section", "Name", "lost") << store.ReadText("Section", "Old", "gone");
         }},
        {"ReadText", [](HKEY, RegistrySettingsStore& store, std::ostream& log) {
             log << store.ReadText("Section", "Old", "gone") << store.ReadNumber("Section\\Sub", "N", -1);
         }},
        {"ListTextValues", [](HKEY, RegistrySettingsStore& store, std::ostream& log) {
             // The list starts with an entry of its own, so a call that leaves it alone for a
             // missing section would log 1 rather than 0.
             std::vector<std::string> names{"stale"};
             store.ListTextValues("Section", names);
             log << names.size();
         }},
        {"open for writing, then write", [](HKEY parent, RegistrySettingsStore&, std::ostream& log) {
             log << OpenCode(parent, "Section", KEY_ALL_ACCESS) << OpenCode(parent, "Section\\Sub", KEY_READ);
         }},
        {"create, then write", [](HKEY parent, RegistrySettingsStore&, std::ostream& log) {
             // Create finds no key although the connection has just seen one. The query for Old
             // shows whether the new key is taken for the deleted one, and the write and read
             // after it show that the handle is usable.
             HKEY key = nullptr;
             log << RegCreateKey(parent, "Section", &key) << " " << Query(key, "Old", 100);
             log << SetCode(key, "Name", "new") << " " << Query(key, "Name", 100);
             RegCloseKey(key);
         }},
    };
    const std::string kRoot = "Software\\Stale";
    HKEY remote = Connect("alpha");
    HKEY other = Connect("alpha");  // another helper: another program on that machine
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        std::string results[2];
        std::string trees[2];
        for (int side = 0; side < 2; ++side) {
            HKEY hive = side == 0 ? HKEY_LOCAL_MACHINE : remote;
            // On the local side one store does both jobs. On the remote side the delete goes
            // through the other connection, so the one under test is not told about it.
            HKEY deleter = side == 0 ? HKEY_LOCAL_MACHINE : other;
            HKEY seed = nullptr;
            ASSERT_EQ(RegCreateKey(hive, kRoot + "\\Section\\Sub", &seed), 0);
            RegCloseKey(seed);
            ASSERT_EQ(RegCreateKey(hive, kRoot + "\\Section", &seed), 0);
            SetText(seed, "Old", "old");
            RegCloseKey(seed);
            {
                // The braces matter: store and parent have to be gone before the tree is deleted
                // at the end of the round.
                RegistryKey parent(hive, kRoot, KEY_ALL_ACCESS);  // its snapshot lists Section
                RegistrySettingsStore store(parent);
                // Brings the section and its value into the client's view just before they
                // disappear. Without this read there would be nothing outdated to answer from.
                EXPECT_EQ(store.ReadText("Section", "Old", ""), "old") << c.name;
                // The child is deleted before its parent, as each call removes a single key.
                ASSERT_EQ(RegDeleteKey(deleter, kRoot + "\\Section\\Sub"), 0);
                ASSERT_EQ(RegDeleteKey(deleter, kRoot + "\\Section"), 0);
                std::ostringstream log;
                c.run(parent.Handle(), store, log);
                results[side] = log.str();
            }
            HKEY check = nullptr;
            // The final tree is read through the deleter, so on the remote side it shows what the
            // far store holds and not what the connection under test believes.
            ASSERT_EQ(RegOpenKeyEx(deleter, kRoot, KEY_READ, &check), 0);
            trees[side] = Dump(check);
            RegCloseKey(check);
            // Leaves no root behind, so that each case starts from the same two keys and one
            // value.
            DeleteKeyTree(deleter, kRoot);
        }
        EXPECT_EQ(results[1], results[0]) << c.name;
        EXPECT_EQ(trees[1], trees[0]) << c.name;
    }
    RegCloseKey(other);
    RegCloseKey(remote);
}

TEST_F(RemoteRegistryTest, SettingsStoreReadsAndWritesTakeOneRoundTripEach) {
    const std::string kRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";
    HKEY hive = Connect("alpha");
    {
        HKEY server = nullptr;
        ASSERT_EQ(RegCreateKey(hive, kRoot + "\\Server", &server), 0);
        SetText(server, "MaxRequests", "12");
        SetText(server, "Port", "80");
        RegCloseKey(server);
    }
    RegistryKey connection(hive, true);
    EnsureKey(connection.Handle(), kRoot);
    RegistryKey rootKey(connection, kRoot, KEY_ALL_ACCESS);
    RegistrySettingsStore store(rootKey);

    // A read is one round trip (the open fetches the snapshot it reads
    // from); a write is one: the open and the set travel in one frame, and
    // only a section that the open finds missing takes a second one to be
    // created. Every open is answered by the far store.
    struct Step {
        const char* name;
        // Compared for equality, so an operation that gets by with fewer trips fails as well as
        // one that needs more. A change that saves a trip has to change the number here.
        std::uint64_t roundTrips;
        std::function<void()> run;
    };
    std::vector<std::string> names;
    // The steps depend on their order: the read after a write expects the 20 written just before,
    // Mail costs two trips when it is missing and one once it exists, and the last step reads the
    // port written there.
    const Step steps[] = {
        {"ReadText", 1, [&] { EXPECT_EQ(store.ReadText("Server", "MaxRequests", ""), "12"); }},
        {"ReadNumber", 1, [&] { EXPECT_EQ(store.ReadNumber("Server", "Port", 0), 80); }},
        {"WriteText", 1, [&] { store.WriteText("Server", "MaxRequests", "20"); }},
        {"ReadText after a write", 1, [&] { EXPECT_EQ(store.ReadText("Server", "MaxRequests", ""), "20"); }},
        {"ListTextValues", 1, [&] {
             store.ListTextValues("Server", names);
             EXPECT_EQ(names, (std::vector<std::string>{"MaxRequests", "Port"}));
         }},
        {"ListTextValues with the values it leaves out", 1, [&] {
             SectionValues unlisted;
             EXPECT_TRUE(store.ListTextValues("Server", names, unlisted));
             EXPECT_EQ(names, (std::vector<std::string>{"MaxRequests", "Port"}));
         }},
        {"ReadText of a missing section", 1, [&] { EXPECT_EQ(store.ReadText("Nothing", "X", "d"), "d"); }},
        {"ReadText after the snapshots aged out", 1, [&] {
             // The wait happens inside the measured step. It adds no trip, since an expired
             // snapshot is replaced by the open that the read makes anyway.
             std::this_thread::sleep_for(platform::remote::kSnapshotLifetime + std::chrono::milliseconds(100));
             EXPECT_EQ(store.ReadText("Server", "Port", ""), "80");
         }},
        {"WriteText right after", 1, [&] { store.WriteText("Server", "Port", "81"); }},
        {"WriteText into a missing section", 2, [&] { store.WriteText("Mail", "SMTPPort", "25"); }},
        {"WriteText into the section just made", 1, [&] { store.WriteText("Mail", "Timeout", "30"); }},
        {"ListTextValues of a missing section", 2, [&] {
             // Costs two trips, like the write into a missing section, where a read of a missing
             // section costs one.
             store.ListTextValues("Debug\\DebugIPList", names);
             EXPECT_TRUE(names.empty());
         }},
        {"ReadNumber of what was written", 1, [&] { EXPECT_EQ(store.ReadNumber("Mail", "SMTPPort", 0), 25); }},
    };
    for (const auto& step : steps) {
        // The counter is read through the class and not through a connection, so the difference is
        // exact only while nothing else in the process talks to a remote machine.
        auto before = platform::remote::RemoteConnection::RoundTrips();
        step.run();
        EXPECT_EQ(platform::remote::RemoteConnection::RoundTrips() - before, step.roundTrips) << step.name;
    }
}

// A settings write (open, set and close in one frame, and a create when the
// open finds no key) is journaled on the far machine under the change set
// of the client's scope, also when a frame's worth of deferred closes
// travels with it.
TEST_F(RemoteRegistryTest, KeyValueWritesAreJournaledUnderTheClientsChangeSet) {
    const std::string kRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";
    HKEY hive = Connect("alpha");
    HKEY server = nullptr;
    ASSERT_EQ(RegCreateKey(hive, kRoot + "\\Server", &server), 0);
    RegCloseKey(server);
    HKEY configuration = nullptr;
    ASSERT_EQ(RegOpenKeyEx(hive, kRoot, KEY_ALL_ACCESS, &configuration), 0);
    struct Case {
        const char* name;
        const char* section;
        // The largest case closes kMaxRequestsPerFrame - 3 keys. Together with the open, set and
        // close of the write itself that makes exactly one full frame.
        std::size_t closes;  // keys closed just before the write
        // For the created key the set comes first and the creation second, though they happened
        // the other way round. "create-key Mail " ends in a space because the value name after it
        // is empty.
        std::vector<std::string> entries;  // newest first
    };
    const Case cases[] = {
        {"into an existing key", "Server", 0, {"set Server Port"}},
        {"into a key the write creates", "Mail", 0, {"set Mail Port", "create-key Mail "}},
        {"behind a frame of deferred closes", "Server", platform::remote::kMaxRequestsPerFrame - 3,
         {"set Server Port"}},
    };
    int port = 80;
    for (const auto& c : cases) {
        // The keys are all opened first and then closed in one go, with nothing sent in between,
        // so that the closes are still waiting when the write is made.
        std::vector<HKEY> opened(c.closes);
        for (HKEY& key : opened) ASSERT_EQ(RegOpenKeyEx(configuration, "Server", KEY_READ, &key), 0) << c.name;
        for (HKEY key : opened) RegCloseKey(key);
        std::string id;
        {
            // The id is copied out because it is needed for the query after the scope has ended.
            // The write has to happen inside the scope to be counted to it.
            platform::ChangeSetScope scope;
            id = scope.Id();
            // The port goes up with each case (81, 82, 83), so that the second write to Server
            // stores different data from the first.
            std::vector<std::uint8_t> data = Text(std::to_string(++port));
            ASSERT_EQ(RegSetKeyValue(configuration, c.section, "Port", REG_SZ, data.data(), data.size()), 0) << c.name;
        }
        platform::JournalQuery query;
        // The entries belong to keys below configuration, so the query has to cover the subtree.
        // The filter by change set keeps out the creation of Server and the writes of the other
        // cases.
        query.subtree = true;
        query.changeSet = id;
        std::vector<platform::JournalEntry> entries;
        ASSERT_EQ(RegReadJournal(configuration, query, entries), 0) << c.name;
        std::vector<std::string> seen;
        // Reduces an entry to its action, the last part of the key path and the value name: a key
        // ending in \Server with the value Port becomes "set Server Port". A path without a
        // backslash would be used whole, since npos + 1 is 0.
        for (const auto& entry : entries)
            seen.push_back(std::string(platform::ActionName(entry.action)) + " " +
                           entry.key.substr(entry.key.rfind('\\') + 1) + " " + entry.valueName);
        EXPECT_EQ(seen, c.entries) << c.name;
    }
    RegCloseKey(configuration);
    RegCloseKey(hive);
}

TEST_F(RemoteRegistryTest, TheConnectionLivesWhileAnyOfItsKeysIsOpen) {
    HKEY hive = Connect("alpha");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(hive, "Software\\Kept", &key), 0);
    // The hive that opened the connection is closed first, so from here on key alone keeps it
    // alive.
    EXPECT_EQ(RegCloseKey(hive), 0);
    int pid = ServePid("alpha");
    // Has to hold before kill is used: a pid of 0 addresses the caller's own process group, and
    // the checks would then say nothing about the helper.
    ASSERT_GT(pid, 0);
    SetText(key, "Still", "there");
    // Signal 0 delivers nothing and just reports whether the process exists. A process that has
    // ended but not been waited for still counts as existing, so the opposite check below also
    // shows that the helper has been reaped by the time the last close returns.
    EXPECT_EQ(::kill(pid, 0), 0);
    RegCloseKey(key);
    EXPECT_NE(::kill(pid, 0), 0) << "the helper ends with the last key";
    EXPECT_NE(DumpMachine("alpha").find("Still 1 746865726500"), std::string::npos);
}

TEST_F(RemoteRegistryTest, EachConnectionHasItsOwnHelper) {
    HKEY alpha = Connect("alpha");
    HKEY beta = Connect("beta");
    HKEY alphaAgain = nullptr;
    // Connects to a machine that already has a live connection. The list below shows "alpha" a
    // second time, so the existing helper is not shared.
    ASSERT_EQ(RegConnectRegistry("alpha", HKEY_LOCAL_MACHINE, &alphaAgain), 0);
    EXPECT_EQ(Invocations(), (std::vector<std::string>{"alpha", "beta", "alpha"}));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(beta, "OnBeta", &key), 0);
    RegCloseKey(key);
    RegCloseKey(alpha);
    // Made after the first connection to alpha was closed: the others go on working, and the key
    // made on beta is found there and not on alpha.
    EXPECT_EQ(OpenCode(beta, "OnBeta", KEY_READ), "open(OnBeta)=0 ");
    EXPECT_EQ(OpenCode(alphaAgain, "OnBeta", KEY_READ), "open(OnBeta)=2 ");
    RegCloseKey(beta);
    RegCloseKey(alphaAgain);
}

TEST_F(RemoteRegistryTest, ASecondConnectionPreparedAheadStartsWithTheFirst) {
    // The name has leading backslashes here and none in the Connect calls, so the prepared helper
    // is matched to the machine and not to the spelling.
    platform::PrepareSecondRemoteConnection("\\\\alpha");
    HKEY first = Connect("alpha");
    // The prepared helper was started before the first greeted; the stand-in
    // notes its start a moment later, so wait for the note (not for the helper).
    for (int i = 0; i < 200 && Invocations().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Invocations(), (std::vector<std::string>{"alpha", "alpha"})) << "both helpers start at once";
    HKEY beta = Connect("beta");
    // Between the two alpha connections one to beta was made, which must not use up the helper
    // that was prepared for alpha.
    HKEY second = Connect("alpha");
    HKEY third = Connect("alpha");
    EXPECT_EQ(Invocations(), (std::vector<std::string>{"alpha", "alpha", "beta", "alpha"}))
        << "the second connection takes the prepared helper, the third starts its own";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(second, "FromSecond", &key), 0);
    RegCloseKey(key);
    // A key made through the prepared helper is seen by the other two alpha connections and not by
    // beta, so that helper really works on alpha's store.
    EXPECT_EQ(OpenCode(first, "FromSecond", KEY_READ), "open(FromSecond)=0 ");
    EXPECT_EQ(OpenCode(third, "FromSecond", KEY_READ), "open(FromSecond)=0 ");
    EXPECT_EQ(OpenCode(beta, "FromSecond", KEY_READ), "open(FromSecond)=2 ");
    for (HKEY hive : {first, second, third, beta}) RegCloseKey(hive);

    // A machine that cannot be reached fails both, each with the reason.
    platform::PrepareSecondRemoteConnection("nowhere");
    // The first attempt is the ordinary one and the second is the one that was prepared for. Both
    // have to report the failure themselves, with the same code and reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HKEY hive = nullptr;
        EXPECT_EQ(RegConnectRegistry("nowhere", HKEY_LOCAL_MACHINE, &hive), 1722) << attempt;
        EXPECT_NE(platform::LastRemoteFailure().find("Could not resolve hostname"), std::string::npos) << attempt;
        platform::remote::RemoteConnection::Report("", "");
    }
}

TEST_F(RemoteRegistryTest, LoginShellOutputBeforeTheGreetingIsSkipped) {
    // The noise has whole lines, control bytes and a last line without an end. The key created
    // afterwards shows that the requests and answers following the greeting are not thrown out of
    // step by any of it.
    setenv("VESTREL_TEST_NOISE", "Welcome!\nLast login: yesterday\n\x01\x02 binary noise VSREG-SERVE", 1);
    HKEY hive = Connect("alpha");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKey(hive, "Software", &key), 0);
    RegCloseKey(key);
    RegCloseKey(hive);
}

TEST_F(RemoteRegistryTest, TheHelperActsWithTheRightsOfItsUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
    HKEY hive = Connect("alpha");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(hive, "Software\\Pellory", &key), 0);
    SetText(key, "Where", "alpha");
    RegCloseKey(key);
    RegCloseKey(hive);
    std::string before = DumpMachine("alpha");
    // The other user has to pass through each directory on the way to the store, and 0755 allows
    // that without letting it write there. The sticky bit on the registry directory below lets it
    // add files but not remove or rename those of root.
    for (const auto& dir : {root, machines, machines / "alpha"})
        std::filesystem::permissions(dir, std::filesystem::perms(0755));
    // The reader may create the store's side files; the store stays root's.
    std::filesystem::permissions(machines / "alpha" / "registry", std::filesystem::perms(01777));

    // Set after the first connection has been closed: the rights are those of the helper process,
    // so a new one has to be started for the change to take effect.
    setenv("VESTREL_TEST_UNPRIVILEGED", "1", 1);
    hive = Connect("alpha");
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyEx(hive, "Software", KEY_READ, &software), 0);
    EXPECT_EQ(OpenCode(software, "Pellory", KEY_ALL_ACCESS), "open(Pellory)=5 ");
    EXPECT_EQ(OpenCode(hive, "Software", KEY_SET_VALUE), "open(Software)=5 ");
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKey(hive, "Software\\New", &created), 5);
    // The one-call write is refused for a key that exists and for one it would have to create,
    // with the same code as the open and the create above.
    EXPECT_EQ(SetBelow(hive, "Software\\Pellory", "Where", "x"), 5);
    EXPECT_EQ(SetBelow(hive, "Software\\New", "Where", "x"), 5);
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyEx(software, "Pellory", KEY_READ, &reader), 0);
    // Reading still works, so the refusals come from missing write rights and not from a store the
    // user cannot open.
    EXPECT_EQ(Query(reader, "Where", 100), "0/1/616c70686100 ");
    EXPECT_EQ(SetCode(reader, "Where", "x"), 5);
    RegCloseKey(reader);
    RegCloseKey(software);
    RegCloseKey(hive);
    // Every refused operation above must have left the store as it was, including the ones that
    // would have created Software\New.
    EXPECT_EQ(DumpMachine("alpha"), before);
}

TEST_F(RemoteRegistryTest, UsersHiveIsReachedAsWell) {
    HKEY users = nullptr;
    ASSERT_EQ(RegConnectRegistry("\\\\alpha", HKEY_USERS, &users), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(users, ".DEFAULT\\Software\\X", &key), 0);
    RegCloseKey(key);
    RegCloseKey(users);
    // Checks at the file level that the connection used the hive it was asked for: the users store
    // was created and the machine store was not even opened into existence.
    EXPECT_TRUE(std::filesystem::exists(machines / "alpha" / "registry" / "users.db"));
    EXPECT_FALSE(std::filesystem::exists(machines / "alpha" / "registry" / "machine.db"));
}

}  // namespace

// The connection is cut at several moments of one replace (before the request
// reaches the far side, while it is there, after the answer left): the far
// section is then the old one or the new one, never empty or partial.
TEST_F(RemoteRegistryTest, ReplaceSectionCutOffLeavesTheOldOrTheNewSection) {
    const std::string kRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";
    const SectionValues oldValues{{"/a", "/srv/a"}, {"/b", "/srv/b"}, {"/c", "/srv/c"}};
    const SectionValues newValues{{"/x", "/srv/x"}, {"/y", "/srv/y"}};
    const std::string oldText = "/a=/srv/a|/b=/srv/b|/c=/srv/c|", newText = "/x=/srv/x|/y=/srv/y|";
    // With 150 ms each way a request nominally arrives at 150 ms and its answer at 300. So 0 and
    // 100 cut on the way out, 200 on the way back and 320 at about the end. Real timing varies,
    // which is why both results are accepted for each cut.
    setenv("VESTREL_TEST_DELAY_MS", "150", 1);  // each way
    for (int cutAfterMs : {0, 100, 200, 320}) {
        // A machine of its own for each cut gives an untouched store and a helper whose pid cannot
        // be mistaken for an earlier one.
        const std::string machine = "cut" + std::to_string(cutAfterMs);
        std::filesystem::create_directories(machines / machine);
        HKEY hive = Connect(machine);
        {
            RegistryKey connection(hive, true);
            EnsureKey(connection.Handle(), kRoot);
            RegistryKey parent(connection, kRoot, KEY_ALL_ACCESS);
            RegistrySettingsStore store(parent);
            store.ReplaceSection("Mappings", oldValues);
            // Confirms that the old section is in place before the cut. Otherwise an empty section
            // at the end could come from the setup and not from the interrupted replace.
            ASSERT_EQ(store.ReadText("Mappings", "/c", ""), "/srv/c") << machine;
            // Looked up before the timer starts, so that the lookup does not eat into the delay.
            const int pid = ServePid(machine);
            std::thread cut([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(cutAfterMs));
                ::kill(pid, SIGKILL);
            });
            // Whether the caller hears of a failure is not checked, as the answer may or may not
            // have arrived. Just the far content counts.
            store.ReplaceSection("Mappings", newValues);
            // The thread refers to pid and cutAfterMs by reference, so it has to end before they
            // go out of scope.
            cut.join();
        }
        // What the far store holds, read there directly.
        setenv("VESTREL_REGISTRY_DIR", (machines / machine / "registry").c_str(), 1);
        // Makes the local registry use the directory just put in the environment. The same pair of
        // calls below switches back, since the next round and the teardown expect the usual local
        // store.
        platform::ResetLocalRegistry();
        std::string far;
        {
            RegistryKey local(HKEY_LOCAL_MACHINE, kRoot, KEY_READ);
            RegistrySettingsStore store(local);
            std::vector<std::string> names;
            store.ListTextValues("Mappings", names);
            // Builds one string such as "/x=/srv/x|/y=/srv/y|". A half-done replace, with one new
            // value or with old and new ones mixed, equals neither expected text.
            for (const std::string& name : names) far += name + "=" + store.ReadText("Mappings", name, "?") + "|";
        }
        setenv("VESTREL_REGISTRY_DIR", (root / "local").c_str(), 1);
        platform::ResetLocalRegistry();
        EXPECT_TRUE(far == oldText || far == newText) << "cut after " << cutAfterMs << " ms: " << far;
    }
}

// The rewrite of a list section lists it first (to keep the values too long to
// list) and replaces it then: a connection cut before, between or during the two
// requests leaves the old section or the new one, the long value in both.
TEST_F(RemoteRegistryTest, ListedSectionRewriteCutOffLeavesTheOldOrTheNewSection) {
    const std::string kRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";
    // At 2000 characters the value is one that listing leaves out and hands back separately, which
    // is why it stands last in both expected texts although it is written between /a and /b.
    const std::string longText(2000, 'd');
    const std::string oldText = "/a=/srv/a|/b=/srv/b|/long=" + longText + "|";
    const std::string newText = "/x=/srv/x|/long=" + longText + "|";
    setenv("VESTREL_TEST_DELAY_MS", "150", 1);  // each way
    // Rewrites on a fresh machine, cut after cutAfterMs (none for -1); returns the
    // far section and how long the rewrite took.
    auto rewrite = [&](const std::string& machine, int cutAfterMs, std::chrono::milliseconds& took) {
        std::filesystem::create_directories(machines / machine);
        HKEY hive = Connect(machine);
        {
            RegistryKey connection(hive, true);
            EnsureKey(connection.Handle(), kRoot);
            RegistryKey configuration(connection, kRoot, KEY_ALL_ACCESS);
            RegistrySettingsStore store(configuration);
            store.ReplaceSection("Templates", {{"/a", "/srv/a"}, {"/long", longText}, {"/b", "/srv/b"}});
            const int pid = ServePid(machine);
            std::thread cut([&] {
                // The thread is started and joined even without a cut, so the uncut run takes the
                // same path and its time is comparable.
                if (cutAfterMs < 0) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(cutAfterMs));
                ::kill(pid, SIGKILL);
            });
            // Covers the rewrite alone; connecting and seeding are slow here too because of the
            // delay and would shift the cut points.
            const auto start = std::chrono::steady_clock::now();
            RewriteListedSection(store, "Templates", {{"/x", "/srv/x"}});
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            cut.join();
        }
        setenv("VESTREL_REGISTRY_DIR", (machines / machine / "registry").c_str(), 1);
        platform::ResetLocalRegistry();
        std::string far;
        {
            RegistryKey local(HKEY_LOCAL_MACHINE, kRoot, KEY_READ);
            RegistrySettingsStore store(local);
            std::vector<std::string> names;
            // Collects the long value, which the names do not include. Without it the text could
            // not show whether the rewrite lost it.
            SectionValues unlisted;
            store.ListTextValues("Templates", names, unlisted);
            for (const std::string& name : names) far += name + "=" + store.ReadText("Templates", name, "?") + "|";
            for (const auto& [name, text] : unlisted) far += name + "=" + text + "|";
        }
        setenv("VESTREL_REGISTRY_DIR", (root / "local").c_str(), 1);
        platform::ResetLocalRegistry();
        return far;
    };
    std::chrono::milliseconds whole{};
    // The uncut run comes first. It proves that the rewrite gives the new section when left alone,
    // and its duration is the scale for the cuts.
    ASSERT_EQ(rewrite("whole", -1, whole), newText);
    for (int percent : {0, 20, 40, 60, 80, 95}) {
        // Cuts are shares of the measured time and not fixed moments, so they stay spread over
        // both requests on a slow machine: a whole of 600 ms would give 0, 120, 240, 360, 480 and
        // 570 ms.
        const int cutAfterMs = static_cast<int>(whole.count() * percent / 100);
        std::chrono::milliseconds took{};
        const std::string far = rewrite("cut" + std::to_string(percent), cutAfterMs, took);
        // The text is cut to 80 characters in the message because the long value alone has 2000.
        EXPECT_TRUE(far == oldText || far == newText) << "cut after " << cutAfterMs << " ms: " << far.substr(0, 80);
    }
}

// A conditional batch through the current helper is checked there and comes
// back with the conflict and its journal entry; an older helper (told apart
// by its greeting) gets today's unconditional batch and the caller one
// warning line.
TEST_F(RemoteRegistryTest, ConditionalBatchesAreCheckedByTheHelperOrWarnedAbout) {
    struct Case {
        const char* what;
        const char* relayVersions;  // nullptr: the helper itself
        // Expected from both batches of the case, the one writing 81 and the one writing 82.
        long code;
        const char* stored;
        int warnings;
    };
    // The condition is wrong in each case. Where it is checked, both batches are refused and 80
    // stays; where it is not, both are applied and the later 82 remains.
    const Case cases[] = {
        {"current helper", nullptr, platform::kErrorChangedMeanwhile, "80", 0},
        {"version 2 helper", "1 2", 0, "82", 1},
        {"version 1 helper", "1", 0, "82", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.relayVersions) {
            setenv("VESTREL_SSH", FAKES_DIR "/version1-relay", 1);
            setenv("VESTREL_TEST_RELAY_VERSIONS", c.relayVersions, 1);
        }
        HKEY hive = Connect("alpha");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(hive, "Software\\Race", &key), 0);
        SetText(key, "Port", "80");
        // Capturing has to begin before the first batch and be ended exactly once, which also
        // happens when the codes do not match, as those checks do not leave the test.
        testing::internal::CaptureStderr();
        std::vector<platform::BatchConflict> conflicts;
        for (const char* port : {"81", "82"}) {
            platform::RegistryBatch batch;
            // Expects 79 where 80 was stored, and 81 by the time an older helper gets the second
            // batch, so the condition does not hold for either of them.
            batch.ExpectValue("", "Port", REG_SZ, Text("79"));
            batch.SetText("", "Port", port);
            EXPECT_EQ(RegApplyBatch(key, batch, &conflicts), c.code);
        }
        std::string warned = testing::internal::GetCapturedStderr();
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        EXPECT_EQ(RegQueryValueEx(key, "Port", type, data, kUnlimitedRoom), 0);
        EXPECT_EQ(data, Text(c.stored));
        // Counts line ends: one line for two batches means that the warning is not repeated on the
        // same connection.
        EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), c.warnings) << warned;
        if (c.warnings) {
            EXPECT_NE(warned.find("alpha"), std::string::npos) << warned;
        }
        if (c.code == platform::kErrorChangedMeanwhile) {
            // One conflict after two refused batches into the same vector: the list is replaced by
            // each call and not added to.
            ASSERT_EQ(conflicts.size(), 1u);
            EXPECT_EQ(conflicts[0].condition.valueName, "Port");
            EXPECT_EQ(conflicts[0].stored.data, Text("80"));
            // Has to stop the test when it fails, since the next two lines read through
            // lastChange.
            ASSERT_TRUE(conflicts[0].lastChange);
            EXPECT_EQ(conflicts[0].lastChange->key, "Software\\Race");
            EXPECT_FALSE(conflicts[0].lastChange->user.empty());
        }
        RegCloseKey(key);
        RegCloseKey(hive);
        setenv("VESTREL_SSH", STANDIN_SSH, 1);
        unsetenv("VESTREL_TEST_RELAY_VERSIONS");
    }
}

// A condition on a key's whole content: checked by the current helper; for a
// helper of version 3 the client reads the key first and sends the value
// conditions it stands for. Either way a value added since is reported.
TEST_F(RemoteRegistryTest, ContentConditionsAreCheckedByTheHelperOrReadFirstForAnOlderOne) {
    // The cast gives both elements the type const char*. With a bare nullptr the loop's list would
    // have no single element type and would not compile.
    for (const char* relayVersions : {static_cast<const char*>(nullptr), "1 2 3"}) {
        SCOPED_TRACE(relayVersions ? relayVersions : "current helper");
        if (relayVersions) {
            setenv("VESTREL_SSH", FAKES_DIR "/version1-relay", 1);
            setenv("VESTREL_TEST_RELAY_VERSIONS", relayVersions, 1);
        }
        HKEY hive = Connect("alpha");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(hive, "Software\\Content", &key), 0);
        // The result is ignored, as on a new key there is nothing to delete. Both rounds use the
        // same machine and key, and this makes them start alike.
        RegDeleteValue(key, "Added");
        SetText(key, "Port", "80");
        SetText(key, "Added", "1");
        std::vector<platform::BatchConflict> conflicts;
        platform::RegistryBatch stale;
        // Describes the key as holding Port and nothing else, so the value Added is the difference
        // to be found.
        stale.ExpectContent("", {{"Port", REG_SZ, Text("80")}}, {});
        // The empty path stands for the key itself, so the whole key would be lost if the
        // condition were passed over.
        stale.DeleteTree("");
        ASSERT_EQ(RegApplyBatch(key, stale, &conflicts), platform::kErrorChangedMeanwhile);
        ASSERT_EQ(conflicts.size(), 1u);
        // The conflict must name the value and not the key as a whole: "Added" was not there when
        // the caller looked (seen.present is false) and now holds "1".
        EXPECT_FALSE(conflicts[0].condition.key);
        EXPECT_EQ(conflicts[0].condition.valueName, "Added");
        EXPECT_FALSE(conflicts[0].condition.seen.present);
        EXPECT_EQ(conflicts[0].stored.data, Text("1"));
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        EXPECT_EQ(RegQueryValueEx(key, "Added", type, data, kUnlimitedRoom), 0);

        platform::RegistryBatch current;
        // The same content in a different order and with "added" in lower case has to count as
        // equal, so names are matched without regard to case or position.
        current.ExpectContent("", {{"added", REG_SZ, Text("1")}, {"Port", REG_SZ, Text("80")}}, {});
        current.DeleteValue("", "Added");
        EXPECT_EQ(RegApplyBatch(key, current, &conflicts), 0);
        EXPECT_EQ(RegQueryValueEx(key, "Added", type, data, kUnlimitedRoom), platform::kErrorFileNotFound);
        RegCloseKey(key);
        RegCloseKey(hive);
        setenv("VESTREL_SSH", STANDIN_SSH, 1);
        unsetenv("VESTREL_TEST_RELAY_VERSIONS");
    }
}

namespace {

// What a settings store's reads give, one line each.
std::vector<std::string> StoreReads(RegistrySettingsStore& store) {
    std::vector<std::string> lines;
    std::vector<std::string> names;
    SectionValues unlisted;
    // Names are cut to 20 characters, which keeps the 1100-character name of the test below
    // readable in a failure.
    auto join = [](const std::vector<std::string>& list) {
        std::string text;
        for (const auto& name : list) text += name.substr(0, 20) + "|";
        return text;
    };
    lines.push_back(store.ReadText("Server", "MaxRequests", "d"));
    lines.push_back(std::to_string(store.ReadNumber("Server", "Port", 1)));
    // Flags is stored as a DWORD and not as text, so this line checks that the number comes
    // through for another type too.
    lines.push_back(std::to_string(store.ReadNumber("Server", "Flags", 1)));
    lines.push_back(std::to_string(store.ReadNumber("Server", "Missing", 7)));
    // Here and in the next line the names differ in case from the stored ones, and "nothing" does
    // not exist, so lookup without regard to case and the default are both covered.
    lines.push_back(store.ReadText("nothing", "X", "default"));
    lines.push_back(store.ReadText("customtags\\T1", "description", "d"));
    lines.push_back(std::to_string(store.ListTextValues("Templates", names, unlisted)) + join(names));
    for (const auto& [name, text] : unlisted) lines.push_back(name.substr(0, 20) + "=" + text);
    // Asks for a missing section with the option Leave, while the list of Debug\DebugIPList below
    // uses the default and is given a section that the caller has already created.
    lines.push_back(std::to_string(store.ListTextValues("Nothing", names, unlisted, MissingSection::Leave)) +
                    join(names));
    store.ListTextValues("Debug\\DebugIPList", names);
    lines.push_back(join(names));
    return lines;
}

}  // namespace

// The configuration root read whole in one request answers the settings
// store's reads as the far store does (defaults, types, the values too long
// to list), with the listed sections created in the same request; a helper
// that knows no tree request is read key by key, with the same result.
TEST_F(RemoteRegistryTest, TheRootReadWholeAnswersTheStoresReadsAsTheFarStoreDoes) {
    struct Case {
        const char* what;
        bool noTree;
        // An exact number where the tree request is known; 0 stands for "more than one", because
        // reading key by key depends on how many keys there are.
        std::uint64_t roundTrips;  // of the tree read
    };
    const Case cases[] = {{"current helper", false, 1}, {"helper without the tree request", true, 0}};
    // One value is left out of the list for its long name and another, /b, for its text of 1500
    // characters, so both reasons are covered.
    const std::string longName(1100, 'n');
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.noTree) {
            setenv("VESTREL_SSH", FAKES_DIR "/version1-relay", 1);
            setenv("VESTREL_TEST_RELAY_VERSIONS", "1 2 3", 1);
            setenv("VESTREL_TEST_RELAY_NO_TREE", "1", 1);
        }
        // Both cases work on the same machine, so each gets its own root and the second does not
        // find what the first created.
        const std::string rootPath = "SOFTWARE\\Case" + std::to_string(index++);
        HKEY hive = Connect("alpha");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(hive, rootPath + "\\Server", &key), 0);
        SetText(key, "MaxRequests", "12");
        SetText(key, "Port", "80");
        Set(key, "Flags", REG_DWORD, {5, 0, 0, 0});
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKey(hive, rootPath + "\\Templates", &key), 0);
        SetText(key, "/a", "dir");
        SetText(key, longName, "long");
        SetText(key, "/b", std::string(1500, 'x'));
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKey(hive, rootPath + "\\CustomTags\\T1", &key), 0);
        SetText(key, "Description", "tag");
        RegCloseKey(key);

        RegistryKey connection(hive, true);
        platform::KeyTree tree;
        // A missing key is created with its sections.
        HKEY opened = nullptr;
        auto before = platform::remote::RemoteConnection::RoundTrips();
        ASSERT_EQ(RegCreateKeyAndReadTree(hive, rootPath + "\\New", {"Debug\\DebugIPList"}, &opened, tree), 0);
        auto took = platform::remote::RemoteConnection::RoundTrips() - before;
        if (c.roundTrips) EXPECT_EQ(took, c.roundTrips);
        else EXPECT_GT(took, 1u);
        // The tree handed back has to contain the section made by the same call: Debug as the one
        // key below New, and DebugIPList below that.
        ASSERT_EQ(tree.keys.size(), 1u);
        ASSERT_EQ(tree.keys[0].keys.size(), 1u);
        EXPECT_EQ(tree.keys[0].keys[0].name, "DebugIPList");
        RegCloseKey(opened);

        before = platform::remote::RemoteConnection::RoundTrips();
        ASSERT_EQ(RegCreateKeyAndReadTree(hive, rootPath, {"Debug\\DebugIPList", "Templates"}, &opened, tree), 0);
        RegistryKey rootKey(opened, true);
        took = platform::remote::RemoteConnection::RoundTrips() - before;
        if (c.roundTrips) EXPECT_EQ(took, c.roundTrips);
        else EXPECT_GT(took, 1u);
        HKEY created = nullptr;
        // Opens the section by its own path, apart from the tree, to show that it was really
        // created in the store.
        EXPECT_EQ(RegOpenKeyEx(connection.Handle(), rootPath + "\\Debug\\DebugIPList", KEY_READ, &created), 0);
        if (created) RegCloseKey(created);

        RegistrySettingsStore live(rootKey);
        // The expected lines come from a store without the tree, reading key by key. Just three of
        // them are pinned to fixed values below, so that two equally wrong answers cannot pass
        // unseen.
        const std::vector<std::string> expected = StoreReads(live);
        RegistrySettingsStore snapshot(rootKey);
        // The stamp is taken now, with no write since the tree was read. The tree can answer for
        // as long as the stamp still fits.
        snapshot.UseSnapshot(tree, RegChangeStamp(rootKey.Handle()));
        const auto beforeReads = platform::remote::RemoteConnection::RoundTrips();
        // Equal lines alone could also come from live reads; the count of 0 round trips right
        // after shows that they came from the tree.
        EXPECT_EQ(StoreReads(snapshot), expected);
        EXPECT_EQ(platform::remote::RemoteConnection::RoundTrips() - beforeReads, 0u);
        EXPECT_EQ(expected[0], "12");
        EXPECT_EQ(expected[2], "5");
        // Six single reads, one line for the Templates list, two for its unlisted values and one
        // for each of the other two lists make eleven.
        EXPECT_EQ(expected.size(), 11u);  // two values too long to list

        // A write through the connection sends the reads to the far store again.
        snapshot.WriteText("Server", "MaxRequests", "20");
        // The tree still says 12 at this point, so the 20 can only have come from the far store.
        EXPECT_EQ(snapshot.ReadText("Server", "MaxRequests", ""), "20");

        setenv("VESTREL_SSH", STANDIN_SSH, 1);
        unsetenv("VESTREL_TEST_RELAY_VERSIONS");
        unsetenv("VESTREL_TEST_RELAY_NO_TREE");
    }
}

// Conflicts over large values fit the answer frame: the code and the places
// arrive (without their data) and the connection stays usable.
TEST_F(RemoteRegistryTest, AConflictOverALargeValueStillFitsItsAnswer) {
    HKEY hive = Connect("alpha");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(hive, "Software\\Large", &key), 0);
    // 3u << 20 is 3 MiB. The stored value and the expected one of the same size would make about 6
    // MiB in a conflict that carried both.
    const std::vector<std::uint8_t> stored(3u << 20, 'a');
    Set(key, "Blob", REG_BINARY, stored);
    platform::RegistryBatch batch;
    batch.ExpectValue("", "Blob", REG_BINARY, std::vector<std::uint8_t>(3u << 20, 'b'));
    batch.SetText("", "Blob", "x");
    std::vector<platform::BatchConflict> conflicts;
    EXPECT_EQ(RegApplyBatch(key, batch, &conflicts), platform::kErrorChangedMeanwhile);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].condition.valueName, "Blob");
    // Checks that a value was found there and not its bytes, which do not travel in this case.
    EXPECT_TRUE(conflicts[0].stored.present);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // Shows two things at once: the connection still answers after the large conflict, and the
    // refused batch did not replace the value by "x".
    EXPECT_EQ(RegQueryValueEx(key, "Blob", type, data, kUnlimitedRoom), 0);
    EXPECT_EQ(data, stored);
    RegCloseKey(key);
    RegCloseKey(hive);
}

// The settings store's section replace through helpers of each version: the
// far section ends as written; an older helper costs one warning line for
// the connection, however many replaces it takes.
TEST_F(RemoteRegistryTest, ReplaceSectionThroughAnOlderHelperWarnsOnce) {
    const std::string kRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";
    // The empty string stands for the helper without the relay, so *versions tells the two cases
    // apart both here and in the expected count.
    for (const char* versions : {"", "1 2"}) {
        SCOPED_TRACE(versions);
        if (*versions) {
            setenv("VESTREL_SSH", FAKES_DIR "/version1-relay", 1);
            setenv("VESTREL_TEST_RELAY_VERSIONS", versions, 1);
        }
        // Starts before the connection is made and is read after the block has closed it, so a
        // line written while connecting or closing would be counted too.
        testing::internal::CaptureStderr();
        {
            RegistryKey connection(Connect("alpha"), true);
            EnsureKey(connection.Handle(), kRoot);
            RegistryKey rootKey(connection, kRoot, KEY_ALL_ACCESS);
            RegistrySettingsStore store(rootKey);
            store.ReplaceSection("Templates", {{"/a", "/srv/a"}});
            // The second replace has to remove /a as well as write /b, which the "-" default read
            // for /a confirms. It is also the second chance for a warning, and one line is all
            // that may appear.
            store.ReplaceSection("Templates", {{"/b", "/srv/b"}});
            EXPECT_EQ(store.ReadText("Templates", "/b", "-"), "/srv/b");
            EXPECT_EQ(store.ReadText("Templates", "/a", "-"), "-");
        }
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), *versions ? 1 : 0) << warned;
        setenv("VESTREL_SSH", STANDIN_SSH, 1);
        unsetenv("VESTREL_TEST_RELAY_VERSIONS");
    }
}
