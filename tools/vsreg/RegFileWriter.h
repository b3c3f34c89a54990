// Writes "Windows Registry Editor Version 5.00" text, as UTF-8 with LF line
// ends. A value whose data a quoted string cannot carry faithfully is written
// as hex(N) bytes, so reading the text back gives exactly the stored data.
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
    // written) when the name holds a line break, which the format cannot carry.
    bool BeginKey(std::string_view longName);
    // Adds a value line to the current section; false as for BeginKey.
    bool AddValue(std::string_view name, std::uint32_t type, const Bytes& data);

    // The whole file so far, ending in a blank line.
    std::string Text() const;

    // One value line (without its line end): "name"= or @= and the data,
    // hex data wrapped at 80 columns. Nothing when the name holds a line break.
    static std::optional<std::string> FormatValue(std::string_view name, std::uint32_t type,
                                                  const Bytes& data);

private:
    std::string m_text;
};

}  // namespace vsreg
