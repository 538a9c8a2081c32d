// The axis and robot parameters copied from the model file, and the readiness flags that
// decide whether the servos may be switched on.
#include <cmath>
#include <string>

#include <json/json.h>

#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/robot_model.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_model_file.h"
#include "robot/robot_table.h"

namespace {

// Millimetres of travel per 360 degrees of the axis. A travel of 0 (an unreadable file reads
// every key as 0) would make every limit infinite: the axis then stays rotary.
void setLengthFactors(AxisTable& axis, double travelPerTurn)
{
    if (travelPerTurn == 0.0 || !std::isfinite(travelPerTurn)) return;
    // u turns millimetres into degrees and v turns them back. A travel of 20 per turn gives u =
    // 18, so a limit of 100 mm becomes 1800 degrees.
    axis.u = 360.0 / travelPerTurn;
    axis.v = travelPerTurn / 360.0;
}

// Play beyond this (joint units) is a typing error, not a gear train.
constexpr double BACKLASH_MAX = 10.0;

// The model file's "BackLash" of one axis; a value that is no number, negative or beyond
// BACKLASH_MAX is reported as the file's bad section and the axis keeps no play.
double backlashOf(const Json::Value& joint, int robotNum, const std::string& section)
{
    const Json::Value& v = jsonMember(joint, "BackLash");
    // A missing key means no play and raises no message, unlike a key with a bad value.
    if (v.isNull()) return 0.0;
    // Anything that is not a number becomes -1, which fails the range test and so takes the same
    // error path as a negative entry. 10 is still accepted, 10.5 is reported.
    const double x = v.isNumeric() ? v.asDouble() : -1.0;
    if (std::isfinite(x) && x >= 0.0 && x <= BACKLASH_MAX) return x;
    log_e("robotJob", "机器人%d%s的BackLash无效,按0处理", robotNum, section.c_str());
    MessageRecord rec;
    rec.setMsgParam(MSG_CONFIG_DATA_ERROR, robotNum, 1);
    const std::string label = std::string("机器人") + std::to_string(robotNum);
    formatMessage(rec.text, rec.text, label.c_str(), section.c_str());
    sendMsgToTeachBox(rec, true);
    return 0.0;
}

// The drive and gear values of one axis entry ("Joint"[i] or "SyncPositioner"."Joint"[g][j]).
void readDriveValues(const Json::Value& joint, AxisTable& axis, bool& backlashInUse, int robotNum,
                     const std::string& section)
{
    axis.encoderResolution = jsonInt(jsonMember(joint, "EncoderResolution"));
    axis.reducRatio = jsonDouble(jsonMember(joint, "ReducRatio"));
    axis.direction = jsonInt(jsonMember(joint, "Direction"));
    axis.axisDirection = jsonInt(jsonMember(joint, "AxisDirection"));
    axis.backlash = backlashOf(joint, robotNum, section);
    // One flag serves all axes of the robot, so an axis with play raises it and an axis without
    // play must not lower it.
    if (axis.backlash != 0.0) backlashInUse = true;
}

// Limits of one axis entry; the four position and speed limits and the jog limits are in
// axis units and become degrees through u when scaled is set.
void readLimits(const Json::Value& joint, const Json::Value& jog, bool scaled, AxisTable& axis)
{
    // The factor has to be in axis.u before this call. Unscaled axes use 1 and keep the file's
    // numbers.
    const double u = scaled ? axis.u : 1.0;
    axis.joint = axisLimitsFrom(joint, u);
    axis.jogMaxSpeed = jsonDouble(jsonMember(jog, "MaxSpeed")) * u;
    axis.jogMaxAcc = jsonDouble(jsonMember(jog, "MaxAcc")) * u;
}

// The cycle's step check compares every drive axis against these limits.
template <size_t N>
void publishMaxSteps(const std::array<double, N>& steps, DriveOutputState& d)
{
    // Stops at the shorter of the two arrays, so their sizes may differ.
    for (size_t i = 0; i < N && i < d.maxMotorStep.size(); ++i) d.maxMotorStep[i] = steps[i];
}

// Largest move allowed in one cycle. With RatedVel 180, MaxRotSpeed 1.5 and a cycle of 0.001 s it
// is 0.27. It needs the limits from readLimits, so it is called after that.
double stepPerCycle(const AxisTable& axis, double cycleTime)
{
    return axis.joint.RatedVel * axis.joint.MaxRotSpeed * cycleTime;
}

}  // namespace

