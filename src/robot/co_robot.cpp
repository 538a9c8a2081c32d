// The cooperating pair of robots 1 and 2: robot 1 drives robot 2's axes as its external axes,
// so that one planner moves both arms; a pair that cannot work is refused and cooperation
// switched off.
#include <json/value.h>

#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/robot_model_proxy.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

constexpr int MSG_SERVO_MAP_NO_COOPERATION = 0x63AE;

void refusePair(int code)
{
    MessageRecord record;
    record.setMsg(code, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("robotCacl", record);

    Json::Value file;
    // Without a readable file there is nothing to write back; going on would replace the whole
    // configuration with this one member.
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0) return;
    file["cooperativeRobot"] = 0;
    ControllerState::get().m_cooperative.store(false);
    log_i("file", "修改控制器启动配置参数文件");
    (void)jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, file);
}

}  // namespace

// Call this only while the robots are held, as createCoRobot does: the axis list and the motion
// buffers change size here. The second robot keeps its own list, so both robots then refer to the
// same axes.
void Robot::borrowAxesOf(Robot& second)
{
    // If either robot has no model proxy, the synchronous interpolation is not set up, but the
    // axes are still borrowed.
    if (m_modelProxy && second.m_modelProxy) {
        m_modelProxy->setSlaveModel(second.m_modelProxy->getRobotModel());
        m_modelProxy->createSyncInterpolation();
    }
    // A pair built again (robot 2 re-created) replaces the axes borrowed before.
    m_axes.resize(static_cast<size_t>(m_robotAxisNum));
    // Two arms of six axes give 6 external and 12 total axes: entries 0 to 5 of m_axes are robot
    // 1's own, 6 to 11 those of robot 2.
    m_externalAxisNum = second.m_robotAxisNum;
    m_totalAxisNum = m_robotAxisNum + m_externalAxisNum;
    for (int i = 0; i < second.m_robotAxisNum && i < static_cast<int>(second.m_axes.size()); ++i)
        m_axes.push_back(second.m_axes[static_cast<size_t>(i)]);
    m_hasExternalAxes = true;
    m_configAxisNum = m_totalAxisNum;
    collisionDetectOn.store(false);
    dragTeachOn.store(false);
    collisionPending.store(false);
    collisionHandled.store(false);

    // The segments, positions and error counters take their sizes from the counts set above, so
    // these lines must come after them.
    for (MotionSegment& segment : m_segmentRing.Snap_AglSeqPtr) segment.reset(m_totalAxisNum);
    m_lastPlannedPos = JointVector(m_robotAxisNum, 0.0);
    m_lastPlannedSyncPos = JointVector(m_externalAxisNum, 0.0);
    m_stableSyncPos.reset(m_externalAxisNum);
    m_dynamicTrackingErrorSync.assign(static_cast<size_t>(m_externalAxisNum), 0);
    m_staticTrackingErrorSync.assign(static_cast<size_t>(m_externalAxisNum), 0);
    // External axis k takes over the direction sign of robot 2's axis k. The loop ends at the
    // shortest of the axis count and the two arrays.
    for (int k = 0; k < m_externalAxisNum && k < static_cast<int>(m_driveOutput->extDirection.size()) &&
                    k < static_cast<int>(second.m_driveOutput->direction.size());
         ++k)
        m_driveOutput->extDirection[static_cast<size_t>(k)] = second.m_driveOutput->direction[static_cast<size_t>(k)];
    countAxisServos();

    allocAxisSeqBuffers();
    getRobotPara();
    refreshRobotParameter();
}

// The order of the arguments sets the roles: the first robot drives the second one's axes. A
// missing robot, or the same one twice, is ignored without a message.
void Robot::createCoRobot(const std::shared_ptr<Robot>& robot1, const std::shared_ptr<Robot>& robot2)
{
    if (!robot1 || !robot2 || robot1 == robot2) return;
    StartupStatus& status = StartupStatus::get();
    // Read before the robots are held, so that the flag is raised at the end only if it was up on
    // entry.
    const bool wasReady = status.robotsReady.load();
    holdRobotsForRebuild();
    if (!robot1->axesMapped() || !robot2->axesMapped()) {
        refusePair(MSG_SERVO_MAP_NO_COOPERATION);
    } else if ((robot1->externalAxisNum() > 0 && robot1->externalAxisNum() != robot2->robotAxisNum()) ||
               robot2->externalAxisNum() > 0) {
        // External axes on robot 1 are accepted when their number equals robot 2's axis count, as
        // an earlier pairing leaves it: 6 against 6 is joined again, 2 against 6 is refused. Robot
        // 2 may have none at all.
        refusePair(MSG_EXTERNAL_AXIS_ROBOT_CANNOT_COOPERATE);
    } else {
        robot1->borrowAxesOf(*robot2);
    }
    // A caller that is rebuilding the robots sets the flag itself once all slots are filled.
    if (wasReady) status.robotsReady.store(true);
}

// Takes the borrowed axes back out under the same hold as the pairing. Robot 2 is not changed, and
// calling it without borrowed axes leaves the list as it is.
void Robot::removeSyncAxes(const std::shared_ptr<Robot>& robot1, const std::shared_ptr<Robot>& robot2)
{
    if (!robot1 || !robot2 || robot1 == robot2) return;
    StartupStatus& status = StartupStatus::get();
    const bool wasReady = status.robotsReady.load();
    holdRobotsForRebuild();
    Robot& a = *robot1;
    // The borrowed axes sit at the end of robot 1's list; robot 2 still owns them.
    const size_t own = static_cast<size_t>(a.m_robotAxisNum);
    // Only ever shortens the list; without the test, resize would pad a shorter one with empty
    // entries.
    if (a.m_axes.size() > own) a.m_axes.resize(own);
    a.m_externalAxisNum = 0;
    a.m_totalAxisNum = a.m_robotAxisNum;
    a.m_configAxisNum = a.m_totalAxisNum;
    a.m_hasExternalAxes = false;
    // Counted again only after the list and the axis numbers agree.
    a.countAxisServos();
    if (wasReady) status.robotsReady.store(true);
}
