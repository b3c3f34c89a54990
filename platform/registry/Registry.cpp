// SPDX-License-Identifier: GPL-3.0-or-later
// The Reg* functions: argument checks, then dispatch to the key object.
// Also the predefined hives, their locations, the remote connector seam and
// the small helpers of the registry interface.
#include "platform/registry/Registry.h"

#include "platform/SystemError.h"
#include "platform/registry/BatchConflict.h"
#include "platform/registry/PredefinedHive.h"

#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// Implements the handle-based registry calls as thin checks in front of KeyObject's virtual
// methods, so a local and a remote key take the same path. Calls that pass the checks return the
// key object's code unchanged. The three hives are static objects that open their stores on first
// use, at paths computed from the environment. RegistryBatch only collects operations and
// conditions in the order they are added; nothing is read or written until RegApplyBatch hands the
// batch to a key.
constinit platform::PredefinedHive gMachineHive{platform::PredefinedHive::Kind::Machine};
constinit platform::PredefinedHive gUsersHive{platform::PredefinedHive::Kind::Users};
constinit platform::PredefinedHive gCurrentUserHive{platform::PredefinedHive::Kind::CurrentUser};
std::atomic<platform::RemoteConnector> gRemoteConnector{nullptr};
std::atomic<std::uint64_t> gRegistryCalls{0};

// Relaxed order is enough because the counter is a plain total and no other data is published
// through it.
void CountCall() { gRegistryCalls.fetch_add(1, std::memory_order_relaxed); }

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to the callers, which fall back to a
    // default for both.
    return value ? std::string(value) : std::string();
}

std::string HomeDirectory() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    // Without HOME the password database decides. The entry lies in storage that getpwuid may
    // reuse, so the directory is copied into the returned string right away.
    if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir;
    return "/";
}

std::string RegistryDirectory() {
    std::string dir = Environment("VESTREL_REGISTRY_DIR");
    return dir.empty() ? std::string("/var/lib/vestrel/registry") : dir;
}

}  // namespace

// The hives and these pointers are constant-initialized, so initializers of other static objects
// can already use them.
const HKEY HKEY_LOCAL_MACHINE = &gMachineHive;
const HKEY HKEY_CURRENT_USER = &gCurrentUserHive;
const HKEY HKEY_USERS = &gUsersHive;

long RegConnectRegistry(std::string_view machineName, HKEY predefinedHive, HKEY* result) {
    CountCall();
    if (!result) return platform::kErrorInvalidParameter;
    *result = nullptr;
    // The check also covers local connections: a key opened below a hive is refused even with an
    // empty machine name.
    if (!predefinedHive || !predefinedHive->IsPredefined()) return platform::kErrorInvalidHandle;
    if (machineName.empty()) {
        *result = predefinedHive;
        return platform::kErrorSuccess;
    }
    // Loaded once into a local, so the null test and the call use the same function even if
    // SetRemoteConnector runs in between.
    platform::RemoteConnector connector = gRemoteConnector.load();
    if (!connector) return platform::kErrorRpcServerUnavailable;
    return connector(machineName, predefinedHive, result);
}

long RegOpenKeyEx(HKEY key, std::string_view subKey, REGSAM access, HKEY* result) {
    CountCall();
    if (!result) return platform::kErrorInvalidParameter;
    *result = nullptr;
    if (!key) return platform::kErrorInvalidHandle;
    return key->Open(subKey, access, result);
}

long RegCreateKey(HKEY key, std::string_view subKey, HKEY* result) {
    CountCall();
    if (!result) return platform::kErrorInvalidParameter;
    *result = nullptr;
    if (!key) return platform::kErrorInvalidHandle;
    return key->Create(subKey, result);
}

long RegCloseKey(HKEY key) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    // The predefined hives are static objects, so deleting one would be undefined behaviour. Any
    // other handle is destroyed here and must not be used again.
    if (!key->IsPredefined()) delete key;
    return platform::kErrorSuccess;
}