// Loads the axis tables from the model file in a fixed order: shared limits, screw pitch, robot
// axes, then external axes, whose values come from the partner robot in cooperation and from the
// file otherwise. Each limit is scaled while it is read, so a length factor always has to be set
// before the limits of its axis. The step limits are published at the end, once the axes have
// filled them.
void Robot::getRobotPara()
{
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    RobotParams& p = m_params;

    const Json::Value& decare = jsonMember(file, "Decare");
    p.cartesianLimits = {{jsonDouble(jsonMember(decare, "MaxVel")), jsonDouble(jsonMember(decare, "MaxAcc")),
                          jsonDouble(jsonMember(decare, "MaxDec")), jsonDouble(jsonMember(decare, "MaxJerk"))}};
    const Json::Value& link = jsonMember(file, "Link&CoupleCoe");
    const Json::Value& couple = jsonMember(link, "CoupleCoe");
    // Index i picks the key, so coupleCoe must not be longer than coupleKeys.
    for (size_t i = 0; i < p.coupleCoe.size(); ++i) p.coupleCoe[i] = jsonDouble(jsonMember(couple, coupleKeys[i]));
    const Json::Value& jog = jsonMember(file, "Jog");
    const Json::Value& rect = jsonMember(jog, "Rect");
    p.jogRectMaxSpeed = jsonDouble(jsonMember(rect, "MaxSpeed"));
    p.jogRectMaxAcc = jsonDouble(jsonMember(rect, "MaxAcc"));
    const Json::Value& sync = jsonMember(file, "SyncPositioner");
    const Json::Value& syncRect = jsonMember(jsonMember(sync, "Jog"), "Rect");
    p.syncJogRectMaxSpeed = jsonDouble(jsonMember(syncRect, "MaxSpeed"));
    p.syncJogRectMaxAcc = jsonDouble(jsonMember(syncRect, "MaxAcc"));
    // Comes from the controller's default and not from the model file; sendSpeed reports it
    // outside teach state 0.
    p.runSpeedStage = ControllerState::get().m_defaultRunningSpeed.load();

    // The pitch comes first so that the screw axis's limits are scaled with it.
    if (typeRow(m_robotType).screwAxis() >= 0) {
        p.scaraPitch = jsonDouble(jsonMember(link, "pitch"));
        setScaraPitch(p.scaraPitch);
    }

    const Json::Value& joints = jsonMember(file, "Joint");
    const Json::Value& jogJoints = jsonMember(jog, "Joint");
    const Json::Value& singleTurn = jsonMember(file, "SingleTurn");
    const Json::Value& brakeType = jsonMember(jsonMember(file, "brakeAvoidCrushed"), "brakeType");
    const int screwAxis = typeRow(m_robotType).screwAxis();
    for (int i = 0; i < m_robotAxisNum && i < AXIS_TABLE_SIZE; ++i) {
        AxisTable& a = p.robotAxes[static_cast<size_t>(i)];
        const Json::Value& joint = jsonElement(joints, static_cast<Json::ArrayIndex>(i));
        readDriveValues(joint, a, p.backlashInUse, m_robotNum, "关节" + std::to_string(i + 1) + "关节参数");
        a.singleTurn = jsonDouble(jsonElement(singleTurn, static_cast<Json::ArrayIndex>(i)));
        a.brakeType = jsonInt(jsonElement(brakeType, static_cast<Json::ArrayIndex>(i)));
        // Has to precede readLimits, which multiplies the limits by the factor set here.
        if (i == screwAxis) setLengthFactors(a, p.scaraPitch);
        readLimits(joint, jsonElement(jogJoints, static_cast<Json::ArrayIndex>(i)), true, a);
        p.maxStep[static_cast<size_t>(i)] = stepPerCycle(a, m_cycleSec);
    }

    if (m_hasExternalAxes) {
        const ControllerState& cs = ControllerState::get();
        if (cs.m_cooperative.load() && cs.m_robotSum.load() > 1) {
            std::shared_ptr<Robot> partner = robotOfNumber(2);
            // The partner's axes stand in for this robot's external axes, so cooperation needs
            // robot 2 to exist and an external axis count of 6 or 7. Otherwise both flags drop and
            // the pendant gets a message.
            if (!partner || (m_externalAxisNum != 6 && m_externalAxisNum != 7)) {
                m_cooperationValid = false;
                m_paramsReady = false;
                MessageRecord rec;
                rec.setMsg(MSG_COOPERATION_WITH_EXTERNAL_AXIS, m_robotNum);
                sendMsgToTeachBox(rec, false);
                log_e("startup", "%s", rec.text.c_str());
                // Leaving early still publishes the steps, so that the cycle check has limits for
                // the robot's own axes.
                publishMaxSteps(p.maxStep, *m_driveOutput);
                return;
            }
            for (int k = 0; k < m_externalAxisNum && k < AXIS_TABLE_SIZE; ++k) {
                // Copies what the partner holds in memory, so the partner must have loaded its own
                // parameters before. Its limits are already in degrees and are not scaled again.
                const AxisTable& from = partner->m_params.robotAxes[static_cast<size_t>(k)];
                AxisTable& to = p.externalAxes[static_cast<size_t>(k)];
                to.encoderResolution = from.encoderResolution;
                to.reducRatio = from.reducRatio;
                to.direction = from.direction;
                to.axisDirection = from.axisDirection;
                to.singleTurn = from.singleTurn;
                to.jogMaxSpeed = from.jogMaxSpeed;
                to.jogMaxAcc = from.jogMaxAcc;
                to.joint = from.joint;
                // Steps are stored in one row, external axes behind the robot axes: with six robot
                // axes, k = 1 goes to index 7.
                const size_t step = static_cast<size_t>(m_robotAxisNum + k);
                if (step < p.maxStep.size()) p.maxStep[step] = stepPerCycle(to, m_cycleSec);
            }
            p.coCoupleCoe = partner->m_params.coupleCoe;
        } else {
            const Json::Value& coord = jsonMember(file, "SyncPositionerCoord");
            const Json::Value& track = jsonMember(coord, "track");
            const Json::Value& syncJoints = jsonMember(sync, "Joint");
            const Json::Value& syncSingle = jsonMember(sync, "SingleTurn");
            const Json::Value& syncJog = jsonMember(jsonMember(sync, "Jog"), "Joint");
            // k runs on across the groups while j restarts in each. Kinds 2, 0 and 1 put group 0
            // on external axes 0 and 1, skip group 1 and put group 2 on axis 2.
            int k = 0;
            for (int g = 0; g < m_syncGroupSum && g < SYNC_GROUP_NUM; ++g) {
                const int type = m_syncType[static_cast<size_t>(g)];
                const bool isTrack = type == 3;
                if (isTrack) {
                    m_trackEnabled = true;
                    m_trackCalibrated = jsonBool(jsonMember(track, "calibrateResult"));
                    // Taken before the inner loop moves k on, so it is the index of the track's
                    // own axis.
                    m_trackAxis = k;
                    m_trackRatio = {{jsonDouble(jsonMember(track, "xConversionRatio")),
                                     jsonDouble(jsonMember(track, "yConversionRatio")),
                                     jsonDouble(jsonMember(track, "zConversionRatio"))}};
                    // The second ratio serves as the travel per turn. It must be set before
                    // readLimits below, which scales a track axis by it.
                    if (k < AXIS_TABLE_SIZE) setLengthFactors(p.externalAxes[static_cast<size_t>(k)], m_trackRatio[1]);
                    // A new file holds 9999 in all three ratios. One value above 9998 is enough to
                    // treat the track as not set and to hold back readiness.
                    if (m_trackRatio[0] > 9998 || m_trackRatio[1] > 9998 || m_trackRatio[2] > 9998) {
                        m_trackSet = false;
                        m_paramsReady = false;
                    }
                    m_syncCalibrated[static_cast<size_t>(g)] = m_trackCalibrated;
                } else {
                    // Entry 0 of "data" is the fixed one, so group g finds its calibration in
                    // entry g + 1.
                    m_syncCalibrated[static_cast<size_t>(g)] = jsonBool(
                        jsonMember(jsonElement(jsonMember(coord, "data"), static_cast<Json::ArrayIndex>(g + 1)),
                                   "calibrateResult"));
                }
                const int jointsInGroup = syncGroupAxisCount(type);
                // The further bounds on k guard against a file whose group kinds add up to more
                // axes than the robot has or the table can hold.
                for (int j = 0; j < jointsInGroup && k < m_externalAxisNum && k < AXIS_TABLE_SIZE; ++j, ++k) {
                    AxisTable& a = p.externalAxes[static_cast<size_t>(k)];
                    const auto gi = static_cast<Json::ArrayIndex>(g);
                    const auto ji = static_cast<Json::ArrayIndex>(j);
                    const Json::Value& joint = jsonElement(jsonElement(syncJoints, gi), ji);
                    readDriveValues(joint, a, p.backlashInUse, m_robotNum,
                                    "外部轴" + std::to_string(k + 1) + "关节参数");
                    a.singleTurn = jsonDouble(jsonElement(jsonElement(syncSingle, gi), ji));
                    // Just the track is given in lengths; axes of the other kinds keep their
                    // limits as read.
                    readLimits(joint, jsonElement(jsonElement(syncJog, gi), ji), isTrack, a);
                    const size_t step = static_cast<size_t>(m_robotAxisNum + k);
                    if (step < p.maxStep.size()) p.maxStep[step] = stepPerCycle(a, m_cycleSec);
                }
            }
        }
    }

    p.dragIOPort = jsonInt(jsonMember(file, "dragIOPort"));
    p.dragIOValue = jsonInt(jsonMember(file, "dragIOValue"));
    dragIOPort.store(p.dragIOPort);
    dragIOValue.store(p.dragIOValue);
    publishMaxSteps(p.maxStep, *m_driveOutput);
    m_driveOutput->syncCmdPosFromDrives(true);
}

