// The job editor's cursor operations of remote teaching: reading and moving the current line
// and point, teaching and setting points, changing simple IO lines, inserting and deleting
// lines after the cursor, and the runs and moves queued as pendant commands. Instructions are
// read and changed through their JSON form, so each kind keeps its own rules for its values.
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/time_util.h"
#include "joblang/command.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"
#include "jobs/job_edit.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

constexpr int TYPE_MOVJ = 1;
constexpr int TYPE_MOVL = 2;
constexpr int TYPE_TIMER = 7;
constexpr int TYPE_WAIT = 8;
constexpr int TYPE_DOUT = 16;
constexpr int KEY_TYPE_DIN = 7;
constexpr int LOGIC_EQUAL = 1;
constexpr int CMD_STOP = 0x2401;
constexpr int CMD_START = 0x2501;
constexpr int CMD_MOVE_TO_POINT = 0x3003;

std::string nowText() { return formatCurrentTime("%Y.%m.%d %H:%M:%S"); }

std::string pointName(uint32_t key)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c%03u", joblang::positionKeyLetter(key), joblang::positionKeyNumber(key) % 1000);
    return buf;
}

void queueCommand(int code, const Json::Value& json)
{
    const std::string text = writeFastJson(json);
    pushRecvCmd(code, static_cast<int>(text.size()), text.c_str(), false);
}

}  // namespace

// --- Helpers, m_mutex held ---

Command* JobEdit::lineAt(int index) const
{
    if (!m_program || index < 0 || index >= m_program->getCommandCount()) return nullptr;
    return m_program->getCommandAt(index);
}

int JobEdit::pointKeyAt(int index) const
{
    const Command* command = lineAt(index);
    return command ? command->getPositionId() : 0;
}

bool JobEdit::isPointLine(int index) const
{
    const char letter = joblang::positionKeyLetter(static_cast<uint32_t>(pointKeyAt(index)));
    return letter == 'P' || letter == 'G';
}

bool JobEdit::isEditableIoLine(const Command& command) const
{
    const Json::Value json = command.toJson();
    switch (command.type) {
    case TYPE_TIMER: return jsonInt(json["desType"]) == 0;
    case TYPE_DOUT: return json["groupType"].asString() == "OT#" && !json["valueIsVariant"].asBool();
    case TYPE_WAIT: {
        const Json::Value& c = json["waitCondition"];
        return c.isObject() && jsonInt(c["keyType"]) == KEY_TYPE_DIN && jsonInt(c["logicType"]) == LOGIC_EQUAL &&
               jsonInt(c["desType"]) == 0;
    }
    default: return false;
    }
}

RobotPos* JobEdit::localPos() const { return m_program ? m_program->findPos('P', m_localPosNumber) : nullptr; }

int JobEdit::selectedCoord() const
{
    const int current = ControllerState::get().m_robotNumber.load();
    std::shared_ptr<RobotJob> job = getRobotJob(current);
    return job ? job->m_state.jogCoord.load() : 0;
}

bool JobEdit::actualPos(int coordType, double out[7]) const
{
    std::shared_ptr<RobotJob> job = getRobotJob(ControllerState::get().m_robotNumber.load());
    std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    for (int i = 0; i < 7; ++i) out[i] = 0.0;
    return robot && robot->getCurrentPos(out, coordType);
}

// values: six axis values, or null to take the robot's actual position in the point's type;
// data: the point's first 14 values. False, with data untouched, when no actual position is read.
bool JobEdit::fillPointValues(double* data, const double* values, int coordType, int config, bool useCoord) const
{
    double actual[7];
    if (useCoord) {
        data[0] = coordType;
        data[1] = coordType != 0 ? 1 : 0;
        data[2] = config;
    } else if (!actualPos(static_cast<int>(data[0]), actual)) {
        return false;
    }
    for (int i = 0; i < 6; ++i) data[7 + i] = values ? values[i] : actual[i];
    return true;
}

bool JobEdit::writePointValues(int index, const double* values, int coordType, int config, bool useCoord)
{
    const uint32_t key = static_cast<uint32_t>(pointKeyAt(index));
    const char letter = joblang::positionKeyLetter(key);
    if (letter == 'P') {
        RobotPos* pos = m_program->findPos('P', static_cast<int>(joblang::positionKeyNumber(key)));
        if (!pos || !fillPointValues(pos->data, values, coordType, config, useCoord)) return false;
        save(nowText());
        markEdited();
        return true;
    }
    if (letter == 'G') {
        // A global position belongs to the robot, not to the job: neither saved nor marked.
        std::shared_ptr<RobotJob> job = getRobotJob(m_robot);
        const std::string name = pointName(key);
        double global[14];
        if (!job || !job->hasGlobalPosition(name) || !job->getGlobalPosition(name, global)) return false;
        if (!fillPointValues(global, values, coordType, config, useCoord)) return false;
        return job->setGlobalPosition(name, global);
    }
    return false;
}

