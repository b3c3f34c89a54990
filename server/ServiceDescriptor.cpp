// The service descriptor's name buffer.
#include "server/ServiceDescriptor.h"

#include <cstring>

ServiceDescriptor::ServiceDescriptor(const char* name) {
    std::memset(m_Name, 0, kNameBufferSize);
    if (name != nullptr) std::strncpy(m_Name, name, kNameBufferSize - 1);
}

ServiceDescriptor::~ServiceDescriptor() = default;
