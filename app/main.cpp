// SPDX-License-Identifier: GPL-3.0-or-later
// vestrel-admin [-r MACHINE | --remote MACHINE]: the Vestrel administrator for
// the local machine, or for the named machine's configuration. --help or
// --version as the only argument prints and ends at once (no display needed).
// Exits with 0, or 1 when start-up failed.
// The same main makes vestrel-admin-test, with the test hooks linked in.
#include "app/CAdminApp.h"
#include "app/ProgramHooks.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string information = CAdminApp::InformationFor(argv[1]);
        if (!information.empty()) return std::fputs(information.c_str(), stdout) < 0 ? 1 : 0;
    }
    CAdminApp app;
    InstallProgramHooks(app);
    return app.Run(argc, argv);
}
