// Robot 1's kinematic and drive parameters in its model file: link, joint, Cartesian and jog
// parameters through the dispatcher, the direct settings, encoder and fault resets, drive
// objects and the drive monitors.
#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "dispatcher/dispatch_robots.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "kinematics/robot_type.h"
#include "robot/axis_monitors.h"
#include "robot/axis_sdo.h"
#include "robot/link_params.h"
#include "robot/param_checks.h"

namespace {

using namespace zylint;

// Changes robot 1's parameters in two ways. Link, joint, Cartesian and jog limits become a pendant
// command: the payload is tried against the dispatcher's own checks in the caller's thread, then
// queued, and the call waits for the robot to be re-created. Other settings are edited straight in
// the model file (read, change, write, let the robot or its job read again). Both ways refuse
// while the servo runs. The remaining functions reset encoders and faults, or read drive objects
// and monitor values into the caller's buffers.
constexpr int kCmdLinkParams = 0x3A01;
constexpr int kCmdJointParams = 0x3B01;
constexpr int kCmdDecareParams = 0x3B04;
constexpr int kCmdJogJoint = 0x2604;
constexpr int kCmdJogRect = 0x2607;
// Pause in the caller's thread after a direct change of the model file.
constexpr int kSettleMs = 10;

// L, C, R, Y and S, in this order.
int paramChecks(std::shared_ptr<Robot>& robot)
{
    // The servo test comes last because it needs the robot found here. Functions that report a bad
    // argument ahead of a running servo call linkControllerRobotReady themselves and test the
    // servo after the ranges.
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    return servoRunning(*robot) ? REFUSED : OK;
}

// Only the members named are present in the result, so a link carries just the values its robot
// type takes.
Json::Value linkElement(std::initializer_list<std::pair<const char*, double>> members)
{
    Json::Value v(Json::objectValue);
    for (const auto& [key, value] : members) v[key] = value;
    return v;
}

void setLink(Json::Value& payload, Json::ArrayIndex k, std::initializer_list<std::pair<const char*, double>> members)
{
    // k counts from 0. Indexes skipped by the caller read as null: a type that sets 0, 1, 2, 4 and
    // 5 gives a list of six with nothing at 3.
    payload["Link"][k] = linkElement(members);
}

// The model file of robot 1 through the dispatcher's door, so the cache sees every change.
bool readModel(Json::Value& file) { return dispatchRobots().readModelFile(1, file) && file.isObject(); }

// Writes the changed file and lets robot 1 take it.
void writeModelAndRefresh(Robot& robot, const Json::Value& file)
{
    (void)dispatchRobots().modifyModelFile(1, file);
    // Has to follow the write, since the robot takes its parameters from the changed file.
    robot.refreshRobotParameter();
    sleepMs(kSettleMs);
}

// Shared body of the dynamic and static tracking error setters, which differ only in key. The
// caller's array must hold one entry for each axis the robot counts in totalAxisNum; its length
// cannot be checked here.
int setTrackingError(const int* values, const char* key)
{
    return guardJson("setTrackingError", MISSING, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = linkControllerRobotReady(robot); code != OK) return code;
        if (values == nullptr) return RANGE;
        const int n = robot->totalAxisNum();
        // The whole list is checked before the file is read, so one value outside 100 to 5000000
        // changes nothing.
        for (int i = 0; i < n; ++i)
            if (values[i] < 100 || values[i] > 5000000) return RANGE;
        if (servoRunning(*robot)) return REFUSED;
        Json::Value file;
        if (!readModel(file)) return MISSING;
        Json::Value& list = file[key];
        // Setting by index on an object or a text would throw, so another shape is replaced by an
        // empty list. In an existing list, entries beyond n stay as they are.
        if (!list.isArray()) list = Json::Value(Json::arrayValue);
        for (int i = 0; i < n; ++i) list[static_cast<Json::ArrayIndex>(i)] = values[i];
        writeModelAndRefresh(*robot, file);
        return OK;
    });
}

