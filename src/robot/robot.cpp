/*
 * Builds a robot, resets its motion state and takes it down again. The constructor sizes the
 * segment ring, position records, axes and error tables from the axis counts of the model
 * parameters, while file names, robot number and sync groups come from the configuration. The
 * ring's indexes and its semaphores describe the same queue, so resetMotionCounters sets them back
 * together. Run state changes go through one atomic that other threads also write.
 */
#include "robot/robot.h"

#include <unistd.h>

#include <cmath>
#include <sstream>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot_config_file.h"
#include "robot/stop_path_state.h"

void reportRobotMessage(const char* tag, const MessageRecord& record, bool keep)
{
    ilog_msg(tag, record);
    sendMsgToTeachBox(record, keep);
}

namespace {

RobotModelProxy* facadeOf(RobotModel* model)
{
    if (!model) return nullptr;
    // Takes the model over before the facade is allocated, so it is freed even if that allocation
    // throws.
    std::shared_ptr<RobotModel> owned(model);
    return new RobotModelProxy(owned, nullptr, false);
}

}  // namespace

Robot::Robot(RobotModel* model, const RobotConfig& config, const RobotModelParam& param, SlaveManager* slaves)
    : Robot(facadeOf(model), config, param, slaves)
{}

Robot::Robot(RobotModelProxy* proxy, const RobotConfig& config, const RobotModelParam& param, SlaveManager* slaves)
    : m_modelProxy(proxy),
      m_slaves(slaves ? slaves : SlaveManager::getInstance()),
      m_driveOutput(std::make_unique<DriveOutputState>(*this))
{
    // The cycle hands the start of this robot's tasks to the helper task.
    startCycleService();
    const int cycleMs = ControllerState::get().m_controlCycleMs.load();
    // A cycle time of 0 or less falls back to 1 ms, since the stop lengths below divide by it.
    m_cycleMs = cycleMs > 0 ? cycleMs : 1;
    m_cycleSec = m_cycleMs / 1000.0;
    m_externalAxisNum = param.syncAxisCount;
    m_robotAxisNum = param.robotAxisCount;
    m_cartesianLimits = {{param.maxVel, param.maxAcc, param.maxDec, param.maxJerk}};
    m_syncGroupSum = config.syncGroupNum;
    m_totalAxisNum = m_robotAxisNum + m_externalAxisNum;
    m_cartesianNum = m_robotAxisNum > 6 ? 7 : 6;

    m_userFrames.setFilePath("config/userFrame_" + config.letter + ".json");
    m_toolFrames.setFilePath("config/toolFrame_" + config.letter + ".json");

    for (int s = 0; s < SEGMENT_RING_SIZE; ++s) {
        m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(s)].reset(m_totalAxisNum);
        m_segmentRing.swapPending[static_cast<size_t>(s)].store(false);
    }

    m_lastPlannedPos = JointVector(m_robotAxisNum, 0.0);
    m_stableJointPos.reset(m_robotAxisNum);
    if (m_modelProxy && m_modelProxy->hasSlaveModel()) {
        m_lastPlannedSyncPos = JointVector(m_externalAxisNum, 0.0);
        m_stableSyncPos.reset(m_externalAxisNum);
    }

    for (int g = 0; g < 3; ++g) {
        // Entries past the configured group count are forced to 0, whatever the configuration
        // holds there. With one group, only index 0 takes its type.
        m_syncType[static_cast<size_t>(g)] = g < m_syncGroupSum ? config.syncType[static_cast<size_t>(g)] : 0;
        m_syncCalibrated[static_cast<size_t>(g)] = false;
        if (m_syncType[static_cast<size_t>(g)] == 3) m_trackEnabled = true;
    }

    initRingSems();

    // A mismatch is reported but does not end construction. With 6 + 1 configured axes and a model
    // of 6 + 0, the ring and the servo tables use 6, while allocAxisSeqBuffers makes 7 queues from
    // m_configAxisNum.
    if (config.axisNum + config.syncAxisNum != m_totalAxisNum) {
        reportRobotMessage("robot", MessageRecord(MSG_JOINT_COUNT_MISMATCH, 0), true);
    }

    m_modelFilePath = "config/Robot_" + config.letter + ".json";
    m_name = "Robot_" + config.letter;
    m_modelFileId = CfgFileBuff::getInstance()->getFileID(m_modelFilePath);
    m_positionFilePath = "variant/position_R" + std::to_string(config.number) + ".json";

    m_robotType = config.robotType;
    Robot_Group_State.store(RUN_POWER_OFF);
    // Integer division: a 4 ms cycle gives 30 cycles here and 52 for m_stopCycles. A cycle longer
    // than 120 ms would give 0, hence the lower bound of 1.
    m_halfStopCycles = 120 / m_cycleMs;
    if (m_halfStopCycles < 1) m_halfStopCycles = 1;
    m_stopCycles = 210 / m_cycleMs;

    for (int i = 0; i < m_totalAxisNum; ++i) m_axes.push_back(m_slaves->createServoAxis(0));
    m_servoNum = m_totalAxisNum;
    m_robotServoNum = m_robotAxisNum;
    m_externalServoNum = m_externalAxisNum;
    m_servoErrorCodes.assign(static_cast<size_t>(m_servoNum), 0);
    m_servoAlarmCodes.assign(static_cast<size_t>(m_servoNum), 0);

    m_robotNum = config.number;
    m_hasExternalAxes = config.hasSyncAxis;
    m_configAxisNum = config.axisNum + config.syncAxisNum;

    // Reciprocal acceleration factors; a link value still at its unset marker means the
    // parameters are not ready.
    const double f = param.maxAcc != 0.0 ? std::fabs(1.0 / param.maxAcc) : HUGE_VAL;
    double minA = HUGE_VAL, maxA = 0.0;
    for (int i = 0; i < m_robotAxisNum && i < static_cast<int>(param.axes.size()); ++i) {
        const AxisParam& ap = param.axes[static_cast<size_t>(i)];
        // The smallest reciprocal belongs to the axis with the highest acceleration: limits of 500
        // and 200 give 0.002 and 0.005. A limit of 0 counts as infinite, so it can raise the
        // maximum but never lower the minimum.
        const double a = ap.MaxAcc != 0.0 ? std::fabs(1.0 / ap.MaxAcc) : HUGE_VAL;
        if (a < minA) minA = a;
        if (a > maxA) maxA = a;
        // The type's row decides which link values matter; an unset value the type does not use
        // leaves the flags alone.
        if ((ap.a > 9998 && typeRow(m_robotType).usesLinkA) || (ap.d > 9998 && typeRow(m_robotType).usesLinkD)) {
            m_paramsReady = false;
            m_linkParamsSet = false;
        }
    }
    m_cartAccReciprocal = f;
    m_minJointAccReciprocal = minA;
    m_maxJointAccReciprocal = maxA;
    // Takes the smaller of the Cartesian and joint reciprocals, for example 0.0005 from 0.0005 and
    // 0.002. If both are infinite the factor becomes 0, so no infinity is kept.
    m_lookAheadFactor = f < minA ? f : minA;
    if (!std::isfinite(m_lookAheadFactor)) m_lookAheadFactor = 0.0;

    initSem(&m_powerSem, 0, 1);

    m_params.cartesianLimits = m_cartesianLimits;
    m_dynamicTrackingError.assign(static_cast<size_t>(m_robotAxisNum), 0);
    m_staticTrackingError.assign(static_cast<size_t>(m_robotAxisNum), 0);
    m_dynamicTrackingErrorSync.assign(static_cast<size_t>(m_externalAxisNum), 0);
    m_staticTrackingErrorSync.assign(static_cast<size_t>(m_externalAxisNum), 0);
    // The drive output state was constructed before this body ran, when the axis counts were still
    // unset, so its set-up has to wait until here.
    m_driveOutput->init(param);
}

