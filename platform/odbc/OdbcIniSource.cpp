// SPDX-License-Identifier: GPL-3.0-or-later
// OdbcIniSource: the keys of one odbc.ini file. Three kinds of key: the mount
// point (subkeys only), the list key and a data source section (text values).
// Enumerations read the file at index 0 and answer later indexes from that
// reading, so one loop over a big file reads it once. Every write that
// replaced the file is journaled afterwards, by key and attribute name.
#include "platform/odbc/OdbcIniSource.h"

#include "platform/SystemError.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Journal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr const char* kDriverEntry = "Driver";

using Action = JournalEntry::Action;

// One entry of a change the file already holds: the key below the mount
// point and the attribute names (none for a key action).
struct Change {
    std::string subKey;
    Action action;
    std::vector<std::string> names;
};

// Journals the changes of one operation as one change set (the open one, if
// any). The file stays changed when the journal cannot be written, so the
// operation still succeeds; standard error tells of the missing entry.
void JournalChanges(const OdbcIniSource::Location& location, const std::vector<Change>& changes) {
    if (!location.journalHive) return;
    ChangeSetScope changeSet;
    for (const Change& change : changes) {
        std::string key = location.mountPath + "\\" + change.subKey;
        long rc = RegJournalExternalChange(location.journalHive, key, change.action, change.names);
        if (rc != kErrorSuccess)
            std::fprintf(stderr, "%s: %s was changed but the change could not be journaled (error %ld)\n",
                         JournalProgram().c_str(), key.c_str(), rc);
    }
}

bool SameName(std::string_view a, std::string_view b) { return FoldName(a) == FoldName(b); }

bool IsListName(std::string_view name) { return SameName(name, OdbcIniSource::kListKeyName); }

std::vector<std::uint8_t> TextData(std::string_view text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// The text of REG_SZ or REG_EXPAND_SZ data up to its first zero byte.
bool TextOfData(std::uint32_t type, const std::uint8_t* data, std::size_t size, std::string* text) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    text->assign(reinterpret_cast<const char*>(data), length);
    return true;
}

// 0 when the file may be written, or created in its directory.
long CheckWritable(const std::string& path) {
    if (path.empty()) return kErrorFileNotFound;
    if (::access(path.c_str(), W_OK) == 0) return kErrorSuccess;
    if (errno != ENOENT) return ErrorFromErrno(errno);
    std::string directory = path.substr(0, path.find_last_of('/') + 1);
    if (directory.empty()) directory = ".";
    if (::access(directory.c_str(), W_OK | X_OK) == 0) return kErrorSuccess;
    return ErrorFromErrno(errno);
}

// The file's document; a missing file is an empty one.
long LoadDocument(const std::string& path, IniDocument* document) {
    if (path.empty()) return kErrorSuccess;
    long rc = IniFile(path).Load(document);
    return rc == kErrorFileNotFound ? kErrorSuccess : rc;
}

// The sections that are data sources: every section but a list section.
std::vector<std::string> DataSourceSections(const IniDocument& document) {
    std::vector<std::string> names = document.SectionNames();
    std::erase_if(names, [](const std::string& name) { return IsListName(name); });
    return names;
}

// Appends an empty section header when the section is missing.
void AddSection(IniDocument& document, std::string_view section) {
    if (document.HasSection(section)) return;
    std::string text = document.Text();
    std::string ending = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    if (!text.empty() && text.back() != '\n') text += ending;
    text += "[" + std::string(section) + "]" + ending;
    document = IniDocument(text);
}

class OdbcIniKey final : public KeyObject {
public:
    enum class Kind { Root, List, Section };

    OdbcIniKey(std::shared_ptr<const OdbcIniSource::Location> location, Kind kind, std::string section,
               REGSAM access)
        : m_location(std::move(location)), m_kind(kind), m_section(std::move(section)), m_access(access) {}