// The ten CiA 402 objects a drive may carry in its process data; false when index is none of
// them or the drive does not map it.
bool processImageValue(const Slave::SlaveBase& d, int index, uint32_t& value)
{
    using Slave::SlaveBase;
    // Ties an object index to two member functions of the drive: absent tells whether the drive
    // leaves the object out of its process data, get reads it.
    struct Mapped {
        int index;
        bool (SlaveBase::*absent)() const;
        int32_t (SlaveBase::*get)() const;
    };
    static const Mapped kObjects[] = {
        {0x603F, &SlaveBase::isNullErrorCode, &SlaveBase::getErrorCode},
        {0x6040, &SlaveBase::isNullControlWord, &SlaveBase::getControlWord},
        {0x6041, &SlaveBase::isNullStatusWord, &SlaveBase::getStatusWord},
        {0x6060, &SlaveBase::isNullModerOfOperation, &SlaveBase::getModerOfOperation},
        {0x6064, &SlaveBase::isNullActPosition, &SlaveBase::getActPosition},
        {0x606C, &SlaveBase::isNullActVelocity, &SlaveBase::getActVelocity},
        {0x6076, &SlaveBase::isNullMotorRatedTorque, &SlaveBase::getMotorRatedTorque},
        {0x6077, &SlaveBase::isNullTorqueActualValue, &SlaveBase::getTorqueActualValue},
        {0x607A, &SlaveBase::isNullTargetPosition, &SlaveBase::getTargetPosition},
        {0x6098, &SlaveBase::isNullHomingMethod, &SlaveBase::getHomingMethod},
    };
    for (const Mapped& m : kObjects) {
        if (m.index != index) continue;
        // Asked before the value is read; false sends the caller to the slower way of reading the
        // object from the drive.
        if ((d.*m.absent)()) return false;
        // The cast keeps the bit pattern of a negative value: -5 becomes 0xFFFFFFFB, whose lower
        // 16 bits 0xFFFB are again -5 for a caller that asks for 16 bits.
        value = static_cast<uint32_t>((d.*m.get)());
        return true;
    }
    return false;
}

}  // namespace

