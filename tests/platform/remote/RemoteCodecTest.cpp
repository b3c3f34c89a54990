// SPDX-License-Identifier: GPL-3.0-or-later
// The protocol codec: every request and answer survives encoding as the
// other side decodes it, and answers from a broken helper are refused.
#include "platform/remote/RemoteCodec.h"

#include "platform/SystemError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace platform::remote;
using Json = nlohmann::json;

// Sends frames through the encoder and back through the decoder, then compares what came out with
// what went in. Make fills the same fields whatever the op, and Carried prints just those that the
// op has on the wire, so fields dropped on purpose do not count as differences. Answers are built
// by hand and compared field by field. Frames the encoder would not produce are written as JSON
// and packed as MessagePack, and the decoder has to refuse them.
Request Make(Op op) {
    Request request;
    request.op = op;
    request.handle = 17;
    request.id = 18;
    request.path = "Software\\Pellory";
    // A two-byte UTF-8 character inside the name; the escape ends at the m, which is no hex digit.
    request.name = "Na\xc3\xa4me";
    request.access = KEY_ALL_ACCESS;
    request.index = 3;
    request.nameRoom = 1024;
    request.dataRoom = 4095;
    request.type = REG_BINARY;
    // Holds a zero and a byte above 127, which a codec treating data as text would cut short or
    // reject.
    request.data = {0, 1, 255};
    request.wantSnapshot = true;
    request.batch.SetText("Server", "MaxRequests", "10");
    request.batch.DeleteTree("Old");
    request.batch.CreateKey("New");
    request.batch.DeleteValue("", "Gone");
    // ConflictsArriveAsSent takes conditions 0 and 2 by position, so this call has to stay the
    // first of the Expect calls and ExpectKey the third.
    request.batch.ExpectValue("Server", "MaxRequests", REG_SZ, {'9', 0});
    request.batch.ExpectNoValue("", "Gone");
    request.batch.ExpectKey("Old", false);
    request.batch.ExpectContent("Templates", {{"/a/", REG_SZ, {'x', 0}}, {"/b/", REG_BINARY, {}}}, {"Sub"});
    request.batch.ExpectValuesOnly("Debug", {{"Level", REG_DWORD, {1, 0, 0, 0}}});
    request.creates = {"Debug\\DebugIPList", "Templates"};
    return request;
}

// The fields each op carries on the wire.
std::string Carried(const Request& r) {
    // decodeCode is printed for every op, so a request the decoder marked with a code of its own
    // differs from the sent one even when its fields agree.
    std::string text = std::string(OpName(r.op)) + " h" + std::to_string(r.handle) + " code" + std::to_string(r.decodeCode);
    switch (r.op) {
    // Open carries what Create does and the access mask besides, hence the fall through.
    case Op::Open: text += " access" + std::to_string(r.access); [[fallthrough]];
    case Op::Create: text += " id" + std::to_string(r.id) + " " + r.path + (r.wantSnapshot ? " snap" : ""); break;
    case Op::EnumKey: text += " i" + std::to_string(r.index) + " room" + std::to_string(r.nameRoom); break;
    case Op::EnumValue:
        text += " i" + std::to_string(r.index) + " " + std::to_string(r.nameRoom) + "/" + std::to_string(r.dataRoom);
        break;
    case Op::Query: text += " " + r.name + " room" + std::to_string(r.dataRoom); break;
    case Op::Set: text += " " + r.name + " t" + std::to_string(r.type) + " " + std::to_string(r.data.size()); break;
    case Op::DeleteValue: text += " " + r.name; break;
    case Op::DeleteKey: text += " " + r.path; break;
    case Op::Tree:
        for (const auto& path : r.creates) text += " " + path;
        break;
    case Op::Batch:
        for (const auto& o : r.batch.operations)
            text += " [" + std::to_string(int(o.kind)) + " " + o.path + " " + o.valueName + " " +
                    std::to_string(o.data.size()) + "]";
        for (const auto& c : r.batch.conditions) {
            // The bytes are copied by range, so the zero in {'9', 0} stays in the text and a lost
            // terminator shows up as a difference.
            text += " {" + std::string(c.key ? "key " : "value ") + c.path + " " + c.valueName + " " +
                    (c.seen.present ? "present " : "absent ") + std::to_string(c.seen.type) + " " +
                    std::string(c.seen.data.begin(), c.seen.data.end()) + (c.content ? " content" : "") + (c.anySubkeys ? " any subkeys" : "");
            for (const auto& v : c.values)
                text += " <" + v.name + " " + std::to_string(v.type) + " " + std::string(v.data.begin(), v.data.end()) + ">";
            for (const auto& key : c.subkeys) text += " <" + key + ">";
            text += "}";
        }
        break;
    // Close and Snap come here: the handle printed above is all that is compared for them.
    default: break;
    }
    return text;
}

