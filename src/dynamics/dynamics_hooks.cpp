// The dynamics' doors into the core: the process-hook slot, the bus cycle's seam and the
// settings requests of the pendant.
#include <json/json.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dynamics/drag_replay.h"
#include "dynamics/dynamics.h"
#include "dynamics/identification_trajectory.h"
#include "dynamics/sim_plant.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "motion/cycle.h"
#include "robot/axis_monitors.h"
#include "robot/craft_commands.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

constexpr const char* kCraft = "dynamics";
constexpr int MSG_FILE_RW_FAILED = 0x4111;
constexpr int MSG_TORQUE_FEEDFORWARD_MISSING = 0x4327;
constexpr int MSG_SIX_AXIS_ONLY = 0x4328;
constexpr int MSG_ONE_ROBOT = 0x4345;
constexpr int MSG_NO_COOPERATION = 0x433e;
constexpr int MSG_NOT_WHILE_DRAGGING = 0x4340;
constexpr int MSG_ROBOT_ONE_ONLY = 0x4341;

// Dynamics::instance() is fetched afresh in each call because it can be null; a call without the
// object then does nothing or returns false. initDynamics() and startDragTeach() are static and
// are called without that check.
class DynamicsHooks final : public IDynamicsHooks {
public:
    void initDynamics() override { Dynamics::initDynamics(); }
    bool checkIdentified() override
    {
        const Dynamics* d = Dynamics::instance();
        return d != nullptr && d->checkIdentified();
    }
    // Drag teaching exists for robot 1 alone, so another number gets false even while a drag is
    // active.
    bool inDragMode(int robot) override
    {
        const Dynamics* d = Dynamics::instance();
        return robot == 1 && d != nullptr && d->isDragActive();
    }
    void setDragMode(int mode) override
    {
        // Only mode 1 switches dragging on; 0, 2 or a negative value switches it off.
        if (Dynamics* d = Dynamics::instance()) d->setDragActive(mode == 1);
    }
    void startDragTeach() override { Dynamics::startDragTeach(); }
    void stopIdentification() override
    {
        if (Dynamics* d = Dynamics::instance()) d->setIdentifyStop(1);
    }
    void leaveDynamicsModes(int robot) override
    {
        // The stop is requested without asking whether an identification runs, and dragging is
        // ended with it. For a robot other than 1 neither is touched.
        Dynamics* d = Dynamics::instance();
        if (robot == 1 && d != nullptr) {
            d->setIdentifyStop(1);
            d->setDragActive(false);
        }
    }
    bool takeIdentificationTrajectory(int robot, std::vector<std::vector<double>>& degrees) override
    {
        Dynamics* d = Dynamics::instance();
        const std::shared_ptr<Robot> r = robotOfNumber(robot);
        // The checks run from left to right: r is tested before its type is read, and
        // takeIdenTrajectory() is called last, so a refused call leaves degrees as the caller
        // passed it.
        return robot == 1 && d != nullptr && r && d->takeIdenTrajectory(static_cast<int>(r->robotType()), degrees);
    }
    void dragIOTaskStarted(int) override {}
    void servoOff(int) override
    {
        // The robot number is ignored: servo off on whichever robot resets the one Dynamics
        // object.
        if (Dynamics* d = Dynamics::instance()) {
            d->resetCollisionState();
            d->resetJointSamples();
        }
    }
};

