/*
 * Turns the pendant's conveyor requests into calls on the Conveyor they address, and links
 * conveyors to job events and to vision. registerHooks sets it all up: a ConveyorCommand for each
 * message code, the job hook and the encoder source. A request passes through a JSON check, an
 * address check and a switch on its Op, and ends as OK, FORMAT_ERROR or PARAM_ERROR. Queries are
 * answered through the request object, while the calibrations send their replies from Conveyor
 * itself. The handlers keep nothing but their Op; settings and progress live in the Conveyor
 * objects.
 */
#include "conveyor/conveyor_craft.h"

#include <json/json.h>

#include <cmath>

#include "conveyor/convey_track.h"
#include "conveyor/conveyor.h"
#include "conveyor/conveyor_runs.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "jobs/controller.h"
#include "robot/craft_commands.h"
#include "robot/process_hooks.h"
#include "vision/vision.h"

namespace TrackSpace {

namespace {

using Result = CraftCommandResult;
constexpr const char* CONVEYOR_CRAFT = "conveyor";

// Gives 0 when there is no controller, which makes addressed refuse every robot number.
int conveyorRobotCount()
{
    const Controller* c = Controller::getInstance();
    return c ? c->getRobotNumber() : 0;
}

// Reads a number counted from 1 up to hi. 3 and 3.0 are accepted; 0, 1.5 and true are not, and a
// hi of 0 lets nothing through. out is written only on success.
bool addressPart(const Json::Value& request, const char* key, int hi, int& out)
{
    const Json::Value& v = jsonMember(request, key);
    if (v.isBool() || !(v.isDouble() || jsonIsIntegral(v))) return false;
    const double d = v.asDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < 1 || d > hi) return false;
    out = static_cast<int>(d);
    return true;
}

// The conveyor a request addresses; null (Param error) outside robot 1..count, conveyor 1..9.
Conveyor* addressed(const Json::Value& request, const char* conveyorKey = "conveyorID")
{
    int robot = 0;
    int conveyor = 0;
    const int robots = conveyorRobotCount();
    // The smaller of the two robot limits applies, so a controller with more robots than
    // CONVEYOR_ROBOTS cannot lead to an index past the conveyors there are.
    if (!addressPart(request, "robot", robots < CONVEYOR_ROBOTS ? robots : CONVEYOR_ROBOTS, robot) ||
        !addressPart(request, conveyorKey, CONVEYOR_COUNT, conveyor))
        return nullptr;
    return getConveyor(robot, conveyor);
}

// The values never leave the program: registerCommands maps message codes to them, so their order
// is free.
enum class Op {
    SET_CONVEYOR,
    INQUIRE_CONVEYOR,
    SET_POS_CHECK,
    INQUIRE_POS_CHECK,
    INQUIRE_ENCODER_SPEED,
    INQUIRE_POINT,
    CANCEL_CALIBRATION,
    INQUIRE_SENSOR,
    INQUIRE_GRAB,
    CANCEL_SENSOR_CALIBRATION,
    SET_POSITION,
    INQUIRE_POSITION,
    COPY,
    CLEAR,
    CALIBRATE_RESOLUTION_FRAME,
    CALIBRATE_POINT,
    CLEAR_POINT,
    START_SENSOR_CALIBRATION,
    ACCEPT_SENSOR,
    CALIBRATE_GRAB,
    CLEAR_SENSOR_CALIBRATION,
    CALCULATE_SENSOR,
    CALIBRATE_LIMIT,
    MOVE_TO_LIMIT,
};

class ConveyorCommand : public ICraftCommand {
public:
    explicit ConveyorCommand(Op op) : m_op(op) {}
    Result handle(ICraftRequest& request) override
    {
        const Json::Value* json = request.json();
        // A body without JSON is a format error; everything wrong after this point is reported as
        // a parameter error.
        if (!json) return Result::FORMAT_ERROR;
        // A copy request has no "conveyorID". It runs on the source conveyor, and
        // copyParamsByCraftId gets the whole request.
        Conveyor* c = addressed(*json, m_op == Op::COPY ? "srcConveyorID" : "conveyorID");
        if (!c) return Result::PARAM_ERROR;
        Json::Value reply(Json::objectValue);
        bool ok = true;
        switch (m_op) {
        case Op::SET_CONVEYOR:
            // The settings as they are after the attempt follow whatever its result.
            ok = c->setConveyorParam(*json);
            // The inquiry stands left of && so that it runs even when ok is false. Swapped round,
            // a refused setting would leave the pendant showing the values it tried to send.
            return inquireConveyor(*c, request) && ok ? Result::OK : Result::PARAM_ERROR;
        case Op::INQUIRE_CONVEYOR: return inquireConveyor(*c, request) ? Result::OK : Result::PARAM_ERROR;
        // Falls into the inquiry with ok still holding the result of the set, so the reply shows
        // the settings while the result reports the failure. A plain inquiry arrives with ok true.
        case Op::SET_POS_CHECK: ok = c->setPosCheckParam(*json); [[fallthrough]];
        case Op::INQUIRE_POS_CHECK: return answer(request, c->inquirePosCheckParam(reply) && ok, 0x4806, reply);
        case Op::INQUIRE_ENCODER_SPEED: return answer(request, c->inquireEncoderValueAndSpeed(reply), 0x4808, reply);
        case Op::INQUIRE_POINT:
            // Asking for a point also starts the encoder count task. CALIBRATE_POINT does not
            // start it, so the inquiry is what gets counting under way before teaching.
            c->startEncoderCountTask();
            return answer(request, c->inquireCalibratedPoint(*json, reply), 0x4813, reply);
        case Op::CANCEL_CALIBRATION:
            log_i("file", "传送带跟踪:取消标定！");
            c->closeTask();
            return Result::OK;
        case Op::CANCEL_SENSOR_CALIBRATION:
            log_i("file", "传送带跟踪:取消传感器标定！");
            c->closeTask();
            return Result::OK;
        case Op::INQUIRE_SENSOR: return answer(request, c->inquireSensorPos(reply), 0x4817, reply);
        case Op::INQUIRE_GRAB: return answer(request, c->inquireGrabGesture(reply), 0x481d, reply);
        case Op::SET_POSITION: return c->setPositionParm(*json) ? Result::OK : Result::PARAM_ERROR;
        case Op::INQUIRE_POSITION: return answer(request, c->inquirePositionParm(reply), 0x4832, reply);
        case Op::COPY: return c->copyParamsByCraftId(*json) ? Result::OK : Result::PARAM_ERROR;
        case Op::CLEAR: return c->clearParams() ? Result::OK : Result::PARAM_ERROR;
        case Op::CALIBRATE_RESOLUTION_FRAME:
            // The result is kept in ok so that closeTask runs after a failure as well;
            // CALCULATE_SENSOR ends its calibration in the same way.
            ok = c->calcResolutionAndUserCoord();
            c->closeTask();
            return ok ? Result::OK : Result::PARAM_ERROR;
        case Op::CALIBRATE_POINT: return c->calibratePoint(*json) ? Result::OK : Result::PARAM_ERROR;
        case Op::CLEAR_POINT: return c->clearCalibratedPos(*json) ? Result::OK : Result::PARAM_ERROR;
        case Op::START_SENSOR_CALIBRATION:
            c->startEncoderCountTask();
            return c->startCalibrateSensorPos() ? Result::OK : Result::PARAM_ERROR;
        case Op::ACCEPT_SENSOR: return c->calibrateSensorPos() ? Result::OK : Result::PARAM_ERROR;
        case Op::CALIBRATE_GRAB: return c->calibrateGrabGesture() ? Result::OK : Result::PARAM_ERROR;
        case Op::CLEAR_SENSOR_CALIBRATION: return c->clearSensorCalibration(*json) ? Result::OK : Result::PARAM_ERROR;
        case Op::CALCULATE_SENSOR:
            ok = c->calcSensorPos();
            c->closeTask();
            return ok ? Result::OK : Result::PARAM_ERROR;
        case Op::CALIBRATE_LIMIT: {
            int type = 0;
            // Limit types are numbered 1 to 7, the range getPosParmCalibration and
            // moveToCalibratedPos also check.
            if (!addressPart(*json, "type", 7, type)) return Result::PARAM_ERROR;
            return c->getPosParmCalibration(type) ? Result::OK : Result::PARAM_ERROR;
        }
        case Op::MOVE_TO_LIMIT: {
            int type = 0;
            if (!addressPart(*json, "type", 7, type)) return Result::PARAM_ERROR;
            return c->moveToCalibratedPos(type) ? Result::OK : Result::PARAM_ERROR;
        }
        }
        // Reached only if m_op holds none of the listed values, as each case returns.
        return Result::PARAM_ERROR;
    }

private:
    // A query's reply goes out whenever the query itself succeeded.
    static Result answer(ICraftRequest& request, bool ok, int replyCode, const Json::Value& reply)
    {
        // A query that filled in nothing sends no reply. ok is not asked here: after a refused set
        // it is false, yet the reply still has to go out.
        if (!reply.empty()) request.reply(replyCode, reply);
        return ok ? Result::OK : Result::PARAM_ERROR;
    }
    static bool inquireConveyor(Conveyor& c, ICraftRequest& request)
    {
        // Both tasks are started before the settings are read, so opening the conveyor's page on
        // the pendant is enough to get them running.
        c.startEncoderCountTask();
        c.openConveySpeedflushTask();
        Json::Value reply(Json::objectValue);
        if (!c.inquireConveyorParam(reply)) return false;
        request.reply(0x4803, reply);
        return true;
    }

