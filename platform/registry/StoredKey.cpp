// SPDX-License-Identifier: GPL-3.0-or-later
// StoredKey: the Reg* operations on a key of a local hive, routed to the
// SqliteHive or, for paths at or below a mount point, to the mounted source.
#include "platform/registry/StoredKey.h"

#include "platform/SystemError.h"
#include "platform/registry/Journal.h"
#include "platform/registry/SubtreeMounts.h"

#include <algorithm>

namespace platform {

namespace {

// No parts give an empty string, which the callers use for the starting key itself.
std::string JoinPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty()) path += '\\';
        path += part;
    }
    return path;
}

// Opens the mounted path: the source's root itself, or a key below it.
long OpenInSource(const SubtreeMounts::Match& match, REGSAM access, KeyObject** result) {
    if (match.rest.empty()) return match.source->OpenRoot(access, result);
    KeyObject* root = nullptr;
    // The root is opened for reading only as a step on the way and is deleted on return, so the
    // key opened from it must not depend on it. The requested access applies to the final key
    // alone.
    long rc = match.source->OpenRoot(KEY_READ, &root);
    if (rc != kErrorSuccess) return rc;
    std::unique_ptr<KeyObject> owned(root);
    return root->Open(JoinPath(match.rest), access, result);
}

long CreateInSource(const SubtreeMounts::Match& match, KeyObject** result) {
    KeyObject* root = nullptr;
    long rc = match.source->OpenRoot(KEY_ALL_ACCESS, &root);
    // With nothing left below the mount point, the source's root is itself the key asked for, so
    // the caller takes ownership of it. Otherwise the root is released once the key below it has
    // been created.
    if (rc != kErrorSuccess || match.rest.empty()) {
        *result = root;
        return rc;
    }
    std::unique_ptr<KeyObject> owned(root);
    return root->Create(JoinPath(match.rest), result);
}

long DeleteInSource(const SubtreeMounts::Match& match) {
    if (match.rest.empty()) return kErrorAccessDenied;  // a mount point stays
    KeyObject* root = nullptr;
    long rc = match.source->OpenRoot(KEY_ALL_ACCESS, &root);
    if (rc != kErrorSuccess) return rc;
    std::unique_ptr<KeyObject> owned(root);
    return root->DeleteKey(JoinPath(match.rest));
}

}  // namespace

// Starts a chain of one node: the given path must count from the hive root, since no parent node
// supplies earlier levels.
StoredKey::StoredKey(std::shared_ptr<SqliteHive> hive, const SubtreeMounts* mounts, std::int64_t id,
                     std::vector<std::string> path, REGSAM access)
    : StoredKey(std::move(hive), mounts, id, std::make_shared<const PathNode>(PathNode{nullptr, std::move(path)}),
                access) {}

StoredKey::StoredKey(std::shared_ptr<SqliteHive> hive, const SubtreeMounts* mounts, std::int64_t id,
                     std::shared_ptr<const PathNode> path, REGSAM access)
    : m_hive(std::move(hive)), m_mounts(mounts), m_id(id), m_path(std::move(path)), m_access(access) {}

// Nodes link from child to parent, so the chain is gathered first and then walked backwards. A key
// with node {C} whose parent holds {A, B}, asked for parts {D}, yields A, B, C, D. The sizes are
// summed on the way up so that the result is allocated once.
std::vector<std::string> StoredKey::PathTo(const std::vector<std::string>& parts) const {
    std::vector<const PathNode*> chain;
    std::size_t size = parts.size();
    for (const PathNode* node = m_path.get(); node; node = node->parent.get()) {
        chain.push_back(node);
        size += node->parts.size();
    }
    std::vector<std::string> path;
    path.reserve(size);
    for (auto node = chain.rbegin(); node != chain.rend(); ++node)
        path.insert(path.end(), (*node)->parts.begin(), (*node)->parts.end());
    path.insert(path.end(), parts.begin(), parts.end());
    return path;
}

// A key opened from this one keeps only its own levels and shares the rest through the parent
// pointer, which also keeps those nodes alive after this key is closed. An empty subkey shares the
// node unchanged.
std::shared_ptr<const StoredKey::PathNode> StoredKey::NodeTo(std::vector<std::string> parts) const {
    if (parts.empty()) return m_path;
    return std::make_shared<const PathNode>(PathNode{m_path, std::move(parts)});
}

