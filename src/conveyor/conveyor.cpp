/*
 * Keeps one robot's view of a conveyor in step with a JSON settings file. The read methods load
 * groups of the file into atomics and a few locked members, and the set methods check a pendant
 * request, change the file under conveyorFileLock() and then reload the members, so the file is
 * the master copy. Speed comes from two readings of the shared encoder a short wait apart,
 * averaged by a background task that a stop flag and a semaphore end. Objects come from
 * getConveyor(), which builds each one on first use and keeps it for the life of the process.
 */
#include "conveyor/conveyor.h"

#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "conveyor/encoder.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/io_function_table.h"
#include "joblang/var_value.h"

namespace TrackSpace {

namespace {

constexpr const char* CNV_TAG = "conveyor";
constexpr int CNV_FILE_GROUP = 10;
constexpr int CNV_STATUS_TEXT = 15;
constexpr int MSG_RESOLUTION_TOO_SMALL = 0x4380;
constexpr int MSG_RANGE_UNREASONABLE = 0x4385;
constexpr int IO_TEXT_WORKPIECE_DETECT = 0;
constexpr double PI = 3.141592653589793;
// The order is relied on by index: 0 to 5 are three lower/upper pairs (X, Y, Z), which
// setPositionParm() walks as 2g and 2g + 1, and 6 is checked on its own. The m_limits array uses
// the same order.
const char* const kLimitKeys[7] = {"trackStartXPoint", "trackRangeXMax", "trackRangeYMin", "trackRangeYMax",
                                   "trackRangeZMin",   "trackRangeZMax", "receLatestPos"};
// Same order as m_grab, so grab(0) is Z and grab(1) to grab(3) are the angles.
const char* const kGrabKeys[4] = {"Z", "A", "B", "C"};

// Tolerant readers of file values: text, null or non-finite read as 0.
double cnvReal(const Json::Value& v)
{
    // Booleans are turned away first, so a true in the file reads as 0 and not as 1.
    if (v.isBool()) return 0.0;
    const double d = jsonDouble(v, 0.0);
    return std::isfinite(d) ? d : 0.0;
}
// Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2). Values outside the int range are
// clamped before the cast, because converting an out-of-range double to int is undefined in C++.
int cnvInt(const Json::Value& v)
{
    const double d = cnvReal(v);
    if (d >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}
// Integers that fit are read directly, since a detour through double would round counts above
// 2^53. Other numbers go through double and are clamped at 9.2e18, just under the int64 limit of
// about 9.223e18, which keeps the cast defined.
int64_t cnvInt64(const Json::Value& v)
{
    if (v.isInt64() && !v.isBool()) return v.asInt64();
    const double d = cnvReal(v);
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}
// A pendant value: absent reads as 0; present it must be a finite number.
bool cnvNumber(const Json::Value& parent, const char* key, double& out)
{
    const Json::Value& v = jsonMember(parent, key);
    // Cleared before the checks, so a caller's own initial value never survives this call: an
    // absent key gives 0, whatever the variable held before.
    out = 0.0;
    if (v.isNull()) return true;
    if (v.isBool() || !(v.isDouble() || jsonIsIntegral(v)) || !std::isfinite(v.asDouble())) return false;
    out = v.asDouble();
    return true;
}
// Accepts a whole number in lo..hi even when it was sent as a real: 3.0 passes, 3.5 does not. The
// range is tested before the cast, and out keeps its old value on failure.
bool cnvIntegerIn(const Json::Value& v, int lo, int hi, int& out)
{
    if (v.isBool() || !(v.isDouble() || jsonIsIntegral(v))) return false;
    const double d = v.asDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return false;
    out = static_cast<int>(d);
    return true;
}

// Creates one level only, because mkdir does not make missing parents. Callers have to create the
// parent folder first.
void makeConveyorFolder(const char* folder)
{
    struct stat st {};
    if (::stat(folder, &st) == 0) return;
    (void)::mkdir(folder, 0755);
}

Json::Value filled(int n, const Json::Value& v) { return jsonutil::jsonFilledArray(n, v); }

// Three calibration points of eight numbers: six pose values, then the encoder value at index 6
// and its circles at index 7. readConveyorParam() reads the rows by these positions.
Json::Value defaultPointTable() { return filled(3, filled(8, 0)); }

// The defaults for one conveyor. They serve a new file, sections missing from a damaged file, and
// clearParams(), so a changed value here changes all three.
Json::Value defaultSection()
{
    Json::Value s(Json::objectValue);
    // The references into s stay valid while further members are added, because jsoncpp keeps
    // members in a map whose nodes do not move.
    Json::Value& c = s["conveyor"];
    c["maxEncoderVal"] = 2147483647.0;
    c["minEncoderVal"] = -2147483648.0;
    c["encoderResolution"] = 44.33;
    c["encoderDirection"] = 1;
    c["userCoord"] = 1;
    c["checkSpeed"] = 0;
    s["compensation"]["time"] = 10.0;
    s["compensation"]["encoderVal"] = 0;
    Json::Value& d = s["detectSrc"];
    d["type"] = 0;
    d["visionID"] = 1;
    d["DI_capturePos"] = 0;
    d["globalVar"] = "GA001";
    Json::Value& id = s["identification"];
    id["type"] = 0;
    id["communication"] = 0;
    id["sensorTrg"] = 1;
    s["sensorPos"]["X"] = 0.0;
    s["sensorPos"]["Y"] = 0.0;
    Json::Value& sc = s["sensorCalibration"];
    sc["IO_encodorValue"] = 0;
    sc["IO_encodorCircles"] = 0;
    sc["calib_encodorValue"] = 0;
    sc["calib_encodorCircles"] = 0;
    sc["calib_X"] = 0.0;
    sc["calib_Y"] = 0.0;
    for (const char* k : kGrabKeys) s["grabGesture"][k] = 0.0;
    for (const char* k : kLimitKeys) s["pos"][k] = 0;
    // Seven poses of six numbers, one row per entry of kLimitKeys. Row 6 belongs to receLatestPos,
    // and setPositionParm() copies it apart from the other six.
    s["pos"]["posToMove"] = filled(7, filled(6, 0.0));
    return s;
}

// A 7 x 6 table of numbers, the shape of "posToMove".
bool isPoseTable(const Json::Value& v)
{
    // The shape is checked in full before rows are copied, so setPositionParm() can index rows 0
    // to 6 without testing each one.
    if (!v.isArray() || v.size() != 7) return false;
    for (const Json::Value& row : v) {
        if (!row.isArray() || row.size() != 6) return false;
        for (const Json::Value& x : row)
            if (x.isBool() || !(x.isDouble() || jsonIsIntegral(x))) return false;
    }
    return true;
}

}  // namespace

std::mutex& conveyorFileLock()
{
    // Allocated once and never freed, so a task still running while the process exits does not
    // meet a destroyed mutex. It is not recursive: code that holds it must not ask for it again.
    static auto* const lock = new std::mutex;
    return *lock;
}

void createConfigFile(const char* path)
{
    // Parent before child, as each call makes a single level.
    makeConveyorFolder("craft");
    makeConveyorFolder("craft/conveytrack");
    Json::Value root = jsonutil::configFileHeader(CONVEYOR_FILE_VERSION);
    Json::Value sections(Json::arrayValue);
    Json::Value points(Json::arrayValue);
    // Both arrays get one entry per conveyor and are indexed by the zero-based conveyor number.
    for (int i = 0; i < CONVEYOR_COUNT; ++i) {
        sections.append(defaultSection());
        points.append(defaultPointTable());
    }
    root["conveyortrack"] = sections;
    root["userCoord"] = points;
    log_i(CNV_TAG, "创建传送带配置文件！");
    (void)jsonutil::writeJsonFile(path, root);
}

// Takes no lock itself, so it can be called with conveyorFileLock() held, as the set methods do.
void Conveyor::readConfigFile(Json::Value& out)
{
    MessageRecord missing = jsonutil::configFileRecord(0x4001, CNV_FILE_GROUP, CNV_STATUS_TEXT);
    MessageRecord bad = jsonutil::configFileRecord(0x4002, CNV_FILE_GROUP, CNV_STATUS_TEXT);
    // Reset to null first, so a failed read cannot leave the caller with the content of an earlier
    // one. section() turns a null root into an empty object.
    out = Json::Value();
    (void)jsonutil::readOrCreateJsonFile(createConfigFile, CONVEYOR_FILE, &missing, &bad, out);
}

bool Conveyor::checkFileVersion(const Json::Value& root)
{
    if (jsonutil::hasConfigVersion(root, CONVEYOR_FILE_VERSION)) return true;
    const MessageRecord record = jsonutil::configFileRecord(0x4003, CNV_FILE_GROUP, CNV_STATUS_TEXT);
    ilog_msg(CNV_TAG, record);
    sendMsgToTeachBox(record, false);
    return false;
}

// The version is tested on the tree about to be written, so callers pass on the root they loaded,
// header included, and not a newly built one.
bool Conveyor::writeConfigFile(const Json::Value& root)
{
    if (!checkFileVersion(root)) return false;
    return jsonutil::writeJsonFile(CONVEYOR_FILE, root) >= 0;
}

// Numbers arrive 1-based and are kept 0-based. The range is not checked here: section() and
// several set methods test the conveyor index, and getConveyor() admits only valid numbers.
Conveyor::Conveyor(int robot, int conveyor) : m_robotIndex(robot - 1), m_conveyorIndex(conveyor - 1)
{
    (void)initSem(&m_speedSem, 0, 0);
    readConveyorParam();
    readPosCheckParam();
    readSensorParam();
    readPositionParm();
    m_speed.store(0.0);
    m_encoder = Encoder::getInstance();
    // Has to follow readConveyorParam(), which loads the direction passed on here.
    if (m_encoder) m_encoder->setDirection(m_encoderDirection.load());
}

// The flags go up before the semaphore is posted, so a speed task woken by the post already sees
// the stop. The semaphore is destroyed last, after the wait loop, because the speed task sleeps on
// it.
Conveyor::~Conveyor()
{
    m_sensorCalibStop.store(true);
    m_speedStop.store(true);
    giveSem(&m_speedSem);
    // The tasks use this object: they must be gone before the object is.
    while (m_speedRunning.load() || m_sensorCalibRunning.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_encoder) m_encoder->releaseCounting(m_countHeld);
    sem_destroy(&m_speedSem);
}

// out points into root, so root must outlive it and must not be reassigned while out is in use.
// The repairs are made in memory only and reach the file when a caller writes root back.
bool Conveyor::section(Json::Value& root, Json::Value*& out)
{
    out = nullptr;
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    readConfigFile(root);
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    // Indexing with a missing key adds it as null, which the next line turns into an array. With 5
    // sections found, the loop below appends 4 more, so each conveyor number has an entry to
    // index.
    Json::Value& all = root["conveyortrack"];
    if (!all.isArray()) all = Json::Value(Json::arrayValue);
    // A damaged layout gets default sections where it lacks them, never a throw.
    for (Json::ArrayIndex i = all.size(); i < static_cast<Json::ArrayIndex>(CONVEYOR_COUNT); ++i)
        all.append(defaultSection());
    Json::Value& s = all[static_cast<Json::ArrayIndex>(m_conveyorIndex)];
    // Only an entry that is no object at all is replaced. An object with missing groups is kept,
    // so callers still test the groups they use.
    if (!s.isObject()) s = defaultSection();
    out = &s;
    return true;
}

// The record carries the 1-based robot and conveyor numbers, and goes both to the log and to the
// pendant.
void Conveyor::postMessage(int code) const
{
    const MessageRecord record(code, robotNumber(), conveyorNumber());
    ilog_msg(CNV_TAG, record);
    sendMsgToTeachBox(record, false);
}

void Conveyor::readConveyorParam()
{
    Json::Value root;
    readConfigFile(root);
    // With another version the method returns before it stores anything, so the members keep their
    // previous values, or their initial ones during construction. The other three read methods do
    // the same.
    if (!checkFileVersion(root)) return;
    const Json::Value& s =
        jsonElement(jsonMember(root, "conveyortrack"), static_cast<Json::ArrayIndex>(m_conveyorIndex));
    const Json::Value& c = jsonMember(s, "conveyor");
    // Missing values load as 0 here and not as the defaults of defaultSection(): without userCoord
    // in the file, the member becomes 0, not 1.
    m_maxEncoderVal.store(cnvInt64(jsonMember(c, "maxEncoderVal")));
    m_minEncoderVal.store(cnvInt64(jsonMember(c, "minEncoderVal")));
    m_encoderResolution.store(cnvReal(jsonMember(c, "encoderResolution")));
    // Only -1 reverses; anything else counts the raw direction, never a zero or scaled travel.
    m_encoderDirection.store(cnvInt(jsonMember(c, "encoderDirection")) == -1 ? -1 : 1);
    m_userCoord.store(cnvInt(jsonMember(c, "userCoord")));
    m_checkSpeed.store(cnvInt(jsonMember(c, "checkSpeed")));
    const Json::Value& comp = jsonMember(s, "compensation");
    m_compensationEncoderVal.store(cnvInt(jsonMember(comp, "encoderVal")));
    m_compensationTime.store(cnvReal(jsonMember(comp, "time")));
    const Json::Value& table =
        jsonElement(jsonMember(root, "userCoord"), static_cast<Json::ArrayIndex>(m_conveyorIndex));
    // The points are plain structs, so they are filled under the lock that calibratedPoint() also
    // takes. A reader then gets a pose together with the encoder reading that belongs to it.
    std::lock_guard<std::mutex> lock(m_membersLock);
    for (Json::ArrayIndex k = 0; k < 3; ++k) {
        const Json::Value& p = jsonElement(table, k);
        CalibratedPoint& point = m_points[k];
        for (Json::ArrayIndex i = 0; i < 6; ++i) point.pose[i] = cnvReal(jsonElement(p, i));
        point.encoderValue = cnvInt64(jsonElement(p, 6));
        point.encoderCircles = cnvInt(jsonElement(p, 7));
    }
}

void Conveyor::readPosCheckParam()
{
    Json::Value root;
    readConfigFile(root);
    if (!checkFileVersion(root)) return;
    const Json::Value& s =
        jsonElement(jsonMember(root, "conveyortrack"), static_cast<Json::ArrayIndex>(m_conveyorIndex));
    const Json::Value& d = jsonMember(s, "detectSrc");
    m_detectType.store(cnvInt(jsonMember(d, "type")));
    m_visionId.store(cnvInt(jsonMember(d, "visionID")));
    m_diCapturePos.store(cnvInt(jsonMember(d, "DI_capturePos")));
    // The function type sits above bit 7 and the input number in the low byte. Input 5 gives (type
    // << 8) | 5. setPosCheckParam() admits 1 to 255, so the mask does not alter a number stored
    // through it.
    setIoFunction(ioFunctionText(IO_TEXT_WORKPIECE_DETECT),
                  (IO_FUNCTION_DIGITAL_INPUT << 8) | (m_diCapturePos.load() & 0xff));
    {
        // A std::string cannot be an atomic, so it is swapped under the lock, held just for the
        // assignment.
        std::lock_guard<std::mutex> lock(m_membersLock);
        m_globalVar = jsonString(jsonMember(d, "globalVar"));
    }
    const Json::Value& id = jsonMember(s, "identification");
    m_identificationType.store(cnvInt(jsonMember(id, "type")));
    m_communication.store(cnvInt(jsonMember(id, "communication")));
    m_sensorTrg.store(cnvInt(jsonMember(id, "sensorTrg")));
}

void Conveyor::readSensorParam()
{
    Json::Value root;
    readConfigFile(root);
    if (!checkFileVersion(root)) return;
    const Json::Value& s =
        jsonElement(jsonMember(root, "conveyortrack"), static_cast<Json::ArrayIndex>(m_conveyorIndex));
    m_sensorX.store(cnvReal(jsonMember(jsonMember(s, "sensorPos"), "X")));
    m_sensorY.store(cnvReal(jsonMember(jsonMember(s, "sensorPos"), "Y")));
    for (int i = 0; i < 4; ++i) m_grab[i].store(cnvReal(jsonMember(jsonMember(s, "grabGesture"), kGrabKeys[i])));
}

void Conveyor::readPositionParm()
{
    Json::Value root;
    readConfigFile(root);
    if (!checkFileVersion(root)) return;
    const Json::Value& s =
        jsonElement(jsonMember(root, "conveyortrack"), static_cast<Json::ArrayIndex>(m_conveyorIndex));
    const Json::Value& pos = jsonMember(s, "pos");
    for (int i = 0; i < 7; ++i) {
        // Anything within 0.01 of zero counts as unset for indexes 2 to 5. Even indexes are
        // minimums and become -10000, odd ones are maximums and become 10000. The X limits and
        // receLatestPos (0, 1 and 6) keep a zero as zero.
        double v = cnvReal(jsonMember(pos, kLimitKeys[i]));
        // An unset Y or Z limit leaves that axis open.
        if (i >= 2 && i <= 5 && std::fabs(v) < 0.01) v = (i % 2 == 0) ? -10000.0 : 10000.0;
        m_limits[i].store(v);
    }
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later reload.
std::string Conveyor::globalVar() const
{
    std::lock_guard<std::mutex> lock(m_membersLock);
    return m_globalVar;
}

// An index outside 0 to 2 gives a point of zeros, which looks the same as a point that was never
// calibrated.
CalibratedPoint Conveyor::calibratedPoint(int k) const
{
    std::lock_guard<std::mutex> lock(m_membersLock);
    return (k >= 0 && k < 3) ? m_points[k] : CalibratedPoint{};
}

// Puts the section and this conveyor's three calibration points back to defaults, but keeps the
// stored sensorTrg. The other conveyors' entries stay as they are. The four reloads come after the
// write, so the members match the new file.
bool Conveyor::clearParams()
{
    log_i(CNV_TAG, "清空传送带配置参数！");
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        Json::Value* s = nullptr;
        if (!section(root, s)) return false;
        // Copied by value, so it does not depend on the identification object that is changed
        // further down. Null means there was nothing to keep, and 1 is used instead.
        const Json::Value trigger = jsonMember(jsonMember(*s, "identification"), "sensorTrg");
        const Json::Value defaults = defaultSection();
        for (const char* group :
             {"conveyor", "compensation", "detectSrc", "sensorPos", "sensorCalibration", "grabGesture", "pos"}) {
            Json::Value& g = (*s)[group];
            if (!g.isObject()) g = Json::Value(Json::objectValue);
            // Sets the known keys one at a time, so members the defaults do not name survive the
            // reset.
            for (const std::string& key : defaults[group].getMemberNames()) g[key] = defaults[group][key];
        }
        Json::Value& id = (*s)["identification"];
        if (!id.isObject()) id = Json::Value(Json::objectValue);
        id["type"] = 0;
        id["communication"] = 0;
        id["sensorTrg"] = trigger.isNull() ? Json::Value(1) : trigger;
        Json::Value& tables = root["userCoord"];
        if (!tables.isArray()) tables = Json::Value(Json::arrayValue);
        while (tables.size() < static_cast<Json::ArrayIndex>(CONVEYOR_COUNT)) tables.append(defaultPointTable());
        tables[static_cast<Json::ArrayIndex>(m_conveyorIndex)] = defaultPointTable();
        if (!writeConfigFile(root)) return false;
    }
    readConveyorParam();
    readPosCheckParam();
    readSensorParam();
    readPositionParm();
    return true;
}

// Copies this conveyor's whole section over the destination's. The calibration points live in the
// separate userCoord array and are not copied.
bool Conveyor::copyParamsByCraftId(const Json::Value& request)
{
    log_i(CNV_TAG, "复制传送带跟踪参数！");
    int destination = 0;
    if (!cnvIntegerIn(jsonMember(request, "dstConveyorID"), 1, CONVEYOR_COUNT, destination)) return false;
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        Json::Value* s = nullptr;
        if (!section(root, s)) return false;
        // A separate copy first, so the assignment below does not read from the tree it is
        // changing.
        const Json::Value copy = *s;
        root["conveyortrack"][static_cast<Json::ArrayIndex>(destination - 1)] = copy;
        if (!writeConfigFile(root)) return false;
    }
    // Runs after the lock is released. getConveyor() builds the destination object if it does not
    // exist yet, so this call can create one.
    if (Conveyor* target = getConveyor(robotNumber(), destination)) target->readConveyorParam();
    return true;
}

bool Conveyor::inquireConveyorParam(Json::Value& reply)
{
    log_i(CNV_TAG, "查询传送带配置参数！");
    Json::Value root;
    Json::Value* s = nullptr;
    if (!section(root, s)) return false;
    // The section supplies the stored settings, and the live encoder value and speed are then
    // added to the same object. They go into the reply only, not into the file.
    reply["conveyor"] = (*s)["conveyor"].isObject() ? (*s)["conveyor"] : Json::Value(Json::objectValue);
    int32_t circles = 0;
    reply["conveyor"]["encoderValue"] = static_cast<double>(getEncoderValue(circles));
    reply["conveyor"]["speed"] = getSpeed();
    reply["compensation"] = (*s)["compensation"];
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    return true;
}

// Answers from the encoder and the measured speed without opening the file, so it tests the index
// itself instead of relying on section().
bool Conveyor::inquireEncoderValueAndSpeed(Json::Value& reply)
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    int32_t circles = 0;
    reply["conveyor"]["encoderValue"] = static_cast<double>(getEncoderValue(circles));
    reply["conveyor"]["speed"] = getSpeed();
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    return true;
}

