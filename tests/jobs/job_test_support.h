#pragma once
// A robot job with a robot whose servo and run state the test sets, in its own working
// directory, with the pendant recorded.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <sys/times.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "jobs/robot_job.h"
#include "pendant_recorder.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/virtual_robot.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace jobtest {

inline Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// A robot without drives whose servo and run state the test decides.
class TestRobot : public VirtualRobot {
public:
    TestRobot(RobotModelProxy* model, const RobotConfig& config, const ModelFileParam& param, SlaveManager* slaves)
        : VirtualRobot(model, config, param, slaves)
    {}
    int getServoState() const override { return servo.load(); }
    int getRunState() const override { return runState.load(); }
    void setRunState(int state) override { runState.store(state); }
    void Man_Beg() override { ++servoOns; }
    void Man_End() override { ++servoOffs; }

    std::atomic<int> servo{3};
    std::atomic<int> runState{RUN_STOPPED};
    std::atomic<int> servoOns{0};
    std::atomic<int> servoOffs{0};
};

// The robot-side states of the start checks, set by the test.
class TestJob : public RobotJob {
public:
    using RobotJob::RobotJob;
    std::atomic<bool> drag{false};
    std::atomic<int> quickStop{0};
    std::atomic<int> curtain{0};
    std::atomic<bool> collision{false};
    std::atomic<bool> safePos{true};
    std::atomic<int> delayMs{0};

protected:
    bool inDragMode() override { return drag.load(); }
    int quickStopTriggered() override { return quickStop.load(); }
    int safeScreenState() override { return curtain.load(); }
    bool collisionTriggered() override { return collision.load(); }
    bool robotSafePosition() override { return safePos.load(); }
    int startDelayMs() override { return delayMs.load(); }
};

// The text of a job file for a six-axis robot with the given instruction lines.
inline std::string jobText(const std::vector<std::string>& lines)
{
    std::string text =
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
        "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
    for (const std::string& line : lines) text += line + "\n";
    return text + "END\n";
}

// Start callbacks of every request, in order.
struct CallbackLog {
    static CallbackLog& get()
    {
        static CallbackLog log;
        return log;
    }
    static void record(int status, int, const std::string*, int) { get().push(status); }
    void push(int status)
    {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.push_back(status);
    }
    std::vector<int> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.clear();
    }
    std::mutex mutex;
    std::vector<int> statuses;
};

// Polls cond every 5 ms for at most limitMs; true when it became true.
inline bool waitFor(const std::function<bool()>& cond, int limitMs = 10000)
{
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

class JobFixture : public ::testing::Test {
public:
    JobFixture() : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 0;
        StartupStatus::get().robotsReady = true;
        CallbackLog::get().clear();
        const ModelFileParam p = testsupport::simpleModelParam();
        robot = std::make_shared<TestRobot>(createRobotModel(p), testsupport::simpleRobotConfig(), p, &slaves);
        job = std::make_shared<TestJob>(1);
        job->setRobot(robot);
        robot->setJobLink(job);
        robotJobs[0] = job;
        job->createJobFolder();
    }
    ~JobFixture() override
    {
        waitIdle();
        robot->setJobLink(nullptr);
        job->setRobot(nullptr);
        robotJobs[0].reset();
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
    }

    // Every task of the job has ended.
    bool waitIdle(int limitMs = 10000)
    {
        const bool idle = waitFor(
            [this] {
                return job->liveTasks.load() == 0 && !job->cycleRunTask.busy() && !job->singleRunTask.busy() &&
                       !job->postTreatmentTask.busy() && !job->stopping.busy();
            },
            limitMs);
        if (!idle) {
            ADD_FAILURE() << "live " << job->liveTasks.load() << " cycle " << job->cycleRunTask.handle() << " single "
                          << job->singleRunTask.handle() << " post " << job->postTreatmentTask.handle() << " stopping "
                          << job->stopping.busy() << " status " << job->m_state.programRunStatus.load() << " cancel "
                          << robot->cancelRobotTask.load() << " stop " << job->m_state.stopRequest.load() << " busy "
                          << job->postTreatmentBusy.load() << " queue " << job->lineDoneQueueSize() << " ended "
                          << job->runTaskEnded.load();
        }
        return idle;
    }

    void putJob(const std::string& name, const std::vector<std::string>& lines, const std::string& suffix = ".JBR")
    {
        ASSERT_TRUE(testsupport::writeFile("job/R1/" + name + suffix, jobText(lines)));
    }

    // Sequence numbers of the run entries of a job of robot 1.
    std::vector<int> seqNums(const std::string& name)
    {
        JobRun run(1, ".JBR", 0);
        std::vector<int> out;
        if (!run.openJob(name)) return out;
        for (int i = 0; i < run.runSize(); ++i) out.push_back(run.entry(i)->seqNum);
        return out;
    }

    JobStartRequest request(const std::string& name, int index = 0, int line = 1)
    {
        JobStartRequest r(1, name, ".JBR");
        r.index = index;
        r.line = line;
        r.callback = CallbackLog::record;
        return r;
    }

    // Frames of one command code, data only.
    std::vector<std::string> frames(int code)
    {
        std::vector<std::string> out;
        const std::string prefix = std::to_string(code) + " ";
        for (const std::string& f : pendant.frames())
            if (f.compare(0, prefix.size(), prefix) == 0) out.push_back(f.substr(prefix.size()));
        return out;
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    std::shared_ptr<TestRobot> robot;
    std::shared_ptr<TestJob> job;
};

}  // namespace jobtest
