// The robot as the runs and the start checks see it: the queries and operations of the
// motion host.
#include "jobs/robot_job.h"

#include "foundation/log/stand_in.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/job_run.h"
#include "kinematics/ik_config.h"
#include "kinematics/units.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

// --- Robot-side queries ---

bool RobotJob::cancelRobotTask()
{
    // The shared pointer stays in a local, so the robot lives through both the null test and the
    // load; the other queries here do the same. Without a robot the answer is false.
    auto robot = getRobot();
    return robot && robot->cancelRobotTask.load();
}

bool RobotJob::interpError()
{
    auto robot = getRobot();
    return robot && robot->interpError.load();
}

// Returns -1 without a robot, which keeps that case apart from a segment with 0 points left.
int RobotJob::curSegmentRemainPointNum()
{
    auto robot = getRobot();
    return robot ? robot->getCurSegmentRemainPointNum() : -1;
}

RobotType RobotJob::robotType()
{
    auto robot = getRobot();
    return robot ? robot->robotType() : R_NULL;
}

bool RobotJob::servoReady()
{
    // Servo state 3 is also what the continue run requires before it plans its way back; with a
    // different state, or no robot, this is false.
    auto robot = getRobot();
    return robot && robot->getServoState() == 3;
}

RunRobotFacts RobotJob::robotFacts()
{
    // Without a robot the facts keep their defaults. With one, the values are read one after
    // another, so the servo and run states may belong to slightly different moments.
    RunRobotFacts facts;
    if (auto robot = getRobot()) {
        facts.axisNum = robot->robotAxisNum();
        facts.cartesianNum = robot->cartesianNum();
        facts.stopRampCycles = robot->halfStopCycles();
        facts.servoState = robot->getServoState();
        facts.runState = robot->getRunState();
        facts.externalAxisNum = robot->externalAxisNum();
        facts.name = robot->name();
    }
    return facts;
}

bool RobotJob::resetSyncAxisTurns(int axisIndex)
{
    auto robot = getRobot();
    return robot && robot->resetSyncAxisTurns(axisIndex);
}

std::string RobotJob::robotName()
{
    auto robot = getRobot();
    return robot ? robot->name() : std::string();
}

unsigned RobotJob::bufferedPointNum()
{
    auto robot = getRobot();
    return robot ? robot->getBufferedPointNum() : 0;
}

bool RobotJob::enoughPointsForStop()
{
    auto robot = getRobot();
    return robot && robot->enoughPointsForStop();
}

void RobotJob::clearMotionBuffers()
{
    auto robot = getRobot();
    if (!robot) return;
    robot->resetMotionCounters();
    robot->clearAxisBuffers();
    robot->rebuildSegmentBuffers();
}

// The semaphore is reached through the robot and the local shared pointer ends on return, so the
// pointer is for use only while the robot exists. Test it for null before waiting or posting.
sem_t* RobotJob::freeSlotSem()
{
    auto robot = getRobot();
    return robot ? robot->ringSem(semFreeSegments) : nullptr;
}

sem_t* RobotJob::calcDoneSem()
{
    auto robot = getRobot();
    return robot ? robot->ringSem(semCalcDone) : nullptr;
}

bool RobotJob::switchFrame(bool user, int number)
{
    auto robot = getRobot();
    if (!robot) return false;
    if (user) {
        robot->setCurUserNum(number);
        // Frame numbers count from 1 and the table from 0: user frame 3 is read at index 2.
        robot->updateUserTransMatrix(robot->getUserFrames().getFrame(number - 1));
    } else {
        robot->setCurToolNum(number);
        // Tool 0 has no table entry, as its index would be -1; a default frame goes into the
        // transform instead.
        if (number == 0)
            robot->updateToolTransMatrix(FrameValues{});
        else
            robot->updateToolTransMatrix(robot->getToolFrames().getFrame(number - 1));
    }
    return true;
}

bool RobotJob::setFrameComponent(bool user, int number, int component, double value)
{
    auto robot = getRobot();
    if (!robot) return false;
    // Both casts give one reference type, so the edit below reaches the robot's own table and not
    // a copy.
    UserFrameVector& frames = user ? static_cast<UserFrameVector&>(robot->getUserFrames())
                                   : static_cast<UserFrameVector&>(robot->getToolFrames());
    frames.setFrameValue(number - 1, component - 1, value);
    // The whole frame is read back after the change, so that the write and the transform get the
    // new component together with the untouched ones.
    const FrameValues f = frames.getFrame(number - 1);
    frames.writeFrame(number - 1, f, 1);
    // The active transform follows only when the edited frame is the selected one: changing user
    // frame 2 while 5 is selected alters the table alone.
    if (user && number == robot->curUserNum()) robot->updateUserTransMatrix(f);
    if (!user && number == robot->curToolNum()) robot->updateToolTransMatrix(f);
    return true;
}

