// RegistryServer: the helper behind `vsreg serve`. It greets, then answers
// framed requests from its input on its output, acting on this machine's
// local stores with the rights of the user it runs as, until its input ends.
// Its table of open keys belongs to the one connection it serves.
#pragma once

#include "platform/remote/RemoteProtocol.h"

#include <cstdint>
#include <vector>

namespace platform::remote {

class RegistryServer {
public:
    RegistryServer();
    ~RegistryServer();  // closes every key still open
    RegistryServer(const RegistryServer&) = delete;
    RegistryServer& operator=(const RegistryServer&) = delete;

    // Serves one connection on the two descriptors: writes the greeting,
    // then answers each frame; a bad frame is answered and reading goes on.
    // Returns 0 when the input ended, 1 when the output could not be written.
    static int Run(int inFd, int outFd);

    // The answer payload for one request frame payload; never fails.
    std::vector<std::uint8_t> AnswerPayload(const std::uint8_t* data, std::size_t size);
    // The answer frame for a frame whose announced length is refused.
    static std::vector<std::uint8_t> RefusedPayload(long code);

    Answer Execute(const Request& request);

private:
    HKEY Lookup(std::uint32_t handle) const;
    HKEY* NewSlot(std::uint32_t id);
    Answer OpenOrCreate(const Request& request);
    Answer Close(std::uint32_t handle);
    Snapshot TakeSnapshot(HKEY key) const;

    std::vector<HKEY> m_keys;  // slot i holds handle kFirstKeyHandle + i
};

}  // namespace platform::remote
