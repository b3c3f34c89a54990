// SPDX-License-Identifier: GPL-3.0-or-later
// The system directory of the administrator and the program's own path.
// The system directory holds KORIN.INI, vestrel.conf and the log fallback;
// it is $VESTREL_SYSTEM_DIR, or /etc/vestrel when that is unset or empty.
#pragma once

#include <string>

namespace platform {

// $VESTREL_SYSTEM_DIR, or "/etc/vestrel"; never ends with '/' (unless it is "/").
std::string SystemDirectory();

// The absolute path of the running program (from /proc/self/exe); empty when
// it cannot be read.
std::string ProgramPath();

}  // namespace platform
