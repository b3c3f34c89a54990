// SPDX-License-Identifier: GPL-3.0-or-later
// `vsreg serve` as a process fed a stream of broken frames and requests:
// each gets its error code, the helper keeps answering, the store is left
// as it was, and the helper ends cleanly when its input ends. Also the
// helper's own answer budget, checked in-process.
#include "RemoteTestSupport.h"

#include "platform/remote/RegistryServer.h"
#include "platform/remote/RemoteCodec.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn unchanged, so the helper inherits what the fixture put in the environment
// and works on the same temporary store as the test.
extern char** environ;

namespace {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using namespace platform::remote;

Bytes Pack(const Json& value) { return Json::to_msgpack(value); }

// The version defaults to 1, one of those the greeting lists; a test passes another number to have
// the whole frame refused.
Bytes Frame(const Json& requests, std::uint32_t version = 1) {
    return Pack({{"v", version}, {"req", requests}});
}

// One `vsreg serve` child with pipes on its standard input and output.
class ServeProcess {
public:
    // Uses EXPECT rather than ASSERT because the fatal macros return from the function, which a
    // constructor does not allow. Each pipe has one end for the helper and one for the test.
    explicit ServeProcess(const std::string& errorFile) {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Standard error goes to a file instead of a third pipe, so nobody has to drain it while
        // answers are being read. O_TRUNC makes a later helper given the same path start with an
        // empty file.
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The helper must not keep its inherited copy of the test's write end. With it open, its
        // standard input would never reach end of file and Finish would wait forever.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(VSREG_PATH), const_cast<char*>("serve"), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, VSREG_PATH, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The test gives up the helper's ends as well. If it kept out[1], a read after the
        // helper's death would block instead of reporting end of file.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    // Covers tests that leave early through an ASSERT. The input is closed before waiting, because
    // its end is what makes the helper stop; after Finish both m_in and m_pid are -1, so nothing
    // is closed or waited for twice.
    ~ServeProcess() {
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }

    // A payload larger than the pipe's capacity blocks here until the helper has read enough of
    // it. The ASSERT leaves this method only, so the calling test carries on after a failed write.
    void Send(const Bytes& bytes) { ASSERT_EQ(write(m_in, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void SendFrame(const Bytes& payload) { Send(MakeFrame(payload)); }

    // A pipe may hand over fewer bytes than asked for, so the loop continues until size reaches 0.
    // End of file and a read error both give false.
    bool ReadExactly(std::uint8_t* out, std::size_t size) {
        while (size > 0) {
            ssize_t got = read(m_out, out, size);
            if (got <= 0) return false;
            out += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Reads the four header bytes first, since they tell how many payload bytes follow. A stream
    // that ends in either part gives an empty result.
    Bytes ReadPayload() {
        std::uint8_t header[4];
        if (!ReadExactly(header, 4)) return {};
        Bytes payload(GetFrameLength(header));
        if (!ReadExactly(payload.data(), payload.size())) return {};
        return payload;
    }

    // A payload that does not decode is recorded as a failure, but the frame is still returned, so
    // callers check the number of answers before indexing them.
    AnswerFrame ReadAnswer() {
        AnswerFrame frame;
        Bytes payload = ReadPayload();
        EXPECT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), frame));
        return frame;
    }

    // The marker is 13 raw bytes without a length header; the greeting after it is an ordinary
    // frame. The version list must match exactly, so a new protocol version has to be added here
    // and in the error line expected below.
    bool ReadGreeting() {
        std::uint8_t marker[13];
        if (!ReadExactly(marker, sizeof marker)) return false;
        if (std::string_view(reinterpret_cast<char*>(marker), 13) != kGreetingMarker) return false;
        Bytes payload = ReadPayload();
        Greeting greeting;
        return DecodeGreeting(payload.data(), payload.size(), greeting) && greeting.versions == std::vector<std::uint32_t>{1, 2, 3, 4};
    }

    // Closes the input and returns the exit status.
    int Finish() {
        // Closing the input is the signal to stop, so it has to come before the wait. Nothing
        // drains the output from here on, so read the expected answers first. A helper killed by a
        // signal gives -1, which no test takes for a clean exit.
        close(m_in);
        m_in = -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

class ServeStreamTest : public remote_test::RemoteWorld {
protected:
    // The base class must run first: it points the registry at the temporary directory. The value
    // written here is what later tests expect to find unharmed.
    void SetUp() override {
        RemoteWorld::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Keep", &key), 0);
        auto data = remote_test::Text("kept");
        ASSERT_EQ(RegSetValueEx(key, "Value", REG_SZ, data.data(), data.size()), 0);
        RegCloseKey(key);
    }
};

// When frameCode is not 0, codes stays empty, because a refused frame carries no answers for
// single requests. Otherwise codes has one entry per request, in the same order.
struct BrokenFrame {
    const char* name;
    Bytes payload;
    long frameCode;                // refusal of the whole frame, or 0
    std::vector<long> codes;       // else the code of each request
};

// The nested bytes travel inside a MessagePack binary, so the frame itself stays shallow and
// decodes. Its single request is then not a map, which gives one malformed code instead of a
// refused frame.
Bytes Nested(std::size_t depth) {
    Bytes bytes(depth, 0x91);  // arrays of one element, depth deep
    bytes.push_back(0x00);
    return Pack({{"v", 1}, {"req", Json::array({Json::binary(bytes)})}});
}

std::vector<BrokenFrame> BrokenFrames() {
    // Used three times below. In the version 7 frame it is not carried out; at the end of the last
    // frame the first copy takes handle 16 and the second finds it in use. Handle 16 therefore
    // stays open after the list has run.
    Json open = {{"op", "open"}, {"h", 1}, {"id", 16}, {"path", "Software"}, {"access", KEY_READ}};
    Json manyRequests = Json::array();
    for (int i = 0; i < 1025; ++i) manyRequests.push_back({{"op", "close"}, {"h", 1}});
    // Written by hand as a map with v = 1 and req holding 5000 one-element arrays around a nil. It
    // is complete MessagePack, so the depth is the reason for refusing it, unlike in Nested, where
    // the depth is hidden in data.
    Bytes deep = {0x82, 0xa1, 'v', 0x01, 0xa3, 'r', 'e', 'q'};
    deep.insert(deep.end(), 5000, 0x91);
    deep.push_back(0xc0);
    // The frame before the extra byte is valid, and 0x00 is a complete value of its own, so this
    // checks that a payload holds exactly one value.
    Bytes withTrailing = Frame(Json::array({{{"op", "close"}, {"h", 1}}}));
    withTrailing.push_back(0x00);
    // The entries run in this order against one helper, so handles carry over. In the last frame,
    // access 0x1FFFFFFFF needs 33 bits and is malformed, while ids 5 and 4112 are well formed but
    // refused as handles. Keep its requests and codes in step when adding a case.
    return {
        {"not MessagePack", {0xc1, 0xc1, 0xc1}, kCodeMalformed, {}},
        {"truncated map", {0x82, 0xa1, 'v'}, kCodeMalformed, {}},
        {"a number", {0x05}, kCodeMalformed, {}},
        {"no requests", Pack({{"v", 1}}), kCodeMalformed, {}},
        {"requests not a list", Pack({{"v", 1}, {"req", "open"}}), kCodeMalformed, {}},
        {"empty request list", Frame(Json::array()), kCodeMalformed, {}},
        {"too many requests", Frame(manyRequests), kCodeMalformed, {}},
        {"nested 5000 deep", deep, kCodeMalformed, {}},
        {"an array announcing 4 billion entries", {0x82, 0xa1, 'v', 0x01, 0xa3, 'r', 'e', 'q', 0xdd, 0xff, 0xff, 0xff, 0xff},
         kCodeMalformed, {}},
        {"bytes after the frame's value", withTrailing, kCodeMalformed, {}},
        {"a version nobody speaks", Frame(Json::array({open}), 7), kCodeVersion, {}},
        {"binary nesting is data, not structure", Nested(100000), 0, {kCodeMalformed}},
        {"requests of every broken kind",
         Frame(Json::array({
             {{"op", "format-disk"}, {"h", 1}},
             {{"h", 1}},
             "open",
             {{"op", "open"}, {"h", 1}, {"id", 16}, {"access", KEY_READ}},
             {{"op", "open"}, {"h", -1}, {"id", 16}, {"path", "Software"}, {"access", KEY_READ}},
             {{"op", "open"}, {"h", 1}, {"id", 16}, {"path", "Software"}, {"access", 1.5}},
             {{"op", "open"}, {"h", 1}, {"id", 16}, {"path", "Software"}, {"access", 0x1FFFFFFFFLL}},
             {{"op", "open"}, {"h", 2}, {"id", 16}, {"path", "Software"}, {"access", KEY_READ}},
             {{"op", "open"}, {"h", 1}, {"id", 5}, {"path", "Software"}, {"access", KEY_READ}},
             {{"op", "open"}, {"h", 1}, {"id", 16 + 4096}, {"path", "Software"}, {"access", KEY_READ}},
             {{"op", "set"}, {"h", 1}, {"name", "X"}, {"type", 1}, {"data", "not binary"}},
             {{"op", "set"}, {"h", 1}, {"name", std::string("a\0b", 3)}, {"type", 1}, {"data", Json::binary({0})}},
             {{"op", "set"}, {"h", 1}, {"name", std::string(70000, 'n')}, {"type", 1}, {"data", Json::binary({0})}},
             {{"op", "set"}, {"h", 99}, {"name", "X"}, {"type", 1}, {"data", Json::binary({0})}},
             {{"op", "query"}, {"h", 1}, {"name", "X"}},
             {{"op", "delkey"}, {"h", 1}, {"path", Json::array({"Software"})}},
             {{"op", "close"}, {"h", 17}},
             {{"op", "batch"}, {"h", 1}, {"ops", Json::array({{{"k", "format"}, {"path", "Software"}}})}},
             {{"op", "batch"}, {"h", 1}, {"ops", Json::array({{{"k", "set"}, {"path", "Software"}, {"name", "X"}}})}},
             {{"op", "batch"}, {"h", 1}, {"ops", Json::array()},
              {"expect", Json::array({Json::array({false, "Software", "X", Json::array({true, 1, Json::binary({0})}),
                                                   Json::array(), Json::array()})})}},
             open,
             open,
         })),
         0,
         {kCodeUnknownRequest, kCodeMalformed, kCodeMalformed, kCodeMalformed, kCodeMalformed, kCodeMalformed,
          kCodeMalformed, kCodeBadHandle, kCodeBadHandle, kCodeBadHandle, kCodeMalformed, kCodeMalformed,
          kCodeMalformed, kCodeBadHandle, kCodeMalformed, kCodeMalformed, kCodeBadHandle, kCodeMalformed,
          kCodeMalformed, kCodeMalformed, 0, kCodeBadHandle}},
    };
}

// One helper takes the whole list, so each answer also shows that the frame before it neither
// ended the helper nor left the stream out of step.
TEST_F(ServeStreamTest, BrokenInputIsAnsweredAndChangesNothing) {
    std::string before = remote_test::Dump(HKEY_LOCAL_MACHINE);
    std::string errors = (root / "serve.err").string();
    ServeProcess serve(errors);
    ASSERT_TRUE(serve.ReadGreeting());

    for (const auto& broken : BrokenFrames()) {
        serve.SendFrame(broken.payload);
        // Reading the answer before the next frame goes out keeps both pipes from filling up.
        AnswerFrame answer = serve.ReadAnswer();
        EXPECT_EQ(answer.code, broken.frameCode) << broken.name;
        // Fatal, because the loop below indexes answers by the expected count.
        ASSERT_EQ(answer.answers.size(), broken.codes.size()) << broken.name;
        for (std::size_t i = 0; i < broken.codes.size(); ++i)
            EXPECT_EQ(answer.answers[i].code, broken.codes[i]) << broken.name << ", request " << i;
    }
    // Frames whose length is refused: the announced bytes are skipped.
    serve.Send({0, 0, 0, 0});
    EXPECT_EQ(serve.ReadAnswer().code, kCodeMalformed);
    // The length is big-endian: 0x00500000 is 5242880, followed by that many filler bytes. If they
    // were not skipped, the next header would be read out of the filler.
    Bytes oversized = {0x00, 0x50, 0x00, 0x00};  // 5 MiB
    oversized.resize(4 + (5u << 20), 0x82);
    serve.Send(oversized);
    EXPECT_EQ(serve.ReadAnswer().code, kCodeMalformed);

    // Still answering, with the store as it was.
    serve.SendFrame(Frame(Json::array({
        {{"op", "close"}, {"h", 16}},
        {{"op", "open"}, {"h", 1}, {"id", 16}, {"path", "Software\\Keep"}, {"access", KEY_READ}},
        {{"op", "query"}, {"h", 16}, {"name", "Value"}, {"room", 100}},
    })));
    // The frame first closes handle 16, left open by the last entry of the list, so that the open
    // can take it again.
    AnswerFrame answer = serve.ReadAnswer();
    ASSERT_EQ(answer.answers.size(), 3u);
    EXPECT_EQ(answer.answers[2].code, 0);
    EXPECT_EQ(answer.answers[2].data, remote_test::Text("kept"));
    // Waiting for the helper here means that it has finished with the store and the error file
    // before both are examined.
    EXPECT_EQ(serve.Finish(), 0);

    platform::ResetLocalRegistry();
    EXPECT_EQ(remote_test::Dump(HKEY_LOCAL_MACHINE), before);
    std::ifstream in(errors);
    std::string line;
    // Just the first line is compared. The malformed frames sent ahead of the version 7 frame must
    // therefore have written nothing to standard error.
    std::getline(in, line);
    EXPECT_EQ(line, "vsreg serve: the caller speaks protocol version 7; this helper speaks versions 1, 2, 3, 4");
}

TEST_F(ServeStreamTest, InputEndingInsideAFrameEndsTheHelperCleanly) {
    // The first tail stops after one of the four header bytes. The second has a full header
    // announcing 0x1000, or 4096, bytes and delivers one. Both must count as a normal end of
    // input, with exit status 0.
    for (Bytes tail : {Bytes{0x00}, Bytes{0x00, 0x00, 0x10, 0x00, 0x82}}) {
        ServeProcess serve((root / "serve.err").string());
        ASSERT_TRUE(serve.ReadGreeting());
        serve.Send(tail);
        EXPECT_EQ(serve.Finish(), 0);
    }
}

TEST_F(ServeStreamTest, AnAnswerFrameStaysWithinTheFrameLimit) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Large", &key), 0);
    // One copy of these 3145728 bytes fits into an answer frame. Two come to 6 MiB, more than the
    // 5 MiB length refused in the stream test, so the second query cannot be answered in full.
    std::vector<std::uint8_t> large(3u << 20, 7);
    ASSERT_EQ(RegSetValueEx(key, "Large", REG_BINARY, large.data(), large.size()), 0);
    RegCloseKey(key);

    RegistryServer server;
    // Unlimited room takes the caller's buffer out of the picture, leaving the frame limit as the
    // reason for a refusal.
    Json query = {{"op", "query"}, {"h", 16}, {"name", "Large"}, {"room", kUnlimitedRoom}};
    Bytes request = Frame(Json::array({
        {{"op", "open"}, {"h", 1}, {"id", 16}, {"path", "Software\\Large"}, {"access", KEY_READ}, {"snap", true}},
        query,
        query,
    }));
    Bytes payload = server.AnswerPayload(request.data(), request.size());
    EXPECT_LE(payload.size(), kMaxFrameSize);
    AnswerFrame answer;
    ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), answer));
    ASSERT_EQ(answer.answers.size(), 3u);
    EXPECT_EQ(answer.answers[0].code, 0);
    // The open still succeeds and carries a snapshot, but its values are left out, which a client
    // must tell apart from a key without values.
    ASSERT_TRUE(answer.answers[0].snapshot);
    EXPECT_FALSE(answer.answers[0].snapshot->values) << "3 MiB of data is no snapshot";
    EXPECT_EQ(answer.answers[1].code, 0);
    EXPECT_EQ(answer.answers[1].data.size(), large.size());
    EXPECT_EQ(answer.answers[2].code, kCodeAnswerTooLarge);
}

// Once the answer budget is spent, a read's answer becomes 8, but a change
// that was carried out is still answered with its own code.
TEST_F(ServeStreamTest, ChangesAreAnsweredEvenWhenTheBudgetIsSpent) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Large", &key), 0);
    // Exactly the budget left after the open's answer and the query's own entry.
    std::vector<std::uint8_t> large(kMaxFrameSize - 64 * 1024 - 64, 7);
    ASSERT_EQ(RegSetValueEx(key, "Large", REG_BINARY, large.data(), large.size()), 0);
    RegCloseKey(key);