bool JobEdit::writeLocalValues(const double* values, int coordType, int config, bool useCoord)
{
    RobotPos* pos = localPos();
    if (!pos || !fillPointValues(pos->data, values, coordType, config, useCoord)) return false;
    save(nowText());
    markEdited();
    return true;
}

void JobEdit::insertAfterCursor(Json::Value cmd, bool movesPoint)
{
    const int pos = m_currentLine + 1;
    Json::Value request;
    request["cmd"] = std::move(cmd);
    request["time"] = nowText();
    request["pos"] = pos;
    if (insertJobCommand(request) == 1) {
        m_currentLine = pos;
        if (movesPoint) m_currentPosLine = pos;
        if (pos - 1 < m_runLine && m_runLine < m_program->getCommandCount() - 2) ++m_runLine;
    }
    jobedit::updateModbusJobRegisters(m_robot);
}

// --- Reading ---

std::string JobEdit::getCurrentLineText() const
{
    Lock lock(m_mutex);
    const Command* command = lineAt(m_currentLine);
    return command ? command->toString() : std::string();
}

std::string JobEdit::getCurrentPosName() const
{
    Lock lock(m_mutex);
    const int key = pointKeyAt(m_currentPosLine);
    return key != 0 ? pointName(static_cast<uint32_t>(key)) : std::string("NAN");
}

void JobEdit::getCurrentPosValues(double out[14]) const
{
    Lock lock(m_mutex);
    const uint32_t key = static_cast<uint32_t>(pointKeyAt(m_currentPosLine));
    const char letter = joblang::positionKeyLetter(key);
    if (letter == 'P') {
        if (const RobotPos* pos = m_program->findPos('P', static_cast<int>(joblang::positionKeyNumber(key))))
            std::copy(pos->data, pos->data + 14, out);
    } else if (letter == 'G') {
        std::shared_ptr<RobotJob> job = getRobotJob(m_robot);
        const std::string name = pointName(key);
        double global[14];
        if (job && job->hasGlobalPosition(name) && job->getGlobalPosition(name, global))
            std::copy(global, global + 14, out);
    }
}

std::string JobEdit::getCurrentLocalPosName() const
{
    Lock lock(m_mutex);
    if (!localPos()) return "NAN";
    return pointName(joblang::makePositionKey('P', static_cast<uint32_t>(m_localPosNumber)));
}

void JobEdit::getCurrentLocalPosValues(double out[14]) const
{
    Lock lock(m_mutex);
    if (const RobotPos* pos = localPos()) std::copy(pos->data, pos->data + 14, out);
}

void JobEdit::getCurrentLineIoParams(int& port, int& value, float& time) const
{
    port = 0;
    value = 0;
    time = 0.0f;
    Lock lock(m_mutex);
    const Command* command = lineAt(m_currentLine);
    if (!command || !isEditableIoLine(*command)) return;
    const Json::Value json = command->toJson();
    if (command->type == TYPE_TIMER) {
        time = static_cast<float>(json["duration"].asDouble());
    } else if (command->type == TYPE_DOUT) {
        port = jsonInt(json["portId"]);
        value = jsonInt(json["portValue"]);
    } else {
        const Json::Value& c = json["waitCondition"];
        port = jsonInt(c["inNumLeft"]);
        value = c["desValue"].asString() == "0" ? 0 : 1;
        time = static_cast<float>(json["duration"].asDouble());
    }
}

bool JobEdit::isCurrentLineEditable() const
{
    Lock lock(m_mutex);
    const Command* command = lineAt(m_currentLine);
    if (!command) return false;
    if (command->getPositionId() != 0) return isPointLine(m_currentLine);
    return isEditableIoLine(*command);
}

int JobEdit::getLocalPosCount() const
{
    Lock lock(m_mutex);
    return m_program ? static_cast<int>(m_program->getPositionTable().entries().size()) : 0;
}

int JobEdit::currentLineIndex() const
{
    Lock lock(m_mutex);
    return m_currentLine;
}

int JobEdit::currentPosLineIndex() const
{
    Lock lock(m_mutex);
    return m_currentPosLine;
}

int JobEdit::runLine() const
{
    Lock lock(m_mutex);
    return m_runLine;
}

int JobEdit::localPosNumber() const
{
    Lock lock(m_mutex);
    return m_localPosNumber;
}

