// SPDX-License-Identifier: GPL-3.0-or-later
// The registry interface of the platform: keys with case-insensitive,
// case-preserving names holding typed values, reached through handles.
// Every function returns a system error code (platform/SystemError.h):
// 0 on success, 2 not found, 5 access denied, 234 more data, 259 no more
// items, 1009 a corrupt hive file, 1018 a key deleted under an open handle,
// 170 a hive locked by another process past the wait, 1722 a remote
// machine that cannot be reached.
//
// A handle is an open key object. Local hives are SQLite stores
// (SqliteHive); a connection to another machine is another implementation of
// the same KeyObject interface, so callers never know which one they hold.
#pragma once

#include "platform/registry/KeyTree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class KeyObject;
struct RegistryBatch;
struct BatchConflict;
struct JournalEntry;
struct JournalQuery;

}  // namespace platform

using HKEY = platform::KeyObject*;
using REGSAM = std::uint32_t;

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM REG_DELETE = 0x00010000;
inline constexpr REGSAM REG_READ_CONTROL = 0x00020000;
inline constexpr REGSAM REG_WRITE_DAC = 0x00040000;
inline constexpr REGSAM REG_WRITE_OWNER = 0x00080000;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_READ_WRITE = 0x2001F;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
// The rights that need a writable hive.
inline constexpr REGSAM KEY_WRITE_RIGHTS =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | REG_DELETE | REG_WRITE_DAC | REG_WRITE_OWNER;

// The deepest key a hive holds: a key path of more levels below its
// predefined hive cannot be created (87).
inline constexpr std::size_t kMaxKeyDepth = 512;

// Rooms passed to the enumerations and queries, counted in bytes; a name room
// includes the terminating zero, so a room of 1024 takes names of up to 1023.
inline constexpr std::uint32_t kUnlimitedRoom = 0xFFFFFFFFu;

// The predefined hives. They are never closed; RegCloseKey ignores them.
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_USERS;

// An empty machine name gives the local predefined hive itself.
long RegConnectRegistry(std::string_view machineName, HKEY predefinedHive, HKEY* result);
// A handle allows what its access mask grants: querying and enumerating
// values need KEY_QUERY_VALUE, enumerating subkeys KEY_ENUMERATE_SUB_KEYS,
// setting and deleting values KEY_SET_VALUE, creating subkeys
// KEY_CREATE_SUB_KEY, a batch both of the last two; otherwise 5. Created keys
// and the predefined hives have full access.
long RegOpenKeyEx(HKEY key, std::string_view subKey, REGSAM access, HKEY* result);
// Creates every missing level of subKey (or opens it) with full access. 87
// for a key deeper than kMaxKeyDepth or a name holding a NUL character.
long RegCreateKey(HKEY key, std::string_view subKey, HKEY* result);
long RegCloseKey(HKEY key);
long RegEnumKeyEx(HKEY key, std::uint32_t index, std::string& name, std::uint32_t nameRoom);
// 234 when the name (with its terminator) exceeds nameRoom or the data exceeds
// dataRoom; name, type and data are then not filled in.
long RegEnumValue(HKEY key, std::uint32_t index, std::string& name, std::uint32_t nameRoom,
                  std::uint32_t& type, std::vector<std::uint8_t>& data, std::uint32_t dataRoom);
// 2 when missing; 234 when the data exceeds dataRoom (type set, data empty).
long RegQueryValueEx(HKEY key, std::string_view valueName, std::uint32_t& type,
                     std::vector<std::uint8_t>& data, std::uint32_t dataRoom);
// 87 for a value name holding a NUL character.
long RegSetValueEx(HKEY key, std::string_view valueName, std::uint32_t type,
                   const std::uint8_t* data, std::size_t size);
// Sets a value of the key at subKey: the key is opened with full access or,
// when it does not exist (2), created with every missing level. The code of
// the first step that fails; a failed set leaves a key it created in place.
// Over a connection to another machine it takes one round trip (two when the
// key has to be created).
long RegSetKeyValue(HKEY key, std::string_view subKey, std::string_view valueName, std::uint32_t type,
                    const std::uint8_t* data, std::size_t size);
