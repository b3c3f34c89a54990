// SPDX-License-Identifier: GPL-3.0-or-later
// An open registry key that closes itself (predefined hives are left open by
// RegCloseKey, so a handle may hold one too).
#pragma once

#include "platform/registry/Registry.h"

namespace vsreg {

class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() { Close(); }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;

    HKEY Get() const { return m_key; }
    // Closes the held key and gives the place a Reg* call fills in.
    HKEY* Out() {
        Close();
        return &m_key;
    }
    void Close() {
        if (m_key) RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};

}  // namespace vsreg
