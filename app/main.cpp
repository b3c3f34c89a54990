// vestrel-admin [-r MACHINE]: the Vestrel administrator for the local machine,
// or with -r (or -R) for the named machine's configuration. Exits with 0.
// The same main makes vestrel-admin-test, with the test hooks linked in.
#include "app/CAdminApp.h"
#include "app/ProgramHooks.h"

int main(int argc, char** argv) {
    CAdminApp app;
    InstallProgramHooks(app);
    return app.Run(argc, argv);
}
