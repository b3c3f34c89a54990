// SPDX-License-Identifier: GPL-3.0-or-later
// The name of the operating-system service that a ServiceController acts on,
// held in a fixed, zero-filled buffer.
#pragma once

#include <cstddef>

class ServiceDescriptor {
public:
    static constexpr std::size_t kNameBufferSize = 10000;

    // Copies at most kNameBufferSize - 1 bytes of `name` (a longer name is cut),
    // so the buffer always ends in zero bytes.
    explicit ServiceDescriptor(const char* name);
    virtual ~ServiceDescriptor();

    const char* GetName() const { return m_name; }

private:
    char m_name[kNameBufferSize];
};
