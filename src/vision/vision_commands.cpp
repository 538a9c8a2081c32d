// The pendant's vision settings and debugging codes.
#include "vision/vision_commands.h"

#include <memory>

#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/task_table.h"
#include "robot/craft_commands.h"
#include "robot/craft_request_task.h"
#include "robot/param_checks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "vision/vision.h"

namespace VisionSpace {

namespace {

constexpr const char* CRAFT_NAME = "vision";

void sendRangeMessage(int statusText)
{
    MessageRecord record;
    record.setMsg(0x4005, 0);
    formatMessage(record.text, record.text, getStatusText(statusText).c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg("weld", record);
}

std::shared_ptr<Robot> anyRobot()
{
    std::shared_ptr<Robot> r = robotOfNumber(ControllerState::get().m_robotNumber.load());
    for (int n = 1; !r && n <= 4; ++n) r = robotOfNumber(n);
    return r;
}

// The unit a request names: "robot" 1..4, "visionNum" 0..8.
VisionParam* unitOf(const Json::Value& request)
{
    int robot = 0;
    int vision = -1;
    if (!jsonToInt(jsonMember(request, "robot"), robot, 1, 4)) return nullptr;
    if (!jsonToInt(jsonMember(request, "visionNum"), vision, 0, VISION_UNITS - 1)) return nullptr;
    return getVisionParam(static_cast<unsigned>(robot - 1), static_cast<unsigned>(vision));
}

class VisionCommands : public ICraftCommand {
public:
    CraftCommandResult handle(ICraftRequest& request) override
    {
        const Json::Value* json = request.json();
        if (!json) return CraftCommandResult::FORMAT_ERROR;
        const int code = request.code();
        auto in = std::make_shared<const Json::Value>(*json);
        // New network settings close the unit's camera link first, which waits for the camera.
        return visionRequestTask().handle(request, code == 0x4101,
                                          [code, in](ICraftAnswer& answer) { return serve(code, *in, answer); });
    }

private:
    static CraftCommandResult serve(int code, const Json::Value& in, ICraftAnswer& answer)
    {
        if (code == 0x4101 || code == 0x4104) {
            std::shared_ptr<Robot> robot = anyRobot();
            const bool ok =
                robot && (code == 0x4101 ? checkVisionParam(*robot, in) : checkVisionPositionParam(*robot, in));
            if (!ok) {
                sendRangeMessage(code == 0x4101 ? 46 : 47);
                return CraftCommandResult::OK;
            }
        }
        VisionParam* unit = unitOf(in);
        if (!unit) return CraftCommandResult::PARAM_ERROR;
        Json::Value reply(Json::objectValue);
        switch (code) {
        case 0x3f04: unit->setRangePara(in); return CraftCommandResult::OK;
        case 0x3f05:
            if (!unit->inquireRangePara(reply)) return CraftCommandResult::PARAM_ERROR;
            answer.reply(0x3f06, reply);
            return CraftCommandResult::OK;
        case 0x4101: return unit->setNetPara(in) ? CraftCommandResult::OK : CraftCommandResult::PARAM_ERROR;
        case 0x4102:
            if (!unit->inquireNetPara(reply)) return CraftCommandResult::PARAM_ERROR;
            answer.reply(0x4103, reply);
            return CraftCommandResult::OK;
        case 0x4104: unit->setPosPara(in); return CraftCommandResult::OK;
        case 0x4105:
            if (!unit->inquirePosPara(reply)) return CraftCommandResult::PARAM_ERROR;
            answer.reply(0x4106, reply);
            return CraftCommandResult::OK;
        case 0x4107: {
            int conveyor = 0;
            if (!jsonToInt(jsonMember(in, "conveyorNum"), conveyor) || !unit->setConveyorNum(conveyor))
                return CraftCommandResult::PARAM_ERROR;
            unit->inquirePosDebugParams(reply);
            answer.reply(0x4108, reply);
            return CraftCommandResult::OK;
        }
        case 0x4109: unit->clearDebuggingPos(); return CraftCommandResult::OK;
        case 0x410a: unit->startTakePhotoTask(1); return CraftCommandResult::OK;
        case 0x4112: unit->startTakePhotoTask(0); return CraftCommandResult::OK;
        case 0x410c: unit->moveToSelectedPoint(in); return CraftCommandResult::OK;
        case 0x4110:
            unit->calibrateGrabGesture(reply);
            answer.reply(0x4111, reply);
            return CraftCommandResult::OK;
        case 0x410b:
            unit->calcDebugOffsetPos(reply);
            answer.reply(0x4108, reply);
            return CraftCommandResult::OK;
        case 0x4114:
            if (!unit->inquireIPParam(in, reply)) return CraftCommandResult::PARAM_ERROR;
            answer.reply(0x4115, reply);
            return CraftCommandResult::OK;
        default: return CraftCommandResult::PARAM_ERROR;
        }
    }
};

}  // namespace

CraftRequestTask& visionRequestTask()
{
    static auto* const task = new CraftRequestTask(TaskInfos::Vision_Requests, 16);
    return *task;
}

void registerVisionCommands()
{
    static VisionCommands commands;
    for (const int code : {0x3f04, 0x3f05, 0x4101, 0x4102, 0x4104, 0x4105, 0x4107, 0x4109, 0x410a, 0x410b, 0x410c,
                           0x4110, 0x4112, 0x4114})
        CraftCommands::get().add(code, CRAFT_NAME, &commands);
}

}  // namespace VisionSpace