    RegistryServer server;
    Json query = {{"op", "query"}, {"h", 16}, {"name", "Large"}, {"room", kUnlimitedRoom}};
    Bytes request = Frame(Json::array({
        {{"op", "open"}, {"h", 1}, {"id", 16}, {"path", "Software\\Large"}, {"access", KEY_ALL_ACCESS}},
        query,
        {{"op", "set"}, {"h", 16}, {"name", "After"}, {"type", REG_BINARY}, {"data", Json::binary({1})}},
        {{"op", "create"}, {"h", 16}, {"id", 17}, {"path", "Made"}, {"snap", true}},
        {{"op", "delvalue"}, {"h", 16}, {"name", "Missing"}},
        query,
    }));
    Bytes payload = server.AnswerPayload(request.data(), request.size());
    // The answers to the changes are added after the budget is spent, and the payload as a whole
    // must still respect the limit.
    EXPECT_LE(payload.size(), kMaxFrameSize);
    AnswerFrame answer;
    ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), answer));
    std::vector<long> codes;
    for (const auto& one : answer.answers) codes.push_back(one.code);
    // The first query uses up the budget. The set and the create still report 0, and deleting the
    // missing value reports its own 2; the repeated query, a plain read, is refused for size.
    EXPECT_EQ(codes, (std::vector<long>{0, 0, 0, 0, 2, kCodeAnswerTooLarge}));
    EXPECT_EQ(answer.answers[1].data.size(), large.size());

    // The created key holds handle 17: the client may work with it.
    request = Frame(Json::array({{{"op", "set"}, {"h", 17}, {"name", "X"}, {"type", REG_BINARY}, {"data", Json::binary({2})}}}));
    // The same server object is used again, since open handles live on between calls to
    // AnswerPayload.
    payload = server.AnswerPayload(request.data(), request.size());
    ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), answer));
    ASSERT_EQ(answer.answers.size(), 1u);
    EXPECT_EQ(answer.answers[0].code, 0);
}

