// SPDX-License-Identifier: GPL-3.0-or-later
// OdbcIniSource: the keys of one odbc.ini file. Three kinds of key: the mount
// point (subkeys only), the list key and a data source section (text values).
// Enumerations read the file at index 0 and answer later indexes from that
// reading, so one loop over a big file reads it once. Single writes and
// batches apply the same rules to the document; every write that replaced
// the file is journaled afterwards, by key and attribute name.
#include "platform/odbc/OdbcIniSource.h"

#include "platform/SystemError.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/BatchConflict.h"
#include "platform/registry/ContentCondition.h"
#include "platform/registry/Journal.h"

#include <sys/stat.h>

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
    return IniFile(path).CheckWritable();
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

// The rules of each change on a document, shared by the single operations
// and the batch. Each records what it changed in *changes.
using Changes = std::vector<Change>;

// A data source section (an empty one when missing); 87 for a bad name.
long AddDataSource(IniDocument& document, std::string_view name, Changes* changes) {
    if (IsListName(name) || !IniDocument::IsValidSectionName(name)) return kErrorInvalidParameter;
    if (document.HasSection(name)) return kErrorSuccess;
    AddSection(document, name);
    changes->push_back({std::string(name), Action::CreateKey, {}});
    return kErrorSuccess;
}

// Removes every section of the name; 2 when there is none.
long RemoveDataSource(IniDocument& document, std::string_view name, Changes* changes) {
    if (IsListName(name)) return kErrorAccessDenied;
    std::vector<std::string> names = document.KeyNames(name);
    if (!document.DeleteSection(name)) return kErrorFileNotFound;
    // As the store does: the values that went with the key, then the key.
    if (!names.empty()) changes->push_back({std::string(name), Action::DeleteValue, std::move(names)});
    changes->push_back({std::string(name), Action::DeleteKey, {}});
    return kErrorSuccess;
}

// A value of the list key: the section's Driver entry, the section made when missing.
long SetListEntry(IniDocument& document, std::string_view name, std::string_view text, Changes* changes) {
    if (long rc = AddDataSource(document, name, changes)) return rc;
    if (!document.SetValue(name, kDriverEntry, text)) return kErrorInvalidParameter;
    changes->push_back({OdbcIniSource::kListKeyName, Action::SetValue, {std::string(name)}});
    return kErrorSuccess;
}

// Removes the Driver entry and keeps the section; 2 when the section is missing.
long RemoveListEntry(IniDocument& document, std::string_view name, Changes* changes) {
    if (IsListName(name) || !document.HasSection(name)) return kErrorFileNotFound;
    document.DeleteKey(name, kDriverEntry);
    changes->push_back({OdbcIniSource::kListKeyName, Action::DeleteValue, {std::string(name)}});
    return kErrorSuccess;
}

// 1018 for a section that is gone.
long SetSectionEntry(IniDocument& document, std::string_view section, std::string_view name, std::string_view text,
                     Changes* changes) {
    if (!IniDocument::IsValidKeyName(name)) return kErrorInvalidParameter;
    if (!document.HasSection(section)) return kErrorKeyDeleted;
    if (!document.SetValue(section, name, text)) return kErrorInvalidParameter;
    changes->push_back({std::string(section), Action::SetValue, {std::string(name)}});
    return kErrorSuccess;
}

// 1018 for a section that is gone, 2 for a missing entry.
long RemoveSectionEntry(IniDocument& document, std::string_view section, std::string_view name, Changes* changes) {
    if (!document.HasSection(section)) return kErrorKeyDeleted;
    if (!document.DeleteKey(section, name)) return kErrorFileNotFound;
    changes->push_back({std::string(section), Action::DeleteValue, {std::string(name)}});
    return kErrorSuccess;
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
    long ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>& conflicts) override;

