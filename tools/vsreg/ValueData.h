// SPDX-License-Identifier: GPL-3.0-or-later
// Value types and data as vsreg shows and takes them on the command line:
// type names (REG_SZ, ..., REG_UNKNOWN(n)), the readable form printed by
// query, and the conversion of /t and /d into stored bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsreg {

using Bytes = std::vector<std::uint8_t>;

// "REG_SZ", ... for the known types, "REG_UNKNOWN(n)" for others.
std::string TypeName(std::uint32_t type);

// The type for a /t argument (letter case ignored); nothing for an unknown name.
std::optional<std::uint32_t> TypeFromName(std::string_view name);

// The data as query prints it: text without its terminator, multi-text items
// joined by the two characters \0, DWORD and QWORD as 0x hex, everything
// else (and numbers of the wrong size) as hex digits.
std::string DisplayData(std::uint32_t type, const Bytes& data);

// Converts a /d argument into the stored bytes of the given type. Text gets
// one zero byte; multi-text items (separated by \0) each get one and the list
// a final one; numbers are decimal or 0x hex within the type's range; binary
// and REG_NONE data are hex digits, an even count. On failure returns nothing
// and sets *error to a short reason.
std::optional<Bytes> ParseData(std::uint32_t type, std::string_view text, std::string* error);

// Little-endian numbers of the stored DWORD and QWORD forms.
Bytes NumberBytes(std::uint64_t value, std::size_t size);
std::uint64_t NumberFromBytes(const Bytes& data);

}  // namespace vsreg
