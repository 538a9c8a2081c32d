// The registration point of a test-only daemon: the test craft fills every slot, and a task
// appends its records to "craft_calls.txt" in the working directory. Its "clear conveyor"
// handler fails (an error code, then an exception) so that the daemon shows the job's clear
// going on past a failing craft.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/craft_libraries.h"
#include "test_craft.h"

namespace {

void appendCalls(testcraft::TestCraft* craft)
{
    int done = 0;
    for (;;) {
        const std::string lines = craft->ring.lines(done, &done);
        if (!lines.empty()) {
            const int fd = ::open("craft_calls.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                (void)!::write(fd, lines.data(), lines.size());
                ::close(fd);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

void registerCraftLibraries()
{
    static testcraft::TestCraft craft("clear conveyor");
    craft.install(ProcessHooks::get());
    std::thread(appendCalls, &craft).detach();
}
