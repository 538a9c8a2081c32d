// The laser-cutting settings file: its default content, the typed read into the settings,
// the publication of the ports and the pendant's reads and changes.
#include <json/json.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "crafts/lasercut.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "io/io_function_table.h"

namespace {

// Keeps the laser settings in one JSON file and in m_settings, the copy the sequences work from.
// The modify handlers load the document, change it in memory and write it back only when the whole
// request was accepted. Changes to ports, equipment, matching lines and shot then go through
// readLaserCutParm, which rebuilds m_settings and wakes the status task. The nine cut crafts are
// not part of m_settings and are read from the file whenever one is needed.
constexpr const char* LASER_FILE_TAG = "lasercut";
constexpr int MSG_CREATED = 0x4001;
constexpr int MSG_BAD = 0x4002;
constexpr int MSG_VERSION = 0x4003;
constexpr int FILE_GROUP = 18;
constexpr int STATUS_LASER_CUT = 17;
constexpr int FIRST_TEXT = 28;
// Crafts are numbered 1 to 9 outside and stored at index 0 to 8 of the "cut" array.
constexpr int CUT_CRAFTS = 9;

// Indexed by LaserPort, so the order must match that enum; a swapped pair would drive the wrong
// port.
const char* const kPortKeys[LASER_PORT_COUNT] = {"DO_backMiddle",        "DO_liftUp",         "DO_follow",
                                                 "DO_lightGate",         "DO_aspiration",     "DI_liftUpArrival",
                                                 "DI_backMiddleArrival", "DI_followArrival",  "DI_perforateArrival",
                                                 "DI_laserFault",        "DI_regulatorFault", "DI_watercoolerFault",
                                                 "DI_pressureFault",     "AO_pressure",       "AO_laserPower"};
// The x values lie on the analog output side and the y values on the physical side. The order is
// the one lineToOutput and outputToLine expect in their arrays.
const char* const kLineKeys[4] = {"x1", "x2", "y1", "y2"};

// Relies on LaserPort being grouped as digital outputs, digital inputs, then analog outputs. A new
// port must go into its group.
int portKind(int port)
{
    if (port <= DO_ASPIRATION) return IO_FUNCTION_DIGITAL_OUTPUT;
    if (port <= DI_PRESSURE_FAULT) return IO_FUNCTION_DIGITAL_INPUT;
    return IO_FUNCTION_ANALOG_OUTPUT;
}

// Creates one level only, so the caller makes the parent folder first.
void makeFolder(const char* folder)
{
    struct stat st {};
    if (::stat(folder, &st) == 0) return;
    if (::mkdir(folder, 0755) == 0) log_i("file", "创建文件夹<%s>", folder);
}

Json::Value defaultCut()
{
    Json::Value cut(Json::objectValue);
    cut["pressure"] = 0;
    cut["power"] = 0;
    cut["freq"] = 0;
    cut["dutyRatio"] = 0;
    return cut;
}

Json::Value zeroLine()
{
    Json::Value line(Json::objectValue);
    for (const char* k : kLineKeys) line[k] = 0;
    return line;
}

// Readers of a request: a key that is absent leaves the stored value; one of another type,
// not finite or out of range refuses the request.
const Json::Value* member(const Json::Value& obj, const char* key)
{
    // The object test comes first because jsoncpp's find may only be used on an object or null,
    // and a request can be of any type.
    return obj.isObject() ? obj.find(key, key + std::strlen(key)) : nullptr;
}
// Booleans are refused explicitly, since they could otherwise pass as 0 or 1. On failure out keeps
// its value, which callers use to hold a default.
bool realValue(const Json::Value& v, double& out)
{
    if (!v.isNumeric() || v.isBool() || !std::isfinite(v.asDouble())) return false;
    out = v.asDouble();
    return true;
}
// Accepts a whole number however it is written: 3.0 passes and 3.5 does not. The range is tested
// on the double, because converting one that does not fit an int is undefined.
bool intValue(const Json::Value& v, int& out, int lo, int hi)
{
    double d = 0;
    if (!realValue(v, d) || d != std::trunc(d) || d < lo || d > hi) return false;
    out = static_cast<int>(d);
    return true;
}
// Copies obj[key] into target[key] converted; true when absent or copied.
bool copyReal(const Json::Value& obj, const char* key, Json::Value& target)
{
    const Json::Value* v = member(obj, key);
    if (!v) return true;
    double d = 0;
    if (!realValue(*v, d)) return false;
    target[key] = d;
    return true;
}
bool copyInt(const Json::Value& obj, const char* key, Json::Value& target, int lo = INT32_MIN, int hi = INT32_MAX)
{
    const Json::Value* v = member(obj, key);
    if (!v) return true;
    int i = 0;
    if (!intValue(*v, i, lo, hi)) return false;
    target[key] = i;
    return true;
}
// Returns a reference into doc, replacing an absent or wrongly typed member with an empty object,
// so that the caller can assign keys to it directly.
Json::Value& objectMember(Json::Value& doc, const char* key)
{
    Json::Value& v = doc[key];
    if (!v.isObject()) v = Json::Value(Json::objectValue);
    return v;
}

// Passes no message records, unlike readLaserCutParm, and always leaves an object in doc so that
// callers can index it by key.
void readFileQuietly(Json::Value& doc)
{
    doc = Json::Value();
    (void)jsonutil::readOrCreateJsonFile(lasercut::createLaserCutFile, lasercut::FILE_PATH, nullptr, nullptr, doc);
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
}

// A file of another version is never written: its writers refuse with its version message.
bool writeFile(const Json::Value& doc)
{
    if (!jsonutil::hasConfigVersion(doc, lasercut::VERSION)) {
        MessageRecord record = jsonutil::configFileRecord(MSG_VERSION, FILE_GROUP, STATUS_LASER_CUT);
        ilog_msg(LASER_FILE_TAG, record);
        sendMsgToTeachBox(record, false);
        return false;
    }
    return jsonutil::writeJsonFile(lasercut::FILE_PATH, doc) >= 0;
}

double readReal(const Json::Value& parent, const char* key, double fallback)
{
    return jsonDouble(jsonMember(parent, key), fallback);
}
// More lenient than intValue: a fraction in the file is cut off, so 2.7 reads as 2. A wrong type
// or a value too large for an int gives the fallback.
int readInt(const Json::Value& parent, const char* key, int fallback)
{
    const Json::Value& v = jsonMember(parent, key);
    double d = 0;
    if (!realValue(v, d) || std::fabs(d) > 2147483647.0) return fallback;
    return static_cast<int>(d);
}

}  // namespace

