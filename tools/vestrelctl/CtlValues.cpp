// SPDX-License-Identifier: GPL-3.0-or-later
// FieldTextOf, CheckStateOf and UsageVerdict.
#include "tools/vestrelctl/CtlValues.h"

#include <fstream>
#include <iostream>
#include <iterator>

// Turns JSON values into the field texts and check box states that commands take, and into text
// for output. CheckStateOf builds on FieldTextOf, so a state may come as a boolean, an integer or
// a text. Failures are reported by the return value alone.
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
    // The integer 1 arrives here as the text "1". The texts "01" and "true" and the integer 2 are
    // refused, and state then keeps its old value.
    if (!FieldTextOf(value, text) || (text != "0" && text != "1")) return false;
    state = text == "1" ? 1 : 0;
    return true;
}

CtlSession::Verdict UsageVerdict(const std::string& message) {
    return CtlSession::Verdict{CtlStatus::Usage, message, std::string()};
}

std::string ValueText(const CtlJson& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

bool ReadInputText(const std::string& file, std::string& text) {
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
