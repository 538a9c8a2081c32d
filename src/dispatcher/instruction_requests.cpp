// Instructions that arrive in requests, judged before anything keeps them.
#include <json/value.h>

#include <climits>
#include <memory>

#include "dispatcher/command_helpers.h"
#include "interpreter/cmd_run.h"
#include "joblang/command.h"
#include "joblang/json_read.h"
#include "joblang/robot_pos.h"

namespace {

// Speeds, accelerations and blending levels under the names the instruction classes write
// them: a negative one is no value a move takes.
const char* const kMotionValues[] = {"velocity", "acc", "dec", "pl", "V", "ACC", "DEC", "PL"};
// A blending level is run as an integer.
const char* const kLevels[] = {"pl", "PL"};
constexpr int kSpeedUnits = 3;  // cm/s, mm/s, %

}  // namespace

const char* instructionRefusal(const Json::Value& json, bool needRun)
{
    if (!json.isObject()) return "instruction JSON is not an object";
    const Json::Value* type = instrjson::jsonMember(json, "type");
    if (type == nullptr || type->isBool() || !type->isInt()) return "instruction type is no integer";
    int status = CMD_JSON_OK;
    const std::unique_ptr<Command> probe(joblang::createCommandFromJson(json, nullptr, &status));
    if (!probe) return joblang::commandJsonStatusText(status);
    if (needRun && !interp::hasCmdRun(probe->type)) return "instruction has no run in this build";
    // Only the keys of the instruction's own form are judged; their kinds are known then.
    const Json::Value written = probe->toJson();
    if (!instrjson::jsonKindsLike(json, written)) return "instruction value of another JSON kind";
    // A position sent with the instruction, whole and within the position bound (a probe
    // without a program keeps none of its own to judge).
    if (const Json::Value* pos = instrjson::jsonMember(json, "RobotPos")) {
        if (const char* reason = RobotPos::jsonRefusal(*pos)) return reason;
    }
    const auto given = [&](const char* key) -> const Json::Value* {
        return written.isMember(key) ? instrjson::jsonMember(json, key) : nullptr;
    };
    for (const char* key : kMotionValues) {
        const Json::Value* v = given(key);
        if (v != nullptr && v->asDouble() < 0.0) return "instruction speed or level below 0";
    }
    for (const char* key : kLevels) {
        const Json::Value* v = given(key);
        if (v != nullptr && v->asDouble() >= static_cast<double>(INT_MAX) + 1.0)
            return "instruction blending level beyond the 32-bit range";
    }
    const Json::Value* unit = given("vUnit");
    if (unit != nullptr && (unit->asInt() < 0 || unit->asInt() >= kSpeedUnits)) return "instruction speed unit unknown";
    return nullptr;
}