// A key not on the way to a mount point has none at or below it: its
// operations (and those of the keys opened from it) skip the search, so a
// walk down a deep chain stays linear.
bool StoredKey::Mounted() const { return m_towardMount && m_mounts && !m_mounts->Empty(); }

bool StoredKey::TowardMount(const std::vector<std::string>& path) const {
    // With an empty table nothing is ruled out: the flag stays true and Mounted() tests the table
    // again on each call. Once a key is found to lead to no mount point, the keys opened from it
    // inherit false.
    if (!m_mounts || m_mounts->Empty()) return true;
    return m_towardMount && m_mounts->IsAncestor(path);
}

namespace {

// Whether path is a prefix (letter case ignored) of levels.
bool IsPrefix(const std::vector<std::string>& path, const std::vector<std::string>& levels) {
    if (path.size() > levels.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (FoldName(path[i]) != FoldName(levels[i])) return false;
    return true;
}

}  // namespace

// Every level of an initial key counts, not only the last: for "A\B" the paths "", "A" and "A\B"
// all match, while "A\C" does not.
bool StoredKey::OnInitialPath(const std::vector<std::string>& path) const {
    for (const std::string& key : m_hive->InitialKeys())
        if (IsPrefix(path, SplitKeyPath(key))) return true;
    return false;
}

// Names the children that must be listed even when the store has no row for them. For an initial
// key "A\B\C" and this key at "A", the level just below is levels[1], "B". The result may repeat
// names, also ones that are stored; RefreshSubkeys removes the repeats.
std::vector<std::string> StoredKey::ExtraChildNames() const {
    const std::vector<std::string>& initialKeys = m_hive->InitialKeys();
    if (!Mounted() && initialKeys.empty()) return {};
    std::vector<std::string> path = PathTo({});
    std::vector<std::string> names;
    if (Mounted()) names = m_mounts->ChildNames(path);
    for (const std::string& key : initialKeys) {
        std::vector<std::string> levels = SplitKeyPath(key);
        if (levels.size() > path.size() && IsPrefix(path, levels)) names.push_back(levels[path.size()]);
    }
    return names;
}

// Gives a key that was opened without a row its id, looking it up from the hive root by its full
// path. A success is kept in m_id; a failed search leaves kUnstored, so the next call looks again
// and finds a row created in the meantime. Methods must go through here before they hand m_id to
// the hive.
long StoredKey::Locate(bool create) {
    if (m_id != kUnstored) return kErrorSuccess;
    std::int64_t id = 0;
    std::vector<std::string> path = PathTo({});
    long rc = create ? m_hive->CreateKey(SqliteHive::kRootId, path, id)
                     : m_hive->FindKey(SqliteHive::kRootId, path, id);
    if (rc == kErrorSuccess) m_id = id;
    return rc;
}

long StoredKey::Open(std::string_view subKey, REGSAM access, KeyObject** result) {
    *result = nullptr;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    bool mounted = Mounted();
    bool initial = !m_hive->InitialKeys().empty();
    std::vector<std::string> path;
    if (mounted || initial) path = PathTo(parts);
    // Mounts are searched before the store, so a mounted source hides stored rows at the same
    // path, and the hive's writability has no say over it.
    if (mounted) {
        SubtreeMounts::Match match;
        if (m_mounts->Find(path, match)) return OpenInSource(match, access, result);
    }
    // Checked before the search, so asking for write access to a store that may not be written
    // reports that, even when the key is missing too.
    if (access & KEY_WRITE_RIGHTS) {
        long rc = m_hive->CheckWritable();
        if (rc != kErrorSuccess) return rc;
    }
    std::int64_t id = 0;
    long rc = Locate(false);
    if (rc == kErrorSuccess) rc = m_hive->FindKey(m_id, parts, id);
    // A missing key still opens when it lies on the way to a mount point or on an initial key's
    // path; it gets its row on the first write through Locate(true). Only "not found" is forgiven,
    // other failures pass through. The flags are tested first because path is filled only when one
    // of them is set.
    if (rc == kErrorFileNotFound && ((mounted && m_mounts->IsAncestor(path)) || (initial && OnInitialPath(path)))) {
        id = kUnstored;
        rc = kErrorSuccess;
    }
    if (rc != kErrorSuccess) return rc;
    auto* key = new StoredKey(m_hive, m_mounts, id, NodeTo(std::move(parts)), access);
    // An unfilled path does no harm here: it occurs only when Mounted() was false, and TowardMount
    // then decides from the empty table or the inherited flag without reading the path.
    key->m_towardMount = TowardMount(path);
    *result = key;
    return kErrorSuccess;
}

long StoredKey::Create(std::string_view subKey, KeyObject** result) {
    *result = nullptr;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    std::vector<std::string> path;
    // The mount search comes before the check of this key's own rights, so below a mount point the
    // source decides whether the key may be created.
    if (Mounted()) {
        path = PathTo(parts);
        SubtreeMounts::Match match;
        if (m_mounts->Find(path, match)) return CreateInSource(match, result);
    }
    if (!(m_access & KEY_CREATE_SUB_KEY)) return kErrorAccessDenied;
    // This key may have no row yet; its own levels have to exist before m_id can serve as the
    // start for the new ones.
    long rc = Locate(true);
    std::int64_t id = 0;
    if (rc == kErrorSuccess) rc = m_hive->CreateKey(m_id, parts, id);
    if (rc != kErrorSuccess) return rc;
    auto* key = new StoredKey(m_hive, m_mounts, id, NodeTo(std::move(parts)), KEY_ALL_ACCESS);
    key->m_towardMount = TowardMount(path);
    *result = key;
    return kErrorSuccess;
}

long StoredKey::ReadTree(const std::vector<std::string>& creates, KeyTree& tree, std::size_t budget) {
    // The hive's bulk read sees stored rows only and would miss mounted subtrees and initial keys
    // without a row, so the general version of the base class serves those cases.
    if (Mounted() || !m_hive->InitialKeys().empty()) return KeyObject::ReadTree(creates, tree, budget);
    if (!creates.empty() && !(m_access & KEY_CREATE_SUB_KEY)) return kErrorAccessDenied;
    // The missing ones are made in one transaction.
    RegistryBatch missing;
    // Only paths that are not found go into the batch, so when all of them exist nothing is
    // written. If this key itself has no row, Locate reports "not found" and the path counts as
    // missing as well.
    for (const std::string& path : creates) {
        std::int64_t id = 0;
        long rc = Locate(false);
        if (rc == kErrorSuccess) rc = m_hive->FindKey(m_id, SplitKeyPath(path), id);
        if (rc == kErrorFileNotFound) missing.CreateKey(path);
        else if (rc != kErrorSuccess) return rc;
    }
    if (!missing.operations.empty()) {
        long rc = Locate(true);
        if (rc == kErrorSuccess) rc = m_hive->ApplyBatch(m_id, missing);
        if (rc != kErrorSuccess) return rc;
    }
    if (!(m_access & KEY_QUERY_VALUE) || !(m_access & KEY_ENUMERATE_SUB_KEYS)) return kErrorAccessDenied;
    const long rc = Locate(false);
    if (rc == kErrorFileNotFound) return kErrorSuccess;  // a key above a mount point, not stored yet
    if (rc != kErrorSuccess) return rc;
    return m_hive->ReadTree(m_id, tree, budget);
}

long StoredKey::RefreshSubkeys(bool force) {
    // The stamp is taken before the rows are read. A change that lands during the read then leaves
    // the list with the older stamp, and the next call reads again; a stamp taken afterwards would
    // hide that change.
    std::uint64_t stamp = m_hive->ChangeStamp();
    if (!force && m_subkeysValid && stamp == m_subkeysStamp) return kErrorSuccess;
    // Stays false until the list is complete, so a failure on the way cannot leave a partial list
    // that a later call would use.
    m_subkeysValid = false;
    long rc = Locate(false);
    if (rc == kErrorSuccess) {
        rc = m_hive->ListSubkeys(m_id, m_subkeys);
    } else if (rc == kErrorFileNotFound) {
        m_subkeys.clear();
        rc = kErrorSuccess;
    }
    if (rc != kErrorSuccess) return rc;
    {
        std::vector<std::string> extra = ExtraChildNames();
        if (!extra.empty()) {
            // Stored names go in front of the extra ones, and the stable sort keeps that order
            // among equal names. unique keeps the first of each run, so the stored spelling wins:
            // stored "Soft" and extra "SOFT" leave "Soft". The sort is also what brings equal
            // names together for unique.
            m_subkeys.insert(m_subkeys.end(), extra.begin(), extra.end());
            auto less = [](const std::string& a, const std::string& b) { return FoldName(a) < FoldName(b); };
            auto same = [](const std::string& a, const std::string& b) { return FoldName(a) == FoldName(b); };
            std::stable_sort(m_subkeys.begin(), m_subkeys.end(), less);
            m_subkeys.erase(std::unique(m_subkeys.begin(), m_subkeys.end(), same), m_subkeys.end());
        }
    }
    m_subkeysStamp = stamp;
    m_subkeysValid = true;
    return kErrorSuccess;
}

// Follows the same stamp rule as RefreshSubkeys. A key without a row has no values, so its list is
// empty rather than an error.
long StoredKey::RefreshValues(bool force) {
    std::uint64_t stamp = m_hive->ChangeStamp();
    if (!force && m_valuesValid && stamp == m_valuesStamp) return kErrorSuccess;
    m_valuesValid = false;
    long rc = Locate(false);
    if (rc == kErrorSuccess) {
        rc = m_hive->ListValues(m_id, m_values);
    } else if (rc == kErrorFileNotFound) {
        m_values.clear();
        rc = kErrorSuccess;
    }
    if (rc != kErrorSuccess) return rc;
    m_valuesStamp = stamp;
    m_valuesValid = true;
    return kErrorSuccess;
}

long StoredKey::EnumKey(std::uint32_t index, std::string& name, std::uint32_t nameRoom) {
    if (!(m_access & KEY_ENUMERATE_SUB_KEYS)) return kErrorAccessDenied;
    // Index 0 starts a new enumeration and forces a fresh read; later indexes reuse the list while
    // the stamp is unchanged. After a change the list is rebuilt, and the index then counts in the
    // new one.
    long rc = RefreshSubkeys(index == 0);
    if (rc != kErrorSuccess) return rc;
    if (index >= m_subkeys.size()) return kErrorNoMoreItems;
    const std::string& found = m_subkeys[index];
    // The room includes the terminating NUL: a name of 5 bytes needs a nameRoom of 6. On failure
    // name is left as it was.
    if (found.size() + 1 > nameRoom) return kErrorMoreData;
    name = found;
    return kErrorSuccess;
}

long StoredKey::EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom,
                          std::uint32_t& type, std::vector<std::uint8_t>& data, std::uint32_t dataRoom) {
    if (!(m_access & KEY_QUERY_VALUE)) return kErrorAccessDenied;
    long rc = RefreshValues(index == 0);
    if (rc != kErrorSuccess) return rc;
    if (index >= m_values.size()) return kErrorNoMoreItems;
    const SqliteHive::Value& value = m_values[index];
    // Both sizes are checked before anything is assigned, so the caller can repeat the same index
    // with more room.
    if (value.name.size() + 1 > nameRoom || value.data.size() > dataRoom) return kErrorMoreData;
    name = value.name;
    type = value.type;
    data = value.data;
    return kErrorSuccess;
}

