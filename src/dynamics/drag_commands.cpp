// The pendant's drag requests: the drag settings, the drag input, and the recording, saving,
// listing, deleting and replay of drag paths.
#include <json/value.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dynamics/drag_path_file.h"
#include "dynamics/drag_replay.h"
#include "dynamics/dynamics.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/craft_commands.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

constexpr int MSG_DRAG_CMD_ONE_ROBOT = 0x4345;
constexpr int MSG_NO_DRAG_INPUT_WHILE_DRAGGING = 0x433f;

// The number counts from 1, while the model file functions are called with an index from 0: robot
// 1 is index 0.
int dragCmdRobot() { return ControllerState::get().m_robotNumber.load(); }

// A refusal is sent to the pendant and logged right here, so the callers just return OK; an error
// result from them would report the same refusal a second time.
bool dragCmdRobotOne()
{
    if (dragCmdRobot() == 1) return true;
    const MessageRecord record(MSG_DRAG_CMD_ONE_ROBOT, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("dynamics", record);
    return false;
}

// The robot is looked up first, so n - 1 is never used as an index for a number that has no robot.
// False also covers a file whose top level is no object, which lets the callers use member access
// on the tree.
bool readDragModelFile(Json::Value& file)
{
    const int n = dragCmdRobot();
    return robotOfNumber(n) && readRobotModelFile(n - 1, 0, file) >= 0 && file.isObject();
}

// Callers pass the whole tree that readDragModelFile filled, with their own keys changed in it, so
// the settings they do not touch stay in the tree that is handed over.
void writeDragModelFile(const Json::Value& file)
{
    const int n = dragCmdRobot();
    modifyRobotModelFile(n - 1, 0, file);
    log_i("robot", "修改机器人%d的机器人模型参数文件", n);
}

// The type test comes first because asDouble throws on a string, an array or an object. The finite
// test is needed as well: a NaN would pass a check written as "less than 0 is refused".
bool finiteNumber(const Json::Value& v) { return v.isNumeric() && std::isfinite(v.asDouble()); }

// The drives take the drag speed limit as a 16-bit value; beyond it would be cut silently.
constexpr double MAX_JOINT_VEL_LIMIT = 65535.0;
// The drag-teaching methods: all joints, joints 1-3, joints 4-6.
constexpr int MAX_DRAG_METHOD = 2;
// What the drag input switches: none, the 3D mouse, the dynamics' drag.
constexpr int MAX_DRAG_INPUT_MODE = 2;

// isInt also guards asInt, which throws on types it cannot convert. JsonCpp takes a whole-valued
// real as an int, so 2.0 passes and 2.5 does not; an absent member is null and fails.
bool intIn(const Json::Value& v, int low, int high) { return v.isInt() && v.asInt() >= low && v.asInt() <= high; }

// Serves every drag request code with one object that has no fields: settings live in the robot's
// model file, and recording and paths in Dynamics. FORMAT_ERROR and PARAM_ERROR are for payloads
// that are refused. OK does not mean that the request was carried out: it is also returned when
// the model file cannot be read, when the current robot is not robot 1, or when there is no
// Dynamics instance.
class DragPendantCommand final : public ICraftCommand {
public:
    CraftCommandResult handle(ICraftRequest& request) override
    {
        const int code = request.code();
        // These codes are answered without looking at a payload, and json stays null for them. A
        // code whose case dereferences json must therefore not be listed here, and a new query
        // that is left out would be refused when it comes without an object.
        const bool query = code == 0x7501 || code == 0x7505 || code == 0x7508 || code == 0x750a || code == 0x7510;
        const Json::Value* json = query ? nullptr : request.json();
        // A payload that is no JSON object (a bare NaN or Infinity among them) is refused, not dropped.
        if (!query && json == nullptr) return CraftCommandResult::FORMAT_ERROR;
        switch (code) {
        case 0x7501: return listPaths(request);
        case 0x7504: return setDragParams(*json);
        case 0x7505: return queryDragParams(request);
        case 0x7507: return recording(*json);
        case 0x7508: return querySampling(request);
        case 0x750a: return queryRecord(request);
        case 0x750c: return replay(request, *json);
        case 0x750d: return save(*json);
        case 0x750e: return remove(*json);
        case 0x750f: return setDragInput(request, *json);
        case 0x7510: return queryDragInput(request);
        // Reached only by a code that is registered below but has no case here.
        default: return CraftCommandResult::PARAM_ERROR;
        }
    }

private:
    static CraftCommandResult listPaths(ICraftRequest& request)
    {
        int count = 0;
        std::vector<std::string> names;
        if (const Dynamics* d = Dynamics::instance()) d->listDragTraj(&count, names);
        // With no instance or no stored paths the reply is an empty object: TrajName is then
        // absent, not an empty array.
        Json::Value reply(Json::objectValue);
        for (const std::string& n : names) reply["TrajName"].append(n);
        request.reply(0x7502, reply);
        return CraftCommandResult::OK;
    }

    // Checks run in two stages. A wrong type or shape is a FORMAT_ERROR, such as drag_mode "1" or
    // five friction offsets; a well-formed value out of range is a PARAM_ERROR, such as drag_mode
    // 3. Nothing is read or written until both have passed.
    static CraftCommandResult setDragParams(const Json::Value& json)
    {
        const Json::Value& offsets = json["frictionOffset"];
        bool valid = finiteNumber(json["DecareLimit"]) && finiteNumber(json["JointVelLimit"]) &&
                     json["drag_mode"].isInt() && offsets.isArray() && offsets.size() == 6;
        // valid is tested before each access, so the elements are read only when frictionOffset is
        // an array of six, and the loop ends at the first bad one.
        for (Json::ArrayIndex k = 0; valid && k < 6; ++k) valid = finiteNumber(offsets[k]);
        if (!valid) return CraftCommandResult::FORMAT_ERROR;
        const double velLimit = json["JointVelLimit"].asDouble();
        // A deceleration limit of 0 is allowed but a speed limit of 0 is not; 65535 is the highest
        // speed accepted and 65535.5 is refused.
        if (json["DecareLimit"].asDouble() < 0.0 || !(velLimit > 0.0) || velLimit > MAX_JOINT_VEL_LIMIT ||
            !intIn(json["drag_mode"], 0, MAX_DRAG_METHOD)) {
            log_e("dynamics", "拖拽参数超出范围，未保存");
            return CraftCommandResult::PARAM_ERROR;
        }
        Json::Value file;
        if (!readDragModelFile(file)) return CraftCommandResult::OK;
        Json::Value& dyn = file["Dynamic"];
        dyn["DecareLimit"] = json["DecareLimit"];
        dyn["JointVelLimit"] = json["JointVelLimit"];
        for (Json::ArrayIndex k = 0; k < 6; ++k) dyn["frictionOffset"][k] = offsets[k];
        // The request's drag_mode is stored as dragMode inside Dynamic. The drag_mode at the top
        // level of the same file is a different setting, written by setDragInput, so the two must
        // not be merged.
        dyn["dragMode"] = json["drag_mode"];
        writeDragModelFile(file);
        // readDragParam is handed no values, so it is called after the write and not before it.
        if (Dynamics* d = Dynamics::instance()) d->readDragParam();
        return CraftCommandResult::OK;
    }

    static CraftCommandResult queryDragParams(ICraftRequest& request)
    {
        Json::Value file;
        if (!readDragModelFile(file)) return CraftCommandResult::OK;
        // Settings that were never stored come back as null members; the reply is still sent.
        const Json::Value& dyn = file["Dynamic"];
        Json::Value reply;
        reply["DecareLimit"] = dyn["DecareLimit"];
        reply["JointVelLimit"] = dyn["JointVelLimit"];
        reply["frictionOffset"] = dyn["frictionOffset"];
        reply["drag_mode"] = dyn["dragMode"];
        request.reply(0x7506, reply);
        return CraftCommandResult::OK;
    }

    // A request may store sampling settings, start or stop the recording, or do both. The type of
    // Start is checked before anything is stored, so a malformed Start leaves the old interval and
    // count in place. MaxSamplingNum is looked at only together with SamplingInterval, and an
    // interval without a count is refused.
    static CraftCommandResult recording(const Json::Value& json)
    {
        if (json.isMember("Start") && !json["Start"].isBool()) return CraftCommandResult::PARAM_ERROR;
        Json::Value file;
        if (!readDragModelFile(file)) return CraftCommandResult::OK;
        if (!dragCmdRobotOne()) return CraftCommandResult::OK;
        if (json.isMember("SamplingInterval")) {
            const Json::Value& interval = json["SamplingInterval"];
            const Json::Value& count = json["MaxSamplingNum"];
            // Both go into a division and a loop bound: a zero or negative value records nothing;
            // the count is reserved at once, so it stays within what the controller holds.
            if (!finiteNumber(interval) || interval.asDouble() <= 0.0 ||
                interval.asDouble() > dragpath::MAX_SAMPLING_INTERVAL_S || !count.isInt() || count.asInt() < 1 ||
                count.asInt() > dragpath::MAX_SAMPLES) {
                log_e("dynamics", "拖拽轨迹采样参数无效(间隔须在0到%g秒之间，采样数须为1到%d的整数)，未记录",
                      dragpath::MAX_SAMPLING_INTERVAL_S, dragpath::MAX_SAMPLES);
                return CraftCommandResult::PARAM_ERROR;
            }
            file["Dynamic"]["SamplingInterval"] = interval;
            file["Dynamic"]["MaxSamplingNum"] = count;
            // Written before the recording is started below, so that a request carrying both
            // settings and Start has its own values in the file by then.
            writeDragModelFile(file);
        }
        const Json::Value& start = json["Start"];
        // A Start of the wrong type was refused above, so this return is for requests without
        // Start, which only store settings.
        if (!start.isBool()) return CraftCommandResult::OK;
        Dynamics* d = Dynamics::instance();
        if (d == nullptr) return CraftCommandResult::OK;
        if (start.asBool())
            d->startSaveTorqTask();
        else
            d->stopSaveTorq(true);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult querySampling(ICraftRequest& request)
    {
        Json::Value file;
        if (!readDragModelFile(file)) return CraftCommandResult::OK;
        const Json::Value& dyn = file["Dynamic"];
        const Dynamics* d = Dynamics::instance();
        Json::Value reply;
        reply["SamplingInterval"] = dyn["SamplingInterval"];
        reply["MaxSamplingNum"] = dyn["MaxSamplingNum"];
        reply["Start"] = d != nullptr && d->isSavingTorq();
        request.reply(0x7509, reply);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult queryRecord(ICraftRequest& request)
    {
        const Dynamics* d = Dynamics::instance();
        Json::Value reply;
        reply["record"] = d != nullptr && d->hasRecord();
        request.reply(0x750b, reply);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult replay(ICraftRequest& request, const Json::Value& json)
    {
        if (!dragCmdRobotOne()) return CraftCommandResult::OK;
        // The key is trajName with a small t here, while listing, saving and deleting use
        // TrajName. JSON keys are case-sensitive, so the two spellings cannot be swapped.
        const Json::Value& name = json["trajName"];
        const Json::Value& vel = json["vel"];
        // An absent speed reads as 0, which the replay cannot run at either.
        const int speed = vel.isInt() ? vel.asInt() : 0;
        if (!dragreplay::replaySpeedValid(speed)) {
            // The string made by to_string lives until the end of this full expression, long
            // enough for the call. Storing its c_str() in a variable beforehand would leave a
            // dangling pointer.
            log_e("dynamics", "拖拽回放速度无效(vel=%s)，不回放",
                  vel.isInt() ? std::to_string(speed).c_str() : "非整数");
            return CraftCommandResult::PARAM_ERROR;
        }
        if (!name.isString()) {
            log_e("dynamics", "拖拽回放的轨迹名不是文字，不回放");
            return CraftCommandResult::PARAM_ERROR;
        }
        const int robot = dragCmdRobot();
        const std::shared_ptr<Robot> r = robotOfNumber(robot);
        // The servo state is looked at last, so a bad speed or name is reported even when the
        // robot could not move. With a state other than 3 the pendant gets message 0x1211 with the
        // robot number, and no job is started.
        if (!r || r->getServoState() != 3) {
            request.sendMsg(0x1211, robot);
            return CraftCommandResult::OK;
        }
        dragreplay::startReplayJob(robot, name.asString(), speed);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult save(const Json::Value& json)
    {
        if (!dragCmdRobotOne()) return CraftCommandResult::OK;
        const Json::Value& name = json["TrajName"];
        // asString would turn a number into text, so without this test a TrajName of 12 would be
        // saved as the path "12".
        if (!name.isString()) return CraftCommandResult::PARAM_ERROR;
        if (Dynamics* d = Dynamics::instance()) d->saveDragTraj(name.asString());
        return CraftCommandResult::OK;
    }

    static CraftCommandResult remove(const Json::Value& json)
    {
        if (!dragCmdRobotOne()) return CraftCommandResult::OK;
        const Json::Value& name = json["TrajName"];
        // The same test as in save matters more here: a missing or non-text name must not be
        // converted into a name to delete.
        if (!name.isString()) return CraftCommandResult::PARAM_ERROR;
        if (Dynamics* d = Dynamics::instance()) d->deleteDragTraj(name.asString());
        return CraftCommandResult::OK;
    }

    static CraftCommandResult setDragInput(ICraftRequest& request, const Json::Value& json)
    {
        if (!dragCmdRobotOne()) return CraftCommandResult::OK;
        const Dynamics* d = Dynamics::instance();
        // Changing the input is refused while the dynamics' drag is active or the 3D mouse is
        // enabled. This comes before the value checks, so even an invalid request gets this
        // message then.
        if ((d != nullptr && d->isDragActive()) || remoteHooks().threeDMouseEnabled()) {
            request.sendMsg(MSG_NO_DRAG_INPUT_WHILE_DRAGGING, 0);
            return CraftCommandResult::OK;
        }
        // A port below 0 names no input, a value other than 0 or 1 is never read.
        if (!intIn(json["mode"], 0, MAX_DRAG_INPUT_MODE) || !intIn(json["port"], 0, INT32_MAX) ||
            !intIn(json["value"], 0, 1)) {
            log_e("dynamics", "拖拽输入设置无效，未保存");
            return CraftCommandResult::PARAM_ERROR;
        }
        Json::Value file;
        if (!readDragModelFile(file)) return CraftCommandResult::OK;
        // These three keys sit at the top level of the file, outside Dynamic, and queryDragInput
        // reads them from there.
        file["drag_mode"] = json["mode"];
        file["dragIOPort"] = json["port"];
        file["dragIOValue"] = json["value"];
        // The robot object takes over port and value at once; the mode goes only into the file.
        // Both asInt calls rely on the intIn checks above.
        if (const std::shared_ptr<Robot> r = robotOfNumber(dragCmdRobot()))
            r->setDragIOPort(json["port"].asInt(), json["value"].asInt());
        writeDragModelFile(file);
        return CraftCommandResult::OK;
    }

    static CraftCommandResult queryDragInput(ICraftRequest& request)
    {
        Json::Value file;
        if (!readDragModelFile(file)) return CraftCommandResult::OK;
        Json::Value reply;
        reply["mode"] = file["drag_mode"];
        reply["port"] = file["dragIOPort"];
        reply["value"] = file["dragIOValue"];
        request.reply(0x7511, reply);
        return CraftCommandResult::OK;
    }
};

}  // namespace

void registerDragCommands()
{
    // The dispatcher's task may still run a request at exit: never destroyed.
    static auto* const command = new DragPendantCommand;
    // A new code needs an entry here and a case in handle, and a query also belongs in the list at
    // the top of handle. All the codes share the one object.
    for (int code : {0x7501, 0x7504, 0x7505, 0x7507, 0x7508, 0x750a, 0x750c, 0x750d, 0x750e, 0x750f, 0x7510})
        CraftCommands::get().add(code, "dynamics", command);
}
