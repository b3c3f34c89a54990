// SPDX-License-Identifier: GPL-3.0-or-later
// FieldTextOf, CheckStateOf and UsageVerdict.
#include "tools/vestrelctl/CtlValues.h"

bool FieldTextOf(const CtlJson& value, std::string& text) {
    if (value.is_string()) {
        text = value.get<std::string>();
        return true;
    }
    if (value.is_number_integer()) {
        text = value.dump();
        return true;
    }
    return false;
}

bool CheckStateOf(const CtlJson& value, int& state) {
    if (value.is_boolean()) {
        state = value.get<bool>() ? 1 : 0;
        return true;
    }
    std::string text;
    if (!FieldTextOf(value, text) || (text != "0" && text != "1")) return false;
    state = text == "1" ? 1 : 0;
    return true;
}

CtlSession::Verdict UsageVerdict(const std::string& message) {
    return CtlSession::Verdict{CtlStatus::Usage, message, std::string()};
}