TEST(RemoteCodecTest, EveryRequestArrivesAsSent) {
    RequestFrame frame;
    // A new op needs an entry here and a case in Carried; without the case only its handle and
    // decodeCode would be compared.
    for (Op op : {Op::Open, Op::Create, Op::Close, Op::Snap, Op::EnumKey, Op::EnumValue, Op::Query, Op::Set,
                  Op::DeleteValue, Op::DeleteKey, Op::Batch, Op::Tree})
        frame.requests.push_back(Make(op));
    auto payload = EncodeRequestFrame(frame);
    RequestFrame decoded;
    // The request decoder returns a code, with 0 for success, while the answer decoder returns a
    // bool.
    ASSERT_EQ(DecodeRequestFrame(payload.data(), payload.size(), decoded), 0);
    EXPECT_EQ(decoded.version, kProtocolVersion);
    ASSERT_EQ(decoded.requests.size(), frame.requests.size());
    for (std::size_t i = 0; i < frame.requests.size(); ++i)
        EXPECT_EQ(Carried(decoded.requests[i]), Carried(frame.requests[i]));
}

TEST(RemoteCodecTest, AnswersArriveAsSent) {
    AnswerFrame frame;
    Answer query;
    query.op = Op::Query;
    query.type = REG_SZ;
    query.data = {'x', 0};
    // An answer with code 234 tells the type but has no data, so it must come back with kHasType
    // alone.
    Answer tooSmall;
    tooSmall.op = Op::Query;
    tooSmall.code = 234;
    tooSmall.type = REG_DWORD;
    Answer enumerated;
    enumerated.op = Op::EnumValue;
    enumerated.name = "";
    enumerated.type = 4;
    enumerated.data = {1, 0, 0, 0};
    Answer opened;
    opened.op = Op::Open;
    opened.snapshot = Snapshot{std::vector<SnapshotValue>{{"A", 1, {'a', 0}}}, std::vector<SnapshotKey>{{"K", 3}}};
    Answer partial;
    partial.op = Op::Open;
    // Values that were not sent, next to a list of subkeys that was sent and is empty. The two
    // must stay apart after decoding: the first as nullopt, the second as an empty vector.
    partial.snapshot = Snapshot{std::nullopt, std::vector<SnapshotKey>{}};
    frame.answers = {query, tooSmall, enumerated, opened, partial};

    auto payload = EncodeAnswerFrame(frame);
    AnswerFrame decoded;
    ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), decoded));
    ASSERT_EQ(decoded.answers.size(), 5u);
    EXPECT_EQ(decoded.answers[0].data, query.data);
    // The test never sets present itself. The query and the enumerated answer both have an empty
    // name, yet only the EnumValue answer may report kHasName, so an empty name is not the same as
    // none.
    EXPECT_EQ(decoded.answers[0].present, Answer::kHasType | Answer::kHasData);
    EXPECT_EQ(decoded.answers[1].code, 234);
    EXPECT_EQ(decoded.answers[1].type, REG_DWORD);
    EXPECT_EQ(decoded.answers[1].present, Answer::kHasType);
    EXPECT_EQ(decoded.answers[2].present, Answer::kHasName | Answer::kHasType | Answer::kHasData);
    // The snapshot and both its lists are optional, so all three are checked before they are
    // dereferenced below.
    ASSERT_TRUE(decoded.answers[3].snapshot && decoded.answers[3].snapshot->values && decoded.answers[3].snapshot->keys);
    EXPECT_EQ(decoded.answers[3].snapshot->values->at(0).data, (std::vector<std::uint8_t>{'a', 0}));
    EXPECT_EQ(decoded.answers[3].snapshot->keys->at(0).rights, 3u);
    ASSERT_TRUE(decoded.answers[4].snapshot);
    EXPECT_FALSE(decoded.answers[4].snapshot->values);
    EXPECT_TRUE(decoded.answers[4].snapshot->keys && decoded.answers[4].snapshot->keys->empty());

    AnswerFrame refused;
    refused.code = 87;
    payload = EncodeAnswerFrame(refused);
    // decoded still holds the five answers from before; a frame refused as a whole has a code and
    // no answers, so decoding must also clear the old ones.
    ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), decoded));
    EXPECT_EQ(decoded.code, 87);
    EXPECT_TRUE(decoded.answers.empty());
}

