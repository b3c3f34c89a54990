// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a starting corpus for remote_request_fuzz: one well-formed request
// frame per request kind, a frame holding all of them, an answer frame with
// a snapshot, history and a batch's conflicts, and a greeting. usage: remote_fuzz_seeds DIRECTORY
#include "platform/remote/RemoteCodec.h"

#include "platform/SystemError.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace platform::remote;

namespace {

// Builds protocol frames in memory, encodes them with the remote codec and writes each one to its
// own file in the directory named on the command line. That directory must exist, since opening a
// file does not create it; files of the same name are replaced. Make supplies the requests, and
// one of its conditions is used again for the answer frame's conflict.
void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Fills the same fields whatever the op, so the requests differ in op alone.
Request Make(Op op) {
    Request request;
    request.op = op;
    request.handle = kHandleLocalMachine;
    request.id = kFirstKeyHandle;
    request.path = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";
    request.name = "MaxRequests";
    request.access = KEY_ALL_ACCESS;
    request.nameRoom = 1024;
    request.dataRoom = 4096;
    request.type = REG_SZ;
    // Text data is spelled out byte by byte with its closing zero: the text 10 takes three bytes.
    request.data = {'1', '0', 0};
    request.wantSnapshot = true;
    request.journal.key = "SOFTWARE";
    request.journal.subtree = true;
    request.before = 12;
    platform::RegistryBatch::Operation set{platform::RegistryBatch::Kind::SetValue, "Server", "MaxRequests", REG_SZ, {'5', 0}};
    platform::RegistryBatch::Operation remove{platform::RegistryBatch::Kind::DeleteTree, "Old", "", REG_NONE, {}};
    request.batch.operations = {set, remove};
    using Condition = platform::RegistryBatch::Condition;
    // The first condition names the same value as the set operation above, with 4 as its data
    // where the operation sets 5.
    request.batch.conditions = {Condition{false, "Server", "MaxRequests", {true, REG_SZ, {'4', 0}}},
                                Condition{true, "Old", "", {true, REG_NONE, {}}}};
    // These two conditions also fill the trailing members: the first lists a value and a subkey,
    // the second leaves both lists empty and sets the last flag.
    request.batch.conditions.push_back(
        Condition{true, "Templates", "", {true, REG_NONE, {}}, true, {{"/a/", REG_SZ, {'x', 0}}}, {"Sub"}});
    request.batch.conditions.push_back(Condition{true, "Debug", "", {true, REG_NONE, {}}, true, {}, {}, true});
    request.creates = {"Debug\\DebugIPList"};
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: remote_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    RequestFrame all;
    // Each op is encoded twice, alone in its own file and as part of the shared frame, so the loop
    // leaves fourteen small files and a frame of fourteen requests. OpName has to differ between
    // ops, or one file would replace another.
    for (Op op : {Op::Open, Op::Create, Op::Close, Op::Snap, Op::EnumKey, Op::EnumValue, Op::Query, Op::Set,
                  Op::DeleteValue, Op::DeleteKey, Op::Batch, Op::History, Op::ChangeSet, Op::Tree}) {
        RequestFrame one;
        one.requests.push_back(Make(op));
        all.requests.push_back(Make(op));
        Write(dir + "/request-" + std::string(OpName(op)), EncodeRequestFrame(one));
    }
    // Written after the loop, when the frame holds every request.
    Write(dir + "/request-all", EncodeRequestFrame(all));

    AnswerFrame answer;
    Answer opened;
    opened.op = Op::Open;
    opened.snapshot = Snapshot{std::vector<SnapshotValue>{{"MaxRequests", REG_SZ, {'1', 0}}},
                               std::vector<SnapshotKey>{{"Server", kRightRead | kRightAll}}};
    Answer queried;
    queried.op = Op::Query;
    queried.type = REG_SZ;
    queried.data = {'x', 0};
    Answer history;
    history.op = Op::History;
    platform::JournalEntry entry;
    entry.sequence = 7;
    entry.changeSet = "0123456789ab";
    entry.time = 1700000000;
    entry.user = "root";
    entry.program = "vsreg";
    entry.key = "SOFTWARE\\Pellory";
    entry.valueName = "MaxRequests";
    entry.oldType = REG_SZ;
    entry.oldData = {'1', 0};
    entry.newType = REG_SZ;
    entry.newData = {'2', 0};
    // Copied from the finished entry, so only the differences are set: a lower sequence, and a
    // digest in place of the old data. The new data is still the copied 2.
    platform::JournalEntry large = entry;
    large.sequence = 6;
    large.withoutData = true;
    large.oldData.clear();
    large.oldDigest = platform::DataDigest{70000, {}};
    history.journal = {entry, large};
    history.more = true;
    Answer conflicted;
    conflicted.op = Op::Batch;
    conflicted.code = platform::kErrorChangedMeanwhile;
    platform::BatchConflict conflict;
    // The values tell one consistent story: the condition carries 4, the stored value is 2, and
    // the last change is the journal entry that set 2.
    conflict.condition = Make(Op::Batch).batch.conditions[0];
    conflict.stored = {true, REG_SZ, {'2', 0}};
    conflict.lastChange = entry;
    // The second conflict is default-built, so the frame also holds one with no field filled in
    // here.
    conflicted.conflicts = {conflict, platform::BatchConflict{}};
    Answer read;
    read.op = Op::Tree;
    read.tree.values = {{"Port", REG_SZ, {'8', '0', 0}}};
    // Each level is resized before its element is named, giving the key Debug with DebugIPList
    // below it.
    read.tree.keys.resize(1);
    read.tree.keys[0].name = "Debug";
    read.tree.keys[0].keys.resize(1);
    read.tree.keys[0].keys[0].name = "DebugIPList";
    // The list takes copies, so every answer must be complete by this point.
    answer.answers = {opened, queried, history, conflicted, read};
    Write(dir + "/answer", EncodeAnswerFrame(answer));
    Write(dir + "/greeting", EncodeGreeting(Greeting{{kProtocolVersion}}));
    return 0;
}
