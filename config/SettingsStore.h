// The store through which pages read and write sections of the
// configuration tree. Every operation hides registry failures: reads give
// their default, writes and deletions fail silently.
#pragma once

#include <string>
#include <vector>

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
    // The section with every key below it.
    virtual void DeleteSection(const std::string& section) = 0;
};
