/*
 * Connects spraying to the core through registerHooks, which installs the start-step listener, a
 * stop slot per robot, the pendant command handlers and the spray runs. A handler keeps no spray
 * settings itself: it passes the request's JSON to the SprayConfig setter or query named in its
 * table row and turns the outcome into a command result. A stop looks its Spray up when it
 * arrives, so slots can be registered before the SPRAY start step sets the module up.
 */
#include "spray/spray_craft.h"

#include <json/json.h>

#include "robot/craft_commands.h"
#include "robot/process_hooks.h"
#include "spray/spray.h"
#include "spray/spray_config.h"
#include "spray/spray_runs.h"

namespace SprayCraft {

namespace {

using Result = CraftCommandResult;
constexpr const char* SPRAY_CRAFT = "spray";

class SpraySlot : public ISprayHooks {
public:
    explicit SpraySlot(int robot) : m_robot(robot) {}
    void stop() override
    {
        // A robot for which no Spray is found is skipped without an error.
        if (Spray* s = findSpray(m_robot)) s->stopSpray();
    }

private:
    int m_robot;
};

class SprayCraftEvents : public ICraft {
public:
    const char* craftName() const override { return SPRAY_CRAFT; }
    int onStartStep(StartStep step, int robotSum) override
    {
        if (step == StartStep::SPRAY) initSprayModule(robotSum);
        return 0;
    }
};

using Modify = bool (SprayConfig::*)(const Json::Value&);
using Inquire = bool (SprayConfig::*)(const Json::Value&, Json::Value&);

// One pendant code: an optional setter, then an optional query whose reply is sent.
class SprayCommand : public ICraftCommand {
public:
    SprayCommand(Modify modify, Inquire inquire, int replyCode, bool status = false)
        : m_modify(modify), m_inquire(inquire), m_replyCode(replyCode), m_status(status)
    {}
    // Runs setter, query and status in that order, each of them optional. Without JSON the request
    // ends before any of them runs.
    Result handle(ICraftRequest& request) override
    {
        const Json::Value* json = request.json();
        if (!json) return Result::FORMAT_ERROR;
        SprayConfig& config = SprayConfig::getInstance();
        bool ok = true;
        if (m_modify) ok = (config.*m_modify)(*json);
        if (m_inquire) {
            // The query follows its setter whatever the setter's result.
            Json::Value reply;
            // This overwrites the setter's result, so for 0x4714 and 0x4717 the query alone
            // decides between OK and PARAM_ERROR.
            ok = (config.*m_inquire)(*json, reply);
            if (ok) request.reply(m_replyCode, reply);
        }
        if (!ok) return Result::PARAM_ERROR;
        if (m_status) {
            // For 0x4712, which has neither setter nor query, this is the only check of the robot
            // number.
            const int robot = SprayConfig::requestRobot(*json);
            if (robot == 0) return Result::PARAM_ERROR;
            request.reply(0x4713, sprayStatus(robot));
        }
        return Result::OK;
    }

private:
    Modify m_modify;
    Inquire m_inquire;
    int m_replyCode;
    bool m_status;
};

void registerCommands()
{
    using C = SprayConfig;
    // Rows with reply 0 have no query, so that code is never sent. A status row answers with
    // 0x4713 instead: 0x4711 does so only after its operation succeeded.
    const struct {
        int code;
        Modify modify;
        Inquire inquire;
        int reply;
        bool status;
    } table[] = {
        {0x4701, &C::modify_AnalogGroup_Parm, nullptr, 0, false},
        {0x4702, nullptr, &C::inquire_AnalogGroup_Parm, 0x4703, false},
        {0x4704, &C::modify_SprayGun_Parm, nullptr, 0, false},
        {0x4705, nullptr, &C::inquire_SprayGun_Parm, 0x4706, false},
        {0x4707, &C::modify_Sequential_Parm, nullptr, 0, false},
        {0x4708, nullptr, &C::inquire_Sequential_Parm, 0x4709, false},
        {0x470a, &C::modify_Trajectory_Parm, nullptr, 0, false},
        {0x470b, nullptr, &C::inquire_Trajectory_Parm, 0x470c, false},
        {0x4711, &C::sprayHandOperation, nullptr, 0, true},
        {0x4712, nullptr, nullptr, 0, true},
        {0x4714, &C::setHandOpAnalogParm, &C::inquireHandOpAnalogParm, 0x4716, false},
        {0x4715, nullptr, &C::inquireHandOpAnalogParm, 0x4716, false},
        {0x4717, &C::setOilTestTime, &C::inquireOilTestTime, 0x4719, false},
        {0x4718, nullptr, &C::inquireOilTestTime, 0x4719, false},
    };
    // Handlers live for the process: the dispatcher's task may use them at exit.
    for (const auto& e : table)
        (void)CraftCommands::get().add(e.code, SPRAY_CRAFT, new SprayCommand(e.modify, e.inquire, e.reply, e.status));
}

}  // namespace

void registerHooks()
{
    static auto* const events = new SprayCraftEvents;
    ProcessHooks& hooks = ProcessHooks::get();
    (void)hooks.addCraft(events);
    // Slots cover the full range up to MAX_ROBOTS because the actual robot count arrives only with
    // the start step.
    for (int robot = 1; robot <= ProcessHooks::MAX_ROBOTS; ++robot) hooks.setSpray(robot, new SpraySlot(robot));
    registerCommands();
    registerSprayRuns();
}

}  // namespace SprayCraft
