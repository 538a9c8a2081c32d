// The pendant codes of the seam craft: sensor settings, parameter tables and sets.
#include "seam/seam_commands.h"

#include <memory>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/task_table.h"
#include "robot/craft_commands.h"
#include "robot/craft_request_task.h"
#include "robot/param_checks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/laser_sensor.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

constexpr const char* CRAFT_NAME = "seam";
// Arrays, not pointers like CRAFT_NAME, because both keys are template arguments of setLaserTable:
// the address of a named array is allowed there, a string literal is not.
constexpr char kTrackKey[] = "trackParam";
constexpr char kSearchKey[] = "searchParam";

using Result = CraftCommandResult;

// Robot 1..4 and a 1..99 number of the request, 0-based.
bool seamKeys(const Json::Value& j, const char* numberKey, int& robot, int& number)
{
    if (!jsonToInt(jsonMember(j, "robot"), robot, 1, SEAM_ROBOTS) ||
        !jsonToInt(jsonMember(j, numberKey), number, 1, OBJECT_MAX_NUMBER + 1))
        return false;
    // Reached only when both numbers passed: robot 2 with number 5 leaves as 1 and 4.
    --robot;
    --number;
    return true;
}

// Unlike robot and file number, the table id stays 1-based and is handed to the sets as it came.
bool tableIdKey(const Json::Value& j, int& tableId) { return jsonToInt(jsonMember(j, "tableid"), tableId, 1, 99); }

// The object of the request's robot and number; null refuses the request.
template <class T>
T* seamTarget(const Json::Value& j, const char* numberKey)
{
    int robot = 0, number = 0;
    // The object is built on first use and kept for the life of the process, so the plain pointer
    // stays valid for a handler that runs later on the sensors' task.
    return seamKeys(j, numberKey, robot, number) ? seamObject<T>(robot, number) : nullptr;
}

// The value checks take a robot but look only at the request.
template <class Check>
bool checkedOnRobot(const Json::Value& j, Check check)
{
    // A robot that does not exist gives the same false as a failed check, so callers report both
    // as a range error. The shared pointer keeps the robot alive while the check runs.
    const std::shared_ptr<Robot> robot = robotOfNumber(jsonInt(jsonMember(j, "robot")));
    return robot && check(*robot, j);
}

// The handlers answer through the answer of the request, which may come from the sensors' task.
using Handler = Result (*)(ICraftAnswer&, const Json::Value&);
// Whether the request talks to a sensor: a silent one holds it for its time-outs and tries.
using TalksToSensor = bool (*)(const Json::Value&);

bool never(const Json::Value&) { return false; }
bool always(const Json::Value&) { return true; }
// Point 1 is the robot's pose alone; outside 1..7 nothing is done.
bool readsSensor(const Json::Value& j)
{
    const int point = jsonIntIn(jsonMember(j, "pointNum"), 1, 7, 0);
    return point >= 2 && point <= 7;
}

// The sensor exchanges of the pendant's requests, in the order of the requests; the seam's other
// requests run at once unless one of them is still to be answered.
CraftRequestTask& sensorTask()
{
    // Created on the first call and never deleted, so no destructor runs at process exit while a
    // request may still be queued.
    static auto* const task = new CraftRequestTask(TaskInfos::LaserSensor_Requests, 16);
    return *task;
}

// Adapts one plain handler function to the command interface. It decides from the request whether
// a sensor is involved and leaves it to the shared request task when the handler runs.
class SeamCommand : public ICraftCommand {
public:
    SeamCommand(Handler h, TalksToSensor talks) : m_handler(h), m_talks(talks) {}
    Result handle(ICraftRequest& request) override
    {
        const Json::Value* j = request.json();
        if (j == nullptr) return Result::FORMAT_ERROR;
        const Handler handler = m_handler;
        // The handler may run after this call has returned, so it gets its own copy of the
        // request. The lambda holds that copy and the function pointer, not this object or the
        // request.
        auto payload = std::make_shared<const Json::Value>(*j);
        return sensorTask().handle(request, m_talks(*j),
                                   [handler, payload](ICraftAnswer& answer) { return handler(answer, *payload); });
    }

private:
    Handler m_handler;
    TalksToSensor m_talks;
};

