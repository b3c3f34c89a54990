// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers around the Reg* functions for the registry store's tests and
// their helper process: an owned key, text values, enumerated names.
#pragma once

#include "platform/registry/Registry.h"

#include <string>
#include <string_view>
#include <vector>

// An open key closed at the end of its scope.
struct Key {
    HKEY handle = nullptr;
    Key() = default;
    explicit Key(HKEY h) : handle(h) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle) RegCloseKey(handle);
    }
    // Closes the key held so far and gives the place for a new one.
    HKEY* out() {
        if (handle) RegCloseKey(handle);
        handle = nullptr;
        return &handle;
    }
    operator HKEY() const { return handle; }
};

inline std::vector<std::uint8_t> TextData(std::string_view text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

inline long SetText(HKEY key, std::string_view name, std::string_view text) {
    std::vector<std::uint8_t> data = TextData(text);
    return RegSetValueEx(key, name, REG_SZ, data.data(), data.size());
}

// The text of a value, or "<code>" when it cannot be read.
inline std::string GetText(HKEY key, std::string_view name) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    long rc = RegQueryValueEx(key, name, type, data, kUnlimitedRoom);
    if (rc != 0) return "<" + std::to_string(rc) + ">";
    if (!data.empty() && data.back() == 0) data.pop_back();
    return std::string(data.begin(), data.end());
}

inline std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; RegEnumKeyEx(key, i, name, kUnlimitedRoom) == 0; ++i) names.push_back(name);
    return names;
}

inline std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; RegEnumValue(key, i, name, kUnlimitedRoom, type, data, kUnlimitedRoom) == 0; ++i) {
        names.push_back(name);
    }
    return names;
}
