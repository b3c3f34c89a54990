// SPDX-License-Identifier: GPL-3.0-or-later
// The custom tag store over the registry connection and the settings store of
// the administration context.
#include "tags/CustomTag.h"

#include "app/AdminContext.h"
#include "config/CRegistryException.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "platform/SystemError.h"

namespace {

constexpr char kDescription[] = "Description";
constexpr char kLibraryPath[] = "LibraryPath";
constexpr char kProcedureName[] = "ProcedureName";
constexpr char kCacheLibrary[] = "CacheLibrary";
constexpr char kDefaultProcedure[] = "ProcessTagRequest";

// CustomTags below the configuration root, relative to the hive.
std::string TagsKeyPath() { return std::string(kConfigurationRoot) + "\\" + kCustomTagsKey; }

// The settings-store section of a tag; CustomTags itself for an empty name.
std::string SectionOf(const std::string& name) {
    if (name.empty()) return kCustomTagsKey;
    return std::string(kCustomTagsKey) + "\\" + name;
}

// A name that names exactly one subkey: not empty, no level separator.
bool IsKeyName(const std::string& name) { return !name.empty() && name.find('\\') == std::string::npos; }

// A name a tag may be saved under: one subkey, not too long (a longer one
// would also stop every later listing of the tags).
bool IsNewKeyName(const std::string& name) { return IsKeyName(name) && name.size() <= kMaxTagNameBytes; }

RegistryKey OpenTagsKey() {
    return RegistryKey(GetAdminContext().Connection(), TagsKeyPath(), KEY_ALL_ACCESS);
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
    RegistryKey tags = OpenTagsKey();
    std::vector<std::string> names;
    tags.ListSubKeys(names);
    return names;
}

CustomTag LoadCustomTag(const std::string& name) {
    SettingsStore& settings = GetAdminContext().Settings();
    const std::string section = SectionOf(name);
    CustomTag tag;
    tag.name = name;
    tag.description = settings.ReadText(section, kDescription, "");
    tag.libraryPath = settings.ReadText(section, kLibraryPath, "");
    tag.procedureName = settings.ReadText(section, kProcedureName, kDefaultProcedure);
    tag.cacheLibrary = static_cast<int>(settings.ReadNumber(section, kCacheLibrary, 1));
    return tag;
}

bool SaveCustomTag(const std::string& previousName, const CustomTag& tag) {
    const std::string name = UpperCaseTagName(tag.name);
    if (!IsNewKeyName(name)) throw CRegistryException(platform::kErrorInvalidParameter);
    const std::string cacheText = std::to_string(tag.cacheLibrary);
    if (name != previousName) {
        // The new key with its values and the removal of the previous one are
        // one step, so a failure or a lost connection never leaves the tag
        // without its values or under both names.
        // A previous name that names the same key in other letters keeps it.
        const bool replaces = !previousName.empty() && UpperCaseTagName(previousName) != name;
        WriteKeyReplacing(OpenTagsKey(), replaces ? previousName : std::string(), name,
                          {{kDescription, tag.description},
                           {kLibraryPath, tag.libraryPath},
                           {kProcedureName, tag.procedureName},
                           {kCacheLibrary, cacheText}});
        return true;
    }
    SettingsStore& settings = GetAdminContext().Settings();
    const std::string section = SectionOf(name);
    settings.WriteText(section, kDescription, tag.description);
    settings.WriteText(section, kLibraryPath, tag.libraryPath);
    settings.WriteText(section, kProcedureName, tag.procedureName);
    settings.WriteText(section, kCacheLibrary, cacheText);
    return false;
}

void DeleteCustomTag(const std::string& name) {
    if (!IsKeyName(name)) throw CRegistryException(platform::kErrorInvalidParameter);
    RegistryKey tags = OpenTagsKey();
    DeleteKeyTree(tags, name);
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