Result setLaserParam(ICraftAnswer&, const Json::Value& j)
{
    LaserSensor* s = seamTarget<LaserSensor>(j, "fileNum");
    if (s == nullptr) return Result::PARAM_ERROR;
    // Values out of range are reported by a message and the request still counts as handled.
    // PARAM_ERROR is kept for keys that name no sensor.
    if (!checkedOnRobot(j, checkLaserParam))
        sendRangeMessage(STATUS_LASER_DEVICE, "weld");
    else
        s->setLaserParam(j);
    return Result::OK;
}

// The inquiry and its reply code are template arguments, so each pair becomes an ordinary function
// that fits the Handler pointer of the code table.
template <void (LaserSensor::*Inquiry)(Json::Value&), int REPLY>
Result sensorInquiry(ICraftAnswer& answer, const Json::Value& j)
{
    LaserSensor* s = seamTarget<LaserSensor>(j, "fileNum");
    if (s == nullptr) return Result::PARAM_ERROR;
    Json::Value reply(Json::objectValue);
    (s->*Inquiry)(reply);
    answer.reply(REPLY, reply);
    return Result::OK;
}

Result closeSensor(ICraftAnswer&, const Json::Value& j)
{
    LaserSensor* s = seamTarget<LaserSensor>(j, "fileNum");
    if (s == nullptr) return Result::PARAM_ERROR;
    s->closeSensor();
    return Result::OK;
}

// A point outside 1..7 does nothing at all.
Result recordPoint(ICraftAnswer& answer, const Json::Value& j)
{
    LaserSensor* s = seamTarget<LaserSensor>(j, "fileNum");
    if (s == nullptr) return Result::PARAM_ERROR;
    Json::Value reply(Json::objectValue);
    // Only a result of 1 is answered. With any other result the pendant gets no 0x4143, though the
    // command itself returns OK.
    if (s->sensorCalib_recordPoint(jsonIntIn(jsonMember(j, "pointNum"), 1, 7, 0), reply) == 1)
        answer.reply(0x4143, reply);
    return Result::OK;
}

// The result of the move is dropped, so OK means that the sensor object was found, not that a move
// started.
Result moveToPoint(ICraftAnswer&, const Json::Value& j)
{
    LaserSensor* s = seamTarget<LaserSensor>(j, "fileNum");
    if (s == nullptr) return Result::PARAM_ERROR;
    (void)s->sensorCalib_moveTo(jsonIntIn(jsonMember(j, "pointNum"), 1, 7, 0));
    return Result::OK;
}

Result setSensorType(ICraftAnswer&, const Json::Value& j)
{
    LaserSensor* s = seamTarget<LaserSensor>(j, "fileNum");
    if (s == nullptr) return Result::PARAM_ERROR;
    s->setSensorType(j);
    return Result::OK;
}

// Every member of sent that the model has is of the model's kind: a number, a flag (true or
// false, or a number), a text or an object of the same members; sent itself is an object.
bool sameKinds(const Json::Value& sent, const Json::Value& model)
{
    if (!sent.isObject()) return false;
    // The loop runs over the model's members, so a member missing from the request passes, and so
    // does one that the model does not know.
    for (const std::string& name : model.getMemberNames()) {
        if (!sent.isMember(name)) continue;
        const Json::Value& v = sent[name];
        const Json::Value& m = model[name];
        // The flag case comes before the number case, and the two are not symmetric: 1 is accepted
        // for a flag, but true is refused for a number.
        const bool ok = m.isObject()   ? sameKinds(v, m)
                        : m.isBool()   ? v.isBool() || v.isNumeric()
                        : m.isString() ? v.isString()
                                       : v.isNumeric() && !v.isBool();
        if (!ok) return false;
    }
    return true;
}

// A correction accelerates with the square of the tracking sensitivity: outside 1..10 it is
// either none at all or a jump.
bool trackValuesFit(const Json::Value& j)
{
    const Json::Value& v = jsonMember(jsonMember(j, kTrackKey), "sensitivity");
    int sensitivity = 0;
    // An absent sensitivity passes, so a request may leave it out; 10 passes and 11 is refused.
    return v.isNull() || jsonToInt(v, sensitivity, 1, 10);
}

// Lets the search table share setLaserTable: it has no value check beyond the kinds and the
// ranges.
bool searchValuesFit(const Json::Value&) { return true; }

// One body for both laser tables. Two kinds of refusal leave it: a wrong kind or range sends the
// table's status text and returns OK, while bad keys or a value that FITS rejects return
// PARAM_ERROR. In each case nothing is stored.
template <class Set, bool (*CHECK)(const Robot&, const Json::Value&), int STATUS_TEXT, const char* KEY,
          Json::Value (*MODEL)(), bool (*FITS)(const Json::Value&)>
