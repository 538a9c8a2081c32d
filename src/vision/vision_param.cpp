/*
 * Keeps the camera units' settings in one JSON file and answers the pendant's requests to show or
 * change them. A setter reads the whole file, refuses one of another version, stops the photo task
 * and the link, edits the entries, writes the file and calls readParams, so that memory follows
 * the disk. Inquiries read the file afresh. inquirePosPara also loads the grab pose and the try
 * target, whose header values setPosPara later writes back, so the pendant's page must be opened
 * before it is saved. Points lie pose first in the file and header first in memory;
 * readVisionPoint converts between the two.
 */
#include "vision/vision_param.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/text_util.h"
#include "io/io_function_table.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "platform/net_interfaces.h"
#include "vision/vision.h"

namespace VisionSpace {

namespace {

constexpr int VISION_STATUS_TEXT = 37;
// Stands for a limit that is not set. It lies far above the 10000 that setRangePara accepts, so an
// entered limit cannot be mistaken for it.
constexpr double NO_LIMIT = 1000000.0;
constexpr const char* PRESET_FOLDER = "preset/camera";
constexpr const char* PRESET_PREFIX = "pre_camera_";

void sendVisionMsg(int code, const char* tag = "vision")
{
    MessageRecord record;
    record.setMsg(code, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg(tag, record);
}

const Json::Value& visionAt(const Json::Value& parent, int index)
{
    return jsonElement(parent, static_cast<Json::ArrayIndex>(index));
}

// The fallback also covers a missing value, a number kept as text and a boolean, which is shut out
// by name so that true never counts as 1.
double jsonNumber(const Json::Value& v, double fallback = 0)
{
    if (v.isNumeric() && !v.isBool()) return v.asDouble();
    return fallback;
}

std::string jsonText(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

// A value that jsonToBool cannot convert counts as false, the same as a stored false.
bool jsonFlag(const Json::Value& v)
{
    bool b = false;
    return jsonToBool(v, b) && b;
}

// A range text: empty means no limit; a text that is no number reads as no limit too.
double rangeValue(const Json::Value& v, double none)
{
    // Limits are kept as text. One stored as a JSON number comes back empty from jsonText and so
    // means no limit.
    const std::string text = jsonText(v);
    if (text.empty()) return none;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12mm" gives 12. Without any digits
    // end stays at the start, and "inf" or "nan" fail the finite test; both cases give no limit.
    if (end == text.c_str() || !std::isfinite(d)) return none;
    return d;
}

// The keys must be spelled as readParams looks them up. allowedPeer is not written here, and a
// value that is no string reads as empty text, which lets any peer connect.
Json::Value defaultVisionEntry()
{
    Json::Value v(Json::objectValue);
    v["userCoordNum"] = 0;
    Json::Value& socket = v["socket"];
    socket["IP"] = DEFAULT_CAMERA_IP;
    socket["portNum"] = 1;
    socket["portOne"] = 5050;
    socket["portTwo"] = 5051;
    socket["server"] = true;
    Json::Value& protocol = v["protocol"];
    protocol["failFlag"] = "NG";
    protocol["successFlag"] = "OK";
    protocol["frameHeader"] = "";
    protocol["type"] = 0;
    protocol["hasTCS"] = false;
    protocol["hasUCS"] = false;
    protocol["singleTarget"] = true;
    protocol["separator"] = ",";
    protocol["endMark"] = "$";
    protocol["timeOut"] = 30;
    protocol["angleUnit"] = 0;
    Json::Value& trigger = v["trigger"];
    trigger["triggerMode"] = 2;
    trigger["IOPort"] = 0;
    trigger["triggerStr"] = "TRG";
    trigger["triggerOnce"] = true;
    trigger["intervals"] = 35;
    return v;
}

MessageRecord fileRecord(int code) { return jsonutil::configFileRecord(code, 0, VISION_STATUS_TEXT); }

// The callers in this code ignore the result. readParams relies on its version check instead, and
// the inquiries answer with whatever root then holds.
int readVisionFile(Json::Value& root)
{
    MessageRecord missing = fileRecord(0x4001);
    MessageRecord bad = fileRecord(0x4002);
    return jsonutil::readOrCreateJsonFile(createConfigFile, VISION_FILE, &missing, &bad, root);
}

// The file for a change: false, with the version message, when it is of another version,
// which is never written.
bool readVisionFileForWrite(Json::Value& root)
{
    // Uses the plain reader, not the creating one: a change needs a file that is already there and
    // readable, and otherwise ends with false before anything is stopped or written.
    if (jsonutil::readJsonFile(VISION_FILE, root) < 0) return false;
    if (jsonutil::hasConfigVersion(root, VISION_FILE_VERSION)) return true;
    MessageRecord record = fileRecord(0x4003);
    sendMsgToTeachBox(record, false);
    ilog_msg("vision", record);
    return false;
}

// The result can point into root, so root has to outlive it and must not be reassigned while it is
// in use.
const Json::Value& unitOf(const Json::Value& root, const char* group, int n)
{
    return visionAt(jsonMember(root, group), n);
}

}  // namespace

// Any other name, "customize" and the names of further presets included, selects the text
// protocol. The comparison is exact, capitals included.
int protocolKindOf(const std::string& customerName)
{
    if (customerName == "adtech") return KIND_ADTECH;
    if (customerName == "quilo") return KIND_QUILO;
    return KIND_TEXT;
}

// Neither '/' nor '.' passes, so a name cannot lead out of the preset folder or bring its own
// extension. The plain comparisons do not depend on the locale, and the bytes of multi-byte
// characters fail them.
bool isPresetName(const std::string& name)
{
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The mkdir results are not checked, since a folder that exists already also reports an error.
// mkdir makes one level at a time, so the parent comes first.
void createConfigFile(const char* path)
{
    ::mkdir("craft", 0755);
    ::mkdir("craft/vision", 0755);
    Json::Value root = jsonutil::configFileHeader(VISION_FILE_VERSION);
    for (int n = 0; n < VISION_UNITS; ++n) {
        root["vision"][n] = defaultVisionEntry();
        Json::Value& p = root["position"][n];
        p["excursion"]["Xexcursion"] = 0;
        p["excursion"]["Yexcursion"] = 0;
        p["excursion"]["Zexcursion"] = 0;
        p["excursion"]["angle"] = 0;
        p["scale"] = 1;
        p["angleDirection"] = 1;
        Json::Value& r = root["Range"]["visionRange"][n];
        // rangeValue turns empty text into plus or minus NO_LIMIT, so a new file restricts
        // nothing.
        for (const char* key : {"maxX", "maxY", "maxZ", "minX", "minY", "minZ"}) r[key] = "";
        for (int i = 0; i < 14; ++i) {
            p["datumPoint"][i] = 0;
            p["cameraPoint"][i] = 0;
        }
        // File indexes 7 and 8 become header values 0 and 1 in memory: the datum point starts with
        // coordinate type 1, whereas the camera point keeps type 0.
        p["datumPoint"][7] = 1;
        p["datumPoint"][8] = 1;
    }
    // "customize" means that no preset is chosen: inquireNetPara does not add it to the camera
    // list, and setNetPara loads no preset file for it.
    root["customer"]["name"] = "customize";
    // readParams looks this key up with the same spelling; changing it in one place only would
    // lose the value.
    root["customer"]["intialPosture"] = "TARN";
    log_i("vision", "创建视觉配置参数文件");
    jsonutil::writeJsonFile(path, root);
}

void readVisionPoint(const Json::Value& array, VisionPoint& out)
{
    for (int i = 0; i < 14; ++i) {
        const double v = jsonNumber(visionAt(array, i));
        // Swaps the two halves: file index 2, the z value, goes to 9, file index 7, the coordinate
        // type, to 0 and file index 10, the tool, to 3. An entry that is no number becomes 0.
        out[static_cast<size_t>(i < 7 ? i + 7 : i - 7)] = v;
    }
}

void normalizeVisionPose(VisionPoint& point)
{
    // Coordinate type 0 marks a joint point. Its values 10 to 12 are axis positions, not A, B, C,
    // and wrapping them would name another position of the axes.
    if (static_cast<int>(point[0]) != 0) {
        for (size_t i = 10; i <= 12; ++i) {
            // remainder of an infinite value is NaN, so a value that is not finite is left as it
            // came.
            if (!std::isfinite(point[i])) continue;
            point[i] = std::remainder(point[i], 2 * M_PI);
            // remainder can return either end of the range. Moving -pi up to pi leaves one form
            // for a half turn. For example, 4.712 becomes about -1.571, and -pi becomes pi.
            if (point[i] <= -M_PI) point[i] += 2 * M_PI;
        }
    }
    // This step runs for joint points as well; it removes tiny rests such as 0.00003 and leaves
    // the header alone.
    for (size_t i = 7; i <= 12; ++i)
        if (std::fabs(point[i]) < 0.0001) point[i] = 0;
}

// The robot counts from 0 here, so getRobotJob and the replies use m_robot + 1. Construction
// already reads the file, which may create it, send messages to the pendant and set the trigger
// input's function.
VisionParam::VisionParam(int robot, int visionNum) : m_robot(robot), m_visionNum(visionNum)
{
    readParams(visionNum, m_settings);
}

VisionParam::~VisionParam() = default;

void VisionParam::readParams(int visionNum, VisionSettings& s)
{
    if (visionNum < 0 || visionNum >= VISION_UNITS) {
        sendVisionMsg(0x4367);
        m_visionNum = 0;
    }
    Json::Value root;
    readVisionFile(root);
    // On another version s and m_datumPoint keep what they had: the struct defaults during
    // construction, the previous settings on a reload.
    if (!jsonutil::hasConfigVersion(root, VISION_FILE_VERSION)) {
        MessageRecord record = fileRecord(0x4003);
        sendMsgToTeachBox(record, true);
        ilog_msg("socket", record);
        return;
    }
    const Json::Value& v = unitOf(root, "vision", visionNum);
    const Json::Value& socket = jsonMember(v, "socket");
    const Json::Value& protocol = jsonMember(v, "protocol");
    const Json::Value& trigger = jsonMember(v, "trigger");
    const Json::Value& p = unitOf(root, "position", visionNum);
    const Json::Value& excursion = jsonMember(p, "excursion");
    const Json::Value& range = visionAt(jsonMember(jsonMember(root, "Range"), "visionRange"), visionNum);
    const Json::Value& customer = jsonMember(root, "customer");

    s.userCoordNum = jsonInt(jsonMember(v, "userCoordNum"));
    s.server = jsonFlag(jsonMember(socket, "server"));
    s.ip = jsonText(jsonMember(socket, "IP"));
    s.portNum = jsonInt(jsonMember(socket, "portNum"));
    // A port outside the TCP range reads as none.
    s.portOne = jsonIntIn(jsonMember(socket, "portOne"), 0, 65535, 0);
    s.portTwo = jsonIntIn(jsonMember(socket, "portTwo"), 0, 65535, 0);
    s.allowedPeer = jsonText(jsonMember(socket, "allowedPeer"));
    VisionProtocolSettings& ps = s.protocol;
    ps.failFlag = jsonText(jsonMember(protocol, "failFlag"));
    ps.successFlag = jsonText(jsonMember(protocol, "successFlag"));
    ps.frameHeader = jsonText(jsonMember(protocol, "frameHeader"));
    ps.separator = jsonText(jsonMember(protocol, "separator"));
    ps.endMark = jsonText(jsonMember(protocol, "endMark"));
    ps.hasTCS = jsonFlag(jsonMember(protocol, "hasTCS"));
    ps.hasUCS = jsonFlag(jsonMember(protocol, "hasUCS"));
    ps.singleTarget = jsonFlag(jsonMember(protocol, "singleTarget"));
    ps.type = jsonInt(jsonMember(protocol, "type"));
    ps.timeOut = jsonInt(jsonMember(protocol, "timeOut"));
    ps.angleUnit = jsonInt(jsonMember(protocol, "angleUnit"));
    ps.scale = jsonNumber(jsonMember(p, "scale"));
    ps.angleDirection = jsonInt(jsonMember(p, "angleDirection"));
    s.triggerMode = jsonInt(jsonMember(trigger, "triggerMode"));
    s.intervals = jsonInt(jsonMember(trigger, "intervals"));
    s.triggerOnce = jsonFlag(jsonMember(trigger, "triggerOnce"));
    s.triggerStr = jsonText(jsonMember(trigger, "triggerStr"));
    s.ioPort = jsonInt(jsonMember(trigger, "IOPort"));

    char key[128];
    // The function text serves as the format string and takes the unit number counted from 1, so
    // unit 0 fills in 1. snprintf cuts a longer text to fit the buffer.
    std::snprintf(key, sizeof key, ioFunctionText(IO_FUNCTION_TEXT_VISION_TRIGGER).c_str(), visionNum + 1);
    // The high part carries the kind of function and the low eight bits the port: port 5 gives
    // kind * 256 + 5. The mask keeps a larger port number from spilling into the kind. This is set
    // whatever the trigger mode is.
    setIoFunction(key, (IO_FUNCTION_DIGITAL_INPUT << 8) | (s.ioPort & 0xFF));

    s.xExcursion = jsonNumber(jsonMember(excursion, "Xexcursion"));
    s.yExcursion = jsonNumber(jsonMember(excursion, "Yexcursion"));
    s.zExcursion = jsonNumber(jsonMember(excursion, "Zexcursion"));
    s.angleExcursion = jsonNumber(jsonMember(excursion, "angle"));
    // The pose comes first in the file, so index 2 is z; after readVisionPoint the same value
    // would be at 9.
    ps.cameraHeight = jsonNumber(visionAt(jsonMember(p, "cameraPoint"), 2));
    // The datum point goes into the object itself, not into s: a call with another settings struct
    // still replaces it.
    readVisionPoint(jsonMember(p, "datumPoint"), m_datumPoint);

    s.maxX = rangeValue(jsonMember(range, "maxX"), NO_LIMIT);
    s.maxY = rangeValue(jsonMember(range, "maxY"), NO_LIMIT);
    s.maxZ = rangeValue(jsonMember(range, "maxZ"), NO_LIMIT);
    s.minX = rangeValue(jsonMember(range, "minX"), -NO_LIMIT);
    s.minY = rangeValue(jsonMember(range, "minY"), -NO_LIMIT);
    s.minZ = rangeValue(jsonMember(range, "minZ"), -NO_LIMIT);

    s.customerName = jsonText(jsonMember(customer, "name"));
    s.initialPosture = jsonText(jsonMember(customer, "intialPosture"));
    // Derived, not stored: it has to follow the customer name read just above.
    ps.kind = protocolKindOf(s.customerName);
}

bool VisionParam::setConveyorNum(int number)
{
    // A refused number leaves the former conveyor selected; a new object starts with conveyor 1.
    if (number < 1 || number > 9) return false;
    m_conveyorNum = number;
    return true;
}

// --- Settings services -------------------------------------------------------------------

void VisionParam::stopVisionForSetting()
{
    // Setters call this before they write, so that no photo or link goes on working with settings
    // that are about to be replaced. The trigger is stopped first, because that is what lets a
    // waiting photo task come to its end.
    std::shared_ptr<Vision> link = getVisionObj(static_cast<unsigned>(m_robot), static_cast<unsigned>(m_visionNum));
    if (link) {
        if (m_photoRunning.load()) {
            link->stopTriggerVision();
            // Waits at most 201 times 10 ms, about two seconds, and leaves early once the task
            // clears the flag. The bound keeps the pendant's request from hanging on a photo that
            // does not finish.
            for (int i = 0; i < 201 && m_photoRunning.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (link->getLinkState() == 2) link->closeVision();
    }
    // A paused job would go on with the link it opened under the old settings.
    if (std::shared_ptr<RobotJob> job = getRobotJob(m_robot + 1)) job->blockBreakpointContinue();
}

// Gives the controller's addresses as one text, separated by spaces. On failure it returns false
// and leaves the caller's text as it was.
bool VisionParam::addressList(std::string& list) const
{
    std::vector<sys::NetInterface> records;
    Controller* controller = Controller::getInstance();
    const int flags = controller ? controller->readNetAddress(records) : 0;
    // Both low bits of the flags are required, as well as at least one record. Without a
    // controller the flags are 0, so that case ends here too.
    if ((flags & 1) == 0 || (flags & 2) == 0 || records.empty()) return false;
    // The configured address goes first when it is one of the controller's.
    const std::string& ip = m_settings.ip;
    std::vector<std::string> addresses;
    bool found = false;
    for (const sys::NetInterface& r : records) {
        // A match in the first record needs no move, so only a later one is taken out and put back
        // in front. With A, B, C found and B configured, the text becomes "B A C"; with A
        // configured it stays "A B C".
        if (!found && r.address == ip && &r != &records.front()) {
            found = true;
            continue;
        }
        addresses.push_back(r.address);
    }
    if (found) addresses.insert(addresses.begin(), ip);
    list.clear();
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i) list += ' ';
        list += addresses[i];
    }
    return true;
}

namespace {

void getPresentCameraList(Json::Value& cameraList)
{
    DIR* dir = ::opendir(PRESET_FOLDER);
    if (!dir) {
        // The list then stays an empty object, with neither names nor a count, and inquireNetPara
        // still goes on to add the current name.
        sendVisionMsg(0x4368);
        return;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        const std::string path = std::string(PRESET_FOLDER) + "/" + name;
        // lstat does not follow symbolic links, so a link to a preset is left out, as are folders.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const size_t json = name.find(".json");
        if (json == std::string::npos || name.find(PRESET_PREFIX) == std::string::npos) continue;
        const std::string cut = name.substr(0, json);
        // The prefix has 11 characters. "pre_camera_ab.json" is cut to "pre_camera_ab" and listed
        // as "ab", while "pre_camera_.json" leaves no name and is skipped.
        if (cut.size() <= 11) continue;
        cameraList["nameList"][count++] = cut.substr(11);
    }
    ::closedir(dir);
    cameraList["listNum"] = count;
    log_i("vision", "获取预置相机目录成功(sum=%d)", count);
}

}  // namespace

bool VisionParam::inquireNetPara(Json::Value& reply)
{
    if (m_visionNum < 0 || m_visionNum >= VISION_UNITS) return false;
    log_i("vision", "读取视觉配置文件查询参数");
    Json::Value root;
    readVisionFile(root);
    reply = unitOf(root, "vision", m_visionNum);
    // Without the server flag the reply offers the controller's own addresses in place of the
    // stored one. Only the reply changes; the file keeps its address.
    if (!jsonFlag(jsonMember(jsonMember(reply, "socket"), "server"))) {
        std::string list;
        if (!addressList(list)) {
            log_e("vision", "控制器系统IP配置错误");
            sendVisionMsg(0x1031);
            // Returns true because the pendant has already been told by message; false would make
            // the dispatcher report a bad parameter. The reply goes out without a camera list.
            return true;
        }
        reply["socket"]["IP"] = list;
    }
    Json::Value cameraList(Json::objectValue);
    getPresentCameraList(cameraList);
    const std::string name = jsonText(jsonMember(jsonMember(root, "customer"), "name"));
    if (name != "customize") {
        bool listed = false;
        for (const Json::Value& n : jsonMember(cameraList, "nameList"))
            if (n.isString() && n.asString() == name) listed = true;
        // The chosen preset is shown even when its file is gone. The count is also the next free
        // index: after two names the third goes to index 2 and listNum becomes 3.
        if (!listed) {
            const int count = jsonInt(jsonMember(cameraList, "listNum"));
            cameraList["nameList"][count] = name;
            cameraList["listNum"] = count + 1;
        }
    }
    cameraList["currentName"] = name;
    reply["cameraList"] = cameraList;
    return true;
}

bool VisionParam::setNetPara(const Json::Value& request)
{
    if (m_visionNum < 0 || m_visionNum >= VISION_UNITS) return false;
    log_i("vision", "保存视觉参数到配置文件");
    Json::Value root;
    if (!readVisionFileForWrite(root)) {
        log_e("vision", "读取视觉配置文件失败。");
        return false;
    }
    const Json::Value& vision = jsonMember(request, "vision");
    const std::string type = jsonText(jsonMember(request, "cameraType"));
    // The camera type names a preset file: only a plain name may reach the path.
    if (type != "customize" && !isPresetName(type)) {
        log_w("vision", "预置相机名称无效");
        return false;
    }
    // Comes after the file and name checks, so a request refused by those leaves a running link
    // alone.
    stopVisionForSetting();
    const int user = jsonInt(jsonMember(vision, "userCoordNum"));
    const bool hasUCS = jsonFlag(jsonMember(jsonMember(vision, "protocol"), "hasUCS"));
    // A camera that sends coordinate system data needs a user frame, and 0 means none is chosen.
    // The message tells the pendant, hence true, and nothing is written.
    if (hasUCS && user == 0) {
        log_w("vision", "手眼标定用户参数(%d)与接收坐标系参数(%d)不匹配", user, hasUCS ? 1 : 0);
        sendVisionMsg(0x4369);
        return true;
    }
    // Replaces the entry instead of merging it: the request has to carry every member that should
    // stay, allowedPeer included.
    root["vision"][m_visionNum] = vision;
    const std::string current = jsonText(jsonMember(jsonMember(root, "customer"), "name"));
    // A preset is loaded only when the choice changes, so saving again under the same name keeps
    // values edited since. Loading replaces the three groups for all units, including the entry
    // stored just above.
    if (type != "customize" && type != current) {
        const std::string path = std::string(PRESET_FOLDER) + "/" + PRESET_PREFIX + type + ".json";
        Json::Value preset;
        if (jsonutil::readJsonFile(path.c_str(), preset) < 0) {
            log_w("vision", "预置相机%s配置参数失败", type.c_str());
            MessageRecord record;
            record.setMsg(0x436A, 0);
            formatMessage(record.text, record.text, type.c_str());
            sendMsgToTeachBox(record, false);
            ilog_msg("vision", record);
        } else {
            root["vision"] = jsonMember(preset, "vision");
            root["position"] = jsonMember(preset, "position");
            root["Range"] = jsonMember(preset, "Range");
        }
    }
    // The file holds one name for all units. Other objects take it over, and the protocol kind
    // with it, at their next readParams.
    root["customer"]["name"] = type;
    jsonutil::writeJsonFile(VISION_FILE, root);
    readParams(m_visionNum, m_settings);
    return true;
}

bool VisionParam::inquirePosPara(Json::Value& reply)
{
    log_i("vision", "读取视觉配置文件查询位置参数");
    Json::Value root;
    readVisionFile(root);
    const Json::Value& stored = unitOf(root, "position", m_visionNum);
    reply["position"] = stored;
    const Json::Value& camera = jsonMember(stored, "cameraPoint");
    // Planar types keep their single angle at index 5, as C, while the pendant expects it at index
    // 3. setPosPara moves it back.
    if (m_settings.protocol.type != 2) reply["position"]["cameraPoint"][3] = jsonNumber(visionAt(camera, 5));
    Json::Value deg = jsonMember(stored, "datumPoint");
    if (!deg.isArray()) deg = Json::Value(Json::arrayValue);
    // The degrees go into a list of their own, so datumPoint in the reply stays in radians: a
    // stored 1.5708 shows as about 90.
    for (int i = 3; i <= 5; ++i) deg[i] = jsonNumber(visionAt(jsonMember(stored, "datumPoint"), i)) * 180.0 / M_PI;
    reply["position"]["datumPointDeg"] = deg;
    reply["protocol"]["type"] = m_settings.protocol.type;
    reply["position"]["sampleData"] = buildSampleData();
    reply["position"]["cameraData"] = "";
    // Saving without a new calibration then writes the stored header values back instead of zeros.
    m_grabPose = m_datumPoint;
    // The try-photo target again from the stored camera point: a move needs no new photo.
    if (!m_tryTarget) m_tryTarget = std::make_unique<VisionTarget>();
    *m_tryTarget = VisionTarget();
    VisionPoint point{};
    // camera still refers to the stored point, not to the reply changed above, so the angle is
    // found at file index 5, which is 12 in memory.
    readVisionPoint(camera, point);
    m_tryTarget->x = point[7];
    m_tryTarget->y = point[8];
    m_tryTarget->z = point[9];
    if (m_settings.protocol.type == 2) {
        m_tryTarget->a = point[10];
        m_tryTarget->b = point[11];
        m_tryTarget->c = point[12];
    } else {
        m_tryTarget->angle = point[12];
    }
    m_tryTarget->coordType = static_cast<int>(point[0]);
    m_tryTarget->header = static_cast<int>(point[1]);
    m_tryTarget->tool = static_cast<int>(point[3]);
    m_tryTarget->user = static_cast<int>(point[4]);
    return true;
}

bool VisionParam::setPosPara(const Json::Value& request)
{
    Json::Value root;
    if (!readVisionFileForWrite(root)) {
        log_e("vision", "读取视觉配置文件失败");
        return false;
    }
    stopVisionForSetting();
    const Json::Value& in = jsonMember(request, "position");
    Json::Value& p = root["position"][m_visionNum];
    p["angleDirection"] = jsonMember(in, "angleDirection");
    p["excursion"] = jsonMember(in, "excursion");
    p["scale"] = jsonMember(in, "scale");
    Json::Value& datum = p["datumPoint"];
    // Only the six pose values come from the request. The header values below come from the grab
    // pose: memory indexes 0, 1 and 3 belong at file indexes 7, 8 and 10.
    for (int i = 0; i < 6; ++i) datum[i] = jsonNumber(visionAt(jsonMember(in, "datumPoint"), i));
    datum[7] = static_cast<int>(m_grabPose[0]);
    datum[8] = static_cast<int>(m_grabPose[1]);
    datum[10] = static_cast<int>(m_grabPose[3]);
    Json::Value& camera = p["cameraPoint"];
    const Json::Value& inCamera = jsonMember(in, "cameraPoint");
    if (m_settings.protocol.type == 2) {
        for (int i = 0; i < 6; ++i) camera[i] = jsonNumber(visionAt(inCamera, i));
    } else {
        // Undoes the shift made for the pendant: 100, 50, 0, 0.5 is stored as 100, 50, 0, 0, 0,
        // 0.5.
        for (int i = 0; i < 3; ++i) camera[i] = jsonNumber(visionAt(inCamera, i));
        camera[3] = 0;
        camera[4] = 0;
        camera[5] = jsonNumber(visionAt(inCamera, 3));
    }
    // With no try target yet, the header values already in the file stay.
    if (m_tryTarget) {
        camera[7] = m_tryTarget->coordType;
        camera[8] = m_tryTarget->header;
        camera[10] = m_tryTarget->tool;
        camera[11] = m_tryTarget->user;
    }
    // Writing past the end of a JSON array leaves null entries between. Filling them, for instance
    // 6 and 9, keeps both points at 14 numbers.
    for (int i = 0; i < 14; ++i) {
        if (!datum.isValidIndex(static_cast<Json::ArrayIndex>(i)) || datum[i].isNull()) datum[i] = 0;
        if (!camera.isValidIndex(static_cast<Json::ArrayIndex>(i)) || camera[i].isNull()) camera[i] = 0;
    }
    log_i("vision", "保存视觉配置参数到配置文件");
    log_i("vision", "视觉抓取位姿工具手:%d;相机点位坐标系:%d,工具手:%d,用户:%d", static_cast<int>(m_grabPose[3]),
          jsonInt(camera[7]), jsonInt(camera[10]), jsonInt(camera[11]));
    jsonutil::writeJsonFile(VISION_FILE, root);
    readParams(m_visionNum, m_settings);
    return true;
}

bool VisionParam::inquireRangePara(Json::Value& reply)
{
    if (m_visionNum < 0 || m_visionNum >= VISION_UNITS) return false;
    log_i("vision", "读取视觉配置文件参数。");
    Json::Value root;
    readVisionFile(root);
    reply = visionAt(jsonMember(jsonMember(root, "Range"), "visionRange"), m_visionNum);
    return true;
}

bool VisionParam::setRangePara(const Json::Value& request)
{
    if (m_visionNum < 0 || m_visionNum >= VISION_UNITS) return false;
    log_i("vision", "保存视觉范围参数到配置文件");
    Json::Value root;
    if (!readVisionFileForWrite(root)) {
        log_e("vision", "读取视觉配置文件失败。");
        return false;
    }
    const Json::Value& range = jsonMember(request, "visionRange");
    bool allEmpty = true;
    bool refused = false;
    for (const char* key : {"maxX", "maxY", "maxZ", "minX", "minY", "minZ"}) {
        const std::string text = jsonText(jsonMember(range, key));
        if (!text.empty()) allEmpty = false;
        const double d = textutil::stringToDouble(text);
        if (!std::isfinite(d) || std::fabs(d) > 10000) refused = true;
    }
    // Six empty texts pass whatever stringToDouble makes of them, which is how the pendant clears
    // the limits. Once one text is filled in, each has to pass: 10000 is accepted, 10000.5 is not.
    // The check precedes the stop, so a refusal does not disturb the link.
    if (!allEmpty && refused) {
        log_w("vision", "视觉范围参数超限");
        sendVisionMsg(0x4358);
        return true;
    }
    stopVisionForSetting();
    Json::Value stored(Json::objectValue);
    // Stored as text because rangeValue reads only text; other members of the request are dropped.
    for (const char* key : {"maxX", "maxY", "maxZ", "minX", "minY", "minZ"})
        stored[key] = jsonText(jsonMember(range, key));
    root["Range"]["visionRange"][m_visionNum] = stored;
    jsonutil::writeJsonFile(VISION_FILE, root);
    readParams(m_visionNum, m_settings);
    return true;
}

bool VisionParam::inquireIPParam(const Json::Value& request, Json::Value& reply)
{
    if (m_visionNum < 0 || m_visionNum >= VISION_UNITS) return false;
    log_i("vision", "查询视觉IP参数");
    Json::Value root;
    readVisionFile(root);
    // The mode comes from the request, not from the file, so the pendant can ask for the addresses
    // of a mode it has not saved yet.
    const bool server = jsonFlag(jsonMember(request, "server"));
    reply["robot"] = m_robot + 1;
    reply["visionNum"] = m_visionNum;
    reply["server"] = server;
    if (server) {
        reply["IP"] = jsonText(jsonMember(jsonMember(unitOf(root, "vision", m_visionNum), "socket"), "IP"));
    } else {
        std::string list;
        if (addressList(list)) {
            reply["IP"] = list;
        } else {
            log_e("vision", "控制器系统IP配置错误");
            // The answer still counts as handled; it just carries no IP member.
            sendVisionMsg(0x1031);
        }
    }
    return true;
}

std::string VisionParam::buildSampleData() const
{
    const VisionProtocolSettings& p = m_settings.protocol;
    const std::string& s = p.separator;
    std::string out;
    if (!p.frameHeader.empty()) out += p.frameHeader + s;
    if (!p.singleTarget) out += "N" + s;
    // Marks where one target's fields begin, after the frame header and count, so that the block
    // can be repeated below.
    const size_t afterCount = out.size();
    if (p.hasTCS) out += "T" + s;
    if (p.hasUCS) out += "U" + s;
    out += "x" + s + "y" + s;
    switch (p.type) {
    case 0: out += "Rz"; break;
    case 1: out += "Rz" + s + "h"; break;
    case 2: out += "z" + s + "a" + s + "b" + s + "c"; break;
    default: break;
    }
    // Shows a second target for the multi-target format. With separator ",", end mark "$", type 0
    // and no frame header or coordinate flags, a single target gives "x,y,Rz,$" and several give
    // "N,x,y,Rz,x,y,Rz,$".
    if (!p.singleTarget) out += s + out.substr(afterCount);
    if (!p.endMark.empty()) out += s + p.endMark;
    return out;
}

// --- Debugging services ------------------------------------------------------------------

void VisionParam::inquirePosDebugParams(Json::Value& reply)
{
    log_i("vision", "视觉位置调试：查询点位队列");
    // Comes before the test for an empty queue, so opening the page starts the encoder count even
    // with no points yet.
    if (IEncoderSource* enc = encoderSource()) enc->startEncoderCountTask(m_robot, m_conveyorNum);
    reply["robot"] = m_robot + 1;
    reply["visionNum"] = m_visionNum;
    if (m_debugPoints.empty()) {
        log_i("vision", "点位队列为空");
        return;
    }
    // Limits the reply to the first ten points; the queue itself is not shortened.
    const size_t shown = std::min<size_t>(10, m_debugPoints.size());
    for (size_t i = 0; i < shown; ++i) {
        const auto entry = [](const VisionPoint& p) {
            Json::Value e(Json::objectValue);
            e["X"] = p[7];
            e["Y"] = p[8];
            e["Z"] = p[9];
            e["angle"] = p[12];
            return e;
        };
        reply["originPos"][static_cast<int>(i)] = entry(m_debugPoints[i].origin);
        reply["currentPos"][static_cast<int>(i)] = entry(m_debugPoints[i].current);
    }
}

void VisionParam::calcDebugOffsetPos(Json::Value& reply)
{
    log_i("vision", "视觉位置调试：计算偏移位置");
    if (IEncoderSource* enc = encoderSource()) {
        const double resolution = enc->encoderResolution(m_robot, m_conveyorNum);
        for (VisionDebugPoint& d : m_debugPoints) {
            // The counts since the point was recorded, plus the compensation, divided by the
            // resolution give the way along x. With origin 100, 5000 counts, no compensation and
            // resolution 50, x becomes 200. Starting from origin, not current, keeps repeated
            // requests from adding up.
            const double travel =
                static_cast<double>(enc->getEncoderDelta(m_robot, m_conveyorNum, d.encoder, d.circle)) +
                enc->encoderCompensation(m_robot, m_conveyorNum);
            // A resolution of 0 would divide by zero; the point then keeps its last current
            // position.
            if (resolution != 0) d.current[7] = travel / resolution + d.origin[7];
        }
    }
    inquirePosDebugParams(reply);
}

void VisionParam::clearDebuggingPos()
{
    log_i("vision", "视觉位置调试：清空点位缓存");
    // Swapping with an empty vector also gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<VisionDebugPoint>().swap(m_debugPoints);
}

}  // namespace VisionSpace
