/*
 * Stands in for a robot without drives: positions read as zero, the run state stays at the servo
 * error, and requests that would need a drive end in a pendant message instead of motion. Those
 * requests share reportNoServoReason(), which works out the cause afresh from the robot's data at
 * each call.
 */
#include "robot/virtual_robot.h"

#include "foundation/controller_state.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

VirtualRobot::VirtualRobot(RobotModelProxy* proxy, const RobotConfig& config, const RobotModelParam& param,
                           SlaveManager* slaves)
    : Robot(proxy, config, param, slaves)
{
    // Both fields repeat what getServoState() and getRunState() return, so a direct read agrees
    // with the getters.
    m_servoState = 0;
    Robot_Group_State.store(RUN_SERVO_ERROR);
}

VirtualRobot::~VirtualRobot() = default;

bool VirtualRobot::getCurrentPos(double* pos, int /*kind*/)
{
    // The caller's array must hold seven values, whichever kind it asks for.
    for (int i = 0; i < 7; ++i) pos[i] = 0.0;
    return true;
}

void VirtualRobot::getExternalJointPos(JointVector& out) { out = JointVector(m_externalAxisNum, 0.0); }
void VirtualRobot::getExternalJointPosScaled(JointVector& out) { out = JointVector(m_externalAxisNum, 0.0); }
void VirtualRobot::requestServoReady(int) { reportNoServoReason(*this); }
void VirtualRobot::Man_Beg() { reportNoServoReason(*this); }
void VirtualRobot::Man_End() {}
void VirtualRobot::clearAxisBuffers() {}
void VirtualRobot::rebuildSegmentBuffers() {}
void VirtualRobot::resetMotionCounters() {}
int VirtualRobot::getServoState() const { return 0; }
int VirtualRobot::getRunState() const { return RUN_SERVO_ERROR; }
void VirtualRobot::setRunState(int) {}
void VirtualRobot::adjustSingleTurn(int, const double*) { reportNoServoReason(*this); }
void VirtualRobot::adjustSyncSingleTurn(int, const double*) { reportNoServoReason(*this); }

void VirtualRobot::reportNoServoReason(const Robot& robot)
{
    // The mapping is looked at only once a type is chosen, so a missing model is not reported as a
    // mapping error.
    if (!robotTypeChosen(robot.robotType())) {
        sendMsgToTeachBox(MessageRecord(MSG_ROBOT_MODEL_NOT_SELECTED, 0), false);
    } else if (robot.axesMapped()) {
        sendMsgToTeachBox(MessageRecord(MSG_SERVO_NOT_CONNECTED, 0), false);
        sendMsgToTeachBox(StartupStatus::get().startupErrorMsg(), false);
    } else {
        sendMsgToTeachBox(MessageRecord(MSG_SERVO_MAP_ERROR, robot.robotNum()), false);
    }
}