private:
    std::string Path() const { return m_location->path(); }
    // Applies change to the file and journals what it recorded; the
    // recording starts afresh each time the INI engine applies it again.
    long Edit(const std::function<long(IniDocument&, Changes*)>& change) const;
    // One batch operation on the document, path relative to this key.
    long ApplyOperation(IniDocument& document, const RegistryBatch::Operation& operation, Changes* changes) const;
    long CheckWriteRight(REGSAM right) const;
    // What the document holds at the condition's place, path relative to this key.
    RegistryBatch::Seen SeenIn(const IniDocument& document, const RegistryBatch::Condition& condition) const;
    // Whether the key at path (below this one) exists in the document, and its
    // values and subkeys' names as its enumerations give them.
    long ContentIn(const IniDocument& document, const std::string& path, bool& present, KeyTree& now) const;
    // The newest journal entry for the conflict's place, when the file has not
    // been changed since (by a program that keeps no journal).
    void FindLastChange(BatchConflict& conflict) const;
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

long OdbcIniKey::Edit(const std::function<long(IniDocument&, Changes*)>& change) const {
    std::string path = Path();
    if (path.empty()) return kErrorFileNotFound;
    long result = kErrorSuccess;
    Changes changes;
    long rc = IniFile(path).Edit(
        [&](IniDocument& document) {
            changes.clear();
            result = change(document, &changes);
            return result == kErrorSuccess;
        },
        true, m_location->newFileMode);
    if (result != kErrorSuccess) return result;
    if (rc != kErrorSuccess) return rc;
    // A change that recorded nothing (a section there already) is not journaled.
    if (!changes.empty()) JournalChanges(*m_location, changes);
    return kErrorSuccess;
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
    const std::string& section = parts[0];
    long rc = Edit([&](IniDocument& document, Changes* changes) { return AddDataSource(document, section, changes); });
    if (rc != kErrorSuccess) return rc;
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
    return Edit([&](IniDocument& document, Changes* changes) {
        return m_kind == Kind::List ? SetListEntry(document, valueName, text, changes)
                                    : SetSectionEntry(document, m_section, valueName, text, changes);
    });
}

long OdbcIniKey::DeleteValue(std::string_view valueName) {
    if (m_kind == Kind::Root) return kErrorFileNotFound;
    if (long rc = CheckWriteRight(KEY_SET_VALUE)) return rc;
    return Edit([&](IniDocument& document, Changes* changes) {
        return m_kind == Kind::List ? RemoveListEntry(document, valueName, changes)
                                    : RemoveSectionEntry(document, m_section, valueName, changes);
    });
}

long OdbcIniKey::DeleteKey(std::string_view subKey) {
    std::vector<std::string> parts = SplitKeyPath(subKey);
    if (m_kind != Kind::Root || parts.size() != 1) return kErrorFileNotFound;
    if (IsListName(parts[0])) return kErrorAccessDenied;
    if (long rc = CheckWritable(Path())) return rc;
    return Edit([&](IniDocument& document, Changes* changes) { return RemoveDataSource(document, parts[0], changes); });
}