// The cycle's view; nothing until the object exists.
class CycleSeam final : public CycleDynamics {
public:
    int recordingMode() const override
    {
        return with([](Dynamics& d) { return d.isCycleRecording(); });
    }
    bool collisionDetect() const override
    {
        return with([](Dynamics& d) { return d.isCollisionSwitchOn(); });
    }
    bool collisionRestart() const override
    {
        return with([](Dynamics& d) { return d.isRestartSwitchOn(); });
    }
    bool torqueFeedback() const override
    {
        return with([](Dynamics& d) { return d.isTorqFeedbackOn(); });
    }
    bool identificationRunning() const override
    {
        return with([](Dynamics& d) { return d.isTestRunActive(); });
    }
    bool dragTeaching() const override
    {
        return with([](Dynamics& d) { return d.isDragActive(); });
    }
    void recordCycleData() override
    {
        if (Dynamics* d = Dynamics::instance()) d->recordCycleData();
    }
    void sampleJointPos(int window) override
    {
        if (Dynamics* d = Dynamics::instance()) d->sampleJointPos(window);
    }
    int sampleCount(int window) const override
    {
        // Without the object the count is 0, so a caller sees an empty window.
        return with([&](Dynamics& d) { return d.sampleCount(window); });
    }
    void calcJointVelAcc() override
    {
        if (Dynamics* d = Dynamics::instance()) d->calcJointVelAcc();
    }
    bool feedForwardTorque(int robot, double* out) override
    {
        Dynamics* d = Dynamics::instance();
        // On false, out has not been written, so the caller may use it only after true. The switch
        // is read on each call, so a change takes effect at the next one.
        if (robot != 1 || d == nullptr || !d->isTorqFeedbackOn()) return false;
        d->getJointTorque(out);
        return true;
    }
    void cycleDone() override
    {
        if (plant) simplant::cycleStep();
    }
    // Set once in registerDynamicsHooks() before the seam is installed, so the cycle does not see
    // it change.
    bool plant = false;

private:
    template <typename F>
    static auto with(F&& f) -> decltype(f(*Dynamics::instance()))
    {
        // The pointer is read once and used for both the test and the call. Without an object the
        // result is the value-initialised return type of f: false for the switches, 0 for
        // sampleCount(). The decltype expressions are not evaluated, so they dereference nothing.
        Dynamics* d = Dynamics::instance();
        return d ? f(*d) : decltype(f(*d))();
    }
};

// --- The settings requests ---

bool isNumberArray(const Json::Value& v, unsigned n, bool nonNegative)
{
    // The size must match exactly, since the callers copy n elements by index: with n = 12, arrays
    // of 11 or 13 are both refused.
    if (!v.isArray() || v.size() != n) return false;
    for (const Json::Value& e : v) {
        // isNumeric() has to come first, because asDouble() throws on a value such as a text that
        // cannot be converted.
        if (!e.isNumeric() || !std::isfinite(e.asDouble())) return false;
        if (nonNegative && e.asDouble() < 0.0) return false;
    }
    return true;
}

// Robot numbers count from 1, while the model file functions take an index from 0, hence the n - 1
// in the callers.
int currentRobotNumber() { return ControllerState::get().m_robotNumber.load(); }

// The current robot's model file; 0x4111 when it cannot be read (silent: no message).
bool readCurrentModelFile(ICraftRequest& request, Json::Value& file, bool silent = false)
{
    const int n = currentRobotNumber();
    // The robot is looked up first, so a number without a robot never becomes a file index. After
    // false the callers return OK: the request was understood, and the message, unless silent, is
    // the answer.
    if (robotOfNumber(n) && readRobotModelFile(n - 1, 0, file) >= 0) return true;
    if (!silent) request.sendMsg(MSG_FILE_RW_FAILED, 0);
    return false;
}

void writeCurrentModelFile(const Json::Value& file)
{
    const int n = currentRobotNumber();
    modifyRobotModelFile(n - 1, 0, file);
    log_i("robot", "修改机器人%d的机器人模型参数文件", n);
}

