// SPDX-License-Identifier: GPL-3.0-or-later
// MessagePack encoding of the protocol messages with nlohmann-json. Payloads
// are parsed through a SAX builder that bounds nesting and element count, so
// a hostile frame can neither exhaust the stack nor the memory; every field
// is then checked for presence, type and range.
#include "platform/remote/RemoteCodec.h"

#include "platform/SystemError.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <utility>

namespace platform::remote {

namespace {

using Json = nlohmann::json;

// Counts containers open at once, the root included. The deepest shape the encoders here write
// uses all eight: frame, "ans", answer, "conflicts", conflict, condition, its values, and one
// [name, type, data]. Another level of nesting in that shape needs a higher bound here, or Parse
// refuses it.
constexpr std::size_t kMaxDepth = 8;
// Counts scalars and containers over a whole frame, but not the keys of objects. A tree key costs
// at least four (its array, depth, name and values list), so an answer frame carries fewer than
// 50,000 tree keys.
constexpr std::size_t kMaxElements = 200000;
// The longest version list DecodeGreeting accepts.
constexpr std::size_t kMaxVersions = 64;

struct OpEntry {
    Op op;
    std::string_view name;
};

// Read in both directions, by OpName and OpFromName, so each name has to stay unique. The names
// are the wire format: renaming one makes a peer that still uses the old name answer with an
// unknown request. An op left out here is encoded with an empty name.
constexpr OpEntry kOps[] = {
    {Op::Open, "open"},         {Op::Create, "create"},       {Op::Close, "close"},
    {Op::Snap, "snap"},         {Op::EnumKey, "enumkey"},     {Op::EnumValue, "enumvalue"},
    {Op::Query, "query"},       {Op::Set, "set"},             {Op::DeleteValue, "delvalue"},
    {Op::DeleteKey, "delkey"},  {Op::Batch, "batch"},         {Op::History, "history"},
    {Op::ChangeSet, "changeset"}, {Op::Tree, "tree"},
};

// Journal actions on the wire.
struct ActionEntry {
    JournalEntry::Action action;
    std::string_view name;
};

// Shared by WireAction and ActionOnWire, so that an entry written by EncodeEntry reads back as the
// same action in DecodeEntry.
constexpr ActionEntry kActions[] = {
    {JournalEntry::Action::SetValue, "set"},
    {JournalEntry::Action::DeleteValue, "delete-value"},
    {JournalEntry::Action::CreateKey, "create-key"},
    {JournalEntry::Action::DeleteKey, "delete-key"},
};

std::string_view WireAction(JournalEntry::Action action) {
    for (const auto& entry : kActions)
        if (entry.action == action) return entry.name;
    // An action without a row goes out as an empty text, which ActionOnWire does not find, so the
    // reading side refuses the entry.
    return {};
}

std::optional<JournalEntry::Action> ActionOnWire(std::string_view name) {
    for (const auto& entry : kActions)
        if (entry.name == name) return entry.action;
    return std::nullopt;
}

struct BatchKindEntry {
    RegistryBatch::Kind kind;
    std::string_view name;
};

// EncodeBatch and DecodeBatchOperation both search this table. Which further fields an operation
// carries is decided in those two functions and has to be kept the same in both.
constexpr BatchKindEntry kBatchKinds[] = {
    {RegistryBatch::Kind::CreateKey, "create"},
    {RegistryBatch::Kind::DeleteTree, "deltree"},
    {RegistryBatch::Kind::SetValue, "set"},
    {RegistryBatch::Kind::DeleteValue, "delvalue"},
};

// Builds a Json tree from SAX events, refusing deep or huge input.
class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The caller's root is filled in place and must outlive the builder. When an event returns
    // false the parser stops, and root then holds a partial tree that must not be used.
    explicit BoundedBuilder(Json& root) : m_root(root) {}

