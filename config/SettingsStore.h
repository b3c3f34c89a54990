// SPDX-License-Identifier: GPL-3.0-or-later
// The store through which pages read and write sections of the
// configuration tree. Every operation hides registry failures: reads give
// their default, writes and deletions fail silently.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A section's text values as name and text, in the order they are written.
using SectionValues = std::vector<std::pair<std::string, std::string>>;

// What a listing does with a section that does not exist.
enum class MissingSection { Create, Leave };

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::string ReadText(const std::string& section, const std::string& name,
                                 const std::string& defaultText) = 0;
    // A value that exists but holds no digits reads as 0; only a failure
    // gives the default.
    virtual long ReadNumber(const std::string& section, const std::string& name, long defaultNumber) = 0;
    virtual void WriteText(const std::string& section, const std::string& name, const std::string& text) = 0;
    // Names of the section's text values; a missing section is created.
    virtual void ListTextValues(const std::string& section, std::vector<std::string>& names) = 0;
    // The listing that reads past the text values it has no room for (a name of
    // 1024 characters or more, data over 1024 bytes) instead of ending there:
    // names gets the others, unlisted those with their whole text, both in listing
    // order. A missing section is created, or with Leave stays missing (and
    // lists as empty). False when the listing failed before its end; both then
    // hold what was found before.
    virtual bool ListTextValues(const std::string& section, std::vector<std::string>& names,
                                SectionValues& unlisted, MissingSection missing = MissingSection::Create) = 0;
    // The section with every key below it.
    virtual void DeleteSection(const std::string& section) = 0;
    // Replaces the section (with every key below it) by one holding values: what
    // DeleteSection followed by a WriteText of each value in order would leave (no
    // values: no section; a name given twice: the later text). All or nothing: a
    // reader, here or in another process, sees the old section or the new one, and
    // a failure leaves the old one. An empty section name changes nothing, and so
    // does a section that already is what the replacement would leave (its
    // existence, its values in order, no subkeys): nothing is written or journaled.
    virtual void ReplaceSection(const std::string& section, const SectionValues& values) = 0;
};
