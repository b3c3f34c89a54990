// SPDX-License-Identifier: GPL-3.0-or-later
// The service descriptor's name buffer.
#include "server/ServiceDescriptor.h"

#include <cstring>

ServiceDescriptor::ServiceDescriptor(const char* name) {
    std::memset(m_name, 0, kNameBufferSize);
    if (name != nullptr) std::strncpy(m_name, name, kNameBufferSize - 1);
}

ServiceDescriptor::~ServiceDescriptor() = default;
