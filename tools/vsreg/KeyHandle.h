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

    HKEY Get() const { return key_; }
    // Closes the held key and gives the place a Reg* call fills in.
    HKEY* Out() {
        Close();
        return &key_;
    }
    void Close() {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace vsreg