bool RobotJob::composeUserFrames(int a, int b, int c)
{
    auto robot = getRobot();
    if (!robot) return false;
    robot->UCSTransformation(a, b, c);
    return true;
}

bool RobotJob::convertTargetCoord(int offsetCoord, const double offset[7], int targetCoord, const double in[7],
                                  double out[14])
{
    auto robot = getRobot();
    return robot && robot->convertTargetCoord(offsetCoord, offset, targetCoord, in, out);
}

bool RobotJob::robotTypeChosen()
{
    auto robot = getRobot();
    // The leading colons are needed: the member of the same name hides the free function that
    // takes the type.
    return robot && ::robotTypeChosen(robot->robotType());
}

bool RobotJob::servoMapValid()
{
    auto robot = getRobot();
    // A virtual robot passes without mapped axes; the start checks refuse a run when this is
    // false.
    return robot && (robot->isVirtual() || robot->axesMapped());
}

void RobotJob::servoOn()
{
    // waitStartDelay counts from this stamp. With a servo-on at 10000 ms and a delay of 800 ms, a
    // wait begun at 10300 sleeps 500 ms. Another servo-on restarts the delay.
    m_lastServoOnMs.store(static_cast<uint64_t>(getTimeMs()));
    if (auto robot = getRobot()) robot->Man_Beg();
}

void RobotJob::servoOff()
{
    if (auto robot = getRobot()) robot->Man_End();
}

void RobotJob::mainProgramFirstLineIoOutput(const std::string& name, int line)
{
    if (auto robot = getRobot()) robot->mainProgramFirstLineIoOutput(name, line);
}

void RobotJob::setPlanFromActual()
{
    // This only raises a mark and plans nothing itself; the stop task's start raises the same one.
    if (auto robot = getRobot()) robot->restartMark.store(true);
}

int RobotJob::quickStopTriggered()
{
    const std::shared_ptr<Robot> robot = getRobot();
    // 0 means no quick stop. The start check takes any other value as a refusal and puts the
    // number into its message.
    return robot ? robot->stopPathState().triggeredQuickStopNumber() : 0;
}

int RobotJob::safeScreenState()
{
    const std::shared_ptr<Robot> robot = getRobot();
    return robot ? robot->getSafeScreenState() : 0;
}

bool RobotJob::collisionTriggered()
{
    const std::shared_ptr<Robot> robot = getRobot();
    return robot && robot->collisionPending.load();
}

// Axes without play keep their targets: the compensation (a conversion to joints and back
// for Cartesian targets) runs only for a robot with some "BackLash".
bool RobotJob::backlashCompensationOn()
{
    std::shared_ptr<Robot> r = getRobot();
    return r && r->isBacklashUsed();
}

bool RobotJob::compensateBacklash(double target[14])
{
    std::shared_ptr<Robot> r = getRobot();
    // With no robot the target stays as it is and the result is still true.
    if (!r) return true;
    // The robot compensates Cartesian angles in radians and joints in degrees; the record may
    // hold either, and gets its values back in its own unit.
    const int coordType = static_cast<int>(target[0]);
    // Record layout used here: 0 coordinate type (0 for joints), 1 nonzero for radians, 2 to 6
    // posture words, 7 to 13 the values.
    const bool radians = static_cast<int>(target[1]) != 0;
    double factor[7];
    for (int i = 0; i < 7; ++i) {
        factor[i] = 1.0;
        // Only values 3 to 5 of a Cartesian target are scaled as angles. For 90 degrees in
        // target[10], factor[3] is about 0.01745 and the robot gets about 1.5708.
        if (coordType != 0 && i >= 3 && i < 6 && !radians) factor[i] = degToRad(1.0);
        if (coordType == 0 && radians) factor[i] = radToDeg(1.0);
    }
    double values[7];
    for (int i = 0; i < 7; ++i) values[i] = target[7 + i] * factor[i];
    IkConfig posture;
    for (int i = 0; i < 5; ++i) posture.words[i] = static_cast<int32_t>(target[2 + i]);
    r->compensateBacklash(values, coordType, false, posture);
    // Dividing by the same factor restores the record's unit, so each factor must stay nonzero and
    // unchanged since the multiplication.
    for (int i = 0; i < 7; ++i) target[7 + i] = values[i] / factor[i];
    return true;
}
