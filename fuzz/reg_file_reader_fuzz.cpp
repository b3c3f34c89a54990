// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for vsreg's .reg file reader: any bytes are read without a
// crash, leak or undefined behaviour; a fault names a line and a column; the
// operations of a file that reads cleanly stand in file order, each under a
// key.
#include "tools/vsreg/RegFileReader.h"

#include <cstdlib>
#include <string_view>

using namespace vsreg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RegFileContents contents;
    RegFileError error;
    if (!RegFileReader::Read(bytes, contents, error)) {
        if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
        return 0;
    }
    int line = 0;
    for (const RegFileOperation& operation : contents.operations) {
        if (operation.line < line || operation.line < 1) std::abort();
        line = operation.line;
    }
    return 0;
}