long StoredKey::QueryValue(std::string_view valueName, std::uint32_t& type, std::vector<std::uint8_t>& data,
                           std::uint32_t dataRoom) {
    if (!(m_access & KEY_QUERY_VALUE)) return kErrorAccessDenied;
    // Reading never creates the key: one that still has no row reports "not found".
    long rc = Locate(false);
    if (rc != kErrorSuccess) return rc;
    return m_hive->GetValue(m_id, valueName, type, data, dataRoom);
}

long StoredKey::SetValue(std::string_view valueName, std::uint32_t type, const std::uint8_t* data,
                         std::size_t size) {
    if (!(m_access & KEY_SET_VALUE)) return kErrorAccessDenied;
    // Setting the first value is what gives an unstored key its row, with all the levels above it.
    long rc = Locate(true);
    if (rc != kErrorSuccess) return rc;
    return m_hive->SetValue(m_id, valueName, type, data, size);
}

long StoredKey::DeleteValue(std::string_view valueName) {
    if (!(m_access & KEY_SET_VALUE)) return kErrorAccessDenied;
    // Without a row there is nothing to delete, but a caller who may not write should hear that
    // rather than "not found", so writability is asked first. DeleteKey does the same.
    if (m_id == kUnstored) {
        long rc = m_hive->CheckWritable();
        if (rc == kErrorSuccess) rc = Locate(false);
        if (rc != kErrorSuccess) return rc;
    }
    return m_hive->DeleteValue(m_id, valueName);
}

