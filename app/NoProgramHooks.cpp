// The installed program watches nothing and reads no test variables.
#include "app/ProgramHooks.h"

void InstallProgramHooks(CAdminApp&) {}