// One signature for all robot types: what L1 to L7 and axis1 to axis3 mean depends on the type of
// the current robot, and values that type does not use are left out of the message. They must
// still be finite, as the check covers every argument.
int Zyl_SetRobotDHParam(double L1, double L2, double L3, double L4, double L5, double L6, double L7, double theta,
                        double couple12, double couple23, double couple32, double couple34, double couple45,
                        double couple46, double couple56, double dynamicMax, double dynamicMin, double axis1,
                        double axis2, double axis3, double pitch)
{
    std::shared_ptr<Robot> robot;
    if (const int code = paramChecks(robot); code != OK) return code;
    // The type comes from the running robot, not from the caller, so this function cannot change
    // it.
    const int type = static_cast<int>(robot->robotType());
    if (type < 1 || type > 14) return RANGE;
    // The file is JSON: a number it cannot hold is not sent.
    if (!finite({L1,       L2,         L3,         L4,       L5,       L6,       L7,
                 theta,    couple12,   couple23,   couple32, couple34, couple45, couple46,
                 couple56, dynamicMax, dynamicMin, axis1,    axis2,    axis3,    pitch}))
        return RANGE;
    const bool general = type == R_GENERAL_6S || type == R_GENERAL_1S || type == R_GENERAL_5S;
    // Compared exactly: 89.999 is refused. Other types do not send theta, so it is not limited for
    // them.
    if (general && theta != 0.0 && theta != 90.0) return RANGE;

    Json::Value p(Json::objectValue);
    // The full set of coupling factors, for the types that take all seven. The other types with
    // couplings name theirs one by one.
    Json::Value allCouples(Json::objectValue);
    allCouples["Couple_Coe_1_2"] = couple12;
    allCouples["Couple_Coe_2_3"] = couple23;
    allCouples["Couple_Coe_3_2"] = couple32;
    allCouples["Couple_Coe_3_4"] = couple34;
    allCouples["Couple_Coe_4_5"] = couple45;
    allCouples["Couple_Coe_4_6"] = couple46;
    allCouples["Couple_Coe_5_6"] = couple56;
    switch (type) {
    case R_GENERAL_6S:
    case R_GENERAL_1S:
    case R_GENERAL_5S:
        // Element 0 is the first link. The lengths are not in link order: L6 goes to its a and L1
        // to its d, and L7 to the d of the second link.
        setLink(p, 0, {{"a", L6}, {"d", L1}});
        setLink(p, 1, {{"a", L2}, {"d", L7}});
        setLink(p, 2, {{"a", L3}});
        setLink(p, 3, {{"d", L4}});
        setLink(p, 4, {{"theta", theta}});
        setLink(p, 5, {{"d", L5}});
        p["CoupleCoe"] = allCouples;
        break;
    // Differs from the types above in the place of L4, which is the d of element 4 instead of 3,
    // and in sending no theta.
    case R_GENERAL_6S_1:
        setLink(p, 0, {{"a", L6}, {"d", L1}});
        setLink(p, 1, {{"a", L2}, {"d", L7}});
        setLink(p, 2, {{"a", L3}});
        setLink(p, 4, {{"d", L4}});
        setLink(p, 5, {{"d", L5}});
        p["CoupleCoe"] = allCouples;
        break;
    case R_SCARA:
        setLink(p, 0, {{"a", L2}, {"d", L1}});
        setLink(p, 1, {{"a", L3}});
        setLink(p, 3, {{"d", L4}});
        p["CoupleCoe"]["Couple_Coe_1_2"] = couple12;
        p["CoupleCoe"]["Couple_Coe_2_3"] = couple23;
        p["CoupleCoe"]["Couple_Coe_3_4"] = couple34;
        p["pitch"] = pitch;
        break;
    // Here L1 is the d of element 3, where R_SCARA has L4; element 2 is left empty.
    case R_SCARA_THREEAXIS:
        setLink(p, 0, {{"a", L2}});
        setLink(p, 1, {{"a", L3}});
        setLink(p, 3, {{"d", L1}});
        p["CoupleCoe"]["Couple_Coe_1_2"] = couple12;
        p["CoupleCoe"]["Couple_Coe_2_3"] = couple23;
        p["pitch"] = pitch;
        break;
    // The links start at element 1, so element 0 stays null.
    case R_SCARA_1:
        setLink(p, 1, {{"a", L2}});
        setLink(p, 2, {{"a", L3}});
        setLink(p, 3, {{"d", L1}});
        p["pitch"] = pitch;
        break;
    case R_SCARA_TWOAXIS:
        setLink(p, 0, {{"a", L2}});
        setLink(p, 1, {{"a", L3}});
        break;
    // The only type that sends dynamicLimit, from dynamicMax and dynamicMin.
    case R_FOURAXIS_PALLET:
        setLink(p, 0, {{"a", L1}});
        setLink(p, 1, {{"a", L2}});
        setLink(p, 2, {{"a", L3}, {"d", L6}});
        setLink(p, 3, {{"a", L4}, {"d", L5}});
        p["CoupleCoe"]["Couple_Coe_2_3"] = couple23;
        p["CoupleCoe"]["Couple_Coe_3_4"] = couple34;
        p["dynamicLimit"]["max"] = dynamicMax;
        p["dynamicLimit"]["min"] = dynamicMin;
        break;
    case R_FOURAXIS:
        setLink(p, 0, {{"a", L1}});
        setLink(p, 1, {{"a", L2}});
        setLink(p, 2, {{"a", L3}});
        setLink(p, 3, {{"a", L4}, {"d", L5}});
        p["CoupleCoe"]["Couple_Coe_2_3"] = couple23;
        p["CoupleCoe"]["Couple_Coe_3_4"] = couple34;
        break;
    // The lengths come from axis1 to axis3; L1 to L7 are not used.
    case R_THREE_CARTESIAN_COORDINATE:
        setLink(p, 0, {{"a", axis1}});
        setLink(p, 1, {{"a", axis2}});
        setLink(p, 2, {{"a", axis3}});
        break;
    // Takes both groups: L1 to L3 as d, and axis1 and axis2 as the a of the second and third link.
    case R_THREE_CARTESIAN_COORDINATE_1:
        setLink(p, 0, {{"d", L1}});
        setLink(p, 1, {{"a", axis1}, {"d", L2}});
        setLink(p, 2, {{"a", axis2}, {"d", L3}});
        break;
    // For this type and the next, "Link" is an object with named lengths, not a list of links, so
    // setLink does not fit.
    case R_GENERAL_7S: p["Link"] = linkElement({{"L1", L1}, {"L2", L2}, {"L3", L3}, {"L4", L4}}); break;
    case R_FOURAXIS_PALLET_1:
        p["Link"] = linkElement({{"L1", L1}, {"L2", L2}, {"L3", L3}});
        // The order of the three appends is the order of the ratios in the list: axis1, axis2,
        // axis3.
        p["Link"]["conversionRatio"].append(axis1);
        p["Link"]["conversionRatio"].append(axis2);
        p["Link"]["conversionRatio"].append(axis3);
        break;
    default: return RANGE;
    }
    // No argument sets this; each type that gets this far sends false.
    p["upsideDown"] = false;
    // The dispatcher's checks, on a copy of the file: what it refuses would only be told to
    // the pendant.
    Json::Value request = p;
    Json::Value file;
    // The order matters: setLinkParamFromTeach puts the request into the local file first, and
    // modelFileProblem then judges the result. Nothing is written to disk here; the queued command
    // does the real change.
    if (readModel(file) && (!setLinkParamFromTeach(robot->robotType(), request, file) ||
                            !dispatchRobots().modelFileProblem(1, file).empty()))
        return RANGE;
    // p is sent, not request, which the trial above may have altered. The wait has no result, so
    // OK means that the values passed the checks and were queued, even when no new robot appeared
    // within the 2 s.
    queueAndAwaitRecreation(kCmdLinkParams, p);
    return OK;
}

