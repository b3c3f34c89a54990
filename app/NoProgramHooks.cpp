// SPDX-License-Identifier: GPL-3.0-or-later
// The installed program watches nothing and reads no test variables.
#include "app/ProgramHooks.h"

void InstallProgramHooks(CAdminApp&) {}