Robot::~Robot()
{
    // A task start the cycle asked for still refers to this robot.
    flushCycleRequests();
    const bool coop = ControllerState::get().m_cooperative.load();
    // In cooperation, robot 1 holds robot 2's axes behind its own. With 6 own axes out of 12, it
    // deletes the first 6 and leaves the others to robot 2.
    const size_t n = (m_robotNum == 1 && coop) ? static_cast<size_t>(m_robotAxisNum) : m_axes.size();
    for (size_t i = 0; i < m_axes.size() && i < n; ++i) m_slaves->deleteServoAxis(m_axes[i]);
    destroyRingSems();
    sem_destroy(&m_powerSem);
}

void Robot::initRingSems()
{
    // In the order of RingSem: the first two jog semaphores start at 1, the free-slot count at the
    // ring size and the rest at 0. A change of the enum must be repeated here.
    static const int initial[RING_SEM_COUNT] = {1, 1, 0, 0, 0, SEGMENT_RING_SIZE, 0, 0};
    for (int i = 0; i < RING_SEM_COUNT; ++i) initSem(&m_ringSems[i], 0, initial[i]);
    semInformation.store(0);
}

void Robot::destroyRingSems()
{
    for (sem_t& s : m_ringSems) sem_destroy(&s);
}

int Robot::semValue(RingSem which) const
{
    int v = 0;
    // The cast is needed because sem_getvalue takes a non-const pointer; the count is not changed.
    // Other threads may alter it before the caller uses the result.
    sem_getvalue(const_cast<sem_t*>(&m_ringSems[which]), &v);
    return v;
}

