// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the connection helper's report reader: any bytes are read
// without a crash, and a report that is read formats back to a report that
// reads the same.
#include "platform/odbc/ConnectionTest.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::ConnectionResult result;
    if (!platform::ParseConnectionReport(text, &result)) return 0;
    platform::ConnectionResult again;
    if (!platform::ParseConnectionReport(platform::FormatConnectionReport(result), &again)) std::abort();
    if (again.returnCode != result.returnCode || again.diagnostics.size() != result.diagnostics.size()) std::abort();
    for (std::size_t i = 0; i < result.diagnostics.size(); ++i) {
        if (again.diagnostics[i].sqlState != result.diagnostics[i].sqlState ||
            again.diagnostics[i].nativeError != result.diagnostics[i].nativeError ||
            again.diagnostics[i].message != result.diagnostics[i].message) {
            std::abort();
        }
    }
    return 0;
}
