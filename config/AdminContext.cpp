// SPDX-License-Identifier: GPL-3.0-or-later
// The administration context and its process-wide pointer.
#include "config/AdminContext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
AdminContext* gAdminContext = nullptr;
}

// Both references are kept, not copied, so the store and the connection must outlive the context.
AdminContext::AdminContext(SettingsStore& settings, RegistryKey& connection, std::string machineName)
    : m_settings(settings), m_connection(connection), m_machineName(std::move(machineName)) {}

// Returns a reference, so there is no null for callers to test; a missing context ends in abort
// instead.
AdminContext& GetAdminContext() {
    if (!gAdminContext) {
        std::fprintf(stderr, "%s: the administration context was used before start-up made it\n",
                     program_invocation_short_name);
        std::abort();
    }
    return *gAdminContext;
}

// Takes no ownership: the caller keeps the context alive until it is replaced or withdrawn.
void SetAdminContext(AdminContext* context) { gAdminContext = context; }

bool HasAdminContext() { return gAdminContext != nullptr; }
