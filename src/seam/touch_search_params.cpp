/*
 * Keeps the touch-search settings of one robot and set number, with the JSON file as the master
 * and m_data as the working copy. Changes go to the file first, and readParams then loads them
 * back. Two tables tie JSON keys to fields and drive both reading and replying; the number table
 * also drives the range check. m_robot and m_number count from 0, while file keys and replies
 * count from 1. m_lock guards the copy, not the file.
 */
#include <cmath>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

constexpr int MSG_NO_SECOND_SEARCH = 0x6373;
constexpr int TOUCH_RANGE_PARAM = 17;

// The pointer to member lets one loop handle every row, so a new row is read and answered without
// further code.
struct TouchBool {
    const char* key;
    bool TouchSearchData::*field;
};
struct TouchNumber {
    const char* key;
    double TouchSearchData::*field;
    bool signedRange;  // -1000..1000; otherwise above 0 and at most 1000
};

const TouchBool kTouchBools[] = {
    {"baseFlag", &TouchSearchData::baseFlag},
    {"isChangePose", &TouchSearchData::isChangePose},
    {"autoReturn", &TouchSearchData::autoReturn},
    {"2ndSwitchon", &TouchSearchData::secondSwitchon},
    {"2ndAutoReturn", &TouchSearchData::secondAutoReturn},
};
// In the order the range check takes them.
const TouchNumber kTouchNumbers[] = {
    {"distance", &TouchSearchData::distance, false},
    {"vel", &TouchSearchData::vel, false},
    {"deviationLimit", &TouchSearchData::deviationLimit, false},
    {"compensation", &TouchSearchData::compensation, true},
    {"autoDistance", &TouchSearchData::autoDistance, false},
    {"autoVel", &TouchSearchData::autoVel, false},
    {"2ndDistance", &TouchSearchData::secondDistance, false},
    {"2ndVel", &TouchSearchData::secondVel, false},
    {"2ndDeviationLimit", &TouchSearchData::secondDeviationLimit, false},
    {"2ndAutoDistance", &TouchSearchData::secondAutoDistance, false},
    {"2ndAutoVel", &TouchSearchData::secondAutoVel, false},
};

bool touchValueInRange(const Json::Value& v, bool signedRange)
{
    // A member that is no number reads as 0, which no positive range takes.
    const double x = jsonDouble(v);
    if (!std::isfinite(x)) return false;
    // With signedRange both 0 and -1000 pass; without it 0 fails and 1000 passes.
    return signedRange ? std::fabs(x) <= 1000.0 : x > 0.0 && x <= 1000.0;
}

}  // namespace

TouchSearchParams::TouchSearchParams(int robot, int number) : m_robot(robot), m_number(number) { readParams(); }

void TouchSearchParams::readParams()
{
    log_i(SEAM_TAG, "读取电弧寻位配置参数");
    SeamFile& file = touchSearchFile();
    // The other methods use the file without opening it and rely on this call, which the
    // constructor makes first.
    file.open(m_robot + 1, STATUS_TOUCH_SEARCH_FILE);
    Json::Value root;
    if (!file.read(root)) {
        log_i(SEAM_TAG, "读取电弧寻位配置参数失败");
        return;
    }
    const Json::Value& e = jsonMember(jsonMember(jsonMember(root, "touchSearch"), robotKey(m_robot + 1).c_str()),
                                      numberKey(m_number + 1).c_str());
    // A set without an entry leaves m_data as it is.
    if (!e.isObject()) return;
    // Filled aside and then assigned whole under the lock, so getParamData never returns a
    // half-read set.
    TouchSearchData d;
    for (const TouchBool& b : kTouchBools) d.*b.field = jsonBool(jsonMember(e, b.key));
    for (const TouchNumber& n : kTouchNumbers) d.*n.field = jsonDouble(jsonMember(e, n.key));
    std::lock_guard<std::mutex> lock(m_lock);
    m_data = d;
}

void TouchSearchParams::setParam(const Json::Value& request)
{
    log_i(SEAM_TAG, "设置触碰寻位配置参数");
    const Json::Value& t = jsonMember(request, "touchSearch");
    // The numbers of the second search must be in range even when 2ndSwitchon is off. All checks
    // come before the file is touched, so a refused request changes nothing.
    for (const TouchNumber& n : kTouchNumbers) {
        if (!touchValueInRange(jsonMember(t, n.key), n.signedRange)) {
            log_e(SEAM_TAG, "电弧寻位参数范围超限，请修改");
            sendRangeMessage(STATUS_TOUCH_SEARCH, SEAM_TAG, TOUCH_RANGE_PARAM);
            return;
        }
    }
    if (!jsonBool(jsonMember(t, "autoReturn")) && jsonBool(jsonMember(t, "2ndSwitchon"))) {
        log_e(SEAM_TAG, "电弧寻位%d参数错误:一次寻位不自动返回,不能二次寻位", m_number + 1);
        sendMsgToTeachBox(MessageRecord(MSG_NO_SECOND_SEARCH, 0, m_number + 1), false);
        return;
    }
    SeamFile& file = touchSearchFile();
    Json::Value root;
    if (!file.read(root)) return;
    // Replaces the whole entry, so a member missing from the request is not kept from the old one.
    objectMember(objectMember(root, "touchSearch"), robotKey(m_robot + 1))[numberKey(m_number + 1)] = t;
    file.write(root);
    readParams();
}

void TouchSearchParams::copyParams(int destination)
{
    log_i(SEAM_TAG, "复制触碰寻位配置参数%d到%d", m_number + 1, destination);
    SeamFile& file = touchSearchFile();
    Json::Value root;
    if (!file.read(root)) return;
    Json::Value& robot = objectMember(objectMember(root, "touchSearch"), robotKey(m_robot + 1));
    // destination counts from 1, unlike m_number. With m_number 0 and destination 3 the entry of
    // number 1 is copied to number 3, and the object at index 2 reloads.
    const Json::Value source = jsonMember(robot, numberKey(m_number + 1).c_str());
    // A set never saved has no entry: the destination then keeps its own.
    if (!source.isObject()) return;
    robot[numberKey(destination)] = source;
    file.write(root);
    // An existing destination object would otherwise go on with its old copy. If there is none, a
    // later constructor reads the new entry from the file.
    if (TouchSearchParams* d = seamObject<TouchSearchParams>(m_robot, destination - 1)) d->readParams();
}

void TouchSearchParams::clearParams()
{
    log_i(SEAM_TAG, "清空触碰寻位配置参数");
    SeamFile& file = touchSearchFile();
    Json::Value root;
    if (!file.read(root)) return;
    setDefaultTouchSearch(root, m_robot + 1, m_number + 1);
    file.write(root);
    readParams();
}

void TouchSearchParams::inquireParam(Json::Value& reply)
{
    log_i(SEAM_TAG, "查询触碰寻位配置参数");
    // Answers from one copy taken under the lock, so a reload during the reply cannot mix old and
    // new values.
    const TouchSearchData d = getParamData();
    Json::Value& t = reply["touchSearch"];
    for (const TouchBool& b : kTouchBools) t[b.key] = d.*b.field;
    for (const TouchNumber& n : kTouchNumbers) t[n.key] = d.*n.field;
    reply["robot"] = m_robot + 1;
    reply["craftid"] = m_number + 1;
}

TouchSearchData TouchSearchParams::getParamData() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data;
}

}  // namespace SeamSpace