    long Open(std::string_view subKey, REGSAM access, KeyObject** result) override;
    long Create(std::string_view subKey, KeyObject** result) override;
    long EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) override;
    long EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom, std::uint32_t& type,
                   std::vector<std::uint8_t>& data, std::uint32_t dataRoom) override;
    long QueryValue(std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                    std::uint32_t dataRoom) override;
    long SetValue(std::string_view valueName, std::uint32_t type, const std::uint8_t* data,
                  std::size_t size) override;
    long DeleteValue(std::string_view valueName) override;
    long DeleteKey(std::string_view subKey) override;
    long ApplyBatch(const RegistryBatch& batch) override;

private:
    std::string Path() const { return m_location->path(); }
    long Edit(const std::function<long(IniDocument&)>& change) const;
    long CheckWriteRight(REGSAM right) const;
    // The values of this key as the file holds them now; 1018 for a section
    // that is gone.
    long ReadValues(std::vector<std::pair<std::string, std::string>>& values) const;

    std::shared_ptr<const OdbcIniSource::Location> m_location;
    Kind m_kind;
    std::string m_section;
    REGSAM m_access;
    std::vector<std::string> m_subkeys;                         // from EnumKey index 0
    std::vector<std::pair<std::string, std::string>> m_values;  // from EnumValue index 0
};

long OdbcIniKey::CheckWriteRight(REGSAM right) const {
    if (!(m_access & right)) return kErrorAccessDenied;
    return CheckWritable(Path());
}

long OdbcIniKey::Edit(const std::function<long(IniDocument&)>& change) const {
    std::string path = Path();
    if (path.empty()) return kErrorFileNotFound;
    long result = kErrorSuccess;
    long rc = IniFile(path).Edit(
        [&](IniDocument& document) {
            result = change(document);
            return result == kErrorSuccess;
        },
        true, m_location->newFileMode);
    return result != kErrorSuccess ? result : rc;
}

long OdbcIniKey::ReadValues(std::vector<std::pair<std::string, std::string>>& values) const {
    values.clear();
    if (m_kind == Kind::Root) return kErrorSuccess;
    IniDocument document;
    if (long rc = LoadDocument(Path(), &document)) return rc;
    if (m_kind == Kind::List) {
        for (std::string& section : DataSourceSections(document)) {
            std::string driver = document.Value(section, kDriverEntry).value_or(std::string());
            values.emplace_back(std::move(section), std::move(driver));
        }
        return kErrorSuccess;
    }
    if (!document.HasSection(m_section)) return kErrorKeyDeleted;
    for (std::string& key : document.KeyNames(m_section)) {
        std::string value = document.Value(m_section, key).value_or(std::string());
        values.emplace_back(std::move(key), std::move(value));
    }
    return kErrorSuccess;
}

long OdbcIniKey::Open(std::string_view subKey, REGSAM access, KeyObject** result) {
    *result = nullptr;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    if (access & KEY_WRITE_RIGHTS) {
        if (long rc = CheckWritable(Path())) return rc;
    }
    if (parts.empty()) {
        *result = new OdbcIniKey(m_location, m_kind, m_section, access);
        return kErrorSuccess;
    }
    if (m_kind != Kind::Root || parts.size() > 1) return kErrorFileNotFound;
    if (IsListName(parts[0])) {
        *result = new OdbcIniKey(m_location, Kind::List, OdbcIniSource::kListKeyName, access);
        return kErrorSuccess;
    }
    IniDocument document;
    if (long rc = LoadDocument(Path(), &document)) return rc;
    if (!document.HasSection(parts[0])) return kErrorFileNotFound;
    *result = new OdbcIniKey(m_location, Kind::Section, parts[0], access);
    return kErrorSuccess;
}