Result setLaserTable(ICraftAnswer&, const Json::Value& j)
{
    int tableId = 0;
    Set* s = tableIdKey(j, tableId) ? seamTarget<Set>(j, "fileNum") : nullptr;
    if (s == nullptr) return Result::PARAM_ERROR;
    // The kinds must be tested first: the || stops there, so CHECK does not see a text where the
    // model has a number.
    if (!sameKinds(jsonMember(j, KEY), MODEL()) || !checkedOnRobot(j, CHECK)) {
        sendRangeMessage(STATUS_TEXT, "weld");
        return Result::OK;
    }
    if (!FITS(j)) return Result::PARAM_ERROR;
    s->setParam(tableId, j);
    return Result::OK;
}

template <class Set, int REPLY>
Result inquireLaserTable(ICraftAnswer& answer, const Json::Value& j)
{
    int tableId = 0;
    // The table id is tested before the set is looked up, so a request with a bad id does not
    // build a set.
    Set* s = tableIdKey(j, tableId) ? seamTarget<Set>(j, "fileNum") : nullptr;
    if (s == nullptr) return Result::PARAM_ERROR;
    Json::Value reply(Json::objectValue);
    s->inquireParam(tableId, reply);
    answer.reply(REPLY, reply);
    return Result::OK;
}

// The set that "function" (1 search, 0 tracking) and "sensorType" (1 laser, 2 touch or arc)
// choose: copy (destination >= 1) or clear.
Result copyOrClear(const Json::Value& j, int robot, int number, int destination)
{
    // -1 matches none of the branches below; a pair of values that chooses no set is answered OK
    // with nothing changed.
    int function = -1, type = -1;
    (void)jsonToInt(jsonMember(j, "function"), function);
    (void)jsonToInt(jsonMember(j, "sensorType"), type);
    // Type 0 is logged as not available and answered OK, with no set copied or cleared.
    if (type == 0) {
        log_i(SEAM_TAG, "点激光未开放");
        return Result::OK;
    }
    // A generic lambda because the four set classes share no base class but have the same two
    // method names. Destination is 1-based here, which leaves 0 free to mean clear.
    auto apply = [&](auto* set) {
        if (set == nullptr) return;
        if (destination > 0)
            set->copyParams(destination);
        else
            set->clearParams();
    };
    // The four conditions exclude each other, so at most one set is looked up and changed.
    if (function == 1 && type == 1) apply(seamObject<LaserSearchParams>(robot, number));
    if (function == 1 && type == 2) apply(seamObject<TouchSearchParams>(robot, number));
    if (function == 0 && type == 1) apply(seamObject<LaserTrackParams>(robot, number));
    if (function == 0 && type == 2) apply(seamObject<ArcTrackParams>(robot, number));
    return Result::OK;
}

Result copyParams(ICraftAnswer&, const Json::Value& j)
{
    int robot = 0, number = 0, destination = 0;
    if (!seamKeys(j, "fileNum", robot, number) ||
        !jsonToInt(jsonMember(j, "dstFileNum"), destination, 1, OBJECT_MAX_NUMBER + 1))
        return Result::PARAM_ERROR;
    // number is 0-based and destination 1-based: file 5 arrives as number 4, and a copy to
    // destination 5 would be onto itself.
    if (destination == number + 1) return Result::OK;
    (void)copyOrClear(j, robot, number, destination);
    // The destination's sensor takes its type from this same request, whatever the copy above did,
    // as its result is dropped. The 1-based destination is turned into an index here.
    if (LaserSensor* s = seamObject<LaserSensor>(robot, destination - 1)) s->setSensorType(j);
    return Result::OK;
}

Result clearParams(ICraftAnswer&, const Json::Value& j)
{
    int robot = 0, number = 0;
    if (!seamKeys(j, "fileNum", robot, number)) return Result::PARAM_ERROR;
    // Destination 0 selects the clear branch.
    return copyOrClear(j, robot, number, 0);
}

// The setters return nothing, so OK says only that the set was found.
template <void (ArcTrackParams::*Set)(const Json::Value&)>
Result setArcBlock(ICraftAnswer&, const Json::Value& j)
{
    // The arc and touch codes name their set by craftid, but copy and clear use fileNum for all
    // four kinds: craftid 3 and fileNum 3 are the same arc set.
    ArcTrackParams* s = seamTarget<ArcTrackParams>(j, "craftid");
    if (s == nullptr) return Result::PARAM_ERROR;
    (s->*Set)(j);
    return Result::OK;
}