namespace lasercut {

const char* portKey(int port) { return port >= 0 && port < LASER_PORT_COUNT ? kPortKeys[port] : ""; }

// Handed to readOrCreateJsonFile as the maker of the default file. Everything starts at 0 except
// the lift and follow waits of 1 s and the shot time of 0.1 s. These defaults match the fallbacks
// in readLaserCutParm, and the two should be changed together.
void createLaserCutFile(const char* path)
{
    makeFolder("craft");
    makeFolder("craft/lasercut");
    Json::Value doc = jsonutil::configFileHeader(VERSION);
    doc["version"] = VERSION;
    Json::Value io(Json::objectValue);
    for (const char* k : kPortKeys) io[k] = 0;
    doc["IO"] = io;
    Json::Value eq(Json::objectValue);
    eq["arrivalOutLightMode"] = 0;
    eq["preAspiratedTime"] = 0;
    eq["delAspiratedTime"] = 0;
    eq["waitLiftUpTime"] = 1.0;
    eq["waitFollowTime"] = 1.0;
    eq["RetreatDistance"] = 0;
    doc["equipment"] = eq;
    Json::Value perforate(Json::objectValue);
    for (const char* k : {"time", "pressure", "power", "freq", "dutyRatio"}) perforate[k] = 0;
    doc["perforate"] = perforate;
    Json::Value match(Json::objectValue);
    match["laserPower"] = zeroLine();
    match["pressure"] = zeroLine();
    doc["analogMatch"] = match;
    Json::Value shot(Json::objectValue);
    shot["shotPower"] = 0;
    shot["shotTime"] = 0.1;
    doc["shot"] = shot;
    Json::Value cuts(Json::arrayValue);
    for (int i = 0; i < CUT_CRAFTS; ++i) cuts.append(defaultCut());
    doc["cut"] = cuts;
    log_i(LASER_FILE_TAG, "创建激光切割工艺配置文件");
    (void)jsonutil::writeJsonFile(path, doc);
}

// Linear interpolation through (x1, y1) and (x2, y2), from y to x. With x from 0 to 10 and y from
// 0 to 1000, a value of 500 gives 0 + 500 * 10 / 1000 = 5. The result is not limited to the span
// between the points. Equal x or equal y values give 0, which also avoids dividing by zero.
double lineToOutput(const double line[4], double value)
{
    const double x1 = line[0], x2 = line[1], y1 = line[2], y2 = line[3];
    if (x1 == x2 || y1 == y2) return 0.0;
    return x1 + (value - y1) * (x2 - x1) / (y2 - y1);
}

// The inverse of lineToOutput: on the same line an output of 5 gives 0 + 5 * 1000 / 10 = 500.
double outputToLine(const double line[4], double output)
{
    const double x1 = line[0], x2 = line[1], y1 = line[2], y2 = line[3];
    if (x1 == x2 || y1 == y2) return 0.0;
    return y1 + (output - x1) * (y2 - y1) / (x2 - x1);
}

}  // namespace lasercut

