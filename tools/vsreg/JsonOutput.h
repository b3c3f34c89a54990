// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg's JSON output for scripts: a value as {"name", "type", "data"} with
// data typed by the value's type (text, a list of texts, a number, or hex
// digits for everything else), and the document printed on standard output.
#pragma once

#include "tools/vsreg/ValueData.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vsreg {

// The data of one value: text types as text (without their terminator),
// REG_MULTI_SZ as a list, REG_DWORD and REG_QWORD of the right size as
// numbers, everything else as hex digits.
nlohmann::json DataJson(std::uint32_t type, const Bytes& data);
nlohmann::json ValueJson(const std::string& name, std::uint32_t type, const Bytes& data);
// {"type", "data"}, or null for a value that does not exist.
nlohmann::json TypedDataJson(const std::optional<std::uint32_t>& type, const Bytes& data);

// The document as one line; bytes that are not UTF-8 become U+FFFD.
std::string JsonText(const nlohmann::json& document);
void PrintJson(const nlohmann::json& document);

}  // namespace vsreg
