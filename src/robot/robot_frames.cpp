// The robot's current tool and user frame and their transforms in the kinematic model.
#include <unistd.h>

#include <string>

#include <json/json.h>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"

namespace {

void sendCurrentFrame(int code, const char* key, int robotNum, int number)
{
    if (!pendantPort()) return;
    Json::Value v;
    v["robot"] = robotNum;
    v[key] = number;
    const std::string text = writeFastJson(v);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

int currentNumberOf(const UserFrameVector& frames, const char* section, const char* key)
{
    Json::Value file;
    if (!CfgFileBuff::getInstance()->readFileValue(frames.fileName(), frames.fileID(), file)) return 0;
    return jsonInt(jsonMember(jsonMember(file, section), key));
}

}  // namespace

void Robot::setCurToolNum(int tool)
{
    m_curToolNum = tool;
    sendCurrentFrame(0x380c, "curToolNum", m_robotNum, tool);
}

void Robot::setCurUserNum(int user)
{
    m_curUserNum = user;
    sendCurrentFrame(0x3c0c, "curUserNum", m_robotNum, user);
}

void Robot::loadCurTool()
{
    setCurToolNum(currentNumberOf(m_toolFrames, "Tool", "curToolNum"));
    updateToolTransMatrix();
}

void Robot::loadCurUserFrame()
{
    setCurUserNum(currentNumberOf(m_userFrames, "User", "curUserNum"));
    updateUserTransMatrix();
}

void Robot::updateToolTransMatrix()
{
    log_i("robot", "机器人%d工具手更新为%d", m_robotNum, m_curToolNum);
    updateToolTransMatrix(m_toolFrames.readOneFrame(m_curToolNum - 1));
}

void Robot::updateToolTransMatrix(const FrameValues& f)
{
    log_i("robot", "机器人%d工具坐标更新为%f,%f,%f,%f,%f,%f", m_robotNum, f.x, f.y, f.z, f.A, f.B, f.C);
    const double frame[6] = {f.x, f.y, f.z, f.A, f.B, f.C};
    if (m_modelProxy) m_modelProxy->updateToolTransMatrix(frame);
}

void Robot::updateUserTransMatrix()
{
    log_i("robot", "机器人%d用户坐标更新为%d", m_robotNum, m_curUserNum);
    updateUserTransMatrix(m_userFrames.readOneFrame(m_curUserNum - 1));
}

void Robot::updateUserTransMatrix(const FrameValues& f)
{
    log_i("robot", "机器人%d用户坐标更新为%f,%f,%f,%f,%f,%f", m_robotNum, f.x, f.y, f.z, f.A, f.B, f.C);
    const double frame[6] = {f.x, f.y, f.z, f.A, f.B, f.C};
    if (m_modelProxy) m_modelProxy->updateUserTransMatrix(frame);
}

// --- Cylinder-intersection parameter sets ---

namespace {

bool hasCylinderEntry(const Json::Value& file, int n)
{
    const Json::Value& data = jsonMember(jsonMember(file, "CylinderIntersectWelding"), "data");
    return n >= 0 && data.isArray() && static_cast<Json::ArrayIndex>(n) < data.size() &&
           data[static_cast<Json::ArrayIndex>(n)].isObject();
}

const Json::Value& cylinderEntry(const Json::Value& file, int n)
{
    return jsonElement(jsonMember(jsonMember(file, "CylinderIntersectWelding"), "data"),
                       static_cast<Json::ArrayIndex>(n < 0 ? 0 : n));
}

}  // namespace

bool Robot::updateCylinderIntersectParamAndTransMatrix()
{
    const int n = m_curCylinderIntersectNum;
    log_i("robot", "机器人%d相贯线工件坐标更新为%d", m_robotNum, n);
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    if (!hasCylinderEntry(file, n)) return false;
    const Json::Value& entry = cylinderEntry(file, n);
    const Json::Value& coord = jsonMember(entry, "WorkPieceCoord");
    double frame[6];
    for (int i = 0; i < 6; ++i) frame[i] = jsonDouble(jsonElement(coord, static_cast<Json::ArrayIndex>(i)));
    const Json::Value& line = jsonMember(entry, "CylinderIntersectLineParam");
    const double param[4] = {jsonDouble(jsonMember(line, "R")), jsonDouble(jsonMember(line, "r")),
                             jsonDouble(jsonMember(line, "e")), degToRad(jsonDouble(jsonMember(line, "alpha")))};
    passCylinderIntersectParam(frame, param);
    return true;
}

bool Robot::updateCylinderIntersectParamWithSyncPositioner()
{
    const int n = m_curCylinderIntersectNum;
    log_i("robot", "机器人%d带变位机相贯线参数表更新为%d", m_robotNum, n);
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    if (!hasCylinderEntry(file, n)) return false;
    const Json::Value& entry = cylinderEntry(file, n);
    const double angles[2] = {degToRad(jsonDouble(jsonMember(entry, "startAngle"))),
                              degToRad(jsonDouble(jsonMember(entry, "totalAngle")))};
    const Json::Value& gun = jsonMember(entry, "WeldingGunParam");
    const Json::Value& hfhq = jsonMember(gun, "pos_hf_hq");
    const double gunValues[6] = {jsonDouble(jsonMember(gun, "alpha")), jsonDouble(jsonMember(gun, "beta")),
                                 jsonDouble(jsonMember(gun, "gama")),  jsonDouble(jsonElement(hfhq, 0)),
                                 jsonDouble(jsonElement(hfhq, 1)),     jsonDouble(jsonElement(hfhq, 2))};
    passSyncCylinderIntersectParam(angles, gunValues);
    return true;
}

// --- Positioner coordinates and track ---

bool Robot::setAndUpdateSyncPositionerCoordTransMatrix(unsigned n)
{
    log_i("robot", "机器人%d变位机坐标更新为%d", m_robotNum, static_cast<int>(n));
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    if (n > static_cast<unsigned>(m_syncGroupSum)) {
        sendMsgToTeachBox(MessageRecord(MSG_EXTERNAL_AXIS_GROUP_WRONG, m_robotNum), false);
        return false;
    }
    const Json::Value& data = jsonMember(jsonMember(file, "SyncPositionerCoord"), "data");
    m_curSyncPositionerCoordNum = static_cast<int>(n);
    if (n > 0) {
        const int type = n <= 3 ? m_syncType[n - 1] : 0;
        if (type == 1 || type == 2) {
            m_syncCalibrated[n - 1] = jsonBool(jsonMember(jsonElement(data, n), "calibrateResult"));
            if (!m_syncCalibrated[n - 1])
                sendMsgToTeachBox(MessageRecord(MSG_EXTERNAL_AXIS_NOT_CALIBRATED, m_robotNum), false);
        } else {
            m_curSyncPositionerCoordNum = 0;
            sendMsgToTeachBox(MessageRecord(MSG_TRACK_NOT_NEEDED, m_robotNum), false);
        }
    }
    const int c = m_curSyncPositionerCoordNum;
    const Json::Value& results = jsonMember(jsonElement(data, static_cast<Json::ArrayIndex>(c)), "resultArray");
    double first[6], second[6];
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        first[i] = jsonDouble(jsonElement(jsonElement(results, 0), i));
        second[i] = jsonDouble(jsonElement(jsonElement(results, 1), i));
    }
    passSyncPositionerFrames(c, first, second);
    return c == static_cast<int>(n);
}