// Fills a local copy and publishes it in one step, so no reader sees half-read settings and the
// lock is not held during file access. A file of another version is reported and the previous
// settings stay in force.
void LaserCut::readLaserCutParm()
{
    log_i(LASER_FILE_TAG, "检测并读取激光切割配置参数文件(读取全部参数)");
    MessageRecord missing = jsonutil::configFileRecord(MSG_CREATED, FILE_GROUP, STATUS_LASER_CUT);
    MessageRecord bad = jsonutil::configFileRecord(MSG_BAD, FILE_GROUP, STATUS_LASER_CUT);
    Json::Value doc;
    (void)jsonutil::readOrCreateJsonFile(lasercut::createLaserCutFile, lasercut::FILE_PATH, &missing, &bad, doc);
    if (!jsonutil::hasConfigVersion(doc, lasercut::VERSION)) {
        MessageRecord record = jsonutil::configFileRecord(MSG_VERSION, FILE_GROUP, STATUS_LASER_CUT);
        ilog_msg(LASER_FILE_TAG, record);
        sendMsgToTeachBox(record, false);
        return;
    }
    LaserCutSettings s;
    const Json::Value& io = jsonMember(doc, "IO");
    for (int p = 0; p < LASER_PORT_COUNT; ++p) {
        int port = readInt(io, kPortKeys[p], 0);
        // A number outside 0 to 255 becomes 0, port not set up. The limit also keeps the number
        // within the low byte of the code below.
        if (port < 0 || port > 255) port = 0;
        s.ports[p] = port;
        // The kind sits above the low byte and the port number inside it, so port 12 gives kind *
        // 256 + 12. Texts run from FIRST_TEXT in LaserPort order.
        setIoFunction(ioFunctionText(FIRST_TEXT + p), (portKind(p) << 8) | port);
    }
    const Json::Value& eq = jsonMember(doc, "equipment");
    s.arrivalOutLightMode = readInt(eq, "arrivalOutLightMode", 0);
    s.preAspiratedTime = readReal(eq, "preAspiratedTime", 0);
    s.delAspiratedTime = readReal(eq, "delAspiratedTime", 0);
    s.waitLiftUpTime = readReal(eq, "waitLiftUpTime", 1.0);
    s.waitFollowTime = readReal(eq, "waitFollowTime", 1.0);
    s.retreatDistance = readReal(eq, "RetreatDistance", 0);
    const Json::Value& pf = jsonMember(doc, "perforate");
    s.perforateTime = readReal(pf, "time", 0);
    s.perforatePressure = readReal(pf, "pressure", 0);
    s.perforatePower = readInt(pf, "power", 0);
    s.perforateFreq = readInt(pf, "freq", 0);
    s.perforateDuty = readInt(pf, "dutyRatio", 0);
    const Json::Value& shot = jsonMember(doc, "shot");
    s.shotPower = readInt(shot, "shotPower", 0);
    s.shotTime = readReal(shot, "shotTime", 0.1);
    const Json::Value& match = jsonMember(doc, "analogMatch");
    for (int i = 0; i < 4; ++i) {
        s.powerLine[i] = readReal(jsonMember(match, "laserPower"), kLineKeys[i], 0);
        s.pressureLine[i] = readReal(jsonMember(match, "pressure"), kLineKeys[i], 0);
    }
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_settings = s;
    }
    // Wakes statusLoop, which sleeps on this condition while no port is set up and tests the new
    // ports under the lock.
    m_settingsChanged.notify_all();
}