bool Conveyor::inquirePosCheckParam(Json::Value& reply)
{
    log_i(CNV_TAG, "查询传送带工件检测参数！");
    Json::Value root;
    Json::Value* s = nullptr;
    if (!section(root, s)) return false;
    reply["detectSrc"] = (*s)["detectSrc"];
    reply["identification"] = (*s)["identification"];
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    return true;
}

bool Conveyor::inquireSensorPos(Json::Value& reply)
{
    log_i(CNV_TAG, "传送带跟踪：查询传感器位置！");
    Json::Value root;
    Json::Value* s = nullptr;
    if (!section(root, s)) return false;
    reply["sensorPos"] = (*s)["sensorPos"].isObject() ? (*s)["sensorPos"] : Json::Value(Json::objectValue);
    // The reply joins two groups: X and Y from sensorPos and the angles from grabGesture. An angle
    // missing there is sent as 0.
    for (const char* k : {"A", "B", "C"}) reply["sensorPos"][k] = cnvReal(jsonMember((*s)["grabGesture"], k));
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    return true;
}

bool Conveyor::inquireGrabGesture(Json::Value& reply)
{
    log_i(CNV_TAG, "传送带跟踪：查询抓取姿态！");
    Json::Value root;
    Json::Value* s = nullptr;
    if (!section(root, s)) return false;
    const Json::Value grab = (*s)["grabGesture"].isObject() ? (*s)["grabGesture"] : Json::Value(Json::objectValue);
    reply["grabGesture"] = grab;
    // Starts as a full copy so that Z is carried over unchanged; only the three angles are then
    // converted from radians. A stored A of 1.5708 is sent as about 90.
    reply["grabGestureDeg"] = grab;
    for (const char* k : {"A", "B", "C"}) reply["grabGestureDeg"][k] = cnvReal(jsonMember(grab, k)) * 180.0 / PI;
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    return true;
}