// The operation's key: the path names this key itself (empty), the list key
// or a section below the mount point, or a key that cannot exist (below a
// section or the list key).
long OdbcIniKey::ApplyOperation(IniDocument& document, const RegistryBatch::Operation& operation,
                                Changes* changes) const {
    using BatchKind = RegistryBatch::Kind;
    std::vector<std::string> parts = SplitKeyPath(operation.path);
    Kind kind = m_kind;
    std::string section = m_section;
    bool impossible = false;
    if (!parts.empty()) {
        if (m_kind != Kind::Root || parts.size() > 1) {
            impossible = true;
        } else {
            kind = IsListName(parts[0]) ? Kind::List : Kind::Section;
            section = parts[0];
        }
    }
    const bool self = parts.empty();
    switch (operation.kind) {
    case BatchKind::CreateKey:
        if (impossible) return kErrorAccessDenied;  // sections hold entries only
        return kind == Kind::Section ? AddDataSource(document, section, changes) : kErrorSuccess;
    case BatchKind::DeleteTree:
        if (impossible) return kErrorSuccess;  // missing: no failure
        if (kind == Kind::Root) {
            // Emptying the mount point: every data source goes.
            for (const std::string& name : DataSourceSections(document))
                if (long rc = RemoveDataSource(document, name, changes)) return rc;
            return kErrorSuccess;
        }
        if (kind == Kind::List) {
            if (!self) return kErrorAccessDenied;  // the list key stays
            for (const std::string& name : DataSourceSections(document))
                if (document.Value(name, kDriverEntry)) RemoveListEntry(document, name, changes);
            return kErrorSuccess;
        }
        if (!document.HasSection(section)) return kErrorSuccess;
        if (!self) return RemoveDataSource(document, section, changes);
        // Emptying the section keeps it.
        for (const std::string& name : document.KeyNames(section))
            if (long rc = RemoveSectionEntry(document, section, name, changes)) return rc;
        return kErrorSuccess;
    case BatchKind::SetValue: {
        if (impossible) return kErrorFileNotFound;
        if (kind == Kind::Root) return kErrorAccessDenied;
        std::string text;
        if (!TextOfData(operation.type, operation.data.data(), operation.data.size(), &text) ||
            !IniDocument::IsValidValue(text))
            return kErrorInvalidParameter;
        if (kind == Kind::List) return SetListEntry(document, operation.valueName, text, changes);
        long rc = SetSectionEntry(document, section, operation.valueName, text, changes);
        return rc == kErrorKeyDeleted ? kErrorFileNotFound : rc;
    }
    case BatchKind::DeleteValue: {
        if (impossible || kind == Kind::Root) return kErrorSuccess;  // missing: no failure
        long rc = kind == Kind::List ? RemoveListEntry(document, operation.valueName, changes)
                                     : RemoveSectionEntry(document, section, operation.valueName, changes);
        return rc == kErrorFileNotFound || rc == kErrorKeyDeleted ? kErrorSuccess : rc;
    }
    }
    return kErrorInvalidParameter;
}

// The whole batch is one change of the file: all of it lands or none.
long OdbcIniKey::ApplyBatch(const RegistryBatch& batch) {
    std::vector<BatchConflict> none;
    return ApplyConditionalBatch(batch, none);
}

RegistryBatch::Seen OdbcIniKey::SeenIn(const IniDocument& document, const RegistryBatch::Condition& condition) const {
    std::vector<std::string> parts = SplitKeyPath(condition.path);
    Kind kind = m_kind;
    std::string section = m_section;
    RegistryBatch::Seen seen;
    if (!parts.empty()) {
        if (m_kind != Kind::Root || parts.size() > 1) return seen;  // a key that cannot exist
        kind = IsListName(parts[0]) ? Kind::List : Kind::Section;
        section = parts[0];
    }
    std::optional<std::string> text;
    if (kind == Kind::Section && !document.HasSection(section)) return seen;
    if (condition.key) {
        seen.present = true;
        return seen;
    }
    if (kind == Kind::List) {
        if (IsListName(condition.valueName) || !document.HasSection(condition.valueName)) return seen;
        text = document.Value(condition.valueName, kDriverEntry).value_or(std::string());
    } else if (kind == Kind::Section) {
        text = document.Value(section, condition.valueName);
    }
    if (!text) return seen;
    seen.present = true;
    seen.type = REG_SZ;
    seen.data = TextData(*text);
    return seen;
}