// What a client's set below a key relies on: an open, a set on its handle
// and a close in one frame are carried out in order, and when the open
// fails the requests on its handle are answered 6 and do nothing.
TEST_F(ServeStreamTest, AnOpenAndTheRequestsOnItsHandleRunInOrder) {
    // The name is a std::string so that a zero byte inside it reaches the server, which the
    // failing set below needs.
    auto set = [](const std::string& name) {
        return Json{{"op", "set"}, {"h", 16}, {"name", name}, {"type", REG_SZ}, {"data", Json::binary({'n', 0})}};
    };
    auto open = [](const char* path) {
        return Json{{"op", "open"}, {"h", 1}, {"id", 16}, {"path", path}, {"access", KEY_ALL_ACCESS}};
    };
    const Json close = {{"op", "close"}, {"h", 16}};
    const Json create = {{"op", "create"}, {"h", 1}, {"id", 16}, {"path", "Software\\Made"}};
    struct Case {
        const char* name;
        Json requests;
        std::vector<long> codes;
    };
    // The cases share one server, so each must leave handle 16 free for the next. After the failed
    // set in the third case the close still returns 0, and the fourth case opens the key under a
    // different letter case.
    const Case cases[] = {
        {"open of a missing key", Json::array({open("Software\\Missing"), set("V"), close}),
         {2, kCodeBadHandle, kCodeBadHandle}},
        {"open of an existing key", Json::array({open("Software\\Keep"), set("V"), close}), {0, 0, 0}},
        {"create, then a set that fails", Json::array({create, set(std::string("a\0b", 3)), close}),
         {0, kCodeMalformed, 0}},
        {"the handle is free again", Json::array({open("software\\keep"), close}), {0, 0}},
    };
    RegistryServer server;
    for (const Case& c : cases) {
        Bytes request = Frame(c.requests);
        Bytes payload = server.AnswerPayload(request.data(), request.size());
        AnswerFrame answer;
        ASSERT_TRUE(DecodeAnswerFrame(payload.data(), payload.size(), answer)) << c.name;
        std::vector<long> codes;
        for (const auto& one : answer.answers) codes.push_back(one.code);
        EXPECT_EQ(codes, c.codes) << c.name;
    }
    // Made is there without values, because a failing set does not undo the create before it.
    // Missing never appears, and V was written once, under Keep, as the bytes 6e 00.
    EXPECT_EQ(remote_test::Dump(HKEY_LOCAL_MACHINE),
              "[]\n[Software]\n[Software\\Keep]\n  Value 1 6b65707400\n  V 1 6e00\n[Software\\Made]\n");
}

}  // namespace