// Reads the file on each call, so laserOn picks up a changed craft without any reload. Number 3 is
// element 2 of the array. A field that is missing or of the wrong type reads as 0, and only a
// number outside 1 to 9 returns false.
bool LaserCut::readLaserCutCraftParm(int n, LaserCutCraft& out)
{
    if (n < 1 || n > CUT_CRAFTS) return false;
    log_i(LASER_FILE_TAG, "检测并读取激光切割配置参数文件(读取切割配置参数)");
    Json::Value doc;
    readFileQuietly(doc);
    const Json::Value& cut = jsonElement(jsonMember(doc, "cut"), static_cast<Json::ArrayIndex>(n - 1));
    out.pressure = readReal(cut, "pressure", 0);
    out.power = readInt(cut, "power", 0);
    out.freq = readInt(cut, "freq", 0);
    out.dutyRatio = readInt(cut, "dutyRatio", 0);
    return true;
}

// Returns a copy, so a sequence keeps the same values to its end even if the settings change
// during the cut.
LaserCutSettings LaserCut::settings()
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings;
}

bool LaserCut::modifyLaserCutIOPort(const Json::Value& request)
{
    const Json::Value* io = member(request, "IO");
    if (!io || !io->isObject()) return false;
    Json::Value doc;
    readFileQuietly(doc);
    Json::Value& target = objectMember(doc, "IO");
    // The changes go into doc only, so a bad key returns with the file untouched even when earlier
    // keys were already copied.
    for (const char* k : kPortKeys)
        if (!copyInt(*io, k, target, 0, 255)) return false;
    log_i(LASER_FILE_TAG, "修改激光切割配置参数文件(修改IO配置参数)");
    if (!writeFile(doc)) return false;
    // Makes the written values take effect and publishes the port functions again.
    readLaserCutParm();
    return true;
}

