// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 (FIPS 180-4) of a block of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const std::uint8_t* data, std::size_t size);

}  // namespace platform
