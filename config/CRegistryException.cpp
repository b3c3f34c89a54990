// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of the registry error.
#include "config/CRegistryException.h"

#include "platform/SystemError.h"

#include <utility>

// The constructors delegate down to this one, so the explanation and the composed text are set in
// one place, and the longer forms only add the detail and the conflicts on top. Neither addition
// reaches what(); a handler has to ask for them.
CRegistryException::CRegistryException(long code) : m_code(code) {
    if (code == platform::kErrorAccessDenied)
        m_message = "Access denied to registry key (probably due to security constraints).";
    // Must follow the choice of m_message, which the text includes. Composing it here leaves
    // what() nothing to allocate, as its noexcept requires.
    m_description = GetDescription();
}

CRegistryException::CRegistryException(long code, std::string detail) : CRegistryException(code) {
    m_detail = std::move(detail);
}

CRegistryException::CRegistryException(long code, std::string detail, std::vector<platform::BatchConflict> conflicts)
    : CRegistryException(code, std::move(detail)) {
    m_conflicts = std::move(conflicts);
}

std::string CRegistryException::GetDescription() const {
    std::string text = "A problem was encountered trying to access the system registry. ";
    text += "Error number " + std::to_string(m_code) + " occurred";
    // Code 1306 has no fixed explanation, so its text ends "Error number 1306 occurred."
    text += m_message.empty() ? "." : " - " + m_message;
    return text;
}

const char* CRegistryException::what() const noexcept { return m_description.c_str(); }