bool LaserCut::modifyLaserCutEquipment(const Json::Value& request)
{
    const Json::Value* eq = member(request, "equipment");
    const Json::Value* pf = member(request, "perforate");
    // Either part may be missing, but not both, and a part that is present must be an object.
    if ((eq && !eq->isObject()) || (pf && !pf->isObject()) || (!eq && !pf)) return false;
    Json::Value doc;
    readFileQuietly(doc);
    if (eq) {
        Json::Value& target = objectMember(doc, "equipment");
        for (const char* k : {"preAspiratedTime", "waitLiftUpTime", "waitFollowTime", "RetreatDistance"})
            if (!copyReal(*eq, k, target)) return false;
        if (!copyInt(*eq, "arrivalOutLightMode", target)) return false;
        const Json::Value* time = member(*eq, "delAspiratedTime");
        const Json::Value* mode = member(*eq, "delAspiratedMode");
        // The file keeps mode and time in one signed number: mode 1 as the time, any other mode as
        // its negative. The stored sign and size serve as defaults, so either can be changed
        // alone. With -0.5 stored, a request for mode 1 gives m = 1 and t = 0.5, so 0.5 is
        // written; a request for only time 2 keeps mode 0 and writes -2.
        int m = jsonDouble(jsonMember(target, "delAspiratedTime"), 0) >= 0 ? 1 : 0;
        if (mode && !intValue(*mode, m, INT32_MIN, INT32_MAX)) return false;
        double t = std::fabs(jsonDouble(jsonMember(target, "delAspiratedTime"), 0));
        // The request's time must not be negative, because the sign belongs to the mode.
        if (time && (!realValue(*time, t) || t < 0)) return false;
        if (time || mode) target["delAspiratedTime"] = m == 1 ? t : -t;
    }
    if (pf) {
        Json::Value& target = objectMember(doc, "perforate");
        if (!copyReal(*pf, "time", target) || !copyReal(*pf, "pressure", target)) return false;
        for (const char* k : {"power", "freq", "dutyRatio"})
            if (!copyInt(*pf, k, target)) return false;
    }
    log_i(LASER_FILE_TAG, "修改激光切割配置参数文件(修改全局配置参数)");
    if (!writeFile(doc)) return false;
    readLaserCutParm();
    return true;
}

bool LaserCut::modifyLaserCutAnalogMatch(const Json::Value& request)
{
    const Json::Value* match = member(request, "analogMatch");
    if (!match || !match->isObject()) return false;
    Json::Value doc;
    readFileQuietly(doc);
    Json::Value& target = objectMember(doc, "analogMatch");
    // Each line and each of its four keys is optional. An error in the second line also discards
    // the first, as nothing has been written yet.
    for (const char* line : {"laserPower", "pressure"}) {
        const Json::Value* in = member(*match, line);
        if (!in) continue;
        if (!in->isObject()) return false;
        Json::Value& out = objectMember(target, line);
        for (const char* k : kLineKeys)
            if (!copyReal(*in, k, out)) return false;
    }
    log_i(LASER_FILE_TAG, "修改激光切割配置参数文件(修改模拟量匹配参数)");
    if (!writeFile(doc)) return false;
    readLaserCutParm();
    return true;
}

// Needs no readLaserCutParm afterwards, since the crafts are not held in m_settings. A cut already
// started keeps its own copy of the craft.
bool LaserCut::modifyLaserCutCraftParm(const Json::Value& request)
{
    const Json::Value* num = member(request, "num");
    const Json::Value* cut = member(request, "cut");
    int n = 0;
    if (!num || !intValue(*num, n, 1, CUT_CRAFTS) || !cut || !cut->isObject()) return false;
    Json::Value doc;
    readFileQuietly(doc);
    Json::Value& cuts = doc["cut"];
    // A missing or short array is filled up to nine default crafts, so that index n - 1 exists and
    // a file shortened by hand is made whole.
    if (!cuts.isArray()) cuts = Json::Value(Json::arrayValue);
    while (cuts.size() < static_cast<Json::ArrayIndex>(CUT_CRAFTS)) cuts.append(defaultCut());
    Json::Value& target = cuts[static_cast<Json::ArrayIndex>(n - 1)];
    if (!target.isObject()) target = defaultCut();
    if (!copyReal(*cut, "pressure", target)) return false;
    for (const char* k : {"power", "freq", "dutyRatio"})
        if (!copyInt(*cut, k, target)) return false;
    log_i(LASER_FILE_TAG, "修改激光切割配置参数文件(修改切割配置参数)");
    return writeFile(doc);
}

