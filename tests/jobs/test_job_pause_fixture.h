#pragma once
// A job of joint and linear moves on a six-axis arm whose simulated drives the bus-cycle loop
// feeds, with the deadman and servo switching of the job side modelled: a pause decelerates
// the robot on its path, a resume goes on, a servo-off is counted.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <semaphore.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../motion/test_motion_calc_fixture.h"
#include "ethercat/servo_axis.h"
#include "interpolation/robot_model_proxy.h"
#include "interpreter/job_run.h"
#include "job_test_support.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "motion/cycle.h"
#include "motion/motion_calc.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"

namespace pausetest {

// The deadman handling as the robot does it for a job motion (running <-> paused), with the
// servo power left on: the drives stay enabled, a servo-off is only counted.
class PauseRobot : public Robot {
public:
    using Robot::Robot;
    int getServoState() const override { return 3; }
    void Man_Beg() override
    {
        ++servoOns;
        int paused = RUN_PAUSED;
        if (MotionState.load() == 1) Robot_Group_State.compare_exchange_strong(paused, RUN_RUNNING);
    }
    void Man_End() override
    {
        ++servoOffs;
        if (Robot_Group_State.load() == RUN_STOPPED) {
            ++servoOffsAtRest;
            setStableJointStale();
        }
        int running = RUN_RUNNING;
        if (MotionState.load() == 1) Robot_Group_State.compare_exchange_strong(running, RUN_PAUSED);
    }
    RobotParams& mutableParams() { return m_params; }
    std::atomic<int> servoOns{0};
    std::atomic<int> servoOffs{0};
    // Deadman releases with the robot stopped: the servo-off of a job end.
    std::atomic<int> servoOffsAtRest{0};
};

// P001 and P002 lie some 60 mm apart; P003 is a third place to move the robot to.
inline const char* positions()
{
    return "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
           "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
           "P003 = 0,0,0,0,0,0,0,12,28,28,45,45,55,0\n";
}

// The joint angles of those positions.
inline const std::vector<double> kP1{10, 20, 30, 40, 50, 60};
inline const std::vector<double> kP2{5, 25, 35, 40, 50, 60};
inline const std::vector<double> kP3{12, 28, 28, 45, 45, 55};

inline void expectAt(const std::vector<double>& now, const std::vector<double>& target)
{
    for (size_t i = 0; i < target.size(); ++i) EXPECT_NEAR(now[i], target[i], 0.01) << "axis " << i;
}

inline std::string jobFile(const std::string& body)
{
    return std::string("//DIR\n//JOB\n//NAME main\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n") +
           positions() +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

// A fast joint move to P001, a slow straight line to P002 and a short timer.
inline const char* lineJob()
{
    return "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
           "MOVL P002 V = 20 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
           "TIMER T = 0.01\n";
}

class PauseFixture : public ::testing::Test {
protected:
    explicit PauseFixture(int mode = 2) : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = mode;
        ControllerState::get().m_robotSum = 1;
        StartupStatus::get().robotsReady = true;
        jobtest::CallbackLog::get().clear();
        setServoDriveStateSource([](Robot&) { return DRIVE_STATE_OPERATION_ENABLED; });
        const ModelFileParam p = motiontest::armParam();
        robot = std::make_shared<PauseRobot>(createRobotModel(p), motiontest::armConfig(), p, &slaves);
        robot->setAxisServoMap(std::vector<int>(6, 0));
        motiontest::applyJointLimits(robot->mutableParams(), p);
        for (size_t i = 0; i < 6; ++i)
            robot->driveOutput().maxMotorStep[i] = p.axes[i].RatedVel * p.axes[i].MaxRotSpeed * 0.002;
        robot->setHalfStopCycles(60);
        // Moves run at their programmed speed.
        robot->setRunSpeedStage(100);
        robot->jogState().jogSpeedStage.store(100);
        robot->Robot_Group_State = RUN_STOPPED;
        installRobot(1, robot);
        job = std::make_shared<RobotJob>(1);
        job->setRobot(robot);
        robot->setJobLink(job);
        robotJobs[0] = job;
        job->createJobFolder();
        m_latest = readDrives();
        // The simulated bus cycle; the drives are read on it, after each step, as the cycle
        // is the only writer of their process data.
        cycle = std::thread([this] {
            while (!stopCycle.load()) {
                robotCycleCallback();
                const std::vector<double> now = readDrives();
                {
                    std::lock_guard<std::mutex> lock(m_sampleMutex);
                    m_latest = now;
                    if (m_recording) m_samples.push_back(now);
                }
                ++m_cycles;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~PauseFixture() override
    {
        idle(30000);
        stopCycle = true;
        cycle.join();
        // The cycle's line reports may still be on the helper task, which reads the job link.
        flushCycleRequests();
        robot->setJobLink(nullptr);
        job->setRobot(nullptr);
        robotJobs[0].reset();
        installRobot(1, nullptr);
        setServoDriveStateSource(nullptr);
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }

    void putJob(const std::string& body) { ASSERT_TRUE(testsupport::writeFile("job/R1/main.JBR", jobFile(body))); }

    void start(int cycles = 1, bool continueRun = false)
    {
        JobStartRequest r(1, "main", ".JBR");
        r.index = cycles;
        r.continueRun = continueRun;
        r.callback = jobtest::CallbackLog::record;
        ctl.startRobotJobTask(r);
    }

    // No start or run task of the job is left and the job is stopped.
    bool idle(int limitMs = 60000)
    {
        return jobtest::waitFor(
            [this] {
                return !ctl.startJobTaskActive(1) && job->liveTasks.load() == 0 && !job->cycleRunTask.busy() &&
                       !job->singleRunTask.busy() && !job->stopping.busy() &&
                       job->m_state.programRunStatus.load() == JOB_STOPPED;
            },
            limitMs);
    }

    // Drive positions after the latest cycle.
    std::vector<double> drives()
    {
        std::lock_guard<std::mutex> lock(m_sampleMutex);
        return m_latest;
    }

    // Records the drive positions of every cycle from now on.
    void startSampling()
    {
        std::lock_guard<std::mutex> lock(m_sampleMutex);
        m_samples.clear();
        m_recording = true;
    }
    std::vector<std::vector<double>> stopSampling()
    {
        std::lock_guard<std::mutex> lock(m_sampleMutex);
        m_recording = false;
        return m_samples;
    }

    // Still for 100 ms and 50 cycles, and no pause stop still to be output: a slow stop-path calculation holds
    // the drives for a while before the stop runs on.
    bool atRest(int limitMs = 20000)
    {
        return jobtest::waitFor(
            [this] {
                if (robot->stopPathState().pauseStopRunning.load()) return false;
                const long first = m_cycles.load();
                const std::vector<double> a = drives();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // A cycle thread held back on a loaded machine holds the drives still too.
                while (m_cycles.load() < first + 50) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const std::vector<double> b = drives();
                for (size_t i = 0; i < a.size(); ++i)
                    if (std::fabs(a[i] - b[i]) > 1e-9) return false;
                return true;
            },
            limitMs);
    }

    // Flange position (mm) of joint values in degrees.
    std::vector<double> flange(const std::vector<double>& joints)
    {
        JointVector rad(6, 0.0), pose(6, 0.0);
        for (int i = 0; i < 6; ++i) rad[i] = joints[static_cast<size_t>(i)] * motiontest::DEG;
        robot->modelProxy()->calcForwardKin(rad, pose);
        return {pose[0], pose[1], pose[2]};
    }

    double flangeDistance(const std::vector<double>& a, const std::vector<double>& b)
    {
        const std::vector<double> pa = flange(a), pb = flange(b);
        double sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += (pa[static_cast<size_t>(i)] - pb[static_cast<size_t>(i)]) *
                   (pa[static_cast<size_t>(i)] - pb[static_cast<size_t>(i)]);
        return std::sqrt(sum);
    }

    // Distance (mm) of the flange at joints from the straight line between the flanges at
    // the joint positions a and b.
    double offLine(const std::vector<double>& joints, const std::vector<double>& a, const std::vector<double>& b)
    {
        const std::vector<double> p = flange(joints), pa = flange(a), pb = flange(b);
        double d[3], v[3], len2 = 0, t = 0;
        for (int i = 0; i < 3; ++i) {
            d[i] = pb[i] - pa[i];
            v[i] = p[i] - pa[i];
            len2 += d[i] * d[i];
            t += v[i] * d[i];
        }
        t = len2 > 0 ? t / len2 : 0;
        double dist2 = 0;
        for (int i = 0; i < 3; ++i) dist2 += (v[i] - t * d[i]) * (v[i] - t * d[i]);
        return std::sqrt(dist2);
    }

    // Lines shown on the pendant (0x3501), in order.
    std::vector<int> shownLines()
    {
        std::vector<int> out;
        for (const std::string& f : pendant.frames()) {
            if (f.compare(0, 6, "13569 ") != 0) continue;
            Json::Value v;
            Json::Reader().parse(f.substr(6), v);
            out.push_back(v["num"].asInt());
        }
        return out;
    }

    std::vector<int> seqNums()
    {
        JobRun run(1, ".JBR", 0);
        std::vector<int> out;
        if (!run.openJob("main")) return out;
        for (int i = 0; i < run.runSize(); ++i) out.push_back(run.entry(i)->seqNum);
        return out;
    }

    // Moves the robot by a joint move outside any job, as a teach move does.
    void moveAway(const std::vector<double>& target)
    {
        // Not a job line: the segment's end report must not reach the job.
        job->m_state.suppressDoneReport = true;
        ASSERT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
        robot->restartMark = true;
        robot->setStableJointStale();
        JointVector t(6, 0.0);
        for (int i = 0; i < 6; ++i) t[i] = target[static_cast<size_t>(i)];
        EXPECT_EQ(MC_MoveDirectAbsolute(*robot, motiontest::moveRequest(*robot, t, 0, {50, 50, 50, 0}),
                                        motiontest::currentCalcContext()),
                  RBTINTERF_NO_ERROR);
        EXPECT_EQ(sem_trywait(robot->ringSem(semCalcDone)), 0);
        ASSERT_TRUE(jobtest::waitFor(
            [this] { return robot->getMotionSegmentCount() == 0 && robot->getRunState() == RUN_STOPPED; }, 30000));
        ASSERT_TRUE(atRest());
        job->m_state.suppressDoneReport = false;
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    Controller ctl;
    std::shared_ptr<PauseRobot> robot;
    std::shared_ptr<RobotJob> job;
    std::atomic<bool> stopCycle{false};
    std::thread cycle;

private:
    std::vector<double> readDrives()
    {
        std::vector<double> out;
        for (int i = 0; i < 6; ++i) out.push_back(robot->axis(i)->getActPos());
        return out;
    }

    std::mutex m_sampleMutex;
    std::atomic<long> m_cycles{0};
    std::vector<double> m_latest;
    bool m_recording = false;
    std::vector<std::vector<double>> m_samples;
};

}  // namespace pausetest