long StoredKey::DeleteKey(std::string_view subKey) {
    std::vector<std::string> parts = SplitKeyPath(subKey);
    if (Mounted()) {
        SubtreeMounts::Match match;
        if (m_mounts->Find(PathTo(parts), match)) return DeleteInSource(match);
    }
    if (m_id == kUnstored) {
        long rc = m_hive->CheckWritable();
        if (rc == kErrorSuccess) rc = Locate(false);
        if (rc != kErrorSuccess) return rc;
    }
    return m_hive->DeleteKey(m_id, parts);
}

// Operations at or below a mount point go to its source. A batch is all or
// nothing in one place only: one that reaches both the store and a mounted
// subtree (or two subtrees) is refused (87), as is deleting a tree that
// holds a mount point (5, a mount point stays), before anything changes.
long StoredKey::RouteToMount(const RegistryBatch& batch, std::shared_ptr<SubtreeSource>& source,
                             RegistryBatch& routed) const {
    // Set as soon as one operation or condition belongs to the hive itself.
    bool stored = false;
    // The place's path below its mount point; kErrorMoreData when it is routed.
    auto route = [&](const std::string& place, bool tree, std::string& rest) -> long {
        // kErrorMoreData serves only as a signal between route and the loops below and is never
        // returned to the caller. For a mount at "A\B" and this key at "A", the place "B\C\D" is
        // routed with rest "C\D".
        std::vector<std::string> parts = PathTo(SplitKeyPath(place));
        SubtreeMounts::Match match;
        if (!m_mounts->Find(parts, match)) {
            if (tree && m_mounts->IsAncestor(parts)) return kErrorAccessDenied;
            stored = true;
            return kErrorSuccess;
        }
        if (tree && match.rest.empty()) return kErrorAccessDenied;
        if (source && source != match.source) return kErrorInvalidParameter;
        source = match.source;
        rest = JoinPath(match.rest);
        return kErrorMoreData;
    };
    for (const RegistryBatch::Operation& operation : batch.operations) {
        std::string rest;
        long rc = route(operation.path, operation.kind == RegistryBatch::Kind::DeleteTree, rest);
        if (rc == kErrorSuccess) continue;
        if (rc != kErrorMoreData) return rc;
        routed.operations.push_back(operation);
        routed.operations.back().path = rest;
    }
    for (const RegistryBatch::Condition& condition : batch.conditions) {
        // ApplyConditionalBatch pairs routed.conditions[i] with batch.conditions[i]. That holds
        // because a batch with a source and any stored place is refused below, so on success
        // either every condition was copied, in order, or none was.
        std::string rest;
        long rc = route(condition.path, false, rest);
        if (rc == kErrorSuccess) continue;
        if (rc != kErrorMoreData) return rc;
        routed.conditions.push_back(condition);
        routed.conditions.back().path = rest;
    }
    // Can only be decided after both loops, since a stored place may follow a mounted one. Without
    // a source the batch is wholly the hive's and routed stays empty.
    if (source && stored) return kErrorInvalidParameter;
    return kErrorSuccess;
}

