#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/start_controller.h"

int main(int argc, char** argv)
{
    if (argc == 3) upLoadType = argv[2];
    // Keep the working directory (the root of the controller's tree) and the standard streams.
    if (::daemon(1, 1) != 0) {
        std::perror("error daemon\n");
        return EXIT_FAILURE;
    }
    installStartupServices();
    start_controller();
}
