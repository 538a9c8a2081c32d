#include "crafts/crafts_commands.h"

#include <json/json.h>

#include <cmath>

#include "crafts/lasercut.h"
#include "crafts/screwdriver.h"
#include "robot/craft_commands.h"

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

Result screwSetProgram(ICraftRequest& request)
{
    const Json::Value* json = request.json();
    if (!json) return Result::FORMAT_ERROR;
    return Screwdriver::getInstance().setProgram(*json) ? Result::OK : Result::PARAM_ERROR;
}

Result screwInquireProgram(ICraftRequest& request)
{
    Json::Value reply;
    if (!Screwdriver::getInstance().inquireProgram(payloadOrEmpty(request), reply)) return Result::PARAM_ERROR;
    request.reply(0x5733, reply);
    return Result::OK;
}

Result screwInquireIo(ICraftRequest& request)
{
    Json::Value reply;
    if (!Screwdriver::getInstance().inquireIOState(reply)) return Result::PARAM_ERROR;
    request.reply(0x5736, reply);
    return Result::OK;
}

Result screwResults(ICraftRequest& request)
{
    for (const Json::Value& message : Screwdriver::getInstance().screwResultMessages()) request.reply(0x5739, message);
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
        {0x5731, screwSetProgram},
        {0x5732, screwInquireProgram},
        {0x5735, screwInquireIo},
        {0x5738, screwResults},
    };
    // Handlers live for the process: the dispatcher's task may use them at exit.
    for (const auto& entry : table) (void)CraftCommands::get().add(entry.code, CRAFT, new CraftsCommand(entry.handler));
}

}  // namespace Crafts