bool LaserCut::modifyLaserCutShotParm(const Json::Value& request)
{
    // Unlike the other handlers, this one takes its keys from the top level of the request, though
    // the file keeps them under "shot". At least one of the two must be there.
    if (!request.isObject() || (!member(request, "shotPower") && !member(request, "shotTime"))) return false;
    Json::Value doc;
    readFileQuietly(doc);
    Json::Value& target = objectMember(doc, "shot");
    if (!copyInt(request, "shotPower", target) || !copyReal(request, "shotTime", target)) return false;
    log_i(LASER_FILE_TAG, "修改激光切割配置参数文件(修改点射参数)");
    if (!writeFile(doc)) return false;
    readLaserCutParm();
    return true;
}

void LaserCut::inquireLaserCutIOPort(Json::Value& reply)
{
    // Reads the file first so that the reply shows what is stored now. It also replaces the live
    // settings, so an inquiry brings edits made directly in the file into force.
    readLaserCutParm();
    const LaserCutSettings s = settings();
    Json::Value io(Json::objectValue);
    for (int p = 0; p < LASER_PORT_COUNT; ++p) io[kPortKeys[p]] = s.ports[p];
    reply = Json::Value(Json::objectValue);
    reply["IO"] = io;
}

void LaserCut::inquireLaserCutEquipment(Json::Value& reply)
{
    readLaserCutParm();
    const LaserCutSettings s = settings();
    Json::Value eq(Json::objectValue);
    eq["arrivalOutLightMode"] = s.arrivalOutLightMode;
    eq["preAspiratedTime"] = s.preAspiratedTime;
    eq["waitLiftUpTime"] = s.waitLiftUpTime;
    eq["waitFollowTime"] = s.waitFollowTime;
    eq["RetreatDistance"] = s.retreatDistance;
    // Splits the signed time back into mode and size, the reverse of modifyLaserCutEquipment: a
    // stored -0.5 is reported as mode 0 and time 0.5.
    eq["delAspiratedMode"] = s.delAspiratedTime >= 0 ? 1 : 0;
    eq["delAspiratedTime"] = std::fabs(s.delAspiratedTime);
    Json::Value pf(Json::objectValue);
    pf["time"] = s.perforateTime;
    pf["pressure"] = s.perforatePressure;
    pf["power"] = s.perforatePower;
    pf["freq"] = s.perforateFreq;
    pf["dutyRatio"] = s.perforateDuty;
    reply = Json::Value(Json::objectValue);
    reply["equipment"] = eq;
    reply["perforate"] = pf;
}

void LaserCut::inquireLaserCutAnalogMatch(Json::Value& reply)
{
    readLaserCutParm();
    const LaserCutSettings s = settings();
    Json::Value power(Json::objectValue);
    Json::Value pressure(Json::objectValue);
    for (int i = 0; i < 4; ++i) {
        power[kLineKeys[i]] = s.powerLine[i];
        pressure[kLineKeys[i]] = s.pressureLine[i];
    }
    reply = Json::Value(Json::objectValue);
    reply["analogMatch"]["laserPower"] = power;
    reply["analogMatch"]["pressure"] = pressure;
    // The two analog port numbers are sent along for information; modifyLaserCutAnalogMatch does
    // not look at them, and they are changed through modifyLaserCutIOPort.
    reply["IO"]["laserPower"] = s.ports[AO_LASER_POWER];
    reply["IO"]["pressure"] = s.ports[AO_PRESSURE];
}

bool LaserCut::inquireLaserCutCraftParm(const Json::Value& request, Json::Value& reply)
{
    const Json::Value* num = member(request, "num");
    int n = 0;
    LaserCutCraft craft;
    // The checks run from left to right, so the craft is read only for a valid number. On false
    // the reply has not been touched.
    if (!num || !intValue(*num, n, 1, CUT_CRAFTS) || !readLaserCutCraftParm(n, craft)) return false;
    reply = Json::Value(Json::objectValue);
    reply["num"] = n;
    reply["cut"]["pressure"] = craft.pressure;
    reply["cut"]["power"] = craft.power;
    reply["cut"]["freq"] = craft.freq;
    reply["cut"]["dutyRatio"] = craft.dutyRatio;
    return true;
}