bool Robot::isSyncPositionerCalibrated() const
{
    const int c = m_curSyncPositionerCoordNum;
    return c == 0 || (c >= 1 && c <= 3 && m_syncCalibrated[static_cast<size_t>(c - 1)]);
}

TrackParam Robot::trackParam() const
{
    TrackParam t;
    t.enabled = m_trackEnabled;
    t.calibrated = m_trackCalibrated;
    t.axis = m_trackAxis;
    for (int i = 0; i < 3; ++i) t.ratio[i] = m_trackRatio[static_cast<size_t>(i)];
    return t;
}

void Robot::setSyncTrackParam(const TrackParam& track)
{
    m_trackEnabled = track.enabled;
    m_trackCalibrated = track.calibrated;
    m_trackAxis = track.axis;
    for (int i = 0; i < 3; ++i) m_trackRatio[static_cast<size_t>(i)] = track.ratio[i];
    if (m_modelProxy) m_modelProxy->setTrackParam(track);
    const double y = track.ratio[1];
    if (track.axis >= 0 && track.axis < AXIS_TABLE_SIZE && y != 0.0) {
        AxisTable& a = m_params.externalAxes[static_cast<size_t>(track.axis)];
        a.v = y / 360.0;
        a.u = 360.0 / y;
    }
}