RobotModel* Robot::model() const { return m_modelProxy ? m_modelProxy->getRobotModel().get() : nullptr; }

ServoAxis* Robot::axis(int i) const
{
    return i >= 0 && i < static_cast<int>(m_axes.size()) ? m_axes[static_cast<size_t>(i)] : nullptr;
}

// --- Virtual operations ---

int Robot::getPosture(const double* j) const
{
    if (!typeRow(m_robotType).armPosture) return 0;
    auto in = [](double v) { return v > -90.0 && v < 90.0; };
    // Packs three range tests into 1 to 8. Angles of 0, 100 and 0 in j[0], j[2] and j[4] give 1 +
    // 4 + 0 + 1 = 6. The limits are exclusive, so exactly 90 counts as outside.
    return 1 + 4 * in(j[0]) + 2 * in(j[2]) + in(j[4]);
}

void Robot::clearAxisBuffers() { allocAxisSeqBuffers(); }

void Robot::rebuildSegmentBuffers()
{
    for (MotionSegment& s : m_segmentRing.Snap_AglSeqPtr) s.reset(m_totalAxisNum);
}

void Robot::resetMotionCounters()
{
    m_writeIndex.store(0, std::memory_order_release);
    m_readIndex.store(0, std::memory_order_release);
    // Rebuilds the counts to match an empty ring: six free slots, none queued, no motion done. No
    // thread may be waiting on these three meanwhile, as POSIX leaves destroying a semaphore with
    // waiters undefined.
    for (RingSem s : {semFreeSegments, semAglSeqPtrInfo, semMotionDone}) sem_destroy(&m_ringSems[s]);
    initSem(&m_ringSems[semFreeSegments], 0, SEGMENT_RING_SIZE);
    initSem(&m_ringSems[semAglSeqPtrInfo], 0, 0);
    initSem(&m_ringSems[semMotionDone], 0, 0);
    interpError.store(false);
    // Nothing is queued any more: a running flag left set would hold up the next failed
    // plan's wait for the queued motion.
    robotRunning.store(false);
    m_stopPathState->resetStopPaths();
}

int Robot::getServoState() const { return m_servoState; }
int Robot::getRunState() const { return Robot_Group_State.load(); }
void Robot::setRunState(int state) { Robot_Group_State.store(state); }

bool Robot::stopRunState()
{
    if (isVirtual()) return false;
    int state = Robot_Group_State.load();
    // A failed exchange reloads state, so the loop tests again for power-off or fault before it
    // retries. A plain store could overwrite a power-off made just after the load. A robot already
    // stopped also gives true.
    while (state != RUN_POWER_OFF && state != RUN_SERVO_ERROR)
        if (Robot_Group_State.compare_exchange_weak(state, RUN_STOPPED)) return true;
    return false;
}

// --- Set-up ---

void Robot::allocAxisSeqBuffers()
{
    std::vector<PointQueuePtr> fresh;
    // Keeps a negative count from turning into a huge size in the cast; the loop below then adds
    // nothing.
    if (m_configAxisNum > 0) fresh.reserve(static_cast<size_t>(m_configAxisNum));
    for (int i = 0; i < m_configAxisNum; ++i) fresh.push_back(std::make_shared<PointQueue>());
    // The new set is complete before it is swapped in. An old queue lives on for as long as
    // someone else shares it.
    m_axisQueues.swap(fresh);
}

// Starts the commanded joint position, which cmdJointPos returns, from what the drives report.
void Robot::initCurJointPos()
{
    JointVector actual;
    getActualJointPos(actual);
    m_stableJointPos.assign(actual);
}
