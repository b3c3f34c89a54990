// SPDX-License-Identifier: GPL-3.0-or-later
// The common registry message of the pages.
#include "config/RegistryMessage.h"

std::string RegistryMessage(long code, const std::string& consequence) {
    return "Error number " + std::to_string(code) +
           " was encountered while attempting to access the Registry. " + consequence;
}