int Zyl_SetJointParam(int axisNum, double reducRatio, int encoderResolution, double posSWLimit, double negSWLimit,
                      double ratedRotSpeed, double ratedDeRotSpeed, double maxRotSpeed, double maxDeRotSpeed,
                      double maxAcc, double maxDecel, int direction, int axisDirection)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    // The dispatcher stores axes from 1 on.
    if (axisNum < 1 || axisNum > robot->robotAxisNum()) return RANGE;
    // Infinity and NaN have no form in JSON. The whole numbers need no such test.
    if (!finite({reducRatio, posSWLimit, negSWLimit, ratedRotSpeed, ratedDeRotSpeed, maxRotSpeed, maxDeRotSpeed, maxAcc,
                 maxDecel}))
        return RANGE;
    // Tested after the arguments, so a bad axis or number gives RANGE even while the servo runs.
    if (servoRunning(*robot)) return REFUSED;
    Json::Value joint(Json::objectValue);
    joint["AxisNum"] = axisNum;
    joint["ReducRatio"] = reducRatio;
    joint["EncoderResolution"] = encoderResolution;
    joint["PosSWLimit"] = posSWLimit;
    joint["NegSWLimit"] = negSWLimit;
    joint["RatedRotSpeed"] = ratedRotSpeed;
    joint["RatedDeRotSpeed"] = ratedDeRotSpeed;
    joint["MaxRotSpeed"] = maxRotSpeed;
    joint["MaxDeRotSpeed"] = maxDeRotSpeed;
    joint["MaxAcc"] = maxAcc;
    joint["MaxDecel"] = maxDecel;
    joint["Direction"] = direction;
    joint["AxisDirection"] = axisDirection;
    Json::Value payload(Json::objectValue);
    // The command expects the values of one axis under "Joint"; AxisNum inside it picks the axis,
    // counted from 1.
    payload["Joint"] = joint;
    // The dispatcher's check: what it refuses would only be told to the pendant.
    if (!checkJointParam(*robot, payload)) return RANGE;
    queueAndAwaitRecreation(kCmdJointParams, payload);
    return OK;
}

