// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the reader of a file's ACL: any bytes give a list of
// groups, never more than the data holds entries, and nothing for data that
// is not a whole ACL.
#include "platform/registry/StoreAccess.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto groups = platform::AclReadingGroups(data, size);
    if (size < 4 || (size - 4) % 8 != 0) {
        if (!groups.empty()) std::abort();
    } else if (groups.size() > (size - 4) / 8) {
        std::abort();
    }
    return 0;
}
