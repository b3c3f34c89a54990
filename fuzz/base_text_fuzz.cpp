// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the reader of vestrelctl's base (--base, --base-file):
// any bytes are read or refused without harm; a base that is read encodes
// to a text that reads back to the same base.
#include "tools/vestrelctl/CtlBase.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RecordingSettingsStore::Records records;
    std::string error;
    if (!DecodeBase(text, records, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string encoded = EncodeBase(records);
    RecordingSettingsStore::Records again;
    if (!DecodeBase(encoded, again, error) || EncodeBase(again) != encoded) std::abort();
    return 0;
}