bool Conveyor::inquireCalibratedPoint(const Json::Value& request, Json::Value& reply)
{
    log_i(CNV_TAG, "查询传送带跟踪已标定点！");
    int posNum = 0;
    if (!cnvIntegerIn(jsonMember(request, "posNum"), 1, 3, posNum)) return false;
    // Taken from the loaded points, not from the file, and numbered 1 to 3 by the pendant but 0 to
    // 2 here.
    const CalibratedPoint p = calibratedPoint(posNum - 1);
    reply["posX"] = p.pose[0];
    reply["posY"] = p.pose[1];
    reply["encodorValue"] = static_cast<double>(p.encoderValue);
    reply["posNum"] = posNum;
    return true;
}

bool Conveyor::inquirePositionParm(Json::Value& reply)
{
    log_i(CNV_TAG, "查询传送带跟踪位置参数！");
    {
        // An inquiry that needs the file lock, because it also writes: it saves the current poses
        // as posToMoveTmp, from which setPositionParm() later takes its rows.
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        Json::Value* s = nullptr;
        if (!section(root, s)) return false;
        reply["position"] = (*s)["pos"];
        root["posToMoveTmp"] = jsonMember((*s)["pos"], "posToMove");
        (void)writeConfigFile(root);
    }
    const Json::Value& p = reply["position"];
    const double start = cnvReal(jsonMember(p, "trackStartXPoint"));
    const double receive = cnvReal(jsonMember(p, "receLatestPos"));
    const double xMax = cnvReal(jsonMember(p, "trackRangeXMax"));
    if (start >= receive && receive > xMax) postMessage(MSG_RANGE_UNREASONABLE);
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    return true;
}