long StoredKey::ApplyBatch(const RegistryBatch& batch) {
    // Both rights are required whatever the batch contains, so a batch that only sets values also
    // needs the right to create subkeys.
    if ((m_access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) {
        return kErrorAccessDenied;
    }
    if (Mounted()) {
        std::shared_ptr<SubtreeSource> source;
        RegistryBatch routed;
        long rc = RouteToMount(batch, source, routed);
        if (rc != kErrorSuccess) return rc;
        if (source) {
            KeyObject* root = nullptr;
            rc = source->OpenRoot(KEY_ALL_ACCESS, &root);
            if (rc != kErrorSuccess) return rc;
            std::unique_ptr<KeyObject> owned(root);
            return root->ApplyBatch(routed);
        }
    }
    long rc = Locate(true);
    if (rc != kErrorSuccess) return rc;
    return m_hive->ApplyBatch(m_id, batch);
}

long StoredKey::ApplyConditionalBatch(const RegistryBatch& batch, std::vector<BatchConflict>& conflicts) {
    // Reading is required too, because the outcome of a condition tells the caller something about
    // what the key holds.
    constexpr REGSAM kNeeded = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_QUERY_VALUE;
    if ((m_access & kNeeded) != kNeeded) {
        return kErrorAccessDenied;
    }
    if (Mounted()) {
        std::shared_ptr<SubtreeSource> source;
        RegistryBatch routed;
        long rc = RouteToMount(batch, source, routed);
        if (rc != kErrorSuccess) return rc;
        if (source) {
            KeyObject* root = nullptr;
            rc = source->OpenRoot(KEY_ALL_ACCESS, &root);
            if (rc != kErrorSuccess) return rc;
            std::unique_ptr<KeyObject> owned(root);
            rc = root->ApplyConditionalBatch(routed, conflicts);
            // Each conflict names its condition as the caller gave it; one that
            // a content condition stands for, its place below the caller's path.
            for (BatchConflict& conflict : conflicts) {
                for (std::size_t i = 0; i < routed.conditions.size(); ++i) {
                    const RegistryBatch::Condition& mine = routed.conditions[i];
                    const std::string& place = conflict.condition.path;
                    if (mine.content) {
                        // Take mine.path "App", given as "M\App". The conflict place "App\Sub" has
                        // skip 4, the text before the separator matches, and the result is
                        // "M\App\Sub". "Apple" also starts with "App" but has no backslash at
                        // index 3, so it is not below. An empty mine.path covers everything, with
                        // skip 0.
                        const bool at = FoldName(place) == FoldName(mine.path);
                        const std::size_t skip = mine.path.empty() ? 0 : mine.path.size() + 1;
                        const bool below = place.size() > skip &&
                                           (mine.path.empty() || (FoldName(place.substr(0, skip - 1)) ==
                                                                      FoldName(mine.path) &&
                                                                  place[skip - 1] == '\\'));
                        if (!at && !below) continue;
                        const std::string& given = batch.conditions[i].path;
                        conflict.condition.path =
                            at ? given : (given.empty() ? place.substr(skip) : given + "\\" + place.substr(skip));
                        break;
                    }
                    // An ordinary condition is recognised by its routed path, its value name and
                    // whether it concerns a key. The caller's whole condition is put back, whereas
                    // a content condition above changes only the path.
                    if (mine.key == conflict.condition.key && mine.path == conflict.condition.path &&
                        mine.valueName == conflict.condition.valueName) {
                        conflict.condition = batch.conditions[i];
                        break;
                    }
                }
            }
            return rc;
        }
    }
    long rc = Locate(true);
    if (rc != kErrorSuccess) return rc;
    return m_hive->ApplyBatch(m_id, batch, &conflicts);
}

// The query's key is relative to this key: the hive's journal is asked for
// the path from the hive root.
long StoredKey::ReadJournal(const JournalQuery& query, std::vector<JournalEntry>& entries) {
    if (!(m_access & KEY_QUERY_VALUE)) return kErrorAccessDenied;
    // The caller's query is constant, so a copy carries the rooted key; the other filters stay as
    // given. For this key at "A\B" and the query key "C", the hive is asked for "A\B\C", and an
    // empty query key means this key itself.
    JournalQuery rooted = query;
    rooted.key = JoinPath(PathTo(SplitKeyPath(query.key)));
    return m_hive->ReadJournal(rooted, entries);
}

}  // namespace platform
