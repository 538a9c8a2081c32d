// What the end of a ramp-out means, by the stop kind that started it.
#include "foundation/elog.h"
#include "foundation/message_record.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"

int Robot::quick_stop_end_deal()
{
    DriveOutputState& d = *m_driveOutput;
    const int kind = d.stopKind.load();
    JobRunState* job = its_RobotJob ? &its_RobotJob->mutableJobRunState() : nullptr;
    switch (kind) {
    case 1: {
        // The drives may have lagged the refused target: the next plan starts from a fresh
        // reading.
        settledJointStale.store(true);
        settledSyncStale.store(true);
        if (job) job->programRunStatus.store(1);
        Robot_Group_State.store(RUN_STOPPED);
        log_e("robot", "机器人%d已错误停止，发送下电命令", m_robotNum);
        reportRobotMessage("robot", MessageRecord(0x2421, m_robotNum), false);
        return 0;
    }
    case 2:
        settledJointStale.store(true);
        settledSyncStale.store(true);
        robotRunning.store(false);
        if (job) job->programRunStatus.store(1);
        Robot_Group_State.store(RUN_STOPPED);
        log_e("robot", "机器人%d已快速停止，发送下电命令", m_robotNum);
        d.quickStopActive.store(0);
        return 0;
    case 4: {
        settledSyncStale.store(true);
        robotRunning.store(false);
        m_writeIndex.store(0, std::memory_order_release);
        m_readIndex.store(0, std::memory_order_release);
        int running = RUN_RUNNING;
        Robot_Group_State.compare_exchange_strong(running, RUN_PAUSED);
        settledJointStale.store(false);
        sem_post(&m_ringSems[semFreeSegments]);
        d.trackFlagCount.store(201);
        log_i("robot", "传送带跟踪运动已停止");
        return 0;
    }
    default:
        return kind;
    }
}

