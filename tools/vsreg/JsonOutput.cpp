// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg's JSON forms of values and data.
#include "tools/vsreg/JsonOutput.h"

#include <iostream>

namespace vsreg {

namespace {

// Gives registry data its JSON form by type: text, a list of texts, a number, or hex digits for
// the rest. ValueJson and TypedDataJson put the type name beside DataJson's result, and JsonText
// makes the one-line text that PrintJson and the history command print.
std::string TextOf(const Bytes& data) {
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

nlohmann::json DataJson(std::uint32_t type, const Bytes& data) {
    switch (type) {
    case 1:  // REG_SZ
    case 2:  // REG_EXPAND_SZ
        return TextOf(data);
    case 7: {  // REG_MULTI_SZ
        nlohmann::json items = nlohmann::json::array();
        std::string item;
        // Each zero byte closes an item: 61 00 62 00 00 gives ["a","b"], the last zero meeting an
        // empty item.
        for (std::uint8_t byte : data) {
            if (byte != 0) {
                item += static_cast<char>(byte);
                continue;
            }
            if (item.empty()) break;  // the list's final terminator
            items.push_back(item);
            item.clear();
        }
        // Data that ends without a zero still keeps its last item.
        if (!item.empty()) items.push_back(item);
        return items;
    }
    case 4:   // REG_DWORD
    case 11:  // REG_QWORD
        // Data of another size goes on to the hex form below, so it shows as a string and not as a
        // number.
        if (data.size() == (type == 4 ? 4u : 8u)) return NumberFromBytes(data);
        break;
    default: break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : data) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

nlohmann::json ValueJson(const std::string& name, std::uint32_t type, const Bytes& data) {
    return {{"name", name}, {"type", TypeName(type)}, {"data", DataJson(type, data)}};
}

nlohmann::json TypedDataJson(const std::optional<std::uint32_t>& type, const Bytes& data) {
    if (!type) return nullptr;
    return {{"type", TypeName(*type)}, {"data", DataJson(*type, data)}};
}

std::string JsonText(const nlohmann::json& document) {
    // Bytes that are not UTF-8 become U+FFFD; the default handler would throw.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintJson(const nlohmann::json& document) { std::cout << JsonText(document) << "\n"; }

}  // namespace vsreg