long RegDeleteValue(HKEY key, std::string_view valueName);
// Deletes the key at subKey; 5 when it still has subkeys.
long RegDeleteKey(HKEY key, std::string_view subKey);
// Runs every operation of the batch, all or nothing (for batches that reach
// a mounted subtree see MountSubtree). A batch with conditions runs only when
// every condition still holds, checked in the same transaction (remotely, the
// same request); otherwise nothing changes and the code is 1306
// (kErrorChangedMeanwhile), with conflicts (when given) naming each condition
// that failed (a condition on a key's whole content, by the value and key
// conditions it stands for); a batch with conditions needs KEY_QUERY_VALUE too. Below a
// mounted subtree its source checks the conditions in the same step as the
// change (see MountSubtree).
long RegApplyBatch(HKEY key, const platform::RegistryBatch& batch);
long RegApplyBatch(HKEY key, const platform::RegistryBatch& batch, std::vector<platform::BatchConflict>* conflicts);

// Creates each of creates (paths below key, every missing level), then reads
// key with every key below it into tree: locally in one read transaction,
// over a connection to another machine in one round trip. The code of the
// first create that fails, else of the read; 8 when the tree holds more than
// budget bytes (names, data and 64 for each key and value).
long RegReadTree(HKEY key, const std::vector<std::string>& creates, platform::KeyTree& tree,
                 std::size_t budget = SIZE_MAX);
// Opens subKey below key with full access, creating it (every missing level)
// when it is missing, into *result, then RegReadTree on it; over a
// connection to another machine in one round trip. The code of the open or
// create when it failed (*result then null), else of the read.
// Each of sideReads (when given) is read in the same step too, its key
// opened for reading below key: over a connection in the same round trip.
long RegCreateKeyAndReadTree(HKEY key, std::string_view subKey, const std::vector<std::string>& creates,
                             HKEY* result, platform::KeyTree& tree, std::vector<platform::SideRead>* sideReads = nullptr);
// KeyObject::ChangeStamp of key; 0 for no key.
std::uint64_t RegChangeStamp(HKEY key);

namespace platform {

// One all-or-nothing sequence of changes below a key, for places that
// replace a whole section: either every operation takes effect or none does.
struct RegistryBatch {
    enum class Kind { CreateKey, DeleteTree, SetValue, DeleteValue };
    struct Operation {
        Kind kind;
        std::string path;  // relative to the key the batch is applied to
        std::string valueName;
        std::uint32_t type = REG_SZ;
        std::vector<std::uint8_t> data;
    };
    std::vector<Operation> operations;

    void CreateKey(std::string path);
    // Deletes the key with every key below it; a missing key is no failure.
    // An empty path empties the batch's own key (values and subkeys) and
    // keeps it.
    void DeleteTree(std::string path);
    // The key at path must exist (else 2 and nothing of the batch is done).
    void SetValue(std::string path, std::string valueName, std::uint32_t type,
                  std::vector<std::uint8_t> data);
    void SetText(std::string path, std::string valueName, std::string_view text);
    // A missing value is no failure.
    void DeleteValue(std::string path, std::string valueName);

    // What the writer last saw at a place: a value's type and data, or a
    // key; present false for its absence.
    struct Seen {
        bool present = false;
        std::uint32_t type = REG_NONE;
        std::vector<std::uint8_t> data;
        bool operator==(const Seen&) const = default;
    };
    struct Condition {
        bool key = false;  // the key at path itself, else its value valueName
        std::string path;  // relative to the key the batch is applied to
        std::string valueName;
        Seen seen;
        // With key: the key exists and holds exactly these values, each with
        // its type and data, and subkeys of exactly these names (letters
        // A to Z folded; unless anySubkeys); none added, none removed.
        bool content = false;
        std::vector<KeyTree::Value> values{};
        std::vector<std::string> subkeys{};
        bool anySubkeys = false;
    };
    std::vector<Condition> conditions;

    void ExpectValue(std::string path, std::string valueName, std::uint32_t type, std::vector<std::uint8_t> data);
    void ExpectNoValue(std::string path, std::string valueName);
    void ExpectKey(std::string path, bool present);
    // A condition on the key's whole content; its conflicts are those of the
    // value and key conditions it stands for (ExpandContentCondition).
    void ExpectContent(std::string path, std::vector<KeyTree::Value> values, std::vector<std::string> subkeys);
    // The same for the values alone: whatever subkeys the key has.
    void ExpectValuesOnly(std::string path, std::vector<KeyTree::Value> values);
};

// An open key. Implemented by the local SQLite store and by the remote
// connection; the Reg* functions above dispatch to it.
class KeyObject {
public:
    virtual ~KeyObject() = default;
    virtual bool IsPredefined() const { return false; }

