// The registration point of a test-only daemon: the test craft fills every slot but the
// synchronised moves' planners, which stay absent, and a task appends its records to
// "craft_calls.txt" in the working directory. Its "clear cameras" handler fails (an error code,
// then an exception) so that the daemon shows the job's clear going on past a failing craft. A
// pause leaves the job's craft flags that "craft_job_flags" in the working directory names set,
// as the crafts' runs would have, and a start the seam-tracking flags that file names. Its
// pendant code is registered too.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/craft_libraries.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "test_craft.h"

namespace {

std::string readFlagsFile()
{
    std::string text;
    const int fd = ::open("craft_job_flags", O_RDONLY);
    if (fd < 0) return text;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) text.assign(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// An ARCON, a laser-cut start, a laser seam tracking and a conveyor check that were on at
// the pause, and a weld restart left by an arc break.
void setJobCraftFlags(int robot)
{
    const std::string flags = readFlagsFile();
    if (flags.empty()) return;
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    IRobotJob* job = r ? r->jobLink() : nullptr;
    if (!job) return;
    JobRunState& js = job->mutableJobRunState();
    const auto has = [&](const char* name) { return flags.find(name) != std::string::npos; };
    if (has("arcOn")) {
        js.arcOn.store(true);
        js.arcParaNum.store(4);
    }
    if (has("weldRestart")) js.weldRestart.store(true);
    if (has("laserOn")) {
        js.laserOn.store(1);
        js.laserId.store(3);
    }
    if (has("seamTracking")) {
        js.seamTracking.store(true);
        js.seamTrackTable.store(2);
        js.seamTrackKind.store(1);
    }
    if (has("conveyorCheck")) js.conveyorCheck.store(true);
}

// A start finds laser seam tracking on (table 2), and with "laserMoveOnStart" the laser
// tracker's absolute mode too, as LASERTRACK_ON would have left them.
void setStartTrackFlags(int robot)
{
    const std::string flags = readFlagsFile();
    const bool track = flags.find("trackOnStart") != std::string::npos;
    const bool laserMoves = flags.find("laserMoveOnStart") != std::string::npos;
    if (!track && !laserMoves) return;
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    IRobotJob* job = r ? r->jobLink() : nullptr;
    if (!job) return;
    JobRunState& js = job->mutableJobRunState();
    if (track) {
        js.seamTrackTable.store(2);
        js.seamTrackKind.store(1);
        js.seamTracking.store(true);
    }
    if (laserMoves) js.weldKind.store(3);
}

class DaemonCraft : public testcraft::TestCraft {
public:
    DaemonCraft() : TestCraft("clear cameras") {}
    int onJobEvent(JobEvent event, int robot) override
    {
        if (event == JobEvent::JOB_START) setStartTrackFlags(robot);
        if (event == JobEvent::PAUSE) setJobCraftFlags(robot);
        return TestCraft::onJobEvent(event, robot);
    }
};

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
    static DaemonCraft craft;
    craft.install(ProcessHooks::get());
    craft.registerCommands(CraftCommands::get());
    // Born with every signal blocked: main blocks the end signals only after this, and a
    // SIGTERM taken by this thread would end the daemon without its orderly exit.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread(appendCalls, &craft).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