// --- Cursor moves ---

bool JobEdit::nextCurrentPos()
{
    Lock lock(m_mutex);
    if (!m_program) return false;
    for (int i = m_currentPosLine + 1; i < m_program->getCommandCount() - 1; ++i) {
        if (isPointLine(i)) {
            m_currentPosLine = i;
            return true;
        }
    }
    return false;
}

bool JobEdit::prevCurrentPos()
{
    Lock lock(m_mutex);
    if (!m_program) return false;
    for (int i = m_currentPosLine - 1; i > 0; --i) {
        if (isPointLine(i)) {
            m_currentPosLine = i;
            return true;
        }
    }
    return false;
}

bool JobEdit::syncCurrentPosToLine()
{
    Lock lock(m_mutex);
    if (!m_program || !isPointLine(m_currentLine)) return false;
    m_currentPosLine = m_currentLine;
    return true;
}

bool JobEdit::nextLocalPos()
{
    Lock lock(m_mutex);
    if (!m_program || m_localPosNumber >= getLocalPosCount()) return false;
    ++m_localPosNumber;
    return true;
}

bool JobEdit::prevLocalPos()
{
    Lock lock(m_mutex);
    if (!m_program || m_localPosNumber <= 1) return false;
    --m_localPosNumber;
    return true;
}

bool JobEdit::selectLocalPos(int n)
{
    Lock lock(m_mutex);
    if (!m_program || n < 1 || n > getLocalPosCount()) return false;
    m_localPosNumber = n;
    return true;
}

void JobEdit::syncRunLine(const std::string&, int line)
{
    if (isConnected() && ControllerState::get().m_teachState.load() != MODE_REMOTE) return;
    Lock lock(m_mutex);
    if (!m_program) return;
    m_currentLine = std::min(m_runStartLine, m_program->getCommandCount() - 1);
    syncCurrentPosToLine();
    m_runLine = line;
    jobedit::updateModbusJobRegisters(m_robot);
}

// --- Points ---

bool JobEdit::teachCurrentPos()
{
    Lock lock(m_mutex);
    return m_program && writePointValues(m_currentPosLine, nullptr, 0, 0, false);
}

bool JobEdit::teachCurrentLocalPos()
{
    Lock lock(m_mutex);
    return m_program && writeLocalValues(nullptr, 0, 0, false);
}

bool JobEdit::setCurrentPos(int coordType, int config, const float values[6])
{
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = values[i];
    Lock lock(m_mutex);
    return m_program && writePointValues(m_currentPosLine, v, coordType, config, true);
}

bool JobEdit::setCurrentLocalPos(int coordType, int config, const float values[6])
{
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = values[i];
    Lock lock(m_mutex);
    return m_program && writeLocalValues(v, coordType, config, true);
}

// --- IO lines ---

bool JobEdit::modifyCurrentIoCommand(int port, int value, float time)
{
    Lock lock(m_mutex);
    const Command* command = lineAt(m_currentLine);
    if (!command || m_currentLine == 0 || m_currentLine >= m_program->getCommandCount() - 1 ||
        !isEditableIoLine(*command))
        return false;
    Json::Value json = command->toJson();
    if (command->type == TYPE_TIMER) {
        json["duration"] = static_cast<double>(time);
    } else if (command->type == TYPE_DOUT) {
        json["portId"] = port;
        json["portValue"] = value;
    } else {
        Json::Value& c = json["waitCondition"];
        c["key"] = "DIN" + std::to_string(port);
        c["inNumLeft"] = port;
        c["desValue"] = value != 0 ? "1" : "0";
        json["duration"] = static_cast<double>(time);
    }
    std::unique_ptr<Command> changed(joblang::createCommandFromJson(json, m_program.get()));
    if (!changed) return false;
    m_program->eraseCommandAt(m_currentLine);
    m_program->insertCommandAt(m_currentLine, changed.release());
    save(nowText());
    markEdited();
    return true;
}

// --- Inserting and deleting ---

