#include "crafts/crafts_commands.h"

#include <json/json.h>

#include <cmath>
#include <memory>

#include "crafts/lasercut.h"
#include "crafts/screwdriver.h"
#include "foundation/tasks/task_table.h"
#include "robot/craft_commands.h"
#include "robot/craft_request_task.h"

namespace {

using Result = CraftCommandResult;
using Handler = Result (*)(ICraftRequest& request);
constexpr const char* CRAFT = "crafts";

class CraftsCommand : public ICraftCommand {
public:
    explicit CraftsCommand(Handler handler) : m_handler(handler) {}
    Result handle(ICraftRequest& request) override { return m_handler(request); }

private:
    Handler m_handler;
};

// An inquiry may come without a payload; a change needs an object.
const Json::Value& payloadOrEmpty(ICraftRequest& request)
{
    static const Json::Value empty(Json::objectValue);
    const Json::Value* json = request.json();
    return json ? *json : empty;
}

bool intMember(const Json::Value& json, const char* key, int& out)
{
    const Json::Value& v = json[key];
    if (!v.isNumeric() || v.isBool() || !std::isfinite(v.asDouble()) || v.asDouble() != std::trunc(v.asDouble()) ||
        std::fabs(v.asDouble()) > 65535)
        return false;
    out = static_cast<int>(v.asDouble());
    return true;
}

template <bool (LaserCut::*Modify)(const Json::Value&)>
Result laserModify(ICraftRequest& request)
{
    const Json::Value* json = request.json();
    if (!json) return Result::FORMAT_ERROR;
    return (LaserCut::getInstance().*Modify)(*json) ? Result::OK : Result::PARAM_ERROR;
}

template <void (LaserCut::*Inquire)(Json::Value&), int ReplyCode>
Result laserInquire(ICraftRequest& request)
{
    Json::Value reply;
    (LaserCut::getInstance().*Inquire)(reply);
    request.reply(ReplyCode, reply);
    return Result::OK;
}

Result laserCraftInquire(ICraftRequest& request)
{
    Json::Value reply;
    if (!LaserCut::getInstance().inquireLaserCutCraftParm(payloadOrEmpty(request), reply)) return Result::PARAM_ERROR;
    request.reply(0x440c, reply);
    return Result::OK;
}

Result laserHand(ICraftRequest& request)
{
    const Json::Value* json = request.json();
    if (!json) return Result::FORMAT_ERROR;
    int type = 0;
    int value = 0;
    if (!intMember(*json, "type", type) || !intMember(*json, "value", value)) return Result::PARAM_ERROR;
    return LaserCut::getInstance().handOperation(type, value) ? Result::OK : Result::PARAM_ERROR;
}

Result laserAnalogTest(ICraftRequest& request)
{
    const Json::Value* json = request.json();
    if (!json) return Result::FORMAT_ERROR;
    int type = 0;
    const Json::Value& value = (*json)["value"];
    if (!intMember(*json, "type", type) || !value.isNumeric() || value.isBool()) return Result::PARAM_ERROR;
    const int result = LaserCut::getInstance().testAnalogOutput(type, value.asDouble());
    if (result < 0) return Result::PARAM_ERROR;
    Json::Value reply(Json::objectValue);
    reply["result"] = result;
    request.reply(0x4419, reply);
    return Result::OK;
}

// The screwdriver's requests run on its own task: a handshake the device never ends takes
// about 5 s, a silent device 1 s per register, which the dispatcher's task must not wait for.
CraftRequestTask& screwTask()
{
    static auto* const task = new CraftRequestTask(TaskInfos::Screwdriver_Requests, 16);
    return *task;
}

using ScrewWork = Result (*)(ICraftAnswer& answer, const Json::Value* json);

// The request's payload goes along as a copy: the request itself ends with the handler.
template <ScrewWork Work, bool DEVICE>
Result onScrewTask(ICraftRequest& request)
{
    const Json::Value* json = request.json();
    std::shared_ptr<const Json::Value> payload = json ? std::make_shared<const Json::Value>(*json) : nullptr;
    return screwTask().handle(request, DEVICE, [payload](ICraftAnswer& answer) { return Work(answer, payload.get()); });
}

Result screwSetProgram(ICraftAnswer&, const Json::Value* json)
{
    if (!json) return Result::FORMAT_ERROR;
    return Screwdriver::getInstance().setProgram(*json) ? Result::OK : Result::PARAM_ERROR;
}

Result screwInquireProgram(ICraftAnswer& answer, const Json::Value* json)
{
    static const Json::Value empty(Json::objectValue);
    Json::Value reply;
    if (!Screwdriver::getInstance().inquireProgram(json ? *json : empty, reply)) return Result::PARAM_ERROR;
    answer.reply(0x5733, reply);
    return Result::OK;
}

Result screwInquireIo(ICraftAnswer& answer, const Json::Value*)
{
    Json::Value reply;
    if (!Screwdriver::getInstance().inquireIOState(reply)) return Result::PARAM_ERROR;
    answer.reply(0x5736, reply);
    return Result::OK;
}

Result screwResults(ICraftAnswer& answer, const Json::Value*)
{
    for (const Json::Value& message : Screwdriver::getInstance().screwResultMessages()) answer.reply(0x5739, message);
    return Result::OK;
}

}  // namespace

namespace Crafts {

void registerCraftsCommands()
{
    static const struct {
        int code;
        Handler handler;
    } table[] = {
        {0x4401, laserModify<&LaserCut::modifyLaserCutIOPort>},
        {0x4402, laserInquire<&LaserCut::inquireLaserCutIOPort, 0x4403>},
        {0x4404, laserModify<&LaserCut::modifyLaserCutEquipment>},
        {0x4405, laserInquire<&LaserCut::inquireLaserCutEquipment, 0x4406>},
        {0x4407, laserModify<&LaserCut::modifyLaserCutAnalogMatch>},
        {0x4408, laserInquire<&LaserCut::inquireLaserCutAnalogMatch, 0x4409>},
        {0x440a, laserModify<&LaserCut::modifyLaserCutCraftParm>},
        {0x440b, laserCraftInquire},
        {0x440e, laserInquire<&LaserCut::inquireLaserCutStatus, 0x440f>},
        {0x4410, laserModify<&LaserCut::modifyLaserCutShotParm>},
        {0x4411, laserHand},
        {0x4412, laserInquire<&LaserCut::inquireHandState, 0x4413>},
        {0x4417, laserAnalogTest},
        {0x5731, onScrewTask<screwSetProgram, true>},
        {0x5732, onScrewTask<screwInquireProgram, true>},
        {0x5735, onScrewTask<screwInquireIo, true>},
        // Only the kept results: at once, unless earlier requests are still to be answered.
        {0x5738, onScrewTask<screwResults, false>},
    };
    // Handlers live for the process: the dispatcher's task may use them at exit.
    for (const auto& entry : table) (void)CraftCommands::get().add(entry.code, CRAFT, new CraftsCommand(entry.handler));
}

}  // namespace Crafts