int Zyl_SetDecareParam(double maxVel, double maxAcc, double maxDec)
{
    std::shared_ptr<Robot> robot;
    // The servo is tested here ahead of the numbers, so while it runs the answer is REFUSED even
    // for values that are not finite.
    if (const int code = paramChecks(robot); code != OK) return code;
    if (!finite({maxVel, maxAcc, maxDec})) return RANGE;
    Json::Value payload(Json::objectValue);
    payload["Decare"]["MaxAcc"] = maxAcc;
    payload["Decare"]["MaxDec"] = maxDec;
    // Fixed: the function has no argument for the jerk, but the message carries one.
    payload["Decare"]["MaxJerk"] = 10000;
    payload["Decare"]["MaxVel"] = maxVel;
    // Run in the caller's thread so that a refusal comes back as RANGE at once instead of costing
    // the whole wait below.
    if (!checkDecareParam(*robot, payload)) return RANGE;
    queueAndAwaitRecreation(kCmdDecareParams, payload);
    return OK;
}

int Zyl_SetJogJointParam(int axisNum, double maxSpeed, double maxAcc)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    // Only the robot's own axes from 1 on can be set; external axes are not counted in
    // robotAxisNum.
    if (axisNum < 1 || axisNum > robot->robotAxisNum() || !finite({maxSpeed, maxAcc})) return RANGE;
    if (servoRunning(*robot)) return REFUSED;
    Json::Value payload(Json::objectValue);
    payload["AxisNum"] = axisNum;
    payload["MaxAcc"] = maxAcc;
    payload["MaxSpeed"] = maxSpeed;
    // The dispatcher's check: what it refuses would only be told to the pendant.
    if (!checkJogJointParam(*robot, payload)) return RANGE;
    queueAndAwaitRecreation(kCmdJogJoint, payload);
    return OK;
}

int Zyl_SetJogRectParam(double maxSpeed, double maxAcc)
{
    std::shared_ptr<Robot> robot;
    if (const int code = paramChecks(robot); code != OK) return code;
    if (!finite({maxSpeed, maxAcc})) return RANGE;
    Json::Value payload(Json::objectValue);
    payload["MaxAcc"] = maxAcc;
    payload["MaxSpeed"] = maxSpeed;
    // Like the joint form but without an axis number, as the limits hold for the Cartesian jog as
    // a whole.
    if (!checkJogRectParam(*robot, payload)) return RANGE;
    queueAndAwaitRecreation(kCmdJogRect, payload);
    return OK;
}

int Zyl_SetJogSensitivity(double sensitivity)
{
    // A file that cannot be read or has another shape gives OK with the setting unchanged, unlike
    // Zyl_SetAbsolutePosResolution, which answers MISSING.
    return guardJson("Zyl_SetJogSensitivity", OK, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = linkControllerRobotReady(robot); code != OK) return code;
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too. 0.0001 is allowed, 1 is not.
        if (!(sensitivity >= 0.0001 && sensitivity < 1)) return RANGE;
        if (servoRunning(*robot)) return REFUSED;
        // Robot 1's file, as every other function of the interface: the pendant's current robot
        // may be another one.
        Json::Value file;
        if (readModel(file)) {
            file["Jog"]["Sensitivity"] = sensitivity;
            (void)dispatchRobots().modifyModelFile(1, file);
            // Only after a write; without a readable file there is nothing new for the robot to
            // take.
            robot->refreshRobotParameter();
        }
        sleepMs(kSettleMs);
        return OK;
    });
}

int Zyl_SetInterpolationMethod(int method)
{
    return guardJson("Zyl_SetInterpolationMethod", MISSING, [&]() -> int {
        std::shared_ptr<Robot> robot;
        // There is no argument check between the readiness and servo tests here, so both are made
        // in one go; method is stored as given.
        if (const int code = paramChecks(robot); code != OK) return code;
        Json::Value file;
        if (!readModel(file)) return MISSING;
        file["interpolationMethod"] = method;
        writeModelAndRefresh(*robot, file);
        return OK;
    });
}