long OdbcIniKey::ContentIn(const IniDocument& document, const std::string& path, bool& present, KeyTree& now) const {
    std::vector<std::string> parts = SplitKeyPath(path);
    Kind kind = m_kind;
    std::string section = m_section;
    present = false;
    if (!parts.empty()) {
        if (m_kind != Kind::Root || parts.size() > 1) return kErrorSuccess;  // a key that cannot exist
        kind = IsListName(parts[0]) ? Kind::List : Kind::Section;
        section = parts[0];
    }
    if (kind == Kind::Section && !document.HasSection(section)) return kErrorSuccess;
    present = true;
    const auto text = [](std::string value) {
        return KeyTree::Value{std::string(), REG_SZ, TextData(value)};
    };
    if (kind == Kind::Root) {
        now.keys.emplace_back().name = OdbcIniSource::kListKeyName;
        for (std::string& name : DataSourceSections(document)) now.keys.emplace_back().name = std::move(name);
    } else if (kind == Kind::List) {
        for (std::string& name : DataSourceSections(document)) {
            now.values.push_back(text(document.Value(name, kDriverEntry).value_or(std::string())));
            now.values.back().name = std::move(name);
        }
    } else {
        for (std::string& name : document.KeyNames(section)) {
            now.values.push_back(text(document.Value(section, name).value_or(std::string())));
            now.values.back().name = std::move(name);
        }
    }
    return kErrorSuccess;
}

void OdbcIniKey::FindLastChange(BatchConflict& conflict) const {
    const OdbcIniSource::Location& location = *m_location;
    if (!location.journalHive) return;
    std::vector<std::string> parts = SplitKeyPath(location.mountPath);
    if (m_kind != Kind::Root) parts.push_back(m_section);
    for (std::string& part : SplitKeyPath(conflict.condition.path)) parts.push_back(std::move(part));
    std::string key;
    for (const std::string& part : parts) key += (key.empty() ? "" : "\\") + part;
    JournalQuery query;
    query.key = key;
    std::vector<JournalEntry> entries;
    if (location.journalHive->ReadJournal(query, entries) != kErrorSuccess) return;
    struct stat status {};
    const std::string path = Path();
    const std::int64_t modified = ::stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
    const std::string folded = FoldName(conflict.condition.valueName);
    for (JournalEntry& entry : entries) {
        const bool keyAction = entry.action == Action::CreateKey || entry.action == Action::DeleteKey;
        const bool mine = keyAction ? (conflict.condition.key || entry.action == Action::DeleteKey)
                                    : (!conflict.condition.key && FoldName(entry.valueName) == folded);
        if (!mine) continue;
        // An entry older than the file's last change does not tell who made it.
        if (entry.time >= modified) conflict.lastChange = std::move(entry);
        return;
    }
}

// The conditions are checked against the document the INI engine holds
// locked for the change, so nothing can come between the check and the write.
long OdbcIniKey::ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>& conflicts) {
    conflicts.clear();
    if ((m_access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))
        return kErrorAccessDenied;
    if (long rc = CheckWritable(Path())) return rc;
    if (batch.operations.empty() && batch.conditions.empty()) return kErrorSuccess;
    long rc = Edit([&](IniDocument& document, Changes* changes) -> long {
        conflicts.clear();
        RegistryBatch expanded;
        if (long read = ExpandContentConditions(batch, expanded, [&](const std::string& path, bool& present, KeyTree& now) -> long {
                return ContentIn(document, path, present, now);
            }))
            return read;
        for (const RegistryBatch::Condition& condition : expanded.conditions) {
            RegistryBatch::Seen stored = SeenIn(document, condition);
            if (stored != condition.seen) conflicts.push_back({condition, std::move(stored), std::nullopt});
        }
        if (!conflicts.empty()) return kErrorChangedMeanwhile;
        if (m_kind == Kind::Section && !document.HasSection(m_section)) return kErrorKeyDeleted;
        for (const RegistryBatch::Operation& operation : batch.operations)
            if (long code = ApplyOperation(document, operation, changes)) return code;
        return kErrorSuccess;
    });
    for (BatchConflict& conflict : conflicts) FindLastChange(conflict);
    return rc;
}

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
