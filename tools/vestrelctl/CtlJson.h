// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON of vestrelctl's answers: objects keep the order in which their
// members are set (a page's values in the page's order).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using CtlJson = nlohmann::ordered_json;

// The document as one line; bytes that are not UTF-8 become U+FFFD.
inline std::string CtlJsonText(const CtlJson& document) {
    return document.dump(-1, ' ', false, CtlJson::error_handler_t::replace);
}
