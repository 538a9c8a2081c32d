/*
 * Keeps one numbered set of arc tracking parameters, with the JSON file as the master and m_data
 * as the copy in memory. A change goes into the file first and then comes back through readParams,
 * while inquiries answer from memory alone. m_lock guards only m_data, so it is never held during
 * file access. Robot and set numbers are 0-based in the members and 1-based in file keys and
 * replies.
 */
#include <cmath>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

// The member names must match those in compensationReply and in the file; a name changed in one
// place only would no longer be found here.
void readCompensation(const Json::Value& b, ArcCompenParam& c)
{
    c.switchon = jsonBool(jsonMember(b, "switchon"));
    c.algorithmType = jsonInt(jsonMember(b, "algorithmType"));
    c.beginCycleNum = jsonInt(jsonMember(b, "beginCycleNum"));
    c.threshold = jsonDouble(jsonMember(b, "threshold"));
    c.maxSingleLen = jsonDouble(jsonMember(b, "maxSingleLen"));
    c.factor = jsonDouble(jsonMember(b, "factor"));
    c.accFactor = jsonDouble(jsonMember(b, "accFactor"));
}

Json::Value compensationReply(const ArcCompenParam& c)
{
    Json::Value b;
    b["switchon"] = c.switchon;
    b["algorithmType"] = c.algorithmType;
    b["beginCycleNum"] = c.beginCycleNum;
    b["threshold"] = c.threshold;
    b["maxSingleLen"] = c.maxSingleLen;
    b["factor"] = c.factor;
    b["accFactor"] = c.accFactor;
    return b;
}

// A sampling period below 1 ms would spin the arc tracker's sampling task; infinite numbers
// make every later correction meaningless.
bool arcBlockUsable(const char* block, const Json::Value& b)
{
    // Only the block's direct members are checked. isDouble comes first because asDouble throws on
    // text.
    if (b.isObject())
        for (const std::string& key : b.getMemberNames())
            if (b[key].isDouble() && !std::isfinite(b[key].asDouble())) return false;
    if (std::string(block) == "sampling") {
        const Json::Value& period = jsonMember(b, "period");
        // The test is on the number as sent, before any conversion to int: 0.5 is refused and 1.0
        // passes. A period sent as text is refused too.
        if (!period.isNumeric() || period.asDouble() < 1.0) return false;
    }
    return true;
}

}  // namespace

ArcTrackParams::ArcTrackParams(int robot, int number) : m_robot(robot), m_number(number) { readParams(); }

void ArcTrackParams::readParams()
{
    log_i(SEAM_TAG, "读取电弧跟踪配置参数");
    SeamFile& file = arcTrackFile();
    file.open(m_robot + 1, STATUS_ARC_TRACK_FILE);
    Json::Value root;
    if (!file.read(root)) {
        log_i(SEAM_TAG, "读取电弧跟踪配置参数失败");
        return;
    }
    const Json::Value& e = jsonMember(jsonMember(jsonMember(root, "arcTrack"), robotKey(m_robot + 1).c_str()),
                                      numberKey(m_number + 1).c_str());
    // Without an entry for this number the values already in memory stay in force.
    if (!e.isObject()) return;
    // The set is built up in a local and assigned under the lock in one go, so a reader gets the
    // old set or the new one, never a mix of both.
    ArcTrackData d;
    const Json::Value& sampling = jsonMember(e, "sampling");
    d.period = jsonInt(jsonMember(sampling, "period"));
    d.dataType = jsonInt(jsonMember(sampling, "dataType"));
    readCompensation(jsonMember(e, "lateralCompensation"), d.lateral);
    readCompensation(jsonMember(e, "verticalCompensation"), d.vertical);
    std::lock_guard<std::mutex> lock(m_lock);
    m_data = d;
}