template <void (ArcTrackParams::*Inquiry)(Json::Value&), int REPLY>
Result inquireArcBlock(ICraftAnswer& answer, const Json::Value& j)
{
    ArcTrackParams* s = seamTarget<ArcTrackParams>(j, "craftid");
    if (s == nullptr) return Result::PARAM_ERROR;
    Json::Value reply(Json::objectValue);
    (s->*Inquiry)(reply);
    answer.reply(REPLY, reply);
    return Result::OK;
}

Result setTouchSearch(ICraftAnswer&, const Json::Value& j)
{
    TouchSearchParams* s = seamTarget<TouchSearchParams>(j, "craftid");
    if (s == nullptr) return Result::PARAM_ERROR;
    s->setParam(j);
    return Result::OK;
}

Result inquireTouchSearch(ICraftAnswer& answer, const Json::Value& j)
{
    TouchSearchParams* s = seamTarget<TouchSearchParams>(j, "craftid");
    if (s == nullptr) return Result::PARAM_ERROR;
    Json::Value reply(Json::objectValue);
    s->inquireParam(reply);
    answer.reply(0x4162, reply);
    return Result::OK;
}

// A handler that waits for a sensor needs always or a test of its own in talks. Left at never, it
// may run at once and hold the caller for the sensor's time-outs.
struct SeamCode {
    int code;
    Handler handler;
    TalksToSensor talks = never;
};

// A code that is answered uses its own value plus one for the reply, as 0x4131 does with 0x4132.
// The exception is 0x4147, the calibration's clear, which answers with 0x4141 like the record
// inquiry 0x4140.
const SeamCode kSeamCodes[] = {
    {0x4130, setLaserParam},
    {0x4131, sensorInquiry<&LaserSensor::inquireLaserParam, 0x4132>},
    {0x4133, setSensorType},
    {0x4134, sensorInquiry<&LaserSensor::inquireSensorType, 0x4135>},
    {0x4136, setLaserTable<LaserTrackParams, checkTrackParam, STATUS_LASER_TRACK, kTrackKey, defaultTrackEntry,
                           trackValuesFit>},
    {0x4137, inquireLaserTable<LaserTrackParams, 0x4138>},
    {0x4139, setLaserTable<LaserSearchParams, checkSearchParam, STATUS_LASER_SEARCH, kSearchKey, defaultSearchEntry,
                           searchValuesFit>},
    {0x413a, inquireLaserTable<LaserSearchParams, 0x413b>},
    {0x413c, copyParams},
    {0x413d, clearParams},
    {0x4140, sensorInquiry<&LaserSensor::sensorCalib_inquireRecordResult, 0x4141>, always},
    {0x4142, recordPoint, readsSensor},
    {0x4144, moveToPoint},
    {0x4145, sensorInquiry<&LaserSensor::sensorCalib_calculate, 0x4146>},
    {0x4147, sensorInquiry<&LaserSensor::sensorCalib_clear, 0x4141>},
    {0x4148, closeSensor, always},
    {0x4149, sensorInquiry<&LaserSensor::sensorCalib_inquireResult, 0x414a>},
    {0x4150, setArcBlock<&ArcTrackParams::setCommParam>},
    {0x4151, inquireArcBlock<&ArcTrackParams::inquireCommParam, 0x4152>},
    {0x4153, setArcBlock<&ArcTrackParams::setLateralCompenParam>},
    {0x4154, inquireArcBlock<&ArcTrackParams::inquireLateralCompenParam, 0x4155>},
    {0x4156, setArcBlock<&ArcTrackParams::setVerticalCompenParam>},
    {0x4157, inquireArcBlock<&ArcTrackParams::inquireVerticalCompenParam, 0x4158>},
    {0x4160, setTouchSearch},
    {0x4161, inquireTouchSearch},
};

}  // namespace

void registerSeamCommands()
{
    // The command table is given bare pointers, so this static list owns the commands and must
    // outlive their use. Each command sits in its own allocation, so a growing list does not move
    // those already registered.
    static std::vector<std::unique_ptr<SeamCommand>> commands;
    // A second call finds the list filled and registers nothing twice.
    if (!commands.empty()) return;
    for (const SeamCode& c : kSeamCodes) {
        commands.push_back(std::make_unique<SeamCommand>(c.handler, c.talks));
        CraftCommands::get().add(c.code, CRAFT_NAME, commands.back().get());
    }
}

}  // namespace SeamSpace
