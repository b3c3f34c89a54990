// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the remote protocol's decoders: any input is decoded
// as a request frame (the helper's side), an answer frame and a greeting
// (the client's side). Requests that decode cleanly must survive encoding
// and decoding again unchanged in number and validity.
#include "platform/remote/RemoteCodec.h"

#include <cstdlib>

using namespace platform::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RequestFrame frame;
    if (DecodeRequestFrame(data, size, frame) == 0) {
        RequestFrame good;
        good.version = frame.version;
        for (const auto& request : frame.requests)
            if (request.decodeCode == 0) good.requests.push_back(request);
        if (!good.requests.empty()) {
            auto payload = EncodeRequestFrame(good);
            RequestFrame again;
            if (DecodeRequestFrame(payload.data(), payload.size(), again) != 0) std::abort();
            if (again.requests.size() != good.requests.size()) std::abort();
            for (std::size_t i = 0; i < again.requests.size(); ++i)
                if (again.requests[i].decodeCode != 0 || again.requests[i].op != good.requests[i].op) std::abort();
        }
    }
    AnswerFrame answer;
    DecodeAnswerFrame(data, size, answer);
    Greeting greeting;
    DecodeGreeting(data, size, greeting);
    return 0;
}