    virtual long Open(std::string_view subKey, REGSAM access, KeyObject** result) = 0;
    virtual long Create(std::string_view subKey, KeyObject** result) = 0;
    virtual long EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) = 0;
    virtual long EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom,
                           std::uint32_t& type, std::vector<std::uint8_t>& data,
                           std::uint32_t dataRoom) = 0;
    virtual long QueryValue(std::string_view valueName, std::uint32_t& type,
                            std::vector<std::uint8_t>& data, std::uint32_t dataRoom) = 0;
    virtual long SetValue(std::string_view valueName, std::uint32_t type,
                          const std::uint8_t* data, std::size_t size) = 0;
    virtual long DeleteValue(std::string_view valueName) = 0;
    virtual long DeleteKey(std::string_view subKey) = 0;
    virtual long ApplyBatch(const RegistryBatch& batch) = 0;
    // RegApplyBatch with conditions; by default ApplyBatch for a batch
    // without any, else 50.
    virtual long ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>& conflicts);
    // RegSetKeyValue; by default Open, Create when that gives 2, SetValue.
    virtual long SetKeyValue(std::string_view subKey, std::string_view valueName, std::uint32_t type,
                             const std::uint8_t* data, std::size_t size);
    // The change journal of the key's hive (platform/registry/Journal.h); 50
    // where there is none.
    virtual long ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries);
    // RegReadTree; by default Create for each of creates, then ReadTreeByListing.
    virtual long ReadTree(const std::vector<std::string>& creates, KeyTree& tree, std::size_t budget);
    // RegCreateKeyAndReadTree; by default Open, Create when that gives 2,
    // ReadTree, then each side read's Open and ReadTree.
    virtual long CreateAndReadTree(std::string_view subKey, const std::vector<std::string>& creates,
                                   KeyObject** result, KeyTree& tree, std::vector<SideRead>* sideReads);

    // Differs after every write that may have changed the key's hive (over a
    // connection, those made through it); by default a new number each call.
    virtual std::uint64_t ChangeStamp();

protected:
    // The tree read through this interface's enumerations, level by level;
    // what it holds is taken from budget.
    long ReadTreeByListing(KeyTree& tree, std::size_t& budget);
};

// Hive file locations as the environment gives them now (a predefined hive
// reads its location once, on first use): $VESTREL_REGISTRY_DIR (default
// /var/lib/vestrel/registry) holds machine.db and users.db;
// $XDG_CONFIG_HOME/vestrel (default ~/.config/vestrel) holds user.db.
std::string MachineHivePath();
std::string UsersHivePath();
std::string CurrentUserHivePath();

// Drops the cached local hives so that the next use reads the locations
// again. For tests and tools that switch machines; keys opened before stay
// on the store they were opened in until they are closed.
void ResetLocalRegistry();

// How RegConnectRegistry reaches another machine; installed by the remote
// connection layer. Without one, connecting gives 1722.
using RemoteConnector = long (*)(std::string_view machineName, HKEY predefinedHive, HKEY* result);
void SetRemoteConnector(RemoteConnector connector);

// The Reg* calls this process has made, local and remote, for measurements.
std::uint64_t RegistryCallCount();

// Splits a key path at backslashes, dropping empty parts ("A\\B\" gives A, B).
std::vector<std::string> SplitKeyPath(std::string_view path);

// Folds a name for comparison: ASCII letters to lower case, other bytes kept.
std::string FoldName(std::string_view name);

}  // namespace platform

namespace platform {

// A subtree of a local hive presented by another source than the SQLite
// store (the ODBC data source files). Opening a path at or below the mount
// point goes to the source; the mount point's name shows up when its parent
// key is enumerated.
class SubtreeSource {
public:
    virtual ~SubtreeSource() = default;
    // Opens the mount point itself; the result is owned by the caller.
    virtual long OpenRoot(REGSAM access, KeyObject** result) = 0;
};

// Presents the subtree at path (relative to the predefined hive) from source;
// a null source removes the mount at path. Keys above a mount point that the
// store lacks open as empty keys (stored on their first write). The mount
// point itself cannot be deleted (5). A batch whose operations and conditions
// lie at or below one mount point is applied by its source (all or nothing
// there, its conditions checked in the same step, conflicts naming them as
// the caller gave them); one that reaches the store and a mounted subtree, or
// two subtrees, is refused
// with 87, one that deletes a tree holding a mount point with 5, and nothing
// of it is done.
// Other handles than the local predefined hives are ignored.
void MountSubtree(HKEY predefinedHive, std::string path, std::shared_ptr<SubtreeSource> source);

}  // namespace platform
