#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/instance_environment.h"
#include "app/start_controller.h"

int main(int argc, char** argv)
{
    if (argc == 3) upLoadType = argv[2];
    applyInstanceEnvironment();
    // Keep the working directory (the root of the controller's tree) and the standard streams.
    if (::daemon(1, 1) != 0) {
        std::perror("error daemon\n");
        return EXIT_FAILURE;
    }
    installStartupServices();
    start_controller();
}