long RegEnumKeyEx(HKEY key, std::uint32_t index, std::string& name, std::uint32_t nameRoom) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    return key->EnumKey(index, name, nameRoom);
}

long RegEnumValue(HKEY key, std::uint32_t index, std::string& name, std::uint32_t nameRoom, std::uint32_t& type,
                  std::vector<std::uint8_t>& data, std::uint32_t dataRoom) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    return key->EnumValue(index, name, nameRoom, type, data, dataRoom);
}

long RegQueryValueEx(HKEY key, std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                     std::uint32_t dataRoom) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    return key->QueryValue(valueName, type, data, dataRoom);
}

long RegSetValueEx(HKEY key, std::string_view valueName, std::uint32_t type, const std::uint8_t* data,
                   std::size_t size) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    // Null data is accepted with size 0, which stands for an empty value.
    if (!data && size > 0) return platform::kErrorInvalidParameter;
    return key->SetValue(valueName, type, data, size);
}

long RegSetKeyValue(HKEY key, std::string_view subKey, std::string_view valueName, std::uint32_t type,
                    const std::uint8_t* data, std::size_t size) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    if (!data && size > 0) return platform::kErrorInvalidParameter;
    return key->SetKeyValue(subKey, valueName, type, data, size);
}

long RegDeleteValue(HKEY key, std::string_view valueName) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    return key->DeleteValue(valueName);
}

long RegDeleteKey(HKEY key, std::string_view subKey) {
    CountCall();
    if (!key) return platform::kErrorInvalidHandle;
    return key->DeleteKey(subKey);
}

// Leaves the counting to the other overload, so one batch counts as one call.
long RegApplyBatch(HKEY key, const platform::RegistryBatch& batch) { return RegApplyBatch(key, batch, nullptr); }

long RegApplyBatch(HKEY key, const platform::RegistryBatch& batch, std::vector<platform::BatchConflict>* conflicts) {
    CountCall();
    // Cleared before the handle check, so a list reused from an earlier call does not show old
    // conflicts when this one fails early.
    if (conflicts) conflicts->clear();
    if (!key) return platform::kErrorInvalidHandle;
    // A batch without conditions goes to ApplyBatch, so it does not depend on the key object
    // supporting conditions.
    if (batch.conditions.empty()) return key->ApplyBatch(batch);
    // Takes the conflicts when the caller passed no list, because the method needs a reference; it
    // is discarded on return.
    std::vector<platform::BatchConflict> found;
    return key->ApplyConditionalBatch(batch, conflicts ? *conflicts : found);
}

namespace platform {

std::uint64_t RegistryCallCount() { return gRegistryCalls.load(std::memory_order_relaxed); }

long KeyObject::ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>&) {
    // Refuses a batch with conditions instead of dropping them, since applying it unchecked could
    // overwrite what another writer changed.
    return batch.conditions.empty() ? ApplyBatch(batch) : kErrorNotSupported;
}

long KeyObject::SetKeyValue(std::string_view subKey, std::string_view valueName, std::uint32_t type,
                            const std::uint8_t* data, std::size_t size) {
    KeyObject* key = nullptr;
    long code = Open(subKey, KEY_ALL_ACCESS, &key);
    // Only a missing key leads to Create; any other failure, such as access denied, is returned as
    // it is.
    if (code == kErrorFileNotFound) code = Create(subKey, &key);
    if (code != kErrorSuccess) return code;
    code = key->SetValue(valueName, type, data, size);
    // The handle is freed whether or not the value was set, and code still holds the result of
    // SetValue.
    if (!key->IsPredefined()) delete key;
    return code;
}

void RegistryBatch::CreateKey(std::string path) {
    operations.push_back(Operation{Kind::CreateKey, std::move(path), {}, REG_NONE, {}});
}

void RegistryBatch::DeleteTree(std::string path) {
    operations.push_back(Operation{Kind::DeleteTree, std::move(path), {}, REG_NONE, {}});
}

void RegistryBatch::SetValue(std::string path, std::string valueName, std::uint32_t type,
                             std::vector<std::uint8_t> data) {
    operations.push_back(Operation{Kind::SetValue, std::move(path), std::move(valueName), type, std::move(data)});
}

