// The robot's safety inputs and signalling outputs on the logical IO ports: the two IO
// quick-stop sources, the safety screen's settings and state, the interference-zone
// outputs, the guard of the external axes after an exception stop, and the reading of the
// per-robot safety settings of config/global.json.
#include <json/value.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/robot_model_proxy.h"
#include "io/logical_io.h"
#include "kinematics/joint_vector.h"
#include "kinematics/kin_status.h"
#include "kinematics/units.h"
#include "robot/job_link.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"

namespace {

constexpr int MSG_IO_STOP_TRIGGERED = 0x2401;
constexpr int MSG_IO_STOP_SHIELD_ENDED = 0x2402;
constexpr int MSG_IO_STOP_RELEASED = 0x2403;
constexpr int CMD_IO_SAFE_SETTINGS = 0x2F33;

// Only 1 turns into 0; every other value, 0 included, turns into 1.
int complementOf(int value) { return value != 1 ? 1 : 0; }

const char* ioStopName(int n) { return n == 1 ? "iostop1" : "iostop2"; }

// Succeeds only when the reader reports 1 and the root is a JSON object, so a file whose root is
// an array counts as a failure. The target is emptied first, so nothing from an earlier read
// lingers in it.
bool readGlobalFile(Json::Value& out)
{
    out = Json::Value();
    return CfgFileBuff::getInstance()->readFileValue(GLOBAL_FILE_PATH, 0, out) == 1 && out.isObject();
}

}  // namespace

// --- IO quick-stop sources ---

void Robot::setQuickStopIOParam(bool enable, const IoStopSettings (&stops)[2], int stopTimeMs, int shieldTime)
{
    // The array counts from 0 while the source numbers count from 1: stops[0] belongs to iostop1.
    for (int n = 0; n < 2; ++n) {
        IoStopRecord& r = m_ioStops[static_cast<size_t>(n)];
        r.port.store(stops[n].port);
        r.value.store(stops[n].value);
        r.outPort.store(stops[n].outPort);
        r.outValue.store(stops[n].outValue);
    }
    // Both sources share one enable, stop time and shield time. They are configured after the
    // records are stored, so a source being enabled already has its new port and value.
    for (int n = 1; n <= 2; ++n) m_stopPathState->configQuickStopSource(ioStopName(n), enable, stopTimeMs, shieldTime);
}

// Compares the live input with the configured value at each call; nothing is latched and the
// enable is not consulted here. A number other than 1 or 2 reads as not triggered.
bool Robot::ioStopTriggered(int n) const
{
    if (n < 1 || n > 2) return false;
    const IoStopRecord& r = m_ioStops[static_cast<size_t>(n - 1)];
    return Dig_IO_Read_In(r.port.load()) == r.value.load();
}

// Acts on state 1 only. Other states leave the output as it is, and ioStopResetOutput is what
// moves it off the alarm value.
void Robot::ioStopAlarmOutput(int n, int state)
{
    if (n < 1 || n > 2 || state != 1) return;
    const IoStopRecord& r = m_ioStops[static_cast<size_t>(n - 1)];
    const int port = r.outPort.load();
    // Port 0 means no output is configured. Reading back first avoids writing again when the
    // output already has the alarm value.
    if (port != 0 && Dig_IO_Read_Out(port) != r.outValue.load()) Dig_IO_Out(port, r.outValue.load());
}

void Robot::ioStopReport(int n, int state, int shieldEnded)
{
    // The shield flag matters only for state 1; any other state is reported as released.
    const int code =
        state == 1 ? (shieldEnded ? MSG_IO_STOP_SHIELD_ENDED : MSG_IO_STOP_TRIGGERED) : MSG_IO_STOP_RELEASED;
    MessageRecord rec;
    rec.setMsg(code, m_robotNum);
    // The record's text is both the template and the result, so setMsg has to run before this.
    formatMessage(rec.text, rec.text, m_robotNum, n);
    sendMsgToTeachBox(rec, true);
    ilog_msg("robot", rec);
}

// Writes the complement of the alarm value without reading back: alarm value 1 gives 0, alarm
// value 0 gives 1. The result is 0 on every path, so it tells the caller nothing.
int Robot::ioStopResetOutput(int n)
{
    if (n < 1 || n > 2) return 0;
    const IoStopRecord& r = m_ioStops[static_cast<size_t>(n - 1)];
    const int port = r.outPort.load();
    log_i("robot", "faultReset[%d]=%d,%d", m_robotNum, port, r.outValue.load());
    if (port != 0) Dig_IO_Out(port, complementOf(r.outValue.load()));
    return 0;
}

void Robot::setQuickStopShield(int n, bool on)
{
    // The range check matters because ioStopName turns any number other than 1 into iostop2;
    // without it, a 3 would shield the second source.
    if (n == 1 || n == 2) m_stopPathState->setQuickStopSourceShield(ioStopName(n), on);
}

int Robot::getQuickStopShield(int n) const
{
    if (n != 1 && n != 2) return 0;
    return getQuickStopSourceShield(ioStopName(n));
}

