// SPDX-License-Identifier: GPL-3.0-or-later
// Writes "Windows Registry Editor Version 5.00" files as the format defines
// them: UTF-16LE with the byte order mark FF FE and CRLF line ends. A value
// whose data a quoted string cannot carry faithfully is written as hex(N)
// bytes; text types (hex(1), hex(2), hex(7)) as UTF-16LE code units with
// their zeros, so reading the file back gives exactly the stored data. Text
// that is not UTF-8 is written as the bytes stored, in hex of its type.
#pragma once

#include "tools/vsreg/ValueData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vsreg {

class RegFileWriter {
public:
    RegFileWriter();

    // Starts the section of a key given by its long name. False (and nothing
    // written) when the name holds a line break or is not UTF-8 text, which
    // the format cannot carry.
    bool BeginKey(std::string_view longName);
    // Adds a value line to the current section; false (and *reason set) as
    // for FormatValue.
    bool AddValue(std::string_view name, std::uint32_t type, const Bytes& data, std::string* reason = nullptr);

    // The whole file so far, ending in a blank line: UTF-16LE bytes.
    std::string Text() const;

    // One value line (UTF-8, without its line end): "name"= or @= and the
    // data, hex data wrapped at 80 columns. Nothing (and *reason set) when the
    // name holds a line break or is not UTF-8.
    static std::optional<std::string> FormatValue(std::string_view name, std::uint32_t type,
                                                  const Bytes& data, std::string* reason = nullptr);

private:
    std::string m_text;
};

}  // namespace vsreg