// A batch's conflicts come back with the condition, what is stored and the
// newest journal entry (or none).
TEST(RemoteCodecTest, ConflictsArriveAsSent) {
    Answer answer;
    answer.op = Op::Batch;
    answer.code = platform::kErrorChangedMeanwhile;
    platform::BatchConflict changed;
    changed.condition = Make(Op::Batch).batch.conditions[0];
    // The stored value differs from the condition in type as well as in bytes: text "9" was
    // expected, and the number 5, low byte first, is there.
    changed.stored = {true, REG_DWORD, {5, 0, 0, 0}};
    changed.lastChange.emplace();
    changed.lastChange->user = "operator";
    changed.lastChange->program = "vsreg";
    changed.lastChange->time = 1700000000;
    changed.lastChange->newType = REG_DWORD;
    platform::BatchConflict gone;
    // No lastChange is set here, and it must come back empty rather than as an entry with blank
    // fields.
    gone.condition = Make(Op::Batch).batch.conditions[2];
    answer.conflicts = {changed, gone};
    AnswerFrame frame;
    frame.answers = {answer};
    auto payload = EncodeAnswerFrame(frame);
    AnswerFrame decoded;
    ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), decoded));
    ASSERT_EQ(decoded.answers.size(), 1u);
    const auto& conflicts = decoded.answers[0].conflicts;
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_EQ(conflicts[0].condition.valueName, "MaxRequests");
    EXPECT_EQ(conflicts[0].condition.seen.data, (std::vector<std::uint8_t>{'9', 0}));
    EXPECT_EQ(conflicts[0].stored, changed.stored);
    ASSERT_TRUE(conflicts[0].lastChange);
    EXPECT_EQ(conflicts[0].lastChange->user, "operator");
    EXPECT_EQ(conflicts[0].lastChange->time, 1700000000);
    EXPECT_TRUE(conflicts[1].condition.key);
    EXPECT_FALSE(conflicts[1].lastChange);

    // The first frame has the numbers 1 and 2 where a conflict's parts belong, the second a text
    // in place of the list.
    const Json kBroken[] = {
        {{"v", 3}, {"ans", Json::array({{{"code", 1306}, {"conflicts", Json::array({Json::array({1, 2})})}}})}},
        {{"v", 3}, {"ans", Json::array({{{"code", 1306}, {"conflicts", "none"}}})}},
    };
    for (const auto& broken : kBroken) {
        auto bytes = Json::to_msgpack(broken);
        EXPECT_FALSE(DecodeAnswerFrame(bytes.data(), bytes.size(), decoded)) << broken.dump();
    }
}