long OdbcIniKey::Create(std::string_view subKey, KeyObject** result) {
    *result = nullptr;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    if (parts.empty()) return Open(subKey, KEY_ALL_ACCESS, result);
    // Data source sections hold entries only.
    if (m_kind != Kind::Root || parts.size() > 1) return kErrorAccessDenied;
    if (long rc = CheckWriteRight(KEY_CREATE_SUB_KEY)) return rc;
    if (IsListName(parts[0])) {
        *result = new OdbcIniKey(m_location, Kind::List, OdbcIniSource::kListKeyName, KEY_ALL_ACCESS);
        return kErrorSuccess;
    }
    if (!IniDocument::IsValidSectionName(parts[0])) return kErrorInvalidParameter;
    const std::string& section = parts[0];
    bool added = false;
    long rc = Edit([&](IniDocument& document) -> long {
        added = !document.HasSection(section);
        AddSection(document, section);
        return kErrorSuccess;
    });
    if (rc != kErrorSuccess) return rc;
    if (added) JournalChanges(*m_location, {{section, Action::CreateKey, {}}});
    *result = new OdbcIniKey(m_location, Kind::Section, section, KEY_ALL_ACCESS);
    return kErrorSuccess;
}

long OdbcIniKey::EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) {
    if (m_kind != Kind::Root) return kErrorNoMoreItems;
    if (index == 0) {
        IniDocument document;
        if (long rc = LoadDocument(Path(), &document)) return rc;
        m_subkeys = DataSourceSections(document);
        m_subkeys.insert(m_subkeys.begin(), OdbcIniSource::kListKeyName);
    }
    if (index >= m_subkeys.size()) return kErrorNoMoreItems;
    if (m_subkeys[index].size() + 1 > nameRoom) return kErrorMoreData;
    name = m_subkeys[index];
    return kErrorSuccess;
}

long OdbcIniKey::EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom, std::uint32_t& type,
                           std::vector<std::uint8_t>& data, std::uint32_t dataRoom) {
    if (index == 0) {
        if (long rc = ReadValues(m_values)) return rc;
    }
    if (index >= m_values.size()) return kErrorNoMoreItems;
    const auto& [valueName, text] = m_values[index];
    if (valueName.size() + 1 > nameRoom || text.size() + 1 > dataRoom) return kErrorMoreData;
    name = valueName;
    type = REG_SZ;
    data = TextData(text);
    return kErrorSuccess;
}

long OdbcIniKey::QueryValue(std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                            std::uint32_t dataRoom) {
    if (m_kind == Kind::Root) return kErrorFileNotFound;
    IniDocument document;
    if (long rc = LoadDocument(Path(), &document)) return rc;
    std::optional<std::string> text;
    if (m_kind == Kind::List) {
        if (IsListName(valueName) || !document.HasSection(valueName)) return kErrorFileNotFound;
        text = document.Value(valueName, kDriverEntry).value_or(std::string());
    } else {
        if (!document.HasSection(m_section)) return kErrorKeyDeleted;
        text = document.Value(m_section, valueName);
        if (!text) return kErrorFileNotFound;
    }
    type = REG_SZ;
    data.clear();
    if (text->size() + 1 > dataRoom) return kErrorMoreData;
    data = TextData(*text);
    return kErrorSuccess;
}