    bool null() { return Add(Json(nullptr)); }
    bool boolean(bool value) { return Add(Json(value)); }
    bool number_integer(number_integer_t value) { return Add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return Add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return Add(Json(value)); }
    bool string(string_t& value) { return Add(Json(std::move(value))); }
    bool binary(binary_t& value) {
        // The whole binary value is moved in, its subtype included, because ReadData later looks
        // at the subtype to refuse extension types.
        Json node = Json::binary({});
        node.get_binary() = std::move(value);
        return Add(std::move(node));
    }
    // The announced element count is ignored, so a header that claims millions of elements
    // reserves nothing. Only elements that really arrive are counted.
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool key(string_t& name) {
        // Remembers where the next value goes. An object's members do not move when others are
        // added, so the pointer holds until that value is placed. A repeated key finds the same
        // slot again, so its last value wins.
        m_slot = &(*m_stack.back())[name];
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_array() { return Close(); }
    // Returning false makes sax_parse report failure to Parse as a plain false instead of an
    // exception.
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

private:
    // Puts a finished scalar or a newly opened container where the next value belongs: the root,
    // the end of the open array, or the slot chosen by key(). Returns its address there so that
    // Open can go on filling it.
    Json* Place(Json&& node) {
        if (m_stack.empty()) {
            m_root = std::move(node);
            return &m_root;
        }
        Json* parent = m_stack.back();
        if (parent->is_array()) {
            parent->push_back(std::move(node));
            // Appending can move the array's earlier elements, but those are already closed. An
            // element still open is on the stack above its parent, and the parent gets nothing
            // more until it closes.
            return &parent->back();
        }
        *m_slot = std::move(node);
        return m_slot;
    }
    bool Add(Json&& node) {
        if (++m_count > kMaxElements) return false;
        Place(std::move(node));
        return true;
    }
    bool Open(Json&& node) {
        // Checked before the container is placed. With eight open the stack size is 8 and a ninth
        // is refused, while scalars inside the eighth are still accepted.
        if (++m_count > kMaxElements || m_stack.size() >= kMaxDepth) return false;
        m_stack.push_back(Place(std::move(node)));
        return true;
    }
    bool Close() {
        // The stack cannot be empty here: the parser sends an end only for a start that was
        // accepted, since a refused start ends the parse.
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Json*> m_stack;
    // Meaningful only between key() and the value that follows it. Nested objects overwrite it,
    // which does no harm, as the outer object sends a new key before its next value.
    Json* m_slot = nullptr;
    std::size_t m_count = 0;
};

bool Parse(const std::uint8_t* data, std::size_t size, Json& out) {
    // An empty payload is refused here, before the parser sees it.
    if (data == nullptr || size == 0) return false;
    BoundedBuilder builder(out);
    // The final true asks for strict parsing: bytes left over after the one top-level value make
    // the payload invalid. The root may still be of any kind, so callers check for an object
    // themselves.
    return Json::sax_parse(data, data + size, &builder, Json::input_format_t::msgpack, true);
}

std::vector<std::uint8_t> Serialize(const Json& value) { return Json::to_msgpack(value); }

// Field readers: false when the field is missing or not of its kind.
const Json* Field(const Json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The range is inclusive and high must not be negative, because it is compared as unsigned below.
// A failed range check can leave the refused value in out, so callers pass a local and copy it
// only on success.
bool ReadInt(const Json* node, long long low, long long high, long long& out) {
    if (node == nullptr || !node->is_number_integer()) return false;
    // The parser keeps unsigned and signed formats apart, and a non-negative number may arrive in
    // either. The unsigned one is compared before the cast: 2^63 + 5 would otherwise turn into a
    // negative number and could pass a low limit below zero.
    if (node->is_number_unsigned()) {
        auto value = node->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(high)) return false;
        out = static_cast<long long>(value);
    } else {
        out = node->get<std::int64_t>();
    }
    return out >= low && out <= high;
}

// Accepts 0 to 4294967295 and leaves out untouched on failure.
bool ReadUint(const Json* node, std::uint32_t& out) {
    long long value = 0;
    if (!ReadInt(node, 0, std::numeric_limits<std::uint32_t>::max(), value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Limited to 32 bits because long has that width on some platforms and 64 bits on others, so a
// code means the same on both sides.
bool ReadCode(const Json* node, long& out) {
    long long value = 0;
    if (!ReadInt(node, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                 value))
        return false;
    out = static_cast<long>(value);
    return true;
}

// For texts that are bounded in the protocol, such as paths and names in requests. An embedded NUL
// is refused, since it would cut the text short wherever it is used as a C string. An empty text
// is accepted.
bool ReadText(const Json* node, std::string& out) {
    if (node == nullptr || !node->is_string()) return false;
    const auto& text = node->get_ref<const std::string&>();
    if (text.size() > kMaxTextSize || text.find('\0') != std::string::npos) return false;
    out = text;
    return true;
}

// Texts of answers come from the helper's store: any bytes, any length.
bool ReadAnyText(const Json* node, std::string& out) {
    if (node == nullptr || !node->is_string()) return false;
    out = node->get_ref<const std::string&>();
    return true;
}

bool ReadData(const Json* node, std::vector<std::uint8_t>& out) {
    // MessagePack extension types also arrive as binary values, but with a subtype. Only plain
    // binary counts as data. Empty data is valid and differs from a missing field, which fails.
    if (node == nullptr || !node->is_binary() || node->get_binary().has_subtype()) return false;
    out = node->get_binary();
    return true;
}

bool ReadBool(const Json* node, bool& out) {
    if (node == nullptr || !node->is_boolean()) return false;
    out = node->get<bool>();
    return true;
}

// The explicit binary type matters: a byte vector converted to Json directly would become an array
// of numbers, which ReadData refuses and which costs one element per byte.
Json Data(const std::vector<std::uint8_t>& bytes) { return Json::binary(bytes); }

Op OpFromName(const std::string& name) {
    for (const auto& entry : kOps)
        if (entry.name == name) return entry.op;
    // Kept apart from a malformed request, so that DecodeRequest can report an operation it does
    // not know with a code of its own.
    return Op::Unknown;
}

// Appends one operation to the batch only after all the fields its kind needs were read. Creating
// or deleting a key needs just the path, deleting a value also the name, and setting a value the
// type and data as well.
bool DecodeBatchOperation(const Json& node, RegistryBatch& batch) {
    if (!node.is_object()) return false;
    std::string kindName;
    RegistryBatch::Operation operation;
    if (!ReadText(Field(node, "k"), kindName) || !ReadText(Field(node, "path"), operation.path)) return false;
    const BatchKindEntry* kind = nullptr;
    for (const auto& entry : kBatchKinds)
        if (entry.name == kindName) kind = &entry;
    if (kind == nullptr) return false;
    operation.kind = kind->kind;
    bool named = kind->kind == RegistryBatch::Kind::SetValue || kind->kind == RegistryBatch::Kind::DeleteValue;
    if (named && !ReadText(Field(node, "name"), operation.valueName)) return false;
    if (kind->kind == RegistryBatch::Kind::SetValue &&
        (!ReadUint(Field(node, "type"), operation.type) || !ReadData(Field(node, "data"), operation.data)))
        return false;
    batch.operations.push_back(std::move(operation));
    return true;
}

bool DecodeBatch(const Json* node, RegistryBatch& batch) {
    // The list is required but may be empty. On failure the batch keeps the operations read so
    // far, and DecodeRequest throws them away with the rest of the request.
    if (node == nullptr || !node->is_array() || node->size() > kMaxBatchOperations) return false;
    for (const auto& operation : *node)
        if (!DecodeBatchOperation(operation, batch)) return false;
    return true;
}

// [present, type, data]
Json EncodeSeen(const RegistryBatch::Seen& seen) { return Json::array({seen.present, seen.type, Data(seen.data)}); }

bool DecodeSeen(const Json& node, RegistryBatch::Seen& seen) {
    // The size is checked before the elements are touched, as indexing a constant array past its
    // end is undefined. The other positional decoders rely on the same order.
    return node.is_array() && node.size() == 3 && ReadBool(&node[0], seen.present) && ReadUint(&node[1], seen.type) &&
           ReadData(&node[2], seen.data);
}

// A condition: [key?, path, name, seen]; on a key's content (version 4)
// also [[name, type, data], ...] and [subkey name, ...] (nil: any subkeys).
Json EncodeCondition(const RegistryBatch::Condition& c) {
    // The first four elements are written for every condition, and the two for a key's content are
    // only added when content is set. DecodeCondition tells the forms apart by length alone, 4 or
    // 6.
    Json condition = Json::array({c.key, c.path, c.valueName, EncodeSeen(c.seen)});
    if (!c.content) return condition;
    Json values = Json::array();
    for (const KeyTree::Value& value : c.values) values.push_back(Json::array({value.name, value.type, Data(value.data)}));
    condition.push_back(std::move(values));
    // Nil and an empty array are different: nil sets anySubkeys on the reading side, an empty
    // array leaves it false with no names listed.
    condition.push_back(c.anySubkeys ? Json(nullptr) : Json(c.subkeys));
    return condition;
}

bool DecodeCondition(const Json& item, RegistryBatch::Condition& condition) {
    if (!item.is_array() || (item.size() != 4 && item.size() != 6) || !ReadBool(&item[0], condition.key) ||
        !ReadText(&item[1], condition.path) || !ReadText(&item[2], condition.valueName) ||
        !DecodeSeen(item[3], condition.seen))
        return false;
    if (item.size() == 4) return true;
    condition.content = true;
    const Json& values = item[4];
    const Json& subkeys = item[5];
    condition.anySubkeys = subkeys.is_null();
    // Content is accepted only for a condition on a key. A nil subkeys element has size 0, so it
    // passes the size limit without a separate case.
    if (!condition.key || !values.is_array() || (!subkeys.is_array() && !condition.anySubkeys) ||
        values.size() > kMaxContentItems || subkeys.size() > kMaxContentItems)
        return false;
    for (const Json& value : values) {
        KeyTree::Value& read = condition.values.emplace_back();
        if (!value.is_array() || value.size() != 3 || !ReadText(&value[0], read.name) ||
            !ReadUint(&value[1], read.type) || !ReadData(&value[2], read.data))
            return false;
    }
    if (condition.anySubkeys) return true;
    // Each name is read straight into its new element, so a refused name leaves an empty one
    // behind. Callers must drop the condition when this returns false.
    for (const Json& name : subkeys)
        if (!ReadText(&name, condition.subkeys.emplace_back())) return false;
    return true;
}

bool DecodeConditions(const Json* node, RegistryBatch& batch) {
    // Unlike the operations, the conditions are optional: EncodeRequest leaves the field out when
    // there are none.
    if (node == nullptr) return true;
    if (!node->is_array() || node->size() > kMaxBatchOperations) return false;
    for (const auto& item : *node)
        if (!DecodeCondition(item, batch.conditions.emplace_back())) return false;
    return true;
}

// The limits span the whole signed range, so the only integers refused are unsigned ones above
// 2^63 - 1.
bool ReadInt64(const Json* node, std::int64_t& out) {
    long long value = 0;
    if (!ReadInt(node, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), value))
        return false;
    out = value;
    return true;
}

// All seven fields are required, even those whose text is empty. The "before" position goes into
// the request itself, the others into its journal query.
bool DecodeHistory(const Json& node, Request& request) {
    JournalQuery& query = request.journal;
    std::uint32_t limit = 0;
    if (!ReadText(Field(node, "path"), query.key) || !ReadBool(Field(node, "sub"), query.subtree) ||
        !ReadInt64(Field(node, "since"), query.since) || !ReadText(Field(node, "user"), query.user) ||
        !ReadText(Field(node, "set"), query.changeSet) || !ReadInt64(Field(node, "before"), request.before) ||
        !ReadUint(Field(node, "limit"), limit))
        return false;
    query.limit = limit;
    return true;
}

// A tree request's keys to create: absent, or at most kMaxTreeCreates texts.
bool DecodeCreates(const Json* node, std::vector<std::string>& creates) {
    if (node == nullptr) return true;
    if (!node->is_array() || node->size() > kMaxTreeCreates) return false;
    for (const auto& item : *node) {
        std::string path;
        if (!ReadText(&item, path)) return false;
        creates.push_back(std::move(path));
    }
    return true;
}

// The fields of one request; false when one is missing or wrong.
bool DecodeRequestFields(const Json& node, Request& request) {
    // The handle is required for every operation, so a request without "h" is malformed whatever
    // it asks for.
    if (!ReadUint(Field(node, "h"), request.handle)) return false;
    // A missing "snap" leaves wantSnapshot as it is, but one that is present and not a boolean
    // makes the request malformed.
    auto optionalSnap = [&] {
        const Json* snap = Field(node, "snap");
        return snap == nullptr || ReadBool(snap, request.wantSnapshot);
    };
    switch (request.op) {
    case Op::Open:
        return ReadUint(Field(node, "id"), request.id) && ReadText(Field(node, "path"), request.path) &&
               ReadUint(Field(node, "access"), request.access) && optionalSnap();
    case Op::Create:
        return ReadUint(Field(node, "id"), request.id) && ReadText(Field(node, "path"), request.path) &&
               optionalSnap();
    case Op::Close:
    case Op::Snap: return true;
    case Op::EnumKey:
        // "room" is the space for the name here and the space for the data in a query. Only the
        // value enumeration, which needs both, uses "nroom" and "droom".
        return ReadUint(Field(node, "index"), request.index) && ReadUint(Field(node, "room"), request.nameRoom);
    case Op::EnumValue:
        return ReadUint(Field(node, "index"), request.index) && ReadUint(Field(node, "nroom"), request.nameRoom) &&
               ReadUint(Field(node, "droom"), request.dataRoom);
    case Op::Query:
        return ReadText(Field(node, "name"), request.name) && ReadUint(Field(node, "room"), request.dataRoom);
    case Op::Set:
        return ReadText(Field(node, "name"), request.name) && ReadUint(Field(node, "type"), request.type) &&
               ReadData(Field(node, "data"), request.data);
    case Op::DeleteValue: return ReadText(Field(node, "name"), request.name);
    case Op::DeleteKey: return ReadText(Field(node, "path"), request.path);
    case Op::Batch:
        // The operations are decoded first, and the conditions only when those were valid. Both go
        // into the same batch.
        return DecodeBatch(Field(node, "ops"), request.batch) && DecodeConditions(Field(node, "expect"), request.batch);
    case Op::History: return DecodeHistory(node, request);
    case Op::ChangeSet: return ReadText(Field(node, "set"), request.name);
    case Op::Tree: return DecodeCreates(Field(node, "create"), request.creates);
    // Leaves the switch for the final false, as does any operation without a case. A new operation
    // needs a case here as well as a row in kOps.
    case Op::Unknown: break;
    }
    return false;
}

// Always yields a request; a failure is recorded in its decodeCode. One bad request therefore does
// not spoil the others in its frame, and each keeps its position.
Request DecodeRequest(const Json& node) {
    Request request;
    std::string opName;
    if (!node.is_object() || !ReadText(Field(node, "op"), opName)) {
        request.decodeCode = kCodeMalformed;
        return request;
    }
    request.op = OpFromName(opName);
    if (request.op == Op::Unknown) {
        request.decodeCode = kCodeUnknownRequest;
        return request;
    }
    if (!DecodeRequestFields(node, request)) {
        Op op = request.op;
        // Clears what was read before the bad field, so that no half-filled request is passed on.
        // Only the operation is kept, beside the failure code.
        request = Request();
        request.op = op;
        request.decodeCode = kCodeMalformed;
    }
    return request;
}

// Mirrors DecodeBatchOperation: the name is written for the two value kinds, type and data only
// when setting a value.
Json EncodeBatch(const RegistryBatch& batch) {
    Json operations = Json::array();
    for (const auto& operation : batch.operations) {
        Json node = {{"path", operation.path}};
        for (const auto& entry : kBatchKinds)
            if (entry.kind == operation.kind) node["k"] = entry.name;
        if (operation.kind == RegistryBatch::Kind::SetValue || operation.kind == RegistryBatch::Kind::DeleteValue)
            node["name"] = operation.valueName;
        if (operation.kind == RegistryBatch::Kind::SetValue) {
            node["type"] = operation.type;
            node["data"] = Data(operation.data);
        }
        operations.push_back(std::move(node));
    }
    return operations;
}

Json EncodeRequest(const Request& request) {
    Json node = {{"op", OpName(request.op)}, {"h", request.handle}};
    switch (request.op) {
    case Op::Open:
        node["access"] = request.access;
        // Opening sends the same fields as creating and the access rights in addition.
        [[fallthrough]];
    case Op::Create:
        node["id"] = request.id;
        node["path"] = request.path;
        // Sent only when wanted, since the decoder takes a missing field as no request for one.
        if (request.wantSnapshot) node["snap"] = true;
        break;
    case Op::EnumKey:
        node["index"] = request.index;
        node["room"] = request.nameRoom;
        break;
    case Op::EnumValue:
        node["index"] = request.index;
        node["nroom"] = request.nameRoom;
        node["droom"] = request.dataRoom;
        break;
    case Op::Query:
        node["name"] = request.name;
        node["room"] = request.dataRoom;
        break;
    case Op::Set:
        node["name"] = request.name;
        node["type"] = request.type;
        node["data"] = Data(request.data);
        break;
    case Op::DeleteValue: node["name"] = request.name; break;
    case Op::DeleteKey: node["path"] = request.path; break;
    case Op::Batch:
        node["ops"] = EncodeBatch(request.batch);
        if (!request.batch.conditions.empty()) {
            Json conditions = Json::array();
            for (const auto& c : request.batch.conditions) conditions.push_back(EncodeCondition(c));
            node["expect"] = std::move(conditions);
        }
        break;
    case Op::History:
        node["path"] = request.journal.key;
        node["sub"] = request.journal.subtree;
        node["since"] = request.journal.since;
        node["user"] = request.journal.user;
        node["set"] = request.journal.changeSet;
        node["before"] = request.before;
        // The limit travels as 32 bits, so a larger one is capped. A plain cast would wrap: 2^32 +
        // 1 would arrive as a limit of 1.
        node["limit"] = static_cast<std::uint32_t>(std::min<std::size_t>(request.journal.limit, 0xFFFFFFFFu));
        break;
    case Op::ChangeSet: node["set"] = request.name; break;
    case Op::Tree:
        if (!request.creates.empty()) node["create"] = request.creates;
        break;
    case Op::Close:
    case Op::Snap:
    case Op::Unknown: break;
    }
    return node;
}

// Values and keys are each optional. A list that was not taken is left out, while an empty one is
// sent as an empty array, so the reader can tell the two apart.
Json EncodeSnapshot(const Snapshot& snapshot) {
    Json node = Json::object();
    if (snapshot.values) {
        Json values = Json::array();
        for (const auto& value : *snapshot.values) values.push_back(Json::array({value.name, value.type, Data(value.data)}));
        node["values"] = std::move(values);
    }
    if (snapshot.keys) {
        Json keys = Json::array();
        for (const auto& key : *snapshot.keys) keys.push_back(Json::array({key.name, key.rights}));
        node["keys"] = std::move(keys);
    }
    return node;
}

bool DecodeSnapshot(const Json& node, Snapshot& snapshot) {
    if (!node.is_object()) return false;
    if (const Json* values = Field(node, "values")) {
        if (!values->is_array() || values->size() > kSnapshotMaxValues) return false;
        // Set before the loop, so that an empty list is still present after decoding.
        snapshot.values.emplace();
        for (const auto& entry : *values) {
            SnapshotValue value;
            if (!entry.is_array() || entry.size() != 3 || !ReadAnyText(&entry[0], value.name) ||
                !ReadUint(&entry[1], value.type) || !ReadData(&entry[2], value.data))
                return false;
            snapshot.values->push_back(std::move(value));
        }
    }
    if (const Json* keys = Field(node, "keys")) {
        if (!keys->is_array() || keys->size() > kSnapshotMaxKeys) return false;
        snapshot.keys.emplace();
        for (const auto& entry : *keys) {
            SnapshotKey key;
            if (!entry.is_array() || entry.size() != 2 || !ReadAnyText(&entry[0], key.name) ||
                !ReadUint(&entry[1], key.rights))
                return false;
            snapshot.keys->push_back(std::move(key));
        }
    }
    return true;
}

Json EncodeEntry(const JournalEntry& e) {
    // A missing type is sent as nil, because 0 is itself a valid number for a type. The data
    // beside it is always binary, empty if there is none.
    Json oldType = e.oldType ? Json(*e.oldType) : Json(nullptr);
    Json newType = e.newType ? Json(*e.newType) : Json(nullptr);
    // The fields are known by position only, so this order and the indexes in DecodeEntry must
    // change together.
    return Json::array({e.sequence, e.changeSet, e.time, e.user, e.program, e.key, WireAction(e.action), e.valueName,
                        oldType, Data(e.oldData), newType, Data(e.newData), e.withoutData});
}

bool DecodeEntry(const Json& item, JournalEntry& e) {
    std::string action;
    // Reads all positions except 8 and 10, the two types, which may be nil and are handled below.
    if (!item.is_array() || item.size() != 13 || !ReadInt64(&item[0], e.sequence) ||
        !ReadAnyText(&item[1], e.changeSet) || !ReadInt64(&item[2], e.time) || !ReadAnyText(&item[3], e.user) ||
        !ReadAnyText(&item[4], e.program) || !ReadAnyText(&item[5], e.key) || !ReadAnyText(&item[6], action) ||
        !ReadAnyText(&item[7], e.valueName) || !ReadData(&item[9], e.oldData) || !ReadData(&item[11], e.newData) ||
        !ReadBool(&item[12], e.withoutData))
        return false;
    auto kind = ActionOnWire(action);
    if (!kind) return false;
    e.action = *kind;
    // Index 8 is the old type and 10 the new one. Nil leaves the optional unset, and anything else
    // must be a valid type.
    for (int i : {8, 10}) {
        if (item[i].is_null()) continue;
        std::uint32_t type = 0;
        if (!ReadUint(&item[i], type)) return false;
        (i == 8 ? e.oldType : e.newType) = type;
    }
    return true;
}

// A tree as its keys in depth-first order, each [depth, name, values], the
// read key first at depth 0.
void EncodeTree(const KeyTree& tree, std::uint32_t depth, Json& keys) {
    Json values = Json::array();
    for (const auto& value : tree.values) values.push_back(Json::array({value.name, value.type, Data(value.data)}));
    keys.push_back(Json::array({depth, tree.name, std::move(values)}));
    for (const auto& child : tree.keys) EncodeTree(child, depth + 1, keys);
}

bool DecodeTree(const Json& node, KeyTree& tree) {
    if (!node.is_array() || node.empty()) return false;
    // The element at index d is the latest key read at depth d, so the last one is the parent of a
    // key that is one level deeper.
    std::vector<KeyTree*> path;  // the open keys, by depth
    for (const auto& item : node) {
        std::uint32_t depth = 0;
        std::string name;
        if (!item.is_array() || item.size() != 3 || !ReadUint(&item[0], depth) || !ReadAnyText(&item[1], name) ||
            !item[2].is_array())
            return false;
        // The first key must have depth 0 and no later one may, which gives exactly one root. A
        // later key can be at most one level below the previous one: after depths 0 and 1 the path
        // holds two keys, so 2 is accepted and 3 is refused.
        if (path.empty() ? depth != 0 : depth == 0 || depth > path.size()) return false;
        // Cuts the path back to the parent of the new key. For the depths 0, 1, 2, 1 it holds
        // three keys before the last one and is cut to one. This must come before the parent gets
        // its new child, since adding one may move its siblings and leave pointers to them
        // dangling.
        path.resize(depth);
        KeyTree* key = &tree;
        if (depth > 0) {
            path.back()->keys.emplace_back();
            key = &path.back()->keys.back();
        }
        key->name = std::move(name);
        for (const auto& entry : item[2]) {
            KeyTree::Value value;
            if (!entry.is_array() || entry.size() != 3 || !ReadAnyText(&entry[0], value.name) ||
                !ReadUint(&entry[1], value.type) || !ReadData(&entry[2], value.data))
                return false;
            key->values.push_back(std::move(value));
        }
        path.push_back(key);
    }
    return true;
}

// Which fields are written depends on the operation and the code. A failed answer is mostly just
// its code, with two exceptions below: the type of a query that needs more room, and the conflicts
// of a batch.
Json EncodeAnswer(const Answer& answer) {
    Json node = {{"code", answer.code}};
    bool ok = answer.code == 0;
    bool named = answer.op == Op::EnumKey || answer.op == Op::EnumValue;
    bool valued = answer.op == Op::Query || answer.op == Op::EnumValue;
    if (ok && named) node["name"] = answer.name;
    // A query that fails with kErrorMoreData still tells the type, but sends no data.
    if (valued && (ok || (answer.op == Op::Query && answer.code == kErrorMoreData))) node["type"] = answer.type;
    if (ok && valued) node["data"] = Data(answer.data);
    if (ok && answer.snapshot) node["snap"] = EncodeSnapshot(*answer.snapshot);
    if (ok && answer.op == Op::Tree) {
        Json keys = Json::array();
        EncodeTree(answer.tree, 0, keys);
        node["tree"] = std::move(keys);
    }
    if (ok && answer.op == Op::History) {
        Json entries = Json::array();
        for (const auto& e : answer.journal) entries.push_back(EncodeEntry(e));
        node["journal"] = std::move(entries);
        // What is kept of data over the journal's limit, beside the entries
        // (which say withoutData), so a peer that knows no digests ignores them.
        Json digests = Json::array();
        auto digest = [](const std::optional<DataDigest>& d) {
            return d ? Json::array({d->size, Json::binary({d->sha256.begin(), d->sha256.end()})}) : Json(nullptr);
        };
        for (std::size_t i = 0; i < answer.journal.size(); ++i) {
            const JournalEntry& e = answer.journal[i];
            // Only entries that have a digest are listed, each with its index in the journal. If
            // of three entries only the last has one, for its new data, the list is [[2, nil,
            // [size, hash]]].
            if (e.oldDigest || e.newDigest) digests.push_back(Json::array({i, digest(e.oldDigest), digest(e.newDigest)}));
        }
        if (!digests.empty()) node["digests"] = std::move(digests);
        if (answer.more) node["more"] = true;
    }
    // Here the details belong to the failure, so they are sent although the code is not 0.
    if (answer.op == Op::Batch && answer.code == kErrorChangedMeanwhile) {
        // [condition, what is stored, the newest entry or nil]
        Json conflicts = Json::array();
        for (const auto& c : answer.conflicts) {
            conflicts.push_back(Json::array({EncodeCondition(c.condition), EncodeSeen(c.stored),
                                             c.lastChange ? EncodeEntry(*c.lastChange) : Json(nullptr)}));
        }
        node["conflicts"] = std::move(conflicts);
    }
    return node;
}

// The operation is not part of the answer, so a field is accepted wherever it appears, and its
// presence is recorded for the caller to compare with what it asked. Returns false at the first
// invalid field, with the answer partly filled.
bool DecodeAnswer(const Json& node, Answer& answer) {
    if (!node.is_object() || !ReadCode(Field(node, "code"), answer.code)) return false;
    if (const Json* name = Field(node, "name")) {
        if (!ReadAnyText(name, answer.name)) return false;
        answer.present |= Answer::kHasName;
    }
    if (const Json* type = Field(node, "type")) {
        if (!ReadUint(type, answer.type)) return false;
        answer.present |= Answer::kHasType;
    }
    if (const Json* data = Field(node, "data")) {
        if (!ReadData(data, answer.data)) return false;
        answer.present |= Answer::kHasData;
    }
    if (const Json* snap = Field(node, "snap")) {
        answer.snapshot.emplace();
        if (!DecodeSnapshot(*snap, *answer.snapshot)) return false;
    }
    if (const Json* tree = Field(node, "tree")) {
        if (!DecodeTree(*tree, answer.tree)) return false;
    }
    if (const Json* journal = Field(node, "journal")) {
        if (!journal->is_array() || journal->size() > kMaxJournalEntries) return false;
        for (const auto& item : *journal) {
            JournalEntry e;
            if (!DecodeEntry(item, e)) return false;
            answer.journal.push_back(std::move(e));
        }
    }
    if (const Json* digests = Field(node, "digests")) {
        // The digests refer to journal entries by index, so the journal has to be decoded before
        // them. Without a journal, only an empty list passes.
        if (!digests->is_array() || digests->size() > answer.journal.size()) return false;
        auto readDigest = [](const Json& item, std::optional<DataDigest>& out) {
            if (item.is_null()) return true;
            std::int64_t size = 0;
            std::vector<std::uint8_t> sha;
            // Creating the digest inside the condition gives the length the hash must have, that
            // of its fixed array. This is reached only once the size and the bytes were read. A
            // negative size is refused before it is made unsigned.
            if (!item.is_array() || item.size() != 2 || !ReadInt64(&item[0], size) || size < 0 ||
                !ReadData(&item[1], sha) || sha.size() != out.emplace().sha256.size())
                return false;
            out->size = static_cast<std::uint64_t>(size);
            std::copy(sha.begin(), sha.end(), out->sha256.begin());
            return true;
        };
        for (const auto& item : *digests) {
            std::int64_t index = 0;
            if (!item.is_array() || item.size() != 3 || !ReadInt64(&item[0], index) || index < 0 ||
                static_cast<std::size_t>(index) >= answer.journal.size())
                return false;
            JournalEntry& e = answer.journal[static_cast<std::size_t>(index)];
            // A digest stands in for data that was left out, so one for an entry not marked
            // withoutData makes the answer invalid.
            if (!e.withoutData || !readDigest(item[1], e.oldDigest) || !readDigest(item[2], e.newDigest)) return false;
        }
    }
    if (const Json* more = Field(node, "more"))
        if (!ReadBool(more, answer.more)) return false;
    if (const Json* conflicts = Field(node, "conflicts")) {
        if (!conflicts->is_array() || conflicts->size() > kMaxBatchOperations) return false;
        for (const auto& item : *conflicts) {
            BatchConflict conflict;
            if (!item.is_array() || item.size() != 3 || !DecodeCondition(item[0], conflict.condition) ||
                !DecodeSeen(item[1], conflict.stored))
                return false;
            // Nil leaves lastChange unset, meaning no entry is known for this conflict. Otherwise
            // the entry is created in place and then filled.
            if (!item[2].is_null() && !DecodeEntry(item[2], conflict.lastChange.emplace())) return false;
            answer.conflicts.push_back(std::move(conflict));
        }
    }
    return true;
}

}  // namespace

// The reverse of OpFromName; empty for an operation that has no row in the table.
std::string_view OpName(Op op) {
    for (const auto& entry : kOps)
        if (entry.op == op) return entry.name;
    return {};
}

// Puts the length header in front of the payload. The length counts the payload alone, and it must
// fit into 32 bits, as the cast would drop anything above.
std::vector<std::uint8_t> MakeFrame(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame(kFrameHeaderSize + payload.size());
    PutFrameLength(frame.data(), static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + kFrameHeaderSize);
    return frame;
}

std::vector<std::uint8_t> EncodeGreeting(const Greeting& greeting) {
    return Serialize({{"greeting", kGreetingText}, {"versions", greeting.versions}});
}

bool DecodeGreeting(const std::uint8_t* data, std::size_t size, Greeting& greeting) {
    Json root;
    std::string text;
    // A text other than the expected greeting means the peer speaks something else, so its
    // versions are not looked at.
    if (!Parse(data, size, root) || !root.is_object() || !ReadText(Field(root, "greeting"), text) ||
        text != kGreetingText)
        return false;
    const Json* versions = Field(root, "versions");
    if (versions == nullptr || !versions->is_array() || versions->size() > kMaxVersions) return false;
    // The caller's list is replaced, not extended. It may come out empty, and it is partly filled
    // if a later entry is invalid.
    greeting.versions.clear();
    for (const auto& entry : *versions) {
        std::uint32_t version = 0;
        if (!ReadUint(&entry, version)) return false;
        greeting.versions.push_back(version);
    }
    return true;
}

// The number of requests is not limited here, but DecodeRequestFrame refuses a frame with none or
// with more than kMaxRequestsPerFrame.
std::vector<std::uint8_t> EncodeRequestFrame(const RequestFrame& frame) {
    Json requests = Json::array();
    for (const auto& request : frame.requests) requests.push_back(EncodeRequest(request));
    return Serialize({{"v", frame.version}, {"req", std::move(requests)}});
}

// A return of 0 covers only the frame around the requests. Each request has its own decodeCode,
// which must be looked at before it is executed. The version is read but not judged, and it can
// already be set when the rest of the frame is refused.
long DecodeRequestFrame(const std::uint8_t* data, std::size_t size, RequestFrame& frame) {
    frame.requests.clear();
    Json root;
    if (!Parse(data, size, root) || !root.is_object() || !ReadUint(Field(root, "v"), frame.version))
        return kCodeMalformed;
    const Json* requests = Field(root, "req");
    if (requests == nullptr || !requests->is_array() || requests->empty() ||
        requests->size() > kMaxRequestsPerFrame)
        return kCodeMalformed;
    frame.requests.reserve(requests->size());
    for (const auto& node : *requests) frame.requests.push_back(DecodeRequest(node));
    return 0;
}

std::vector<std::uint8_t> EncodeAnswerFrame(const AnswerFrame& frame) {
    // A code other than 0 refuses the whole frame, so it is sent in place of the answers, and any
    // in the frame are left out.
    if (frame.code != 0) return Serialize({{"v", frame.version}, {"code", frame.code}});
    Json answers = Json::array();
    for (const auto& answer : frame.answers) answers.push_back(EncodeAnswer(answer));
    return Serialize({{"v", frame.version}, {"ans", std::move(answers)}});
}

bool DecodeAnswerFrame(const std::uint8_t* data, std::size_t size, AnswerFrame& frame) {
    frame.answers.clear();
    frame.code = 0;
    Json root;
    if (!Parse(data, size, root) || !root.is_object() || !ReadUint(Field(root, "v"), frame.version)) return false;
    // The presence of "code" alone marks a refused frame, and "ans" is then not read. A code of 0
    // there would contradict itself, so it makes the frame invalid.
    if (const Json* code = Field(root, "code")) return ReadCode(code, frame.code) && frame.code != 0;
    const Json* answers = Field(root, "ans");
    if (answers == nullptr || !answers->is_array() || answers->size() > kMaxRequestsPerFrame) return false;
    for (const auto& node : *answers) {
        Answer answer;
        // One invalid answer fails the whole frame, unlike an invalid request in
        // DecodeRequestFrame. The answers before it stay in the frame, so it must not be used
        // after a false.
        if (!DecodeAnswer(node, answer)) return false;
        frame.answers.push_back(std::move(answer));
    }
    return true;
}

}  // namespace platform::remote
