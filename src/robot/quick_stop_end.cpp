// What the end of a ramp-out means, by the stop kind that started it.
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

// Finishes a ramp-out by switching on the stop kind held in the drive output state. Kinds 1 and 2
// mark the settled positions stale, start the job stop with the program status found before it is
// overwritten with 1, and set the run state to stopped; kind 2 may also record a break position
// first. Kind 4 instead empties the segment ring and pauses a running robot, leaving the job
// alone. These kinds return 0; any other value goes back to the caller with nothing changed.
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
        startQuickStopJobStop(job ? job->programRunStatus.load() : 0);
        if (job) job->programRunStatus.store(1);
        Robot_Group_State.store(RUN_STOPPED);
        clearContinueRunName();
        log_e("robot", "机器人%d已错误停止，发送下电命令", m_robotNum);
        reportRobotMessage("robot", MessageRecord(0x2421, m_robotNum), false);
        return 0;
    }
    case 2: {
        settledJointStale.store(true);
        settledSyncStale.store(true);
        robotRunning.store(false);
        const int status = job ? job->programRunStatus.load() : 0;
        const bool withExt =
            m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(readIndex())].axisCount() != m_robotAxisNum;
        if (job && job->cycleEndStop.load()) {
            // No stop path could be planned: the buffered path is dropped, each of its
            // segments reported done, and the break position is its last point.
            const int n = static_cast<int>(getBufferedPointNum());
            if (n > 0) {
                // Stops one point short so that popNum indexes the last buffered point. With n =
                // 40, 39 points are passed, the 40th is read into point, and the advance by 1
                // below then consumes it.
                advancePlannedPath(*this, n - 1);
                const MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(readIndex())];
                const size_t p = static_cast<size_t>(popNum.load());
                double point[DRIVE_OUTPUT_MAX_AXES] = {};
                // With a program status of 0 no break position is recorded, but the path is still
                // advanced to its end.
                if (p < seg.readableLength() && status != 0) {
                    for (int i = 0; i < seg.axisCount() && i < DRIVE_OUTPUT_MAX_AXES; ++i)
                        point[i] = seg.queues[static_cast<size_t>(i)]->at(p);
                    recordBreakPos(point, seg.axisCount() != m_robotAxisNum);
                }
                advancePlannedPath(*this, 1);
            }
            log_i("robot", "robot%d quickStop empty", m_robotNum);
        } else if (status != 0) {
            recordBreakPos(m_stopPathState->stopMiddle.data(), withExt);
        }
        startQuickStopJobStop(status);
        if (job) job->programRunStatus.store(1);
        Robot_Group_State.store(RUN_STOPPED);
        log_e("robot", "机器人%d已快速停止，发送下电命令", m_robotNum);
        // Cleared last: a thread that reads this 0 also sees the stores made above.
        d.quickStopActive.store(0);
        return 0;
    }
    case 4: {
        settledSyncStale.store(true);
        robotRunning.store(false);
        m_writeIndex.store(0, std::memory_order_release);
        m_readIndex.store(0, std::memory_order_release);
        int running = RUN_RUNNING;
        // The exchange succeeds from RUN_RUNNING only, so a stop, fault or power-off that came in
        // meanwhile is not overwritten by the pause.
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

