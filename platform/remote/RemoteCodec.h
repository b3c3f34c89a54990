// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder and decoder of the remote registry protocol: protocol messages
// to MessagePack frame payloads and back. Decoding checks everything (depth,
// element count, types, ranges, text sizes) and never reads past the buffer.
#pragma once

#include "platform/remote/RemoteProtocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::remote {

// The frame (length prefix and payload) carrying payload.
std::vector<std::uint8_t> MakeFrame(const std::vector<std::uint8_t>& payload);

std::vector<std::uint8_t> EncodeGreeting(const Greeting& greeting);
// False when the payload is no greeting.
bool DecodeGreeting(const std::uint8_t* data, std::size_t size, Greeting& greeting);

std::vector<std::uint8_t> EncodeRequestFrame(const RequestFrame& frame);
// 0 when the frame decoded (each request then carries its own decodeCode:
// 0, kCodeMalformed or kCodeUnknownRequest); kCodeMalformed when the frame
// as a whole is unreadable. frame.version is set whenever the payload is a
// map with a readable "v".
long DecodeRequestFrame(const std::uint8_t* data, std::size_t size, RequestFrame& frame);

std::vector<std::uint8_t> EncodeAnswerFrame(const AnswerFrame& frame);
// False when the payload is no well-formed answer frame.
bool DecodeAnswerFrame(const std::uint8_t* data, std::size_t size, AnswerFrame& frame);

}  // namespace platform::remote