// Checks the whole request before touching the file, so a refused one changes nothing. Because an
// absent number reads as 0, maxEncoderVal, userCoord and encoderResolution are in effect required,
// while minEncoderVal, checkSpeed and the compensation values may be left out.
bool Conveyor::setConveyorParam(const Json::Value& request)
{
    log_i(CNV_TAG, "设置传送带配置参数！");
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    const Json::Value& c = jsonMember(request, "conveyor");
    const Json::Value& comp = jsonMember(request, "compensation");
    if (!c.isObject() || !(comp.isNull() || comp.isObject())) return false;
    double maxVal = 0, minVal = 0, resolution = 0, userCoord = 0, time = 0, encoderVal = 0, direction = 1, check = 0;
    if (!cnvNumber(c, "maxEncoderVal", maxVal) || !cnvNumber(c, "minEncoderVal", minVal) ||
        !cnvNumber(c, "encoderResolution", resolution) || !cnvNumber(c, "userCoord", userCoord) ||
        !cnvNumber(comp, "time", time) || !cnvNumber(comp, "encoderVal", encoderVal) ||
        !cnvNumber(c, "encoderDirection", direction) || !cnvNumber(c, "checkSpeed", check))
        return false;
    if (maxVal < 1 || maxVal > 2147483647.0 || minVal < -2147483648.0 || minVal > 0 || resolution > 10000 ||
        userCoord < 1 || userCoord > 999 || time < -10000 || time > 10000 || encoderVal < -100000 ||
        encoderVal > 100000)
        return false;
    // An absent direction has been read as 0, which is neither 1 nor -1, so the value itself is
    // asked whether it was sent. Absent is accepted and loads as 1.
    const Json::Value& dirValue = jsonMember(c, "encoderDirection");
    if (!dirValue.isNull() && direction != 1 && direction != -1) return false;
    if (check != std::floor(check)) return false;
    // Every later travel is divided by the resolution: zero or less is never stored.
    if (resolution <= 0) {
        postMessage(MSG_RESOLUTION_TOO_SMALL);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        Json::Value* s = nullptr;
        if (!section(root, s)) return false;
        // A resolution above 0 but under the minimum, such as 0.3, is answered with the message
        // and true, and the file stays as it was.
        if (resolution < minEncoderResolution) {
            postMessage(MSG_RESOLUTION_TOO_SMALL);
            return true;
        }
        // The known members only, as the pendant sent them; a member left out is left out.
        Json::Value conveyor(Json::objectValue);
        for (const char* k :
             {"maxEncoderVal", "minEncoderVal", "encoderResolution", "encoderDirection", "userCoord", "checkSpeed"})
            if (!jsonMember(c, k).isNull()) conveyor[k] = c[k];
        (*s)["conveyor"] = conveyor;
        // Without compensation in the request the group is stored as null, and readConveyorParam()
        // then loads 0 for both of its values.
        if (comp.isObject()) {
            Json::Value compensation(Json::objectValue);
            for (const char* k : {"time", "encoderVal"})
                if (!jsonMember(comp, k).isNull()) compensation[k] = comp[k];
            (*s)["compensation"] = compensation;
        } else {
            (*s)["compensation"] = Json::Value();
        }
        if (!writeConfigFile(root)) return false;
    }
    // The reload comes first because setDirection() is given the member it has just loaded.
    readConveyorParam();
    if (m_encoder) m_encoder->setDirection(m_encoderDirection.load());
    return true;
}