int Zyl_SetAbsolutePosResolution(double resolution)
{
    return guardJson("Zyl_SetAbsolutePosResolution", MISSING, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = linkControllerRobotReady(robot); code != OK) return code;
        // Both ends belong to the range, and NaN is refused by the negated form.
        if (!(resolution >= 0.0001 && resolution <= 0.1)) return RANGE;
        if (servoRunning(*robot)) return REFUSED;
        Json::Value file;
        if (!readModel(file)) return MISSING;
        file["absolutePosResolution"] = resolution;
        writeModelAndRefresh(*robot, file);
        return OK;
    });
}

// Both setters take one value per axis and return what setTrackingError finds; the key alone
// decides which list of the model file changes.
int Zyl_SetDynamicTrackingError(const int* values) { return setTrackingError(values, "dynamicTrackingError"); }
int Zyl_SetStaticTrackingError(const int* values) { return setTrackingError(values, "staticTrackingError"); }

int Zyl_SetSpeedLimit(int stepMaxJogSpeed, int stepMaxDecareSpeed)
{
    return guardJson("Zyl_SetSpeedLimit", OK, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = paramChecks(robot); code != OK) return code;
        // The two limits have different ranges: 1 to 100 for jogging, 2 to 9999 for the Cartesian
        // step.
        if (stepMaxJogSpeed < 1 || stepMaxJogSpeed > 100 || stepMaxDecareSpeed < 2 || stepMaxDecareSpeed > 9999)
            return RANGE;
        Json::Value file;
        if (readModel(file)) {
            file["speedLimit"]["stepMaxJogSpeed"] = stepMaxJogSpeed;
            file["speedLimit"]["stepMaxDecareSpeed"] = stepMaxDecareSpeed;
            (void)dispatchRobots().modifyModelFile(1, file);
            // The job, not the robot, reads these limits again, so no robot refresh follows.
            // Without this call the job would not be told of the change.
            if (const std::shared_ptr<RobotJob> job = job1()) job->readSpeedLimitParam();
        }
        sleepMs(kSettleMs);
        return OK;
    });
}

int Zyl_GetSpeedLimit(int* stepMaxJogSpeed, int* stepMaxDecareSpeed)
{
    return guardJson("Zyl_GetSpeedLimit", OK, [&]() -> int {
        // Readiness is not asked: only the file is read, so the limits can be had while the robots
        // are being re-created.
        if (linkMissing() || controller == nullptr || !robot1()) return MISSING;
        if (stepMaxJogSpeed == nullptr || stepMaxDecareSpeed == nullptr) return RANGE;
        Json::Value file;
        // An unreadable file also gives OK and leaves both outputs alone, so the caller should set
        // them beforehand to tell this case apart.
        if (!readModel(file)) return OK;
        // Looking up an absent "speedLimit" adds a null to the local copy only; its members then
        // read as null and fail isInt.
        const Json::Value& limits = file["speedLimit"];
        // A text or a number beyond int leaves the output as it was.
        if (limits["stepMaxJogSpeed"].isInt()) *stepMaxJogSpeed = limits["stepMaxJogSpeed"].asInt();
        if (limits["stepMaxDecareSpeed"].isInt()) *stepMaxDecareSpeed = limits["stepMaxDecareSpeed"].asInt();
        return OK;
    });
}

int Zyl_EncoderReset(int servoNum, bool clearEncoder)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    // 0 is accepted besides the axis numbers and is passed to the robot as it stands.
    if (servoNum < 0 || servoNum > robot->robotAxisNum()) return RANGE;
    const int state = robot->getServoState();
    // Stricter than the servo test elsewhere: any state but 0 and 1 is refused, not just the
    // running one.
    if (state != 0 && state != 1) return REFUSED;
    robot->encoderReset(servoNum, clearEncoder);
    // Waits 5 ms at least and 40 * 5 = 200 ms at most, leaving as soon as the servo is not
    // running. The result is OK either way.
    for (int i = 0; i < 40; ++i) {
        sleepMs(5);
        if (!servoRunning(*robot)) break;
    }
    return OK;
}

