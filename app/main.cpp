// vestrel-admin [-r MACHINE]: the Vestrel administrator for the local machine,
// or with -r (or -R) for the named machine's configuration. Exits with 0.
#include "app/CAdminApp.h"

int main(int argc, char** argv) {
    CAdminApp app;
    return app.Run(argc, argv);
}