bool Conveyor::setPosCheckParam(const Json::Value& request)
{
    log_i(CNV_TAG, "设置传送带工件检测参数！");
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    const Json::Value& d = jsonMember(request, "detectSrc");
    const Json::Value& id = jsonMember(request, "identification");
    int type = -1;
    // The range 0 to 2 also guards the later lookup in sourceKeys, where type is the index.
    if (!cnvIntegerIn(jsonMember(d, "type"), 0, 2, type)) {
        log_e(CNV_TAG, "检测信号源类型错误！");
        return false;
    }
    int idType = -1;
    if (!cnvIntegerIn(jsonMember(id, "type"), 0, 1, idType)) {
        log_e(CNV_TAG, "工件识别类型错误！");
        return false;
    }
    int n = 0;
    if (type == 0 && !cnvIntegerIn(jsonMember(d, "visionID"), 1, 9, n)) return false;
    if (type == 1 && !cnvIntegerIn(jsonMember(d, "DI_capturePos"), 1, 255, n)) return false;
    if (type == 2) {
        // The source has to be the name of a valid global variable. A name that parses but is not
        // global is refused.
        VarName name;
        if (!jsonMember(d, "globalVar").isString() || !name.parse(d["globalVar"].asString()) || !name.global ||
            !name.isValid())
            return false;
    }
    if (idType == 0 && !cnvIntegerIn(jsonMember(id, "communication"), 0, 255, n)) return false;
    if (idType == 1 && !cnvIntegerIn(jsonMember(id, "sensorTrg"), 0, 1, n)) return false;
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        Json::Value* s = nullptr;
        if (!section(root, s)) return false;
        Json::Value& fd = (*s)["detectSrc"];
        if (!fd.isObject()) fd = Json::Value(Json::objectValue);
        fd["type"] = type;
        const char* const sourceKeys[3] = {"visionID", "DI_capturePos", "globalVar"};
        // Only the key of the chosen source is replaced. With type 1, DI_capturePos is taken from
        // the request, while visionID and globalVar keep their stored values for a later switch
        // back.
        fd[sourceKeys[type]] = d[sourceKeys[type]];
        Json::Value& fi = (*s)["identification"];
        if (!fi.isObject()) fi = Json::Value(Json::objectValue);
        fi["type"] = idType;
        const char* const idKeys[2] = {"communication", "sensorTrg"};
        fi[idKeys[idType]] = id[idKeys[idType]];
        if (!writeConfigFile(root)) return false;
    }
    readPosCheckParam();
    return true;
}

