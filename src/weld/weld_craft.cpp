/*
 * Connects the one weld process object, Weld::get(), to the pendant, the job side and the
 * controller's life cycle. A command object turns pendant codes into checks, changes and replies,
 * a hook object hands robot 1's weld to motion and job code, and a craft object reacts to
 * start-up, job and connection events. None of the three keeps data of its own, so they all act on
 * the same weld state. registerHooks has to run first, since it gives the registries the pointers
 * through which those objects are called.
 */
#include "weld/weld_craft.h"

#include <json/value.h>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/weave.h"
#include "jobs/controller.h"
#include "robot/craft_commands.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "weld/weld.h"
#include "weld/weld_configure.h"
#include "weld/weld_runs.h"
#include "weld/weld_saddle_commands.h"
#include "weld/weld_supervise.h"
#include "weld/weld_tig.h"

namespace weldcraft {
namespace {

constexpr const char* CRAFT_NAME = "weld";
// Ids for getStatusText; the text found there is what sendRangeMessage puts into its message to
// say which group of values was out of range.
constexpr int STATUS_WELD_CRAFT = 35;
constexpr int STATUS_SPOT_WELD = 44;
constexpr int STATUS_WELD_OUTPUT = 45;

// The 0x4005 here is a message number, unrelated to the request code 0x4005 handled below.
// record.text serves as both template and destination, so setMsg must come before formatMessage,
// and the finished record is logged before it goes to the pendant.
void sendRangeMessage(int statusText)
{
    MessageRecord record;
    record.setMsg(0x4005, 0);
    formatMessage(record.text, record.text, getStatusText(statusText).c_str());
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
}

// Requests read as the file readers do: a member of the wrong type reads as 0.
int requestInt(const Json::Value& request, const char* key)
{
    const Json::Value& v = jsonMember(request, key);
    if (v.isDouble()) {
        const double d = v.asDouble();
        // Converting a double outside the int range is undefined in C++, so the range is tested
        // first. 2.9 becomes 2, while 3000000000.0 gives -1; NaN fails both comparisons and gives
        // -1 too.
        return d > -2147483648.0 && d < 2147483648.0 ? static_cast<int>(d) : -1;
    }
    return jsonInt(v);
}

class WeldCommands : public ICraftCommand {
public:
    // Works in two stages: codes that need no data are answered first, and the rest must have a
    // JSON body. Weld::get() is fetched on each call, so the object itself holds no state between
    // requests.
    CraftCommandResult handle(ICraftRequest& request) override
    {
        Weld& weld = Weld::get();
        Json::Value reply(Json::objectValue);
        const int code = request.code();
        // The inquiries carry no data: whatever came with them is not read.
        switch (code) {
        case 0x4002: inquireWeldCraftEquipment(weld, reply); return send(request, 0x4003, reply);
        case 0x4005: inquireWeldCraftAnalogMatch(weld, reply); return send(request, 0x4006, reply);
        case 0x4012: inquireWeldCraftIOPort(weld, reply); return send(request, 0x4013, reply);
        case 0x4015: inquireWeldRunStatus(weld, reply); return send(request, 0x4016, reply);
        case 0x401b: inquireWeldHandStatus(weld, reply); return send(request, 0x401c, reply);
        case 0x401e: inquireWeldMachineChoose(weld, reply); return send(request, 0x401f, reply);
        case 0x4022: inquireWeldCommStatus(weld, reply); return send(request, 0x4023, reply);
        case 0x4024: inquireWeldNotes(weld, reply); return send(request, 0x4025, reply);
        default: break;
        }
        const Json::Value* json = request.json();
        // Reached only by codes the first switch did not answer, so an inquiry without a body
        // never ends as a format error.
        if (json == nullptr) return CraftCommandResult::FORMAT_ERROR;
        const Json::Value& req = *json;
        switch (code) {
        case 0x4001:
            if (!checkWeldCraftTime(req)) return refuse(request, 0x6336);
            modifyWeldCraftEquipment(weld, req);
            return CraftCommandResult::OK;
        case 0x4004:
            if (!checkWeldAnalogMatch(req)) return refuse(request, 0x6337);
            modifyWeldCraftAnalogMatch(weld, req);
            return CraftCommandResult::OK;
        case 0x4007:
            // The range check sits inside the modify call, which stores nothing when it returns
            // false, so no separate check comes before it as in the neighbouring cases.
            if (!modifyWeldCraftCraftParm(weld, req)) sendRangeMessage(STATUS_WELD_CRAFT);
            return CraftCommandResult::OK;
        case 0x4008: inquireWeldCraftCraftParm(weld, req, reply); return send(request, 0x4009, reply);
        case 0x400b:
            if (!checkWeavParameter(req)) return refuse(request, 0x6338);
            modifyWeavParameter(req);
            return CraftCommandResult::OK;
        case 0x400c: inquireWeavParameter(req, reply); return send(request, 0x400d, reply);
        case 0x400e: {
            const int result = weld.setAnalogTestOut(requestInt(req, "type"), jsonDouble(jsonMember(req, "value")));
            // A negative result is an error code and sends no reply; zero and above go back to the
            // pendant as "result".
            if (result < 0) return CraftCommandResult::PARAM_ERROR;
            reply["result"] = result;
            return send(request, 0x400f, reply);
        }
        case 0x4010:
            return weld.analogTestMode(jsonBool(jsonMember(req, "start"))) ? CraftCommandResult::OK
                                                                           : CraftCommandResult::PARAM_ERROR;
        case 0x4011: modifyWeldCraftIOPort(weld, req); return CraftCommandResult::OK;
        case 0x4017:
            if (checkWeldShotParm(req))
                modifyWeldCraftShotParm(weld, req);
            else
                sendRangeMessage(STATUS_SPOT_WELD);
            return CraftCommandResult::OK;
        case 0x4018:
            if (checkWeldValue(req))
                weld.setWeldOutput(requestInt(req, "type"), jsonDouble(jsonMember(req, "value")));
            else
                sendRangeMessage(STATUS_WELD_OUTPUT);
            return CraftCommandResult::OK;
        case 0x401a: {
            // Both keys are required: one missing or of another kind is refused, never read as
            // 0 (which would switch off).
            int type = 0;
            int value = 0;
            const Json::Value& v = jsonMember(req, "value");
            if (v.isBool()) value = v.asBool() ? 1 : 0;
            // A boolean value was already turned into 1 or 0 above, so only a non-boolean one
            // still has to convert; true, for instance, arrives at handOperation as 1.
            if (!jsonToInt(jsonMember(req, "type"), type) || (!v.isBool() && !jsonToInt(v, value)))
                return CraftCommandResult::PARAM_ERROR;
            // Outside teach mode only the weld switch is the operator's.
            if (type != 1 && Controller::getInstance()->getTeachState() != 0) return CraftCommandResult::OK;
            const int result = handOperation(weld, type, value);
            if (result < 0) return CraftCommandResult::PARAM_ERROR;
            // A positive result is itself the message number, so it goes to refuse unchanged.
            return result == 0 ? CraftCommandResult::OK : refuse(request, result);
        }
        case 0x401d: modifyWeldMachineChoose(weld, req); return CraftCommandResult::OK;
        default: return CraftCommandResult::PARAM_ERROR;
        }
    }

private:
    // Each reply code used in this class is the request code plus one, such as 0x4008 answered by
    // 0x4009.
    static CraftCommandResult send(ICraftRequest& request, int replyCode, const Json::Value& reply)
    {
        request.reply(replyCode, reply);
        return CraftCommandResult::OK;
    }
    // The refusal reaches the operator as a message; the result is still OK because the request
    // was understood and dealt with.
    static CraftCommandResult refuse(ICraftRequest& request, int message)
    {
        request.sendMsg(message, 0);
        return CraftCommandResult::OK;
    }
};

// Robot 1's weld as the job side reaches it.
class WeldHooks : public IWeldHooks {
public:
    void stopWelding() override { Weld::get().stopWelding(); }
    bool arcOn() override { return Weld::get().arcOnInstr(); }
    bool checkIsFlyArc(int paraNum) override { return Weld::get().checkIsFlyArc(paraNum); }
    // Copies member by member between two separate types, so a weave setting added to both must
    // also be added here or it will not reach the caller.
    bool currentWeave(WeaveParams& out) override
    {
        const WeavParameter& p = Weld::get().curWeavParm;
        out.weavingType = p.weavingType;
        out.isMove = p.isMove;
        out.initDirection = p.initDirection;
        out.weavingFreq = p.weavingFreq;
        out.weavingAmpli = p.weavingAmpli;
        out.horizontalAngle = p.horizontalAngle;
        out.verticalAngle = p.verticalAngle;
        out.upStandingTime = p.upStandingTime;
        out.downStandingTime = p.downStandingTime;
        return true;
    }
    // Both outputs are written even when the return value says that arc restart is disabled.
    bool backRunSettings(double& distance, double& speed) override
    {
        const Weld& weld = Weld::get();
        distance = weld.restartDistance;
        speed = weld.restartVelocity;
        return weld.isArcRestartEnabled();
    }
    void recordTrack(double speed, const MotionSegment& segment, bool blended, const MotionSegment& previous) override
    {
        Weld::get().backData.recordTrack(speed, segment, blended, previous);
    }
    void trackPassed(int count) override { Weld::get().backData.backwardShiftPos(count); }
    bool backRunStart(Robot& robot, double distance, double* out) override
    {
        // Turns recorded joints into a pose and passes on just its first three values. It captures
        // the robot by reference, so it must not be kept beyond this call.
        const auto positionOf = [&robot](const double* joints, double xyz[3]) {
            double pose[8] = {};
            robot.ACStoMCS(joints, pose, false);
            for (int k = 0; k < 3; ++k) xyz[k] = pose[k];
        };
        return Weld::get().backData.getbackPos(distance, robot.halfStopCycles(), positionOf, out);
    }
    void backRunTrack(std::vector<std::vector<double>>& axes) override { Weld::get().backData.getBackRerunTrack(axes); }
    bool restartCondition() override { return false; }
    void requestRestart() override {}
    bool runTIGWeldingMOVL(int coordType, const double* target, const double* speeds) override
    {
        // The leading :: selects the free function; without it the name would find this member and
        // call itself endlessly.
        return ::runTIGWeldingMOVL(coordType, target, speeds);
    }
    bool runTIGWeldingMOVC(const double* auxPose, const double* targetPose, const double* speeds) override
    {
        return ::runTIGWeldingMOVC(auxPose, targetPose, speeds);
    }
    // Busy means any step other than STEP_NONE.
    bool arcSequenceBusy() override { return Weld::get().weldStep.load() != Weld::STEP_NONE; }
    void adjustSpeedDone() override { Weld::get().wakeFlyArcWait(); }
};

// Each handler returns 0 whether or not it acted, and the job events take effect for robot 1 only.
class WeldCraft : public ICraft {
public:
    const char* craftName() const override { return CRAFT_NAME; }
    int onStartStep(StartStep step, int /*robotSum*/) override
    {
        if (step != StartStep::WELD) return 0;
        weldTaskStart(Weld::get());
        return 0;
    }
    int onJobEvent(JobEvent event, int robot) override
    {
        if (event == JobEvent::JOB_START && robot == 1) Weld::get().timerReset();
        // A run that ends forgets the path it welded.
        if (event == JobEvent::CLEAR_RUN_STATUS && robot == 1) Weld::get().backData.clear();
        return 0;
    }
    int stopWeldingAndLaserCut() override
    {
        Weld::get().stopWelding();
        return 0;
    }
    // Registers the run hooks again once the robot objects have been replaced.
    int robotsRebuilt() override
    {
        registerWeldRunHooks();
        return 0;
    }
    // Lets a pendant that connects after a fault arose still learn of it.
    int pendantConnected() override
    {
        Weld::get().reportLastingFault();
        return 0;
    }
};

// The registries receive the addresses of these three objects, so they live at namespace scope and
// not inside registerHooks.
WeldHooks g_hooks;

WeldCommands g_commands;
WeldCraft g_craft;

// Must stay in step with the cases in WeldCommands::handle: a code with a case there but no entry
// here is not registered for it. Reply codes do not belong in the list.
constexpr int kCodes[] = {0x4001, 0x4002, 0x4004, 0x4005, 0x4007, 0x4008, 0x400b, 0x400c, 0x400e, 0x4010, 0x4011,
                          0x4012, 0x4015, 0x4017, 0x4018, 0x401a, 0x401b, 0x401d, 0x401e, 0x4022, 0x4024};

}  // namespace

// Results of addCraft and add are deliberately discarded, so one refused registration does not
// stop those after it. The 1 given to setWeld is the robot number that the job events above also
// test for.
void registerHooks()
{
    (void)ProcessHooks::get().addCraft(&g_craft);
    ProcessHooks::get().setWeld(1, &g_hooks);
    registerWeldRuns();
    registerTigRuns();
    for (int code : kCodes) (void)CraftCommands::get().add(code, CRAFT_NAME, &g_commands);
    registerSaddleCommands();
}

}  // namespace weldcraft
