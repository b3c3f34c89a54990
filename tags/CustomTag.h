// SPDX-License-Identifier: GPL-3.0-or-later
// The custom tag store: one key per tag below CustomTags in the configuration
// root of the administered machine, holding Description, LibraryPath,
// ProcedureName and CacheLibrary as text values. Value reads fall back to
// defaults; listing, saving and deleting raise CRegistryException.
#pragma once

#include "config/CheckedChange.h"
#include "config/SettingsStore.h"

#include <cstddef>
#include <string>
#include <vector>

struct CustomTag {
    std::string name;  // upper case once stored
    std::string description;
    std::string libraryPath;
    std::string procedureName = "ProcessTagRequest";
    int cacheLibrary = 1;  // 0 or 1
    // What the load found (the key and its four values), the conditions of a
    // later save or delete; empty for a new tag or a load that failed.
    SeenConditions seen;
};

// The key below the configuration root that holds one subkey per tag.
inline constexpr const char* kCustomTagsKey = "CustomTags";

// The four values of a tag's key, in the order they are written:
// Description, LibraryPath, ProcedureName, CacheLibrary.
inline constexpr const char* kCustomTagValues[] = {"Description", "LibraryPath", "ProcedureName", "CacheLibrary"};

// The longest tag name in bytes (UTF-8) that can be stored: the registry's
// limit for a key name.
inline constexpr std::size_t kMaxTagNameBytes = 255;

// The stored form of a tag name: ASCII letters in capitals, as the store
// compares key names; other characters unchanged.
std::string UpperCaseTagName(const std::string& name);

// The names of the tags in enumeration order. Raises CRegistryException when
// CustomTags cannot be opened with full access (2 when it is missing, 5
// without the rights) or a name cannot be read; no names are returned then.
std::vector<std::string> ListCustomTags();

// The tag's four values, each with its default when missing or unreadable,
// and what was stored. An empty name gives the defaults.
CustomTag LoadCustomTag(const std::string& name);

// The tag's four values read through settings (section CustomTags\NAME),
// each with its default as LoadCustomTag gives it; nothing seen. For the
// reads that a command records as its base.
CustomTag ReadCustomTag(SettingsStore& settings, const std::string& name);

// Saves the tag under its name in upper case, in one all-or-nothing step that
// takes effect only where the store still holds tag.seen (the previous key
// and its values as loaded) and, for a new name, no key of that name. A name
// that is empty, longer than kMaxTagNameBytes or holds a backslash raises
// CRegistryException 87. When the name differs from previousName (empty for
// a new tag), the new key with the four values is created and the previous
// key with everything below it deleted; otherwise the four values are
// written in place. A failure raises CRegistryException with nothing
// changed; 1306 with the detail naming what another program changed.
// Returns whether the key name changed.
bool SaveCustomTag(const std::string& previousName, const CustomTag& tag);

// Deletes the tag's key with everything below it, only where the store still
// holds seen (as LoadCustomTag gave it); raises CRegistryException on failure
// (2 for a missing tag or CustomTags key, 1306 for a tag changed or removed
// meanwhile).
void DeleteCustomTag(const std::string& name, const SeenConditions& seen = {});

// Whether a tag of this name, compared without regard to letter case, exists:
// its key opens for reading.
bool CustomTagExists(const std::string& name);
