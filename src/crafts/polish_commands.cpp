#include "crafts/polish_commands.h"

#include <json/json.h>

#include <climits>
#include <cmath>

#include "crafts/polish_param.h"
#include "foundation/config/json_value.h"
#include "robot/craft_commands.h"

namespace {

using Result = CraftCommandResult;
using Handler = Result (*)(ICraftRequest& request);
constexpr const char* POLISH_CRAFT = "polish";
constexpr int CMD_POLISH_REPLY = 0x4603;

class PolishCommand : public ICraftCommand {
public:
    explicit PolishCommand(Handler handler) : m_handler(handler) {}
    Result handle(ICraftRequest& request) override { return m_handler(request); }

private:
    Handler m_handler;
};

// An absent value counts as 0; anything but a finite number is refused.
bool polishNumberOrAbsent(const Json::Value& v)
{
    if (v.isNull()) return true;
    return !v.isBool() && (v.isDouble() || jsonIsIntegral(v)) && std::isfinite(v.asDouble());
}

bool polishGroupWellTyped(const Json::Value& group, std::initializer_list<const char*> keys)
{
    if (group.isNull()) return true;
    if (!group.isObject()) return false;
    for (const char* k : keys)
        if (!polishNumberOrAbsent(jsonMember(group, k))) return false;
    return true;
}

bool polishRequestWellTyped(const Json::Value& polish)
{
    if (!polish.isObject() || !polishNumberOrAbsent(jsonMember(polish, "toolWear")) ||
        !polishGroupWellTyped(jsonMember(polish, "startToolOffset"), {"X", "Y", "Z"}) ||
        !polishGroupWellTyped(jsonMember(polish, "endToolOffset"), {"X", "Y", "Z"}) ||
        !polishGroupWellTyped(jsonMember(polish, "autoFeed"), {"value", "cycle"}))
        return false;
    // The cycle is a whole number (a real with an integral value counts as one).
    const Json::Value& cycle = jsonMember(jsonMember(polish, "autoFeed"), "cycle");
    int n = 0;
    return cycle.isNull() || jsonToInt(cycle, n);
}

// The robot's parameter object with the request's craft selected; null for a bad robot or craft.
PolishSpace::CPolishParam* selectedParams(const Json::Value& json, int& craft)
{
    int robot = 0;
    if (!jsonToInt(jsonMember(json, "robot"), robot, 1, 4)) return nullptr;
    if (!jsonToInt(jsonMember(json, "craftID"), craft, 1, INT_MAX)) return nullptr;
    return PolishSpace::polishParamOf(robot - 1);
}

Result polishSet(ICraftRequest& request)
{
    const Json::Value* json = request.json();
    if (!json) return Result::FORMAT_ERROR;
    int craft = 0;
    PolishSpace::CPolishParam* params = selectedParams(*json, craft);
    if (!params || !polishRequestWellTyped(jsonMember(*json, "polish"))) return Result::PARAM_ERROR;
    Json::Value reply;
    {
        auto hold = params->exclusive();
        params->setCraftNum(craft);
        // A refused set has reported itself: no reply and no refusal of the dispatcher.
        if (!params->setParams(*json)) return Result::OK;
        params->inquireParams(reply);
    }
    request.reply(CMD_POLISH_REPLY, reply);
    return Result::OK;
}

Result polishInquire(ICraftRequest& request)
{
    const Json::Value* json = request.json();
    if (!json) return Result::FORMAT_ERROR;
    int craft = 0;
    PolishSpace::CPolishParam* params = selectedParams(*json, craft);
    if (!params) return Result::PARAM_ERROR;
    Json::Value reply;
    {
        auto hold = params->exclusive();
        params->setCraftNum(craft);
        params->inquireParams(reply);
    }
    request.reply(CMD_POLISH_REPLY, reply);
    return Result::OK;
}

}  // namespace

namespace PolishSpace {

void registerPolishCommands()
{
    // Handlers live for the process: the dispatcher's task may use them at exit.
    (void)CraftCommands::get().add(0x4601, POLISH_CRAFT, new PolishCommand(polishSet));
    (void)CraftCommands::get().add(0x4602, POLISH_CRAFT, new PolishCommand(polishInquire));
}

}  // namespace PolishSpace
