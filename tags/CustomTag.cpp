// SPDX-License-Identifier: GPL-3.0-or-later
// The custom tag store over the registry connection of the administration
// context; every write is one conditional step through config/.
#include "tags/CustomTag.h"

#include "config/AdminContext.h"
#include "config/CRegistryException.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "platform/SystemError.h"

namespace {

constexpr const char* kDescription = kCustomTagValues[0];
constexpr const char* kLibraryPath = kCustomTagValues[1];
constexpr const char* kProcedureName = kCustomTagValues[2];
constexpr const char* kCacheLibrary = kCustomTagValues[3];
constexpr char kDefaultProcedure[] = "ProcessTagRequest";
// The rooms of the settings store's text and number reads.
constexpr std::size_t kTextRoom = 4095;
constexpr std::size_t kNumberRoom = 4096;

// CustomTags below the configuration root, relative to the hive.
std::string TagsKeyPath() { return std::string(kConfigurationRoot) + "\\" + kCustomTagsKey; }

// A name that names exactly one subkey: not empty, no level separator.
bool IsKeyName(const std::string& name) { return !name.empty() && name.find('\\') == std::string::npos; }

// A name a tag may be saved under: one subkey, not too long (a longer one
// would also stop every later listing of the tags).
bool IsNewKeyName(const std::string& name) { return IsKeyName(name) && name.size() <= kMaxTagNameBytes; }

// Opened for reading by the reads, so that one who may only read lists the
// tags; with full access by the writes.
RegistryKey OpenTagsKey(REGSAM access = KEY_ALL_ACCESS) {
    return RegistryKey(GetAdminContext().Connection(), TagsKeyPath(), access);
}

}  // namespace

std::string UpperCaseTagName(const std::string& name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::vector<std::string> ListCustomTags() {
    RegistryKey tags = OpenTagsKey(KEY_READ);
    std::vector<std::string> names;
    tags.ListSubKeys(names);
    return names;
}

CustomTag LoadCustomTag(const std::string& name) {
    CustomTag tag;
    tag.name = name;
    if (!IsKeyName(name)) return tag;
    try {
        tag.seen = ReadSeen(OpenTagsKey(KEY_READ), name, {kDescription, kLibraryPath, kProcedureName, kCacheLibrary});
    } catch (const CRegistryException&) {
        return tag;
    }
    // The reads of the settings store: text up to its room, a number of
    // either form, the default for what is missing or too long.
    const auto text = [&](const char* value, const std::string& fallback) {
        const platform::RegistryBatch::Seen* seen = FindSeen(tag.seen, name, value);
        if (!seen || !seen->present || seen->data.size() > kTextRoom) return fallback;
        return TextOfData(seen->data);
    };
    tag.description = text(kDescription, "");
    tag.libraryPath = text(kLibraryPath, "");
    tag.procedureName = text(kProcedureName, kDefaultProcedure);
    const platform::RegistryBatch::Seen* cache = FindSeen(tag.seen, name, kCacheLibrary);
    if (cache && cache->present && cache->data.size() <= kNumberRoom)
        tag.cacheLibrary = static_cast<int>(NumberOfData(cache->type, cache->data));
    return tag;
}

CustomTag ReadCustomTag(SettingsStore& settings, const std::string& name) {
    CustomTag tag;
    tag.name = name;
    if (!IsKeyName(name)) return tag;
    const std::string section = std::string(kCustomTagsKey) + "\\" + name;
    tag.description = settings.ReadText(section, kDescription, tag.description);
    tag.libraryPath = settings.ReadText(section, kLibraryPath, tag.libraryPath);
    tag.procedureName = settings.ReadText(section, kProcedureName, tag.procedureName);
    tag.cacheLibrary = static_cast<int>(settings.ReadNumber(section, kCacheLibrary, tag.cacheLibrary));
    return tag;
}

bool SaveCustomTag(const std::string& previousName, const CustomTag& tag) {
    const std::string name = UpperCaseTagName(tag.name);
    if (!IsNewKeyName(name)) throw CRegistryException(platform::kErrorInvalidParameter);
    const std::vector<std::pair<std::string, std::string>> values = {{kDescription, tag.description},
                                                                     {kLibraryPath, tag.libraryPath},
                                                                     {kProcedureName, tag.procedureName},
                                                                     {kCacheLibrary, std::to_string(tag.cacheLibrary)}};
    // The new key with its values and the removal of the previous one are
    // one step, so a failure or a lost connection never leaves the tag
    // without its values or under both names. A previous name that names the
    // same key in other letters keeps it.
    const bool sameKey = !previousName.empty() && UpperCaseTagName(previousName) == name;
    platform::RegistryBatch batch;
    SeenConditions seen = tag.seen;
    if (!sameKey) {
        // The name was free when the dialog checked it.
        platform::RegistryBatch free;
        free.ExpectKey(name, false);
        seen.push_back(free.conditions.front());
    }
    batch.CreateKey(name);
    for (const auto& [valueName, text] : values) batch.SetText(name, valueName, text);
    if (!previousName.empty() && !sameKey) batch.DeleteTree(previousName);
    ApplyCheckedBatch(OpenTagsKey(), std::move(batch), seen, kCustomTagsKey);
    return name != previousName;
}

void DeleteCustomTag(const std::string& name, const SeenConditions& seen) {
    if (!IsKeyName(name)) throw CRegistryException(platform::kErrorInvalidParameter);
    RegistryKey tags = OpenTagsKey();
    // Without a tag seen there is nothing to check against: a missing one
    // gives 2, as before.
    if (seen.empty() || (seen.front().key && !seen.front().seen.present)) {
        DeleteKeyTree(tags, name);
        return;
    }
    platform::RegistryBatch batch;
    batch.DeleteTree(name);
    ApplyCheckedBatch(tags, std::move(batch), seen, kCustomTagsKey);
}

bool CustomTagExists(const std::string& name) {
    if (!IsKeyName(name)) return false;
    try {
        RegistryKey key(GetAdminContext().Connection(), TagsKeyPath() + "\\" + name, KEY_READ);
        return true;
    } catch (const CRegistryException&) {
        return false;
    }
}