    Op m_op;
};

// The conveyors' encoder as the vision debug points read it (robot index 0..3).
class ConveyorEncoderSource : public VisionSpace::IEncoderSource {
public:
    // Vision counts robots from 0 and getConveyor from 1, so robot 0 here is robot 1 there; the
    // conveyor number passes unchanged. Both outputs are zeroed before the lookup, so a false
    // return never leaves old values in them.
    bool getEncoderValue(int robot, int conveyor, long long& value, int& circle) override
    {
        Conveyor* c = getConveyor(robot + 1, conveyor);
        value = 0;
        circle = 0;
        if (!c) return false;
        int32_t circles = 0;
        value = c->getEncoderValue(circles);
        circle = circles;
        return true;
    }
    long long getEncoderDelta(int robot, int conveyor, long long value, int circle) override
    {
        Conveyor* c = getConveyor(robot + 1, conveyor);
        // An unknown conveyor gives 0, which looks the same as a belt that has not moved.
        return c ? c->getEncoderDelta(value, circle) : 0;
    }
    void startEncoderCountTask(int robot, int conveyor) override
    {
        if (Conveyor* c = getConveyor(robot + 1, conveyor)) c->startEncoderCountTask();
    }
    double encoderResolution(int robot, int conveyor) override
    {
        Conveyor* c = getConveyor(robot + 1, conveyor);
        // 0.0 stands for an unknown conveyor, so a caller has to check it before dividing by it.
        return c ? c->encoderResolution() : 0.0;
    }
    double encoderCompensation(int robot, int conveyor) override
    {
        Conveyor* c = getConveyor(robot + 1, conveyor);
        return c ? c->compensationEncoderVal() : 0.0;
    }
};

void registerCommands()
{
    // A new command needs an Op, a case in handle and a row here; without the row its code never
    // reaches this craft.
    const struct {
        int code;
        Op op;
    } table[] = {
        {0x4801, Op::SET_CONVEYOR},
        {0x4802, Op::INQUIRE_CONVEYOR},
        {0x4804, Op::SET_POS_CHECK},
        {0x4805, Op::INQUIRE_POS_CHECK},
        {0x4807, Op::INQUIRE_ENCODER_SPEED},
        {0x4812, Op::INQUIRE_POINT},
        {0x4815, Op::CANCEL_CALIBRATION},
        {0x4816, Op::INQUIRE_SENSOR},
        {0x481c, Op::INQUIRE_GRAB},
        {0x4821, Op::CANCEL_SENSOR_CALIBRATION},
        {0x4830, Op::SET_POSITION},
        {0x4831, Op::INQUIRE_POSITION},
        {0x4835, Op::COPY},
        {0x4836, Op::CLEAR},
        {0x4810, Op::CALIBRATE_RESOLUTION_FRAME},
        {0x4811, Op::CALIBRATE_POINT},
        {0x4814, Op::CLEAR_POINT},
        {0x4818, Op::START_SENSOR_CALIBRATION},
        {0x481a, Op::ACCEPT_SENSOR},
        {0x481e, Op::CALIBRATE_GRAB},
        {0x4820, Op::CLEAR_SENSOR_CALIBRATION},
        {0x4822, Op::CALCULATE_SENSOR},
        {0x4833, Op::CALIBRATE_LIMIT},
        {0x4837, Op::MOVE_TO_LIMIT},
    };
    // Handlers live for the process: the dispatcher's task may use them at exit.
    for (const auto& e : table) (void)CraftCommands::get().add(e.code, CONVEYOR_CRAFT, new ConveyorCommand(e.op));
}

// The job's clear (or the pause of a tracking job) ends the robot's workpiece detection.
class ConveyorCraft : public ICraft {
public:
    const char* craftName() const override { return "conveyor"; }
    // Only CLEAR_CONVEYOR has an effect. Tracking ends before detection, so the robot stops
    // following before its source of workpieces goes away. Other events pass with the same result,
    // 0.
    int onJobEvent(JobEvent event, int robot) override
    {
        if (event == JobEvent::CLEAR_CONVEYOR) {
            endConveyorTracking(robot);
            endConveyorDetection(robot);
        }
        return 0;
    }
};

}  // namespace

// The craft and the encoder source are static and made on the first call only, but each call
// creates a new set of command handlers, so one call at start-up is enough.
void registerHooks()
{
    registerCommands();
    registerConveyorRuns();
    registerConveyorFollow();
    // Lives for the process: the job tasks raise its events at exit.
    static auto* const craft = new ConveyorCraft;
    ProcessHooks::get().addCraft(craft);
    // Lives for the process: the vision tasks may read it at exit.
    static auto* const source = new ConveyorEncoderSource;
    VisionSpace::setEncoderSource(source);
}

}  // namespace TrackSpace
