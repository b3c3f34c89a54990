// SPDX-License-Identifier: GPL-3.0-or-later
// One change read from a .reg file, in file order: a key section creates its
// key, [-KEY] deletes a key tree, "name"=data sets a value, "name"=- deletes one.
#pragma once

#include "tools/vsreg/KeyPath.h"
#include "tools/vsreg/ValueData.h"

#include <cstdint>
#include <string>

namespace vsreg {

struct RegFileOperation {
    enum class Kind { CreateKey, DeleteTree, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    KeyPath key;
    std::string valueName;  // empty for the default value
    std::uint32_t type = 0;
    Bytes data;
    int line = 0;  // where the operation stands in the file
};

}  // namespace vsreg