void Robot::loadPalletDynamicLimit()
{
    // Robot types without a limit on the sum of these joints return before the file is read.
    if (!typeRow(m_robotType).j2j3SumLimit) return;
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    const Json::Value& limit = jsonMember(jsonMember(file, "Link&CoupleCoe"), "dynamicLimit");
    if (m_modelProxy)
        m_modelProxy->setPalletDynamicLimit(jsonDouble(jsonMember(limit, "max")), jsonDouble(jsonMember(limit, "min")));
}

// Changes the factors u and v but does not rescale limits already read. That is why getRobotPara
// calls it before reading the axis limits. Types without a screw axis are left alone.
void Robot::setScaraPitch(double pitch)
{
    const int screwAxis = typeRow(m_robotType).screwAxis();
    if (screwAxis < 0) return;
    if (m_modelProxy) m_modelProxy->setScaraPitch(pitch);
    m_params.scaraPitch = pitch;
    setLengthFactors(m_params.robotAxes[static_cast<size_t>(screwAxis)], pitch);
}

void Robot::initSyncPositionerCoord()
{
    if (!m_hasExternalAxes) return;
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    const int n = jsonInt(jsonMember(jsonMember(file, "SyncPositionerCoord"), "curSyncPositionerCoordNum"));
    // A negative number selects coordinate 0. Converted directly, -1 would become a huge unsigned
    // index.
    setAndUpdateSyncPositionerCoordTransMatrix(n < 0 ? 0u : static_cast<unsigned>(n));
    if (m_modelProxy) m_modelProxy->setTrackParam(trackParam());
}