void RegistryBatch::SetText(std::string path, std::string valueName, std::string_view text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The terminating zero is part of the stored data: the text abc is stored as 4 bytes and an
    // empty text as 1.
    data.push_back(0);
    SetValue(std::move(path), std::move(valueName), REG_SZ, std::move(data));
}

void RegistryBatch::DeleteValue(std::string path, std::string valueName) {
    operations.push_back(Operation{Kind::DeleteValue, std::move(path), std::move(valueName), REG_NONE, {}});
}

void RegistryBatch::ExpectValue(std::string path, std::string valueName, std::uint32_t type,
                                std::vector<std::uint8_t> data) {
    // The leading false makes this a condition on a value, and the true in Seen demands that it is
    // present with this type and data.
    conditions.push_back(Condition{false, std::move(path), std::move(valueName), Seen{true, type, std::move(data)}});
}

void RegistryBatch::ExpectNoValue(std::string path, std::string valueName) {
    // A default Seen has present false, so the condition holds only while the value is absent.
    conditions.push_back(Condition{false, std::move(path), std::move(valueName), Seen{}});
}

void RegistryBatch::ExpectKey(std::string path, bool present) {
    conditions.push_back(Condition{true, std::move(path), {}, Seen{present, REG_NONE, {}}});
}

void RegistryBatch::ExpectContent(std::string path, std::vector<KeyTree::Value> values,
                                  std::vector<std::string> subkeys) {
    // The fields are filled by position, so a change to their order in Condition has to be
    // repeated here. The second bare true sets content; with both lists empty the condition
    // demands a key without values or subkeys.
    conditions.push_back(
        Condition{true, std::move(path), {}, Seen{true, REG_NONE, {}}, true, std::move(values), std::move(subkeys)});
}

void RegistryBatch::ExpectValuesOnly(std::string path, std::vector<KeyTree::Value> values) {
    // The final true sets anySubkeys; without it the empty subkey list would demand that the key
    // has no subkeys.
    conditions.push_back(Condition{true, std::move(path), {}, Seen{true, REG_NONE, {}}, true, std::move(values), {}, true});
}

std::string MachineHivePath() { return RegistryDirectory() + "/machine.db"; }

std::string UsersHivePath() { return RegistryDirectory() + "/users.db"; }

std::string CurrentUserHivePath() {
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one, as the XDG base directory rules
    // ask, so the path does not depend on the working directory. With HOME set to /home/user the
    // result is /home/user/.config/vestrel/user.db.
    if (config.empty() || config.front() != '/') config = HomeDirectory() + "/.config";
    return config + "/vestrel/user.db";
}

void ResetLocalRegistry() {
    // The hives are dropped one after another, each under its own lock, so another thread can
    // briefly see one hive reset and the next still on its old store.
    gMachineHive.Reset();
    gUsersHive.Reset();
    gCurrentUserHive.Reset();
}

void SetRemoteConnector(RemoteConnector connector) { gRemoteConnector.store(connector); }

std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        // The last part ends at the end of the path, which also ends the loop. For A\B, of size 3,
        // the first pass takes A and sets start to 2; the second finds no backslash, takes B up to
        // 3 and sets start to 4.
        if (end == std::string_view::npos) end = path.size();
        // Leading, doubled and trailing backslashes give end equal to start and add nothing, so an
        // empty path yields no parts.
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string FoldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        // Works on bytes and ignores the locale: Key becomes key, while the bytes of a UTF-8
        // letter such as É stay as they are, so É and é remain different names.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

void MountSubtree(HKEY predefinedHive, std::string path, std::shared_ptr<SubtreeSource> source) {
    // The cast gives null for a null handle as well as for a key of another class, so both are
    // ignored without an error.
    auto* hive = dynamic_cast<PredefinedHive*>(predefinedHive);
    if (!hive) return;
    hive->Mounts().Set(path, std::move(source));
}

}  // namespace platform
