#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/craft_libraries.h"
#include "app/instance_environment.h"
#include "app/start_controller.h"
#include "platform/paths.h"

int main(int argc, char** argv)
{
    if (argc == 3) upLoadType = argv[2];
    // Serial port n is this prefix + n (default /dev/ttyS): pseudo-terminals stand in for the
    // serial IO boards on a machine without them.
    if (const char* prefix = std::getenv("ROBOTD_SERIAL_PREFIX"); prefix && *prefix) sys::paths().serialPrefix = prefix;
    applyInstanceEnvironment();
    // Keep the working directory (the root of the controller's tree) and the standard streams.
    if (::daemon(1, 1) != 0) {
        std::perror("error daemon\n");
        return EXIT_FAILURE;
    }
    installStartupServices();
    registerCraftLibraries();
    start_controller();
}