// Group 0 is the robot, group 1 its external axes, each counted from 0. Another group or an index
// out of range gives a default JointParam and no error, so the caller cannot tell the two apart by
// the call itself.
JointParam Robot::getJointParam(int group, int axis) const
{
    if (group == 0 && axis >= 0 && axis < m_robotAxisNum && axis < AXIS_TABLE_SIZE)
        return m_params.robotAxes[static_cast<size_t>(axis)].joint;
    if (group == 1 && m_hasExternalAxes && axis >= 0 && axis < m_externalAxisNum && axis < AXIS_TABLE_SIZE)
        return m_params.externalAxes[static_cast<size_t>(axis)].joint;
    return JointParam();
}

// The index runs over the robot axes and then the external axes, as getRobotPara fills them.
// Outside the array the step is 0.
double Robot::maxStepPerCycle(int index) const
{
    return index >= 0 && index < static_cast<int>(m_params.maxStep.size())
               ? m_params.maxStep[static_cast<size_t>(index)]
               : 0.0;
}

// Changes the value in memory and not the model file, so the next getRobotPara puts the stored
// type back. An index out of range is ignored.
void Robot::setBrakeType(int value, int axis)
{
    if (axis >= 0 && axis < AXIS_TABLE_SIZE) m_params.robotAxes[static_cast<size_t>(axis)].brakeType = value;
}

// The three causes are tested one by one, so several messages can go out in one call.
void Robot::reportParamNotReady()
{
    if (!m_linkParamsSet) reportRobotMessage("robotCacl", MessageRecord(MSG_DH_NOT_SET, m_robotNum), true);
    if (!m_cooperationValid) {
        MessageRecord rec;
        rec.setMsg(MSG_EXTERNAL_AXIS_ROBOT_CANNOT_COOPERATE, m_robotNum);
        reportRobotMessage("robotCacl", rec, false);
    }
    if (!m_trackSet) reportRobotMessage("robotCacl", MessageRecord(MSG_TRACK_NOT_SET, m_robotNum), true);
}