void ArcTrackParams::setBlock(const char* block, const char* logText, const Json::Value& request)
{
    log_i(SEAM_TAG, "%s", logText);
    const Json::Value& b = jsonMember(request, block);
    // The check runs before the file is touched, so a refused block changes neither the file nor
    // the memory.
    if (!arcBlockUsable(block, b)) {
        log_e(SEAM_TAG, "电弧跟踪参数范围超限，请修改");
        sendRangeMessage(STATUS_ARC_TRACK, SEAM_TAG);
        return;
    }
    SeamFile& file = arcTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    Json::Value& robot = objectMember(objectMember(root, "arcTrack"), robotKey(m_robot + 1));
    // A first setting for this number starts from a full default entry, so the blocks not in this
    // request exist as well. This has to precede the assignment of the block, which would
    // otherwise be replaced by the defaults.
    if (!jsonMember(robot, numberKey(m_number + 1).c_str()).isObject())
        setDefaultArcTrack(root, m_robot + 1, m_number + 1);
    // The block is replaced as a whole, not merged: a member left out of the request is gone from
    // the file afterwards. The path is walked from root again because setDefaultArcTrack has
    // worked on the tree since robot was taken.
    root["arcTrack"][robotKey(m_robot + 1)][numberKey(m_number + 1)][block] = b;
    file.write(root);
    readParams();
}

void ArcTrackParams::setCommParam(const Json::Value& request) { setBlock("sampling", "设置电弧跟踪采样参数", request); }
void ArcTrackParams::setLateralCompenParam(const Json::Value& request)
{
    setBlock("lateralCompensation", "设置电弧跟踪左右补偿参数", request);
}
void ArcTrackParams::setVerticalCompenParam(const Json::Value& request)
{
    setBlock("verticalCompensation", "设置电弧跟踪高低补偿参数", request);
}

// destination is the 1-based number, unlike m_number, hence the minus one when its object is
// looked up.
void ArcTrackParams::copyParams(int destination)
{
    log_i(SEAM_TAG, "复制电弧跟踪配置参数%d到%d", m_number + 1, destination);
    SeamFile& file = arcTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    Json::Value& robot = objectMember(objectMember(root, "arcTrack"), robotKey(m_robot + 1));
    // Taken by value, so it does not depend on the tree that is changed below.
    const Json::Value source = jsonMember(robot, numberKey(m_number + 1).c_str());
    if (!source.isObject()) return;
    robot[numberKey(destination)] = source;
    file.write(root);
    // The destination's own object still holds its old values in memory and has to reload them
    // from the file.
    if (ArcTrackParams* d = seamObject<ArcTrackParams>(m_robot, destination - 1)) d->readParams();
}

void ArcTrackParams::clearParams()
{
    log_i(SEAM_TAG, "清空电弧跟踪配置参数");
    SeamFile& file = arcTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    setDefaultArcTrack(root, m_robot + 1, m_number + 1);
    file.write(root);
    readParams();
}

void ArcTrackParams::inquireCommParam(Json::Value& reply)
{
    log_i(SEAM_TAG, "查询电弧跟踪采样参数");
    // One snapshot for both fields, so they belong to the same set even if a setter runs in
    // between.
    const ArcTrackData d = getParamData();
    reply["sampling"]["period"] = d.period;
    reply["sampling"]["dataType"] = d.dataType;
    reply["robot"] = m_robot + 1;
    reply["craftid"] = m_number + 1;
}

void ArcTrackParams::inquireLateralCompenParam(Json::Value& reply)
{
    log_i(SEAM_TAG, "查询电弧跟踪左右补偿参数");
    reply["lateralCompensation"] = compensationReply(getParamData().lateral);
    reply["robot"] = m_robot + 1;
    reply["craftid"] = m_number + 1;
}

void ArcTrackParams::inquireVerticalCompenParam(Json::Value& reply)
{
    log_i(SEAM_TAG, "查询电弧跟踪高低补偿参数");
    reply["verticalCompensation"] = compensationReply(getParamData().vertical);
    reply["robot"] = m_robot + 1;
    reply["craftid"] = m_number + 1;
}

ArcTrackData ArcTrackParams::getParamData() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data;
}

}  // namespace SeamSpace