bool robotOneCondition()
{
    // Takes no request and reports through the teach box and the message log itself, so a caller
    // that gets false has nothing to add and returns OK.
    if (currentRobotNumber() == 1) return true;
    const MessageRecord record(MSG_ONE_ROBOT, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("dynamics", record);
    return false;
}

bool typeCondition(ICraftRequest& request)
{
    const std::shared_ptr<Robot> robot = robotOfNumber(currentRobotNumber());
    // A missing robot counts as type 0 and is refused like an unsupported type, with the same
    // message. Only types 1 and 7 pass.
    const int type = robot ? static_cast<int>(robot->robotType()) : 0;
    if (type == 1 || type == 7) return true;
    request.sendMsg(MSG_SIX_AXIS_ONLY, 0);
    return false;
}

// One object without data serves all the settings codes. A setter checks its payload, reads the
// whole model file, changes its "Dynamic" entries and writes the file back. A query answers under
// its own code plus one, for example 0x7402 with 0x7403. FORMAT_ERROR means no JSON and
// PARAM_ERROR a bad field; a request refused by a message, such as one for the wrong robot, still
// returns OK.
class SettingsCommand final : public ICraftCommand {
public:
    CraftCommandResult handle(ICraftRequest& request) override
    {
        const int code = request.code();
        // Queries need no payload; the others a JSON object.
        const bool query = code == 0x7402 || code == 0x7407 || code == 0x740a || code == 0x740d || code == 0x7602 ||
                           code == 0x7604 || code == 0x7606;
        // json stays null for the queries, so a handler that takes *json must not have its code in
        // the query list. A new code also needs an entry in the list of registerDynamicsHooks().
        const Json::Value* json = query ? nullptr : request.json();
        if (!query && json == nullptr) return CraftCommandResult::FORMAT_ERROR;
        switch (code) {
        case 0x7401: return setJointParams(request, *json);
        case 0x7402: return queryJointParams(request);
        case 0x7404: return secondStage(request);
        case 0x7406: return setSwitches(request, *json);
        case 0x7407: return querySwitches(request);
        case 0x7409: return setThresholds(request, *json);
        case 0x740a: return queryThresholds(request);
        case 0x740c: return setTorqueFeedback(request, *json);
        case 0x740d: return queryTorqueFeedback(request);
        case 0x7601: return setTrajectory(request, *json);
        case 0x7602: return queryTrajectory(request);
        case 0x7604: return startIdentification(request, 1);
        case 0x7606: return startIdentification(request, 10);
        default: return CraftCommandResult::PARAM_ERROR;
        }
    }

private:
    static CraftCommandResult setJointParams(ICraftRequest& request, const Json::Value& json)
    {
        const Json::Value& joint = json["joint_num"];
        const Json::Value& values = json["Dyna_Param"];
        // A row the file does not hold is refused rather than the file rewritten unchanged.
        if (!joint.isInt() || joint.asInt() < 0 || joint.asInt() > 5 || !isNumberArray(values, 12, false))
            return CraftCommandResult::PARAM_ERROR;
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        const int j = joint.asInt();
        // Looking up with [] adds missing members, but only to the copy in memory; the return
        // below, ahead of the write, keeps them out of the file.
        Json::Value& rows = file["Dynamic"]["param"]["joint"];
        if (!rows.isArray() || j >= static_cast<int>(rows.size())) return CraftCommandResult::PARAM_ERROR;
        // Replaces the first 12 values; a longer row keeps what follows them.
        for (Json::ArrayIndex k = 0; k < 12; ++k) rows[j][k] = values[k];
        writeCurrentModelFile(file);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult queryJointParams(ICraftRequest& request)
    {
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        const Json::Value& rows = file["Dynamic"]["param"]["joint"];
        // Sends six replies, one per joint, whatever the file holds: without a "joint" array each
        // carries twelve zeros, and a single missing or non-numeric entry becomes 0.
        for (int j = 0; j < 6; ++j) {
            Json::Value reply;
            Json::Value params(Json::arrayValue);
            // The conditional yields a temporary, either a copy of the row or a null value, and
            // the reference keeps it alive to the end of the loop body.
            const Json::Value& row = rows.isArray() && j < static_cast<int>(rows.size()) ? rows[j] : Json::Value();
            for (Json::ArrayIndex k = 0; k < 12; ++k)
                params.append(row.isArray() && k < row.size() && row[k].isNumeric() ? row[k] : Json::Value(0));
            reply["Dyna_Param"] = params;
            reply["joint_num"] = j + 1;
            request.reply(0x7403, reply);
        }
        return CraftCommandResult::OK;
    }

    static CraftCommandResult secondStage(ICraftRequest& request)
    {
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        Json::Value reply;
        reply["finish"] = false;
        request.reply(0x7405, reply);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult setSwitches(ICraftRequest& request, const Json::Value& json)
    {
        // Both keys are optional, but one that is present must be a bool. They are checked
        // together up front, so a bad second key cannot leave the first one stored. The spelling
        // "restrart_switch" is shared by request, file and reply and has to change in all of them
        // or none.
        for (const char* key : {"switch", "restrart_switch"})
            if (json.isMember(key) && !json[key].isBool()) return CraftCommandResult::PARAM_ERROR;
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        if (!robotOneCondition() || !typeCondition(request)) return CraftCommandResult::OK;
        // A key absent from the request keeps its value in the file: sending only "switch" leaves
        // "restrart_switch" alone.
        for (const char* key : {"switch", "restrart_switch"})
            if (json.isMember(key)) file["Dynamic"][key] = json[key];
        writeCurrentModelFile(file);
        // initDynamics() is given no values, so the switches have to be in the file before it
        // runs.
        Dynamics::initDynamics();
        return CraftCommandResult::OK;
    }

    static CraftCommandResult querySwitches(ICraftRequest& request)
    {
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        const Json::Value& dyn = file["Dynamic"];
        Json::Value reply;
        // A missing or non-bool entry is reported as false instead of failing the query.
        reply["switch"] = dyn["switch"].isBool() && dyn["switch"].asBool();
        reply["restrart_switch"] = dyn["restrart_switch"].isBool() && dyn["restrart_switch"].asBool();
        request.reply(0x7408, reply);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult setThresholds(ICraftRequest& request, const Json::Value& json)
    {
        const Json::Value& values = json["Co_De_para"];
        // Six finite values are required; 0 is accepted, a negative one is refused.
        if (!isNumberArray(values, 6, true)) return CraftCommandResult::PARAM_ERROR;
        Json::Value file;
        // Read silently: if the file cannot be read, the request ends with OK, without a message
        // and without a change.
        if (!readCurrentModelFile(request, file, true)) return CraftCommandResult::OK;
        Json::Value& stored = file["Dynamic"]["Colli_Detec"];
        for (Json::ArrayIndex k = 0; k < 6; ++k) stored[k] = values[k];
        writeCurrentModelFile(file);
        // The thresholds are not handed over, so the object has to read them after the write
        // above.
        if (Dynamics* d = Dynamics::instance()) d->readColliDetecThreshold();
        return CraftCommandResult::OK;
    }

    static CraftCommandResult queryThresholds(ICraftRequest& request)
    {
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        const Json::Value& stored = file["Dynamic"]["Colli_Detec"];
        Json::Value values(Json::arrayValue);
        // The reply always holds six values; with four stored, the last two are sent as 0.
        for (Json::ArrayIndex k = 0; k < 6; ++k)
            values.append(stored.isArray() && k < stored.size() && stored[k].isNumeric() ? stored[k] : Json::Value(0));
        Json::Value reply;
        reply["Co_De_para"] = values;
        request.reply(0x740b, reply);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult setTorqueFeedback(ICraftRequest& request, const Json::Value& json)
    {
        const Json::Value& value = json["torqFeedback"];
        if (!value.isBool()) return CraftCommandResult::PARAM_ERROR;
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        if (!robotOneCondition()) return CraftCommandResult::OK;
        const std::shared_ptr<Robot> robot = robotOfNumber(1);
        // Without a target torque the switch is stored as false whatever was requested, and the
        // live object is brought in line with the file. The message is sent even if the request
        // was to switch off.
        if (robot && robot->monitorState().isTargetTorqueMissing()) {
            file["Dynamic"]["torq_feedback"] = false;
            writeCurrentModelFile(file);
            if (Dynamics* d = Dynamics::instance()) d->readTorqFeedback(file);
            request.sendMsg(MSG_TORQUE_FEEDFORWARD_MISSING, 0);
            return CraftCommandResult::OK;
        }
        file["Dynamic"]["torq_feedback"] = value.asBool();
        writeCurrentModelFile(file);
        Dynamics::initDynamics();
        // The instance is fetched after initDynamics(), so an object that exists only since that
        // call gets the value too.
        if (Dynamics* d = Dynamics::instance()) d->readTorqFeedback(file);
        return CraftCommandResult::OK;
    }

    // Size and speed in percent, 1 to 100: a speed of 0 would divide the period by nothing.
    static bool trajectoryValue(const Json::Value& v)
    {
        // Both limits belong to the range: 1 and 100 pass, 0.5 and 100.5 do not. A missing member
        // arrives as null, which is not numeric, so both fields are mandatory.
        return v.isNumeric() && std::isfinite(v.asDouble()) && v.asDouble() >= 1.0 && v.asDouble() <= 100.0;
    }

    static CraftCommandResult setTrajectory(ICraftRequest& request, const Json::Value& json)
    {
        if (!trajectoryValue(json["traSize"]) || !trajectoryValue(json["traVel"]))
            return CraftCommandResult::PARAM_ERROR;
        if (!robotOneCondition() || !typeCondition(request)) return CraftCommandResult::OK;
        Dynamics* d = Dynamics::instance();
        if (d == nullptr) return CraftCommandResult::OK;
        // Size and speed are set before the task starts, because startZRangeTask() takes no
        // arguments.
        d->setTraSize(json["traSize"].asDouble());
        d->setTraVel(json["traVel"].asDouble());
        idtraj::startZRangeTask();
        return CraftCommandResult::OK;
    }

    static CraftCommandResult queryTrajectory(ICraftRequest& request)
    {
        const Dynamics* d = Dynamics::instance();
        // Without the object no 0x7603 is sent; the requester gets only the OK result. Unlike the
        // setter, the query checks neither robot number nor type.
        if (d == nullptr) return CraftCommandResult::OK;
        Json::Value reply;
        reply["traSize"] = d->getTraSize();
        reply["traVel"] = d->getTraVel();
        reply["alreadyIden"] = d->checkIdentified();
        request.reply(0x7603, reply);
        return CraftCommandResult::OK;
    }

    // The first failing condition is reported; the run's own refusals come from its task.
    static CraftCommandResult startIdentification(ICraftRequest& request, int mode)
    {
        Dynamics* d = Dynamics::instance();
        // The order decides which single message is sent: cooperation, dragging, robot number,
        // then type. typeCondition() sends its own message, which is why its branch is empty.
        // Every outcome returns OK, so the result code does not tell whether a run was started.
        if (ControllerState::get().m_cooperative.load()) {
            request.sendMsg(MSG_NO_COOPERATION, 0);
        } else if (d != nullptr && d->isDragActive()) {
            request.sendMsg(MSG_NOT_WHILE_DRAGGING, 0);
        } else if (currentRobotNumber() != 1) {
            request.sendMsg(MSG_ROBOT_ONE_ONLY, 0);
        } else if (!typeCondition(request)) {
            // No excitation trajectory for the type: the run would record a standing robot.
        } else if (d != nullptr) {
            d->startIdentifyTask(mode);
        }
        return CraftCommandResult::OK;
    }

    static CraftCommandResult queryTorqueFeedback(ICraftRequest& request)
    {
        Json::Value file;
        if (!readCurrentModelFile(request, file)) return CraftCommandResult::OK;
        const Json::Value& v = file["Dynamic"]["torq_feedback"];
        Json::Value reply;
        // Reported as false unless the file holds a bool that is true.
        reply["torqFeedback"] = v.isBool() && v.asBool();
        request.reply(0x740e, reply);
        return CraftCommandResult::OK;
    }
};

}  // namespace

void registerDynamicsHooks()
{
    // The registries are given addresses, so the three objects are static and outlive this call.
    static DynamicsHooks hooks;
    static CycleSeam seam;
    static SettingsCommand settings;
    ProcessHooks::get().setDynamics(&hooks);
    // Decided before the seam is installed, so the first cycle already knows whether it has to
    // step the simulated plant.
    seam.plant = simplant::installFromEnvironment();
    installCycleDynamics(&seam);
    // These codes have to match the cases in SettingsCommand::handle(): a code missing here is not
    // registered for it, and one without a case ends in PARAM_ERROR.
    for (int code :
         {0x7401, 0x7402, 0x7404, 0x7406, 0x7407, 0x7409, 0x740a, 0x740c, 0x740d, 0x7601, 0x7602, 0x7604, 0x7606})
        CraftCommands::get().add(code, kCraft, &settings);
    registerDragCommands();
    dragreplay::registerReplayRun();
}