// Accepts a request in parts: each valid group of limits is stored and a bad one keeps its old
// values. One message at the end tells the pendant that something was refused, and the result is
// still true.
bool Conveyor::setPositionParm(const Json::Value& request)
{
    log_i(CNV_TAG, "设置传送带跟踪位置参数！");
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    const Json::Value& p = jsonMember(request, "position");
    if (!p.isObject()) return false;
    double v[7] = {};
    for (int i = 0; i < 7; ++i)
        if (!cnvNumber(p, kLimitKeys[i], v[i])) return false;
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        Json::Value* s = nullptr;
        if (!section(root, s)) return false;
        Json::Value& pos = (*s)["pos"];
        if (!pos.isObject()) pos = Json::Value(Json::objectValue);
        for (int g = 0; g < 3; ++g) {
            // Pairs are compared as lower and upper limit, and equal values pass. With Y from 100
            // to 50 the stored Y pair stays, refused is set, and X and Z are still handled.
            if (v[2 * g + 1] >= v[2 * g]) {
                pos[kLimitKeys[2 * g]] = p[kLimitKeys[2 * g]].isNull() ? Json::Value(0) : p[kLimitKeys[2 * g]];
                pos[kLimitKeys[2 * g + 1]] =
                    p[kLimitKeys[2 * g + 1]].isNull() ? Json::Value(0) : p[kLimitKeys[2 * g + 1]];
            } else {
                refused = true;
            }
        }
        const Json::Value& tmp = jsonMember(root, "posToMoveTmp");
        const bool haveTmp = isPoseTable(tmp);
        if (haveTmp) {
            if (!isPoseTable(pos["posToMove"])) pos["posToMove"] = filled(7, filled(6, 0.0));
            // The first six taught poses are taken over whenever the saved table has the right
            // shape, independent of which limit pairs were accepted.
            for (Json::ArrayIndex k = 0; k < 6; ++k) pos["posToMove"][k] = tmp[k];
        }
        // Compared with the X values of this request. With a start of 0 and a maximum of 500, 500
        // is accepted and 0 is not. Pose row 6 is taken over only together with this value.
        if (v[0] < v[6] && v[6] <= v[1]) {
            pos["receLatestPos"] = p["receLatestPos"].isNull() ? Json::Value(0) : p["receLatestPos"];
            if (haveTmp) pos["posToMove"][6] = tmp[6];
        } else {
            refused = true;
        }
        if (!writeConfigFile(root)) return false;
    }
    // Posted after the lock is released and after the write has succeeded, so a failed write
    // returns false without this message.
    if (refused) postMessage(MSG_RANGE_UNREASONABLE);
    readPositionParm();
    return true;
}