TEST(RemoteCodecTest, TreesArriveAsSent) {
    platform::KeyTree tree;
    tree.values = {{"A", REG_SZ, {'a', 0}}, {"", REG_DWORD, {1, 0, 0, 0}}};
    // On the wire a tree is a flat list of rows with depth, name and values, as the broken trees
    // in MalformedAnswersAreRefused show. This one has the depths 0, 1, 2, 1: after DebugIPList
    // the decoder must climb back to the root, or Mail would end up below Debug.
    tree.keys.resize(2);
    tree.keys[0].name = "Debug";
    tree.keys[0].keys.resize(1);
    tree.keys[0].keys[0].name = "DebugIPList";
    tree.keys[0].keys[0].values = {{"10.0.0.1", REG_SZ, {0}}};
    tree.keys[1].name = "Mail";
    AnswerFrame frame;
    frame.answers.resize(2);
    frame.answers[0].op = Op::Tree;
    frame.answers[0].tree = tree;
    frame.answers[1].op = Op::Tree;  // the read key alone
    auto payload = EncodeAnswerFrame(frame);
    AnswerFrame decoded;
    ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), decoded));
    ASSERT_EQ(decoded.answers.size(), 2u);
    EXPECT_EQ(decoded.answers[0].tree, tree);
    // A key without values or subkeys is still a valid tree, unlike a tree list with no rows,
    // which is refused.
    EXPECT_EQ(decoded.answers[1].tree, platform::KeyTree{});
}

TEST(RemoteCodecTest, MalformedAnswersAreRefused) {
    // The inner lists are spelled Json::array because nlohmann reads a braced list of pairs that
    // begin with a string as an object: {{"A", 1}} would become {"A": 1}. Among the cases before
    // the trees, one snapshot value lacks its data, one subkey has negative rights, and the code 1
    // << 40 does not fit in 32 bits.
    const Json kBroken[] = {
        Json(5),
        {{"v", 1}},
        {{"v", 1}, {"code", 0}},
        {{"v", 1}, {"ans", Json::array({{{"code", "zero"}}})}},
        {{"v", 1}, {"ans", Json::array({{{"code", 0}, {"data", "text"}}})}},
        {{"v", 1}, {"ans", Json::array({{{"code", 0}, {"snap", {{"values", Json::array({Json::array({"A", 1})})}}}}})}},
        {{"v", 1}, {"ans", Json::array({{{"code", 0}, {"snap", {{"keys", Json::array({Json::array({"K", -1})})}}}}})}},
        {{"v", 1}, {"ans", Json::array({{{"code", 1LL << 40}}})}},
        // trees: none, not starting at depth 0, two tops, a level skipped, a bad value
        {{"v", 1}, {"ans", Json::array({{{"code", 0}, {"tree", Json::array()}}})}},
        {{"v", 1}, {"ans", Json::array({{{"code", 0}, {"tree", Json::array({Json::array({1, "K", Json::array()})})}}})}},
        {{"v", 1},
         {"ans", Json::array({{{"code", 0},
                               {"tree", Json::array({Json::array({0, "", Json::array()}),
                                                     Json::array({0, "", Json::array()})})}}})}},
        {{"v", 1},
         {"ans", Json::array({{{"code", 0},
                               {"tree", Json::array({Json::array({0, "", Json::array()}),
                                                     Json::array({2, "K", Json::array()})})}}})}},
        {{"v", 1},
         {"ans", Json::array({{{"code", 0},
                               {"tree", Json::array({Json::array({0, "", Json::array({Json::array({"A", 1})})})})}}})}},
    };
    for (const auto& broken : kBroken) {
        // The bytes are valid MessagePack, so a refusal comes from the check of the contents and
        // not from a parse error.
        auto payload = Json::to_msgpack(broken);
        AnswerFrame decoded;
        EXPECT_FALSE(DecodeAnswerFrame(payload.data(), payload.size(), decoded)) << broken.dump();
    }
}

TEST(RemoteCodecTest, GreetingCarriesTheVersions) {
    auto payload = EncodeGreeting(Greeting{{1, 2}});
    Greeting decoded;
    ASSERT_TRUE(DecodeGreeting(payload.data(), payload.size(), decoded));
    EXPECT_EQ(decoded.versions, (std::vector<std::uint32_t>{1, 2}));
    // The version list is well formed here; the wrong greeting word alone must be enough for a
    // refusal.
    auto other = Json::to_msgpack({{"greeting", "sshd"}, {"versions", {1}}});
    EXPECT_FALSE(DecodeGreeting(other.data(), other.size(), decoded));
}

}  // namespace