void JobEdit::insertMoveCommand(bool linear, int speed, int pl)
{
    Lock lock(m_mutex);
    if (!m_program) return;
    const int type = linear ? TYPE_MOVL : TYPE_MOVJ;
    std::unique_ptr<Command> fresh(joblang::makeCommand(type));
    if (!fresh) return;
    Json::Value cmd = fresh->toJson();
    if (linear) {
        cmd["velocity"] = std::max(speed, 1);
        cmd["vUnit"] = 1;
        const int ramp = speed > 100 ? std::min(speed / 10, 100) : 10;
        cmd["acc"] = ramp;
        cmd["dec"] = ramp;
    } else {
        cmd["velocity"] = std::min(speed, 100);
        cmd["vUnit"] = 2;
        const int ramp = std::min(std::max(speed, 20), 100);
        cmd["acc"] = ramp;
        cmd["dec"] = ramp;
    }
    cmd["pl"] = std::min(pl, 5);
    const int counter = m_program->getPosCount('P');
    const int number = counter > 0 ? counter : 1;
    const int coord = selectedCoord();
    double actual[7];
    actualPos(coord, actual);
    RobotPos pos;
    pos.key = joblang::makePositionKey('P', static_cast<uint32_t>(number));
    pos.ctype = 'P';
    for (double& v : pos.data) v = 0.0;
    pos.data[0] = coord;
    pos.data[1] = coord != 0 ? 1 : 0;
    for (int i = 0; i < 7; ++i) pos.data[7 + i] = actual[i];
    cmd["positionId"] = static_cast<int>(pos.key);
    cmd["RobotPos"] = pos.toJson();
    insertAfterCursor(cmd, true);
}

void JobEdit::insertTimerCommand(float time)
{
    Json::Value cmd;
    cmd["type"] = TYPE_TIMER;
    cmd["duration"] = static_cast<double>(time);
    cmd["desType"] = 0;
    cmd["desValue"] = "";
    Lock lock(m_mutex);
    if (m_program) insertAfterCursor(cmd, false);
}

void JobEdit::insertDoutCommand(int port, int value)
{
    if (port <= 0) return;
    Json::Value cmd;
    cmd["type"] = TYPE_DOUT;
    cmd["groupType"] = "OT#";
    cmd["portId"] = port;
    cmd["portValue"] = value;
    cmd["valueIsVariant"] = false;
    cmd["varName"] = "";
    cmd["group"] = -1;
    cmd["groupValue"] = -1;
    Lock lock(m_mutex);
    if (m_program) insertAfterCursor(cmd, false);
}

void JobEdit::insertWaitCommand(int port, int value, float time)
{
    if (port <= 0 || time < 0) return;
    Json::Value cmd;
    cmd["type"] = TYPE_WAIT;
    cmd["duration"] = static_cast<double>(time);
    cmd["desType"] = 0;
    cmd["desValue"] = "0";
    Json::Value& c = cmd["waitCondition"];
    c["keyType"] = KEY_TYPE_DIN;
    c["key"] = "DIN" + std::to_string(port);
    c["inNumLeft"] = port;
    c["inNumRight"] = 0;
    c["logicType"] = LOGIC_EQUAL;
    c["desType"] = 0;
    c["desValue"] = value != 0 ? "1" : "0";
    Lock lock(m_mutex);
    if (m_program) insertAfterCursor(cmd, false);
}

void JobEdit::deleteCurrentLine()
{
    Lock lock(m_mutex);
    if (!m_program || !isCurrentLineEditable()) return;
    const int n = m_currentLine;
    Json::Value request;
    request["pos"] = n;
    request["time"] = nowText();
    if (m_currentLine == m_currentPosLine && !prevCurrentPos()) m_currentPosLine = 0;
    m_currentLine = n - 1;
    deleteJobCommand(request);
    if (n < m_runLine) --m_runLine;
    jobedit::updateModbusJobRegisters(m_robot);
}

// --- Runs and moves, as pendant commands ---

// A stop of whatever runs, then a start of the edited job at line (the teach state's run).
void JobEdit::queueRunFrom(int line)
{
    m_runStartLine = line;
    Json::Value stop;
    stop["type"] = 0;
    stop["robot"] = m_robot;
    queueCommand(CMD_STOP, stop);
    Json::Value start;
    start["robot"] = m_robot;
    start["jobname"] = m_jobName;
    // The start command reads the job's suffix; the editor's job is the one to run.
    start["suffixname"] = m_jobSuffix;
    start["line"] = line;
    start["teachState"] = 0;
    queueCommand(CMD_START, start);
}

void JobEdit::stepRunCurrentLine()
{
    Lock lock(m_mutex);
    if (!m_program) return;
    queueRunFrom(m_runLine);
}

void JobEdit::runToCurrentPos()
{
    Lock lock(m_mutex);
    if (!m_program || pointKeyAt(m_currentPosLine) == 0) return;
    queueRunFrom(m_currentPosLine);
}

void JobEdit::runToCurrentLocalPos()
{
    Lock lock(m_mutex);
    const RobotPos* pos = localPos();
    if (!pos) return;
    Json::Value move;
    move["RobotPos"] = pos->toJson();
    move["robot"] = m_robot;
    queueCommand(CMD_MOVE_TO_POINT, move);
}