void Robot::quickStopFaultReset() { m_stopPathState->quickStopFaultReset(); }

// An unknown source name gives 0, the same as a source that is not shielded.
int Robot::getQuickStopSourceShield(const std::string& name) const
{
    const QuickStopSource* src = m_stopPathState->findSource(name);
    return src && src->shielded.load() ? 1 : 0;
}

// Builds the request itself and goes through sendIOSafeCheck, so the pushed settings have the same
// layout as that function's reply. Nothing is sent if the robot number is rejected or there is no
// pendant port.
void Robot::reportIOSafeCheck()
{
    Json::Value request;
    request["robot"] = m_robotNum;
    Json::Value reply;
    if (!sendIOSafeCheck(request, reply) || !pendantPort()) return;
    const std::string text = writeFastJson(reply);
    pushSendCmd(CMD_IO_SAFE_SETTINGS, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

// --- Interference zones ---

void Robot::updateInterferRangeOutputs()
{
    bool any = false;
    for (const InterferRange& z : m_interferRanges) any = any || z.enable;
    // With no zone enabled, the cost of the forward kinematics is spared.
    if (!any || !m_modelProxy) return;
    JointVector joints;
    getActualJointPos(joints);
    JointVector q(joints.size(), 0.0);
    for (int i = 0; i < joints.size(); ++i) q[i] = degToRad(joints[i]);
    JointVector pose(m_cartesianNum, 0.0);
    // If the position cannot be computed, the outputs keep their last state instead of being
    // switched on a guess.
    if (m_modelProxy->calcForwardKin(q, pose) != RBTINTERF_NO_ERROR || pose.size() < 3) return;
    const double x = pose[0], y = pose[1], z = pose[2];
    for (int i = 0; i < INTERFER_RANGE_NUM; ++i) {
        const InterferRange& r = m_interferRanges[static_cast<size_t>(i)];
        if (!r.enable) continue;
        const int now = Dig_IO_Read_Out(r.port);
        if (now < 0) continue;  // no such output
        if (isInInterferRange(i, x, y, z)) {
            if (now != r.value) Dig_IO_Out(r.port, r.value);
        } else if (now == r.value) {
            // Both branches write only on a change. With a zone value of 1, entering turns a 0
            // into 1 and leaving turns the 1 back into 0; outside the zone, an output that holds
            // another value is left alone.
            Dig_IO_Out(r.port, complementOf(r.value));
        }
    }
}

// --- Exception stop of the external axes ---

bool Robot::checkExceptionStopSync(const double* positions)
{
    if (m_externalAxisNum <= 0) return true;
    const int n = std::min(m_externalAxisNum, static_cast<int>(m_exceptionStopPos.size()));
    for (int k = 0; k < n; ++k) {
        const double step = positions[k] - m_exceptionStopPos[static_cast<size_t>(k)];
        // External axes are numbered after the robot's own: with 6 robot axes, k = 0 asks for the
        // limit of axis index 6.
        const double limit = maxStepPerCycle(m_robotAxisNum + k);
        // Allows 11% above the limit: with a limit of 10, a step of 11 passes and one of 11.2
        // fails.
        if (std::fabs(step) - limit > 0.11 * limit) {
            log_i("robot", "SyncAxis:%d,record_vel=%f,exceptionStop.velMax=%f, pos=%f, exceptionStop.pos=%f", k + 1,
                  step, limit, positions[k], m_exceptionStopPos[static_cast<size_t>(k)]);
            return false;
        }
    }
    // A second loop, so that a rejected set of positions changes no record, even when only the
    // last axis is over. The step is taken before the old position is overwritten.
    for (int k = 0; k < n; ++k) {
        m_exceptionStopStep[static_cast<size_t>(k)] = positions[k] - m_exceptionStopPos[static_cast<size_t>(k)];
        m_exceptionStopPos[static_cast<size_t>(k)] = positions[k];
    }
    return true;
}

// --- Settings of config/global.json ---

bool sendIOSafeCheck(const Json::Value& request, Json::Value& reply)
{
    const int robot = jsonInt(jsonMember(request, "robot"));
    const int count = ControllerState::get().m_robotSum.load();
    // Robot numbers run from 1 to the configured count; outside that the reply stays untouched.
    if (robot < 1 || robot > count) return false;
    log_i("ioControl", "检测并读取IO安全监测配置参数文件");
    Json::Value file;
    readGlobalFile(file);
    const Json::Value& safe = jsonElement(jsonMember(file, "safe"), static_cast<Json::ArrayIndex>(robot - 1));
    reply["robot"] = request["robot"];
    const Json::Value& screen = jsonMember(safe, "safeScreen");
    // Values are copied as the file has them. A missing key becomes null here, while
    // applyRobotSafeSettings puts a default in its place.
    for (const char* key : {"enable", "port1", "value1", "port2", "value2"}) reply["safeScreen"][key] = screen[key];
    const Json::Value& stop = jsonMember(safe, "quickStop");
    for (const char* key : {"enable", "port1", "value1", "port2", "value2", "time", "shieldTime"})
        reply["quickStop"][key] = stop[key];
    // The shield flags are the robot's live state, not file content, and read false when there is
    // no such robot.
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    reply["quickStop"]["shieldFlag1"] = r && r->getQuickStopShield(1) != 0;
    reply["quickStop"]["shieldFlag2"] = r && r->getQuickStopShield(2) != 0;
    return true;
}

void applyRobotSafeSettings(Robot& robot, const Json::Value& entry)
{
    const Json::Value& stop = jsonMember(entry, "quickStop");
    const auto num = [&](const Json::Value& v, const char* key, int fallback) {
        return jsonInt(jsonMember(v, key), fallback);
    };
    // Initialised by position: port, value, output port, output value. This order has to match the
    // declaration of the struct. Ports default to 0 and values to 1.
    const Robot::IoStopSettings stops[2] = {{num(stop, "port1", 0), num(stop, "value1", 1),
                                             num(stop, "quickStopOut1", 0), num(stop, "quickStopOutValue1", 1)},
                                            {num(stop, "port2", 0), num(stop, "value2", 1),
                                             num(stop, "quickStopOut2", 0), num(stop, "quickStopOutValue2", 1)}};
    robot.setQuickStopIOParam(jsonBool(jsonMember(stop, "enable")), stops, num(stop, "time", 100),
                              num(stop, "shieldTime", 30));
    const Json::Value& screen = jsonMember(entry, "safeScreen");
    robot.setSafeScreenParam(jsonBool(jsonMember(screen, "enable")), num(screen, "port1", 0), num(screen, "value1", 1),
                             num(screen, "port2", 0), num(screen, "value2", 1));
    const Json::Value& teachBox = jsonMember(entry, "teachBoxState");
    robot.setTeachBoxStateOut(num(teachBox, "teachBoxStateOut", 0), num(teachBox, "teachBoxStateOutValue", 1));
    robot.setMainJobFirstLineOut(num(jsonMember(entry, "outPort"), "mainJobFirstLine", 0));
}

void readRobotSafeSettings()
{
    Json::Value file;
    // On a failed read the robots keep the settings they already have.
    if (!readGlobalFile(file)) {
        log_e("ioControl", "%s读取失败", GLOBAL_FILE_PATH);
        return;
    }
    const Json::Value& safe = jsonMember(file, "safe");
    // Robot n takes entry n - 1 of the array, and numbers without a robot are skipped.
    for (int n = 1; n <= MAX_ROBOT_NUM; ++n) {
        const std::shared_ptr<Robot> r = robotOfNumber(n);
        if (r) applyRobotSafeSettings(*r, jsonElement(safe, static_cast<Json::ArrayIndex>(n - 1)));
    }
}

void readIOControlData() { remoteHooks().readIOControlData(); }

// --- Stop time and the main program's first-line output ---

int Robot::calcStopTimeMS() const
{
    const IRobotJob* job = its_RobotJob.get();
    if (!job) return 0;
    const int pl = job->jobRunState().plLevel.load();
    const double speed = job->jobRunState().speedRatio.load();
    // A ratio of 0 is what a job leaves after a non-motion instruction, not an endless stop.
    if (pl == 0 || speed == 0.0 || !std::isfinite(speed)) return 0;
    // The larger factor gives the longer, more cautious time.
    const double factor = std::max(m_cartAccReciprocal, m_minJointAccReciprocal);
    // For example, level 5, 100 stop cycles, factor 1 and ratio 0.5 give 1000; halving the ratio
    // doubles the time.
    const double ms = static_cast<double>(pl) * m_stopCycles * factor / speed;
    if (!std::isfinite(ms)) return 0;
    // Converting a double beyond the range of int is undefined in C++, so such values are clamped
    // by sign first.
    if (std::fabs(ms) >= static_cast<double>(std::numeric_limits<int>::max())) return ms > 0 ? INT_MAX : INT_MIN;
    return static_cast<int>(ms);
}

void Robot::mainProgramFirstLineIoOutput(const std::string& name, int line)
{
    std::string mainName, current;
    // Without a job both names stay empty, and the test below then yields off.
    if (const IRobotJob* job = its_RobotJob.get()) {
        mainName = job->mainProgramName();
        current = job->continueRunRecord().currentJob;
    }
    const int teachState = ControllerState::get().m_teachState.load();
    log_i("robot", "主程序首行输出(mainProgramName:%s, jobname:%s, num:%d, currentRunName:%s, teachState:%d)",
          mainName.c_str(), name.c_str(), line, current.c_str(), teachState);
    const bool on =
        !mainName.empty() && name == mainName && (line == 1 || name != current) && teachState != MODE_REMOTE;
    // The state is stored even when no port is configured; with one, the output is written at
    // every call, for off as well as on.
    m_firstLineState.store(on ? 1 : 0);
    const int port = m_firstLineOutPort.load();
    if (port != 0) Dig_IO_Out(port, on ? 1 : 0);
}