int Zyl_ResetServoFault()
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    // The servo state is not tested, so the reset is tried in whatever state the drives are. The
    // fault is reset before the run state is set to 0.
    robot->faultReset();
    robot->setRunState(0);
    return OK;
}

int Zyl_GetServoObjectValue(int axis, int index, int subIndex, void* buffer, int bitLength)
{
    // The pendant link is not asked for, unlike in the setters: reading a drive object works
    // without it.
    if (controller == nullptr) return MISSING;
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    // A start-up error refuses the call even when the robots count as ready.
    if (notReady() || ControllerState::get().m_startupError.load() != 0) return REFUSED;
    if (axis < 1 || axis > robot->totalAxisNum()) return RANGE;
    // The caller's buffer holds bitLength / 8 bytes and no more.
    if ((bitLength != 8 && bitLength != 16 && bitLength != 32) || buffer == nullptr || index < 0 || index > 0xFFFF ||
        subIndex < 0 || subIndex > 0xFF)
        return RANGE;
    // 8, 16 and 32 bits give 1, 2 and 4 bytes, which never exceeds the four bytes of out.
    const size_t bytes = static_cast<size_t>(bitLength / 8);
    // The caller counts axes from 1, the robot from 0.
    ServoAxis* servo = robot->axis(axis - 1);
    const Slave::SlaveBase* drive = servo ? servo->getDrive(0) : nullptr;
    uint32_t value = 0;
    // A mapped object is taken from the process data, and subIndex plays no part then; any other
    // is asked from the drive by SDO. Without a drive, value stays 0. None of this changes the
    // result, so OK does not prove that the drive answered.
    if (drive && !processImageValue(*drive, index, value))
        (void)getAxisSdo(*servo, 0, static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex), bytes, value);
    uint8_t out[4] = {0, 0, 0, 0};
    // Lowest byte first, whatever the byte order of the machine: value 0x1234 with 16 bits gives
    // 0x34, 0x12.
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    // Copied as bytes because the caller's buffer has no known type or alignment.
    std::memcpy(buffer, out, bytes);
    return OK;
}

int Zyl_GetActualMotorSpeed(double* speeds)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    if (speeds == nullptr) return RANGE;
    // The monitor fills a table of full size, so the caller's array needs room for the robot's own
    // axes only.
    double all[AXIS_TABLE_SIZE] = {};
    robot->monitorState().getActualMotorSpeed(all);
    // Bounded twice: by the caller's array, which holds robotAxisNum entries, and by the local
    // table.
    for (int i = 0; i < robot->robotAxisNum() && i < AXIS_TABLE_SIZE; ++i) speeds[i] = all[i];
    return OK;
}

int Zyl_GetFollowError(double* errors)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    if (errors == nullptr) return RANGE;
    double all[AXIS_TABLE_SIZE] = {};
    (void)robot->monitorState().getMonitorFollowError(all);
    // Follows the same pattern as the motor speeds: external axes are not passed on.
    for (int i = 0; i < robot->robotAxisNum() && i < AXIS_TABLE_SIZE; ++i) errors[i] = all[i];
    return OK;
}

int Zyl_GetFollowErrorPeaks(double* peaks)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    if (peaks == nullptr) return RANGE;
    double all[AXIS_TABLE_SIZE] = {};
    // The monitor hands out the peaks in two tables; this one is taken because the call needs it
    // and is not given to the caller.
    double sync[AXIS_TABLE_SIZE] = {};
    robot->monitorState().getMonitorFollowErrorPeaks(all, sync);
    for (int i = 0; i < robot->robotAxisNum() && i < AXIS_TABLE_SIZE; ++i) peaks[i] = all[i];
    return OK;
}

int Zyl_GetRobotAxisNum()
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    // The count shares the return value with the codes, which are negative: a caller must test for
    // a result below 0 before using it as a size.
    return robot->robotAxisNum();
}

int Zyl_GetSyncJointNum()
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    // Counts the external axes, which robotAxisNum leaves out; negative results are codes here
    // too.
    return robot->externalAxisNum();
}
