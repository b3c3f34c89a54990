// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the INI document reader: any bytes parse; the text
// comes back byte for byte; a set value is read back and the rest of the text
// survives a parse of the edited text; deleting it leaves no such key.
#include "platform/ini/IniDocument.h"

#include <cstdlib>
#include <string>
#include <string_view>

using platform::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument document(bytes);
    if (document.Text() != bytes) std::abort();

    for (const std::string& section : document.SectionNames()) {
        if (!document.HasSection(section)) std::abort();
        for (const std::string& key : document.KeyNames(section))
            if (!document.Value(section, key)) std::abort();
    }

    // An edit taken from the input itself: the first line's text as the
    // section, the second as the key, the third as the value.
    std::string_view rest = bytes;
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t end = rest.find('\n');
        part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    IniDocument edited(bytes);
    if (edited.SetValue(parts[0], parts[1], parts[2])) {
        const std::optional<std::string> value = edited.Value(parts[0], parts[1]);
        if (!value) std::abort();
        IniDocument again(edited.Text());
        if (again.Text() != edited.Text() || again.Value(parts[0], parts[1]) != value) std::abort();
        edited.DeleteKey(parts[0], parts[1]);
        if (edited.Value(parts[0], parts[1])) std::abort();
    }
    return 0;
}