int64_t Conveyor::getEncoderValue(int32_t& circles)
{
    circles = 0;
    return m_encoder ? m_encoder->getCurValue(circles) : 0;
}

void Conveyor::setEncoderValueRange()
{
    if (m_encoder) m_encoder->setValueRange(m_maxEncoderVal.load(), m_minEncoderVal.load());
}

// The value range is set before counting is held. The same m_countHeld flag is handed to
// releaseCounting() in closeTask() and in the destructor.
void Conveyor::startEncoderCountTask()
{
    if (!m_encoder) return;
    setEncoderValueRange();
    m_encoder->holdCounting(m_countHeld);
}

int64_t Conveyor::calcEncoderDelta(int64_t value1, int32_t circles1, int64_t value2, int32_t circles2) const
{
    return m_encoder ? m_encoder->calcDelta(value1, circles1, value2, circles2) : 0;
}

int64_t Conveyor::getEncoderDelta(int64_t value, int32_t circles)
{
    return m_encoder ? m_encoder->getDelta(value, circles) : 0;
}

// Reads the encoder twice, windowSec apart, and turns counts into millimetres with the resolution.
// 4433 counts at 44.33 counts per mm are 100 mm; over 400 ms that is 250 mm/s. Blocks the caller
// for the whole window unless a stop is posted.
double Conveyor::calculateSpeedByEncoVal(double windowSec)
{
    int32_t c1 = 0;
    const int64_t v1 = getEncoderValue(c1);
    const int64_t t1 = getTimeMs();
    // The semaphore doubles as a sleep that can be cut short. Running into the timeout is the
    // normal course; a result of 0 means a token was posted, so the measurement is given up.
    if (takeSem(&m_speedSem, windowSec) == 0) return 0.0;
    int32_t c2 = 0;
    const int64_t v2 = getEncoderValue(c2);
    const int64_t t2 = getTimeMs();
    double speed = 0.0;
    const double resolution = m_encoderResolution.load();
    // The time between the readings is used, not windowSec, because the wait may overrun. t2 > t1
    // keeps the division from meeting zero.
    if (m_encoder && resolution > 0 && t2 > t1) {
        const int64_t counts = calcEncoderDelta(v1, c1, v2, c2);
        // Zero or negative travel leaves the speed at 0, so the result is never negative.
        if (counts > 0) speed = static_cast<double>(counts) / resolution / (static_cast<double>(t2 - t1) / 1000.0);
    }
    log_i(CNV_TAG, "ID:%d, speed=%f, val1=%lld, val2=%lld, cir1=%d, cir2=%d", conveyorNumber(), speed,
          static_cast<long long>(v1), static_cast<long long>(v2), c1, c2);
    return speed;
}

// Each round publishes either the mean of five windows or 0, then pauses 0.4 s. A moving belt is
// thus refreshed about every 2.4 s and a standing one about every 0.8 s.
void Conveyor::flushConveySpeed()
{
    log_i(CNV_TAG, "刷新传送带速度任务(id:%d)开始！", conveyorNumber());
    for (;;) {
        double sum = 0.0;
        int count = 0;
        double published = 0.0;
        for (;;) {
            const double s = calculateSpeedByEncoVal(0.4);
            // Tested before the sample is used: a posted stop makes the measurement return 0,
            // which would otherwise pass for a standing belt. That measurement has also consumed
            // the token, so only the flag still tells of the stop.
            if (m_speedStop.load()) {
                log_i(CNV_TAG, "传送带速度刷新任务(id:%d)结束", conveyorNumber());
                return;
            }
            // One slow window is enough to publish 0. The samples summed so far are dropped, so a
            // stopping belt does not show an average of its earlier speed.
            if (s < 0.1) {
                published = 0.0;
                break;
            }
            sum += s;
            // Samples of 100, 102, 98, 101 and 99 add up to 500 and publish 100.
            if (++count >= 5) {
                published = sum / 5.0;
                break;
            }
        }
        m_speed.store(published);
        log_i(CNV_TAG, "id:%d;刷新速度:%f", conveyorNumber(), published);
        if (takeSem(&m_speedSem, 0.4) == 0 || m_speedStop.load()) {
            log_i(CNV_TAG, "传送带速度刷新任务(id:%d)结束", conveyorNumber());
            return;
        }
    }
}