// --- SCARA hand system and target checks ---

void Robot::setHandSystem(const JointVector& j)
{
    const int elbow = typeRow(m_robotType).elbowJoint;
    if (elbow < 0) return;
    if (static_cast<int>(j.size()) <= elbow) return;
    if (j[elbow] > 0)
        m_handSystem = 2;
    else if (j[elbow] < 0)
        m_handSystem = 1;
    log_i("robot", "机器人%dhandSystem设置为%d", m_robotNum, m_handSystem);
}

bool Robot::checkMoveHandSystem(int coordType, int handSystem, bool jointMove)
{
    if (typeRow(m_robotType).elbowJoint < 0) return true;
    if (coordType == 0 && jointMove) return true;
    if (handSystem == 0 || handSystem == m_handSystem) return true;
    planningErrorStop(MessageRecord(MSG_WRONG_HAND, m_robotNum));
    return false;
}

bool Robot::checkPosCoordMatch(const IkConfig& target, int coordType)
{
    if (coordType == 0) return true;
    const int tool = target.words[1];
    const int user = target.words[2];
    MessageRecord rec;
    if (coordType == 3 && user != 0 && user != m_curUserNum) {
        rec.setMsgParam(MSG_WRONG_USER_FRAME, m_robotNum, user);
        formatMessage(rec.text, rec.text, m_robotNum, user, m_curUserNum);
    } else if (tool != 0 && tool != m_curToolNum) {
        rec.setMsgParam(MSG_WRONG_TOOL_FRAME, m_robotNum, tool);
        formatMessage(rec.text, rec.text, m_robotNum, tool, m_curToolNum);
    } else {
        return true;
    }
    planningErrorStop(rec);
    return false;
}

int Robot::stopAndPowerOff()
{
    // Run state 1 makes the deadman release below power the drives off.
    Robot_Group_State.store(RUN_STOPPED);
    MotionState.store(MOTION_NONE);
    // The arc, the laser and the spray go off with the drives, not only when the job is
    // cleared after them.
    ProcessHooks::get().stopProcessOutputs(m_robotNum);
    Man_End();
    return 0;
}

void Robot::requestJogStop()
{
    if (!m_jog.jogContinue.load()) return;
    log_i("jogMove", "机器人%d请求停止点动", m_robotNum);
    m_jog.jogStopRequest.store(true);
}

void Robot::planningErrorStop(const MessageRecord& record)
{
    // Outside teach mode the motion already queued runs out first.
    if (ControllerState::get().m_teachState.load() != 0) waitForQueuedMotion();
    interpError.store(true);
    restartMark.store(true);
    Robot_Group_State.store(RUN_STOPPED);
    MotionState.store(MOTION_NONE);
    stopAndPowerOff();
    reportRobotMessage("robotCacl", record, false);
    sem_post(&m_ringSems[semCalcDone]);
    sem_post(&m_ringSems[semFreeSegments]);
}

// --- Calls into the kinematic model ---

void Robot::passCylinderIntersectParam(const double frame[6], const double param[4])
{
    if (m_modelProxy) m_modelProxy->updateCylinderIntersectParam(frame, param);
}

void Robot::passSyncCylinderIntersectParam(const double angles[2], const double gun[6])
{
    if (m_modelProxy) m_modelProxy->updateSyncCylinderIntersectParam(angles, gun);
}

void Robot::passSyncPositionerFrames(int n, const double first[6], const double second[6])
{
    if (m_modelProxy) m_modelProxy->updateSyncPositionerTransMatrix(n, first, second);
}