long OdbcIniKey::SetValue(std::string_view valueName, std::uint32_t type, const std::uint8_t* data,
                          std::size_t size) {
    if (m_kind == Kind::Root) return kErrorAccessDenied;
    if (long rc = CheckWriteRight(KEY_SET_VALUE)) return rc;
    std::string text;
    if (!TextOfData(type, data, size, &text) || !IniDocument::IsValidValue(text)) return kErrorInvalidParameter;
    if (m_kind == Kind::List) {
        if (IsListName(valueName) || !IniDocument::IsValidSectionName(valueName)) return kErrorInvalidParameter;
        bool added = false;
        long rc = Edit([&](IniDocument& document) -> long {
            added = !document.HasSection(valueName);
            AddSection(document, valueName);
            return document.SetValue(valueName, kDriverEntry, text) ? kErrorSuccess : kErrorInvalidParameter;
        });
        if (rc != kErrorSuccess) return rc;
        std::vector<Change> changes;
        if (added) changes.push_back({std::string(valueName), Action::CreateKey, {}});
        changes.push_back({m_section, Action::SetValue, {std::string(valueName)}});
        JournalChanges(*m_location, changes);
        return kErrorSuccess;
    }
    if (!IniDocument::IsValidKeyName(valueName)) return kErrorInvalidParameter;
    long rc = Edit([&](IniDocument& document) -> long {
        if (!document.HasSection(m_section)) return kErrorKeyDeleted;
        return document.SetValue(m_section, valueName, text) ? kErrorSuccess : kErrorInvalidParameter;
    });
    if (rc == kErrorSuccess) JournalChanges(*m_location, {{m_section, Action::SetValue, {std::string(valueName)}}});
    return rc;
}

long OdbcIniKey::DeleteValue(std::string_view valueName) {
    if (m_kind == Kind::Root) return kErrorFileNotFound;
    if (long rc = CheckWriteRight(KEY_SET_VALUE)) return rc;
    long rc = Edit([&](IniDocument& document) -> long {
        if (m_kind == Kind::List) {
            // The section stays; only its Driver entry goes.
            if (IsListName(valueName) || !document.HasSection(valueName)) return kErrorFileNotFound;
            document.DeleteKey(valueName, kDriverEntry);
            return kErrorSuccess;
        }
        if (!document.HasSection(m_section)) return kErrorKeyDeleted;
        return document.DeleteKey(m_section, valueName) ? kErrorSuccess : kErrorFileNotFound;
    });
    if (rc == kErrorSuccess) JournalChanges(*m_location, {{m_section, Action::DeleteValue, {std::string(valueName)}}});
    return rc;
}

long OdbcIniKey::DeleteKey(std::string_view subKey) {
    std::vector<std::string> parts = SplitKeyPath(subKey);
    if (m_kind != Kind::Root || parts.size() != 1) return kErrorFileNotFound;
    if (IsListName(parts[0])) return kErrorAccessDenied;
    if (long rc = CheckWritable(Path())) return rc;
    std::vector<std::string> names;
    long rc = Edit([&](IniDocument& document) -> long {
        names = document.KeyNames(parts[0]);
        return document.DeleteSection(parts[0]) ? kErrorSuccess : kErrorFileNotFound;
    });
    if (rc != kErrorSuccess) return rc;
    // As the store does: the values that went with the key, then the key.
    std::vector<Change> changes;
    if (!names.empty()) changes.push_back({parts[0], Action::DeleteValue, std::move(names)});
    changes.push_back({parts[0], Action::DeleteKey, {}});
    JournalChanges(*m_location, changes);
    return kErrorSuccess;
}

// Batches belong to the configuration store; they do not cross into the
// ODBC files.
long OdbcIniKey::ApplyBatch(const RegistryBatch&) { return kErrorInvalidParameter; }

}  // namespace

OdbcIniSource::OdbcIniSource(std::function<std::string()> path, mode_t newFileMode, HKEY journalHive,
                             std::string mountPath)
    : m_location(std::make_shared<Location>(Location{std::move(path), newFileMode, journalHive, std::move(mountPath)})) {}

long OdbcIniSource::OpenRoot(REGSAM access, KeyObject** result) {
    *result = nullptr;
    std::string path = m_location->path();
    if (access & KEY_WRITE_RIGHTS) {
        if (long rc = CheckWritable(path)) return rc;
    }
    if (!path.empty() && ::access(path.c_str(), R_OK) != 0 && errno != ENOENT) return ErrorFromErrno(errno);
    *result = new OdbcIniKey(m_location, OdbcIniKey::Kind::Root, std::string(), access);
    return kErrorSuccess;
}

}  // namespace platform