void* Conveyor::speedTaskEntry(void* arg)
{
    auto* self = static_cast<Conveyor*>(arg);
    self->flushConveySpeed();
    // The last access to the object. The destructor waits for this flag, and the object may be
    // gone as soon as it is cleared.
    self->m_speedRunning.store(false);
    return nullptr;
}

// The lock keeps two callers from both finding no task running and starting one each. A call while
// the task runs does nothing.
void Conveyor::openConveySpeedflushTask()
{
    std::lock_guard<std::mutex> lock(m_speedOpenLock);
    if (m_speedRunning.load()) return;
    m_speedStop.store(false);
    // Drains tokens left by stops that no task was waiting for. A leftover one would end the next
    // wait at once and look like a new stop.
    while (sem_trywait(&m_speedSem) == 0) {}
    // Measured in the caller, which waits about 0.2 s, so getSpeed() has a value before the task's
    // first average is ready some 2 s later.
    m_speed.store(calculateSpeedByEncoVal(0.2));
    // A stop that arrived during the first measurement wins, and no task is started.
    if (m_speedStop.load()) return;
    log_i(CNV_TAG, "初始速度:%f", m_speed.load());
    TaskInfo info = TaskInfos::Convey_SpeedFlush;
    // Works on a copy of the task entry, so the shared one keeps its name. Robot index 0 gives the
    // suffix Robot_A, index 1 Robot_B.
    info.name += std::string("Robot_") + static_cast<char>('A' + m_robotIndex);
    // Set before the task exists, because the task clears it when it ends. Set afterwards, it
    // could overwrite the clearing by a task that finished quickly and stay true for good.
    m_speedRunning.store(true);
    if (!createTask(info, &Conveyor::speedTaskEntry, this)) m_speedRunning.store(false);
}

// Values under 0.0001 are reported as exactly 0.
double Conveyor::getSpeed() const
{
    const double s = m_speed.load();
    return std::fabs(s) < 0.0001 ? 0.0 : s;
}

// Only asks the tasks to end and returns without waiting; speedTaskRunning() and
// sensorCalibrationRunning() tell when they have. The flag precedes the post so that the woken
// task finds it set.
void Conveyor::closeTask()
{
    log_i(CNV_TAG, "结束传送带参数刷新任务！");
    m_sensorCalibStop.store(true);
    m_speedStop.store(true);
    giveSem(&m_speedSem);
    if (m_encoder) m_encoder->releaseCounting(m_countHeld);
}

namespace {

std::mutex& registryLock()
{
    static auto* const lock = new std::mutex;
    return *lock;
}

// Filled on demand by getConveyCraftTable(). The pointers are atomic so that the usual lookup
// needs no lock.
std::atomic<ConveyCraftTable*> g_tables[CONVEYOR_ROBOTS] = {};

}  // namespace

ConveyCraftTable* getConveyCraftTable(int robot)
{
    if (robot < 1 || robot > CONVEYOR_ROBOTS) return nullptr;
    ConveyCraftTable* t = g_tables[robot - 1].load();
    if (t) return t;
    std::lock_guard<std::mutex> lock(registryLock());
    // Looked up again under the lock, since another task may have created the table between the
    // first look and the lock.
    t = g_tables[robot - 1].load();
    if (!t) {
        t = new ConveyCraftTable;  // never freed
        g_tables[robot - 1].store(t);
    }
    return t;
}

Conveyor* getConveyor(int robot, int conveyor)
{
    if (conveyor < 1 || conveyor > CONVEYOR_COUNT) return nullptr;
    // Has to come before registryLock() is taken below: this call may take the same mutex, which
    // is not recursive.
    ConveyCraftTable* t = getConveyCraftTable(robot);
    if (!t) return nullptr;
    Conveyor* c = t->conveyors[conveyor - 1].load();
    if (c) return c;
    std::lock_guard<std::mutex> lock(registryLock());
    c = t->conveyors[conveyor - 1].load();
    if (!c) {
        // The constructor reads the settings file several times with registryLock() held, so a
        // first request for another conveyor waits until it is done. Nothing the constructor runs
        // may call getConveyor() for an object not yet built.
        c = new Conveyor(robot, conveyor);  // never freed: tasks keep using it
        t->conveyors[conveyor - 1].store(c);
        // Marked as used after the pointer is stored, so whoever reads 1 can also get the object.
        t->used[conveyor - 1].store(1);
    }
    return c;
}

// Does not build the conveyor, unlike getConveyor(), so asking leaves its state unchanged. Numbers
// out of range give 0.
uint32_t isConveyorUsed(int robot, int conveyor)
{
    ConveyCraftTable* t = getConveyCraftTable(robot);
    return (t && conveyor >= 1 && conveyor <= CONVEYOR_COUNT) ? t->used[conveyor - 1].load() : 0;
}

}  // namespace TrackSpace
