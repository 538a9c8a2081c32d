// The library build's start: the daemon's start-up spine in the calling process.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "api/zylAPI.h"
#include "app/craft_libraries.h"
#include "app/start_controller.h"
#include "app/start_up.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "pendant/command_channel.h"

namespace {

struct StartUpRun {
    int commandPort = 0;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

void* libraryStartUpEntry(void* arg)
{
    auto* run = static_cast<StartUpRun*>(arg);
    (void)Start_Up(run->commandPort);
    {
        std::lock_guard<std::mutex> guard(run->lock);
        run->done = true;
    }
    run->ended.notify_all();
    return nullptr;
}

std::atomic<bool> g_started{false};

}  // namespace

int zylStartController(int commandPort)
{
    if (g_started.exchange(true)) return -103;
    applyStartEnvironment();
    installStartupServices();
    registerCraftLibraries();
    runStartSpine();
    // The start-up task keeps its record's priority and stack, as in the daemon; the caller
    // waits for its end.
    static StartUpRun run;
    run.commandPort = commandPort;
    if (createTask(TaskInfos::Start_UP, libraryStartUpEntry, &run) == nullptr) return -1;
    std::unique_lock<std::mutex> guard(run.lock);
    run.ended.wait(guard, [] { return run.done; });
    return 0;
}

int zylCommandPort() { return commandChannelExists() ? netBoundPort() : 0; }
