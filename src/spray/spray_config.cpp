// The spray craft file: default content, read and version check, load into the Spray, the
// registered output names, and the pendant's writers and queries.
#include "spray/spray_config.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cmath>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "io/io_function_table.h"
#include "jobs/controller.h"
#include "spray/spray.h"

namespace {

constexpr const char* SPRAY_CFG_TAG = "spray";
constexpr int MSG_CREATED = 0x4001;
constexpr int MSG_BAD = 0x4002;
constexpr int MSG_VERSION = 0x4003;
constexpr int SPRAY_FILE_GROUP = 19;
constexpr int STATUS_SPRAY_FILE = 68;
constexpr int STATUS_SPRAY_CRAFT = 33;
constexpr int TEXT_FLOW_ANALOG = 44;
constexpr int TEXT_GUN_OPEN = 47;
constexpr int TEXT_GUN_COLOR = 53;
constexpr double RAD_TO_DEG = 180.0 / 3.141592653589793;
// The order is shared by the file keys, the signal arrays of the pendant and the output names:
// name text 47 + i belongs to key i, so openGun uses 47 and clean uses 52, just below the colour
// text 53. Reordering the keys would swap ports between signals.
const char* const kSignalKeys[6] = {"openGun", "flow", "sector", "atom", "airPurge", "clean"};

// Makes one folder level only, so a parent has to be made before its child. A path that already
// exists is left as it is.
void makeSprayFolder(const char* folder)
{
    struct stat st {};
    if (::stat(folder, &st) == 0) return;
    if (::mkdir(folder, 0755) == 0) log_i(SPRAY_CFG_TAG, "创建文件夹<%s>", folder);
}

// Reads 0 while there is no controller; requestRobot and readSprayFile then refuse each robot.
int robotCount()
{
    const Controller* c = Controller::getInstance();
    return c ? c->getRobotNumber() : 0;
}

// Readers of file and request values: anything but a finite number reads as 0.
double realOf(const Json::Value& v)
{
    const double d = jsonDouble(v, 0.0);
    return std::isfinite(d) ? d : 0.0;
}
int intOf(const Json::Value& v) { return jsonIntIn(v, INT32_MIN, INT32_MAX, 0); }
// The strict reader: booleans, text, missing values, infinity and NaN fail and leave out
// unchanged. realOf instead turns a bad value into 0 and carries on.
bool finiteNumber(const Json::Value& v, double& out)
{
    if (v.isBool() || !(v.isDouble() || jsonIsIntegral(v)) || !std::isfinite(v.asDouble())) return false;
    out = v.asDouble();
    return true;
}
// Entries written by the pendant are numbered 1 to 9999. This keeps analog group 0 out of the
// file, as that number stands for the explicit values held in memory.
bool entryId(const Json::Value& request, int& id) { return jsonToInt(jsonMember(request, "ID"), id, 1, 9999); }
// An array of n numbers; a missing array fails, elements that are not numbers read as 0.
bool numberArray(const Json::Value& v, Json::ArrayIndex n) { return v.isArray() && v.size() == n; }

Json::Value signalEntry(int port, int value)
{
    Json::Value s(Json::objectValue);
    s["port"] = port;
    s["value"] = value;
    return s;
}

// The content of a new file: one entry numbered 1 in each table. All ports are 0, which
// switchSignal skips, so a fresh file drives no gun output until ports are set.
Json::Value defaultSprayContent()
{
    Json::Value analog(Json::objectValue);
    analog["num"] = 1;
    analog["flow"] = 0;
    analog["sector"] = 0;
    analog["atom"] = 0;
    analog["note"] = "";
    Json::Value gun(Json::objectValue);
    gun["num"] = 1;
    for (const char* k : kSignalKeys) gun[k] = signalEntry(0, 1);
    Json::Value colors(Json::arrayValue);
    for (int i = 0; i < 10; ++i) {
        Json::Value c = signalEntry(0, 1);
        c["note"] = "";
        colors.append(c);
    }
    gun["color"] = colors;
    gun["useColor"] = 1;
    Json::Value seq(Json::objectValue);
    seq["num"] = 1;
    seq["openGun"] = jsonutil::jsonFilledArray(8, 0);
    seq["changeMaterial"] = jsonutil::jsonFilledArray(7, 0);
    Json::Value traj(Json::objectValue);
    traj["num"] = 1;
    traj["type"] = 0;
    traj["kind"] = 1;
    traj["layerNum"] = 1;
    traj["append"] = 0;
    // Four points of six values. The record in memory has a seventh value per point, which the
    // file does not carry and which stays 0.
    traj["pos"] = jsonutil::jsonFilledArray(4, jsonutil::jsonFilledArray(6, 0));
    Json::Value spray(Json::objectValue);
    spray["AnalogGroup"]["1"] = analog;
    spray["SprayGun"]["1"] = gun;
    spray["Sequential"]["1"] = seq;
    spray["Trajectory"]["1"] = traj;
    return spray;
}

// Fills robot, gun and, for the colour outputs, the colour number into a name text. Texts without
// a third number leave c at 0.
std::string formatted(const std::string& format, int a, int b, int c = 0)
{
    std::string out;
    formatMessage(out, format, a, b, c);
    return out;
}

}  // namespace

SprayConfig& SprayConfig::getInstance()
{
    // Created on first use and not destroyed, so tasks still running at process exit can go on
    // using it.
    static auto* const instance = new SprayConfig;
    return *instance;
}

std::string SprayConfig::getSprayFilePath(int robot) { return "craft/spray/R" + std::to_string(robot) + "spray.json"; }

// Gives the robot number of a request, or 0 as the refusal that the callers test for. With two
// robots configured, 1 and 2 pass while 3 and 4 are refused.
int SprayConfig::requestRobot(const Json::Value& request)
{
    int robot = 0;
    if (!jsonToInt(jsonMember(request, "robot"), robot, 1, 4) || robot > robotCount()) return 0;
    return robot;
}

// Passed to readOrCreateJsonFile as the maker of the file, so it takes only a path.
void SprayConfig::createSprayFile(const char* path)
{
    makeSprayFolder("craft");
    makeSprayFolder("craft/spray");
    Json::Value doc = jsonutil::configFileHeader(VERSION);
    doc["version"] = VERSION;
    doc["spray"] = defaultSprayContent();
    log_i(SPRAY_CFG_TAG, "创建喷涂配置参数文件<%s>", path);
    (void)jsonutil::writeJsonFile(path, doc);
}

// Reads the robot's file into out, creating it if it is missing. False means only that the robot
// number is not in use. A file of another version also gives true, with out emptied and a message
// sent to the pendant, so callers that write must check the version themselves.
bool SprayConfig::readSprayFile(int robot, Json::Value& out)
{
    if (robot < 1 || robot > 4 || robot > robotCount()) return false;
    log_i(SPRAY_CFG_TAG, "检测读取喷涂配置参数文件(robot=%d)", robot);
    std::string name;
    formatMessage(name, getStatusText(STATUS_SPRAY_FILE), robot);
    MessageRecord missing;
    missing.setMsgParam(MSG_CREATED, robot, SPRAY_FILE_GROUP);
    // The record's text is both the pattern and the result: the file's name is filled into it.
    // Both messages are made ready before the read because the helper takes them as arguments.
    formatMessage(missing.text, missing.text, name.c_str());
    MessageRecord bad;
    bad.setMsgParam(MSG_BAD, robot, SPRAY_FILE_GROUP);
    formatMessage(bad.text, bad.text, name.c_str());
    const std::string path = getSprayFilePath(robot);
    out = Json::Value();
    (void)jsonutil::readOrCreateJsonFile(createSprayFile, path.c_str(), &missing, &bad, out);
    if (!jsonutil::hasConfigVersion(out, VERSION)) {
        MessageRecord record = jsonutil::configFileRecord(MSG_VERSION, SPRAY_FILE_GROUP, STATUS_SPRAY_CRAFT);
        ilog_msg(SPRAY_CFG_TAG, record);
        sendMsgToTeachBox(record, false);
        // The emptied document keeps applySprayFile from taking over values of another version: it
        // finds no tables, and the records in memory stay as they are.
        out = Json::Value(Json::objectValue);
    }
    return true;
}

// Copies the file's tables into the robot's Spray and registers the names of its outputs. Entries
// are added or replaced one at a time; nothing is removed, so an entry that is gone from the file
// stays in memory. Each record is built in full before its setter takes the lock, so readers do
// not see a half-filled one.
void SprayConfig::applySprayFile(int robot, const Json::Value& content)
{
    Spray* spray = getSpray(robot);
    if (!spray) return;
    const Json::Value& tables = jsonMember(content, "spray");
    const Json::Value& analogs = jsonMember(tables, "AnalogGroup");
    if (analogs.isObject()) {
        for (const std::string& key : analogs.getMemberNames()) {
            const Json::Value& e = analogs[key];
            AnalogGroup g;
            g.flow = realOf(jsonMember(e, "flow"));
            g.sector = realOf(jsonMember(e, "sector"));
            g.atom = realOf(jsonMember(e, "atom"));
            g.note = jsonString(jsonMember(e, "note"));
            // The num field decides the entry's number, not the key. A missing num reads as 0, and
            // a group stored under 0 is not seen, because getAnalogGroup(0) returns the explicit
            // values.
            spray->setAnalogGroup(intOf(jsonMember(e, "num")), g);
        }
    }
    // Names analog outputs 1 to 3 as flow, sector and atom, the same channels that
    // writeAnalogOutputs uses. The code has the output type above the low byte and the port in it.
    for (int i = 0; i < 3; ++i)
        setIoFunction(ioFunctionText(TEXT_FLOW_ANALOG + i), (IO_FUNCTION_ANALOG_OUTPUT << 8) | (i + 1));
    // The mask keeps the port inside the low byte, so that it cannot alter the type bits above it.
    const auto portCode = [](int port) { return (IO_FUNCTION_DIGITAL_OUTPUT << 8) | (port & 0xff); };
    const Json::Value& guns = jsonMember(tables, "SprayGun");
    if (guns.isObject()) {
        for (const std::string& key : guns.getMemberNames()) {
            const Json::Value& e = guns[key];
            SprayGun g;
            const int num = intOf(jsonMember(e, "num"));
            // Must match the order of kSignalKeys, which supplies the key for each pointer.
            GunSignal* signals[6] = {&g.openGun, &g.flow, &g.sector, &g.atom, &g.airPurge, &g.clean};
            for (int i = 0; i < 6; ++i) {
                const Json::Value& s = jsonMember(e, kSignalKeys[i]);
                signals[i]->port = intOf(jsonMember(s, "port"));
                signals[i]->value = intOf(jsonMember(s, "value"));
                setIoFunction(formatted(ioFunctionText(TEXT_GUN_OPEN + i), robot, num), portCode(signals[i]->port));
            }
            const Json::Value& colors = jsonMember(e, "color");
            for (int i = 0; i < 10; ++i) {
                const Json::Value& c = jsonElement(colors, static_cast<Json::ArrayIndex>(i));
                g.color[i].port = intOf(jsonMember(c, "port"));
                g.color[i].value = intOf(jsonMember(c, "value"));
                // The file keeps the colour's RGB text under the key note.
                g.color[i].rgb = jsonString(jsonMember(c, "note"));
                setIoFunction(formatted(ioFunctionText(TEXT_GUN_COLOR), robot, num, i + 1), portCode(g.color[i].port));
            }
            // Taken as read: a missing or bad value gives 0, for which colorValve returns the
            // unwired signal, so no colour valve would switch.
            g.useColor = intOf(jsonMember(e, "useColor"));
            spray->setGun(num, g);
        }
    }
    const Json::Value& seqs = jsonMember(tables, "Sequential");
    if (seqs.isObject()) {
        for (const std::string& key : seqs.getMemberNames()) {
            const Json::Value& e = seqs[key];
            Sequential s;
            for (int i = 0; i < 8; ++i)
                s.openGun[i] = realOf(jsonElement(jsonMember(e, "openGun"), static_cast<Json::ArrayIndex>(i)));
            for (int i = 0; i < 7; ++i)
                s.changeMaterial[i] =
                    realOf(jsonElement(jsonMember(e, "changeMaterial"), static_cast<Json::ArrayIndex>(i)));
            spray->setSequential(intOf(jsonMember(e, "num")), s);
        }
    }
    const Json::Value& trajs = jsonMember(tables, "Trajectory");
    if (trajs.isObject()) {
        for (const std::string& key : trajs.getMemberNames()) {
            const Json::Value& e = trajs[key];
            Trajectory t;
            t.type = intOf(jsonMember(e, "type"));
            t.kind = intOf(jsonMember(e, "kind"));
            t.layerNum = intOf(jsonMember(e, "layerNum"));
            t.append = intOf(jsonMember(e, "append"));
            const Json::Value& pos = jsonMember(e, "pos");
            // Reads six values per point; the seventh keeps the 0 from the record's initialiser.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 6; ++j)
                    t.pos[i][j] = realOf(jsonElement(jsonElement(pos, static_cast<Json::ArrayIndex>(i)),
                                                     static_cast<Json::ArrayIndex>(j)));
            spray->setTrajectory(intOf(jsonMember(e, "num")), t);
        }
    }
}

// Used at start-up and after each write. A refused robot number leaves memory untouched.
bool SprayConfig::loadSprayFile(int robot)
{
    Json::Value content;
    const bool ok = readSprayFile(robot, content);
    if (ok) applySprayFile(robot, content);
    return ok;
}

// Reads the whole document for a change to one entry, so that the other entries are written back
// unchanged. On success spray and its four tables are all objects, and the writers can index them
// without further checks.
bool SprayConfig::readForWrite(int robot, Json::Value& doc)
{
    if (!readSprayFile(robot, doc)) return false;
    // A file of another version reads as empty: writing that back would lose it.
    if (!jsonutil::hasConfigVersion(doc, VERSION)) return false;
    if (!doc["spray"].isObject()) doc["spray"] = Json::Value(Json::objectValue);
    for (const char* table : {"AnalogGroup", "SprayGun", "Sequential", "Trajectory"})
        if (!doc["spray"][table].isObject()) doc["spray"][table] = Json::Value(Json::objectValue);
    return true;
}

// Writes the document and then loads the file again, so memory follows what is on disk. The load
// runs after a failed write too, which puts the records back to what the file holds; the result
// still reports the failed write.
bool SprayConfig::writeBack(int robot, const Json::Value& doc, const char* logLine)
{
    log_i(SPRAY_CFG_TAG, "%s", logLine);
    const bool ok = jsonutil::writeJsonFile(getSprayFilePath(robot).c_str(), doc) >= 0;
    (void)loadSprayFile(robot);
    return ok;
}

// Checks the whole request before it opens the file, so a refused request changes nothing. The
// accepted entry replaces the old one completely.
bool SprayConfig::modify_AnalogGroup_Parm(const Json::Value& request)
{
    const int robot = requestRobot(request);
    int id = 0;
    double values[3] = {};
    const char* keys[3] = {"flow", "sector", "atom"};
    if (robot == 0 || !entryId(request, id)) return false;
    // The three values must be real numbers from 0 to 10, both ends allowed: 10 passes, while 10.5
    // or a text refuses the request. The file loader has no such limit.
    for (int i = 0; i < 3; ++i)
        if (!finiteNumber(jsonMember(request, keys[i]), values[i]) || values[i] < 0 || values[i] > 10) return false;
    Json::Value doc;
    if (!readForWrite(robot, doc)) return false;
    Json::Value entry(Json::objectValue);
    entry["num"] = id;
    for (int i = 0; i < 3; ++i) entry[keys[i]] = values[i];
    entry["note"] = jsonString(jsonMember(request, "note"));
    doc["spray"]["AnalogGroup"][std::to_string(id)] = entry;
    return writeBack(robot, doc, "修改喷涂配置参数文件(修改“模拟量设置“参数)");
}

bool SprayConfig::modify_SprayGun_Parm(const Json::Value& request)
{
    const int robot = requestRobot(request);
    int id = 0;
    if (robot == 0 || !entryId(request, id)) return false;
    const Json::Value& signalPort = jsonMember(request, "signalPort");
    const Json::Value& signalValue = jsonMember(request, "signalValue");
    const Json::Value& colorPort = jsonMember(request, "colorPort");
    const Json::Value& colorValue = jsonMember(request, "colorValue");
    const Json::Value& colorRGB = jsonMember(request, "colorRGB");
    if (!numberArray(signalPort, 6) || !numberArray(signalValue, 6) || !numberArray(colorPort, 10) ||
        !numberArray(colorValue, 10) || !numberArray(colorRGB, 10))
        return false;
    Json::Value doc;
    if (!readForWrite(robot, doc)) return false;
    // A reference into doc: the changes below go straight into the document that is written back.
    // A gun that does not exist yet is created here.
    Json::Value& entry = doc["spray"]["SprayGun"][std::to_string(id)];
    if (!entry.isObject()) entry = Json::Value(Json::objectValue);
    // The request does not carry the colour in use, so the stored one is read now and written back
    // below. A new gun, or one with 0, gets colour 1.
    const int useColor = intOf(jsonMember(entry, "useColor"));
    entry["num"] = id;
    // Ports are held to 0 to 255, which is what the low byte of the registered port code can hold.
    const auto port = [](const Json::Value& v) { return jsonIntIn(v, 0, 255, 0); };
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        entry[kSignalKeys[i]] = signalEntry(port(signalPort[i]), intOf(signalValue[i]));
    Json::Value colors(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < 10; ++i) {
        Json::Value c = signalEntry(port(colorPort[i]), intOf(colorValue[i]));
        c["note"] = jsonString(colorRGB[i]);
        colors.append(c);
    }
    entry["color"] = colors;
    entry["useColor"] = useColor == 0 ? 1 : useColor;
    return writeBack(robot, doc, "修改喷涂配置参数文件(修改“数字量设置“参数)");
}

bool SprayConfig::modify_Sequential_Parm(const Json::Value& request)
{
    const int robot = requestRobot(request);
    int id = 0;
    const Json::Value& open = jsonMember(request, "openGun");
    // The request calls this list change, the file changeMaterial. Its seven times are five for
    // the wash and two for the filling after it.
    const Json::Value& change = jsonMember(request, "change");
    if (robot == 0 || !entryId(request, id) || !numberArray(open, 8) || !numberArray(change, 7)) return false;
    Json::Value doc;
    if (!readForWrite(robot, doc)) return false;
    Json::Value entry(Json::objectValue);
    entry["num"] = id;
    Json::Value o(Json::arrayValue);
    // Only the array lengths are strict: an element that is not a number is stored as 0, which
    // means no delay.
    for (Json::ArrayIndex i = 0; i < 8; ++i) o.append(realOf(open[i]));
    Json::Value c(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < 7; ++i) c.append(realOf(change[i]));
    entry["openGun"] = o;
    entry["changeMaterial"] = c;
    doc["spray"]["Sequential"][std::to_string(id)] = entry;
    return writeBack(robot, doc, "修改喷涂配置参数文件(修改“时序“参数)");
}

bool SprayConfig::modify_Trajectory_Parm(const Json::Value& request)
{
    const int robot = requestRobot(request);
    int id = 0;
    const Json::Value& pos = jsonMember(request, "pos");
    if (robot == 0 || !entryId(request, id) || !numberArray(pos, 4)) return false;
    // Each of the four points must have exactly six values, and this is tested before the file is
    // read, so the indexing below stays within the arrays.
    for (Json::ArrayIndex i = 0; i < 4; ++i)
        if (!numberArray(pos[i], 6)) return false;
    Json::Value doc;
    if (!readForWrite(robot, doc)) return false;
    Json::Value entry(Json::objectValue);
    entry["num"] = id;
    entry["type"] = intOf(jsonMember(request, "type"));
    entry["kind"] = intOf(jsonMember(request, "kind"));
    // The request and the query reply use the key layer, the file uses layerNum.
    entry["layerNum"] = intOf(jsonMember(request, "layer"));
    entry["append"] = intOf(jsonMember(request, "append"));
    Json::Value points(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        Json::Value p(Json::arrayValue);
        for (Json::ArrayIndex j = 0; j < 6; ++j) p.append(realOf(pos[i][j]));
        points.append(p);
    }
    entry["pos"] = points;
    doc["spray"]["Trajectory"][std::to_string(id)] = entry;
    return writeBack(robot, doc, "修改喷涂配置参数文件(修改“轨迹“参数)");
}

// Changes only the colour in use and keeps the rest of the gun's entry. The reload in writeBack
// takes the Spray's lock, so a caller that holds it, or that waits for this call while holding it,
// would deadlock.
bool SprayConfig::saveGunCurColorID(int robot, int gun, int color)
{
    Json::Value doc;
    if (!readForWrite(robot, doc)) return false;
    Json::Value& entry = doc["spray"]["SprayGun"][std::to_string(gun)];
    if (!entry.isObject()) entry = Json::Value(Json::objectValue);
    entry["useColor"] = color;
    // A new entry needs its number, because the loader files entries by num: without it the colour
    // would end up under gun 0.
    if (!entry.isMember("num")) entry["num"] = gun;
    return writeBack(robot, doc, "修改喷涂配置参数文件(修改“当前使用颜色“参数)");
}

namespace {

// The queries check the robot by reading the file (which a missing file creates).
Spray* queriedSpray(const Json::Value& request, Json::Value& reply, int& id)
{
    const int robot = SprayConfig::requestRobot(request);
    Json::Value doc;
    if (robot == 0 || !SprayConfig::getInstance().readSprayFile(robot, doc)) return nullptr;
    // Not limited to 1 to 9999 as in the writers. A missing ID reads as 0, which for analog groups
    // asks for the explicit values; an unknown number answers with a new record's defaults.
    id = intOf(jsonMember(request, "ID"));
    reply = Json::Value(Json::objectValue);
    reply["robot"] = robot;
    reply["ID"] = id;
    return getSpray(robot);
}

}  // namespace

bool SprayConfig::inquire_AnalogGroup_Parm(const Json::Value& request, Json::Value& reply)
{
    int id = 0;
    Spray* s = queriedSpray(request, reply, id);
    if (!s) return false;
    const AnalogGroup g = s->getAnalogGroup(id);
    reply["flow"] = g.flow;
    reply["sector"] = g.sector;
    reply["atom"] = g.atom;
    reply["note"] = g.note;
    return true;
}

bool SprayConfig::inquire_SprayGun_Parm(const Json::Value& request, Json::Value& reply)
{
    int id = 0;
    Spray* s = queriedSpray(request, reply, id);
    if (!s) return false;
    const SprayGun g = s->getGun(id);
    const GunSignal* signals[6] = {&g.openGun, &g.flow, &g.sector, &g.atom, &g.airPurge, &g.clean};
    // The assignment returns the member inside reply, so the appends below fill the reply itself.
    // The reference stays good while further keys are added, as jsoncpp keeps object members in a
    // map.
    Json::Value& sp = reply["signalPort"] = Json::Value(Json::arrayValue);
    Json::Value& sv = reply["signalValue"] = Json::Value(Json::arrayValue);
    for (const GunSignal* sig : signals) {
        sp.append(sig->port);
        sv.append(sig->value);
    }
    Json::Value& cp = reply["colorPort"] = Json::Value(Json::arrayValue);
    Json::Value& cv = reply["colorValue"] = Json::Value(Json::arrayValue);
    Json::Value& rgb = reply["colorRGB"] = Json::Value(Json::arrayValue);
    for (const GunSignal& c : g.color) {
        cp.append(c.port);
        cv.append(c.value);
        rgb.append(c.rgb);
    }
    return true;
}

bool SprayConfig::inquire_Sequential_Parm(const Json::Value& request, Json::Value& reply)
{
    int id = 0;
    Spray* s = queriedSpray(request, reply, id);
    if (!s) return false;
    const Sequential seq = s->getSequential(id);
    // Sent in the stored order, with open and close times alternating, so a reply can be returned
    // as a request without sorting.
    Json::Value& o = reply["openGun"] = Json::Value(Json::arrayValue);
    for (double v : seq.openGun) o.append(v);
    Json::Value& c = reply["change"] = Json::Value(Json::arrayValue);
    for (double v : seq.changeMaterial) c.append(v);
    return true;
}

bool SprayConfig::inquire_Trajectory_Parm(const Json::Value& request, Json::Value& reply)
{
    int id = 0;
    Spray* s = queriedSpray(request, reply, id);
    if (!s) return false;
    const Trajectory t = s->getTrajectory(id);
    reply["type"] = t.type;
    reply["kind"] = t.kind;
    reply["layer"] = t.layerNum;
    reply["append"] = t.append;
    Json::Value& pos = reply["pos"] = Json::Value(Json::arrayValue);
    Json::Value& deg = reply["posDeg"] = Json::Value(Json::arrayValue);
    for (const auto& p : t.pos) {
        Json::Value a(Json::arrayValue);
        Json::Value d(Json::arrayValue);
        for (int j = 0; j < 6; ++j) {
            a.append(p[j]);
            // The first three values are positions and are copied; the last three are angles
            // stored in radians. A stored 1.5708 appears as about 90 in posDeg and unchanged in
            // pos.
            d.append(j < 3 ? p[j] : p[j] * RAD_TO_DEG);
        }
        pos.append(a);
        deg.append(d);
    }
    return true;
}

// Passes the request on to the Spray and blocks while that stops a running operation. The type is
// not limited here: an unknown one starts nothing, but it still ends what is running and closes
// the gun.
bool SprayConfig::sprayHandOperation(const Json::Value& request)
{
    const int robot = requestRobot(request);
    int type = 0;
    int value = 0;
    if (robot == 0 || !jsonToInt(jsonMember(request, "type"), type) || !jsonToInt(jsonMember(request, "value"), value))
        return false;
    // Looks up without creating, so a robot whose Spray was not started is refused.
    Spray* s = findSpray(robot);
    return s && s->handOperation(type, value);
}

bool SprayConfig::setHandOpAnalogParm(const Json::Value& request)
{
    const int robot = requestRobot(request);
    int id = 0;
    Spray* s = robot ? findSpray(robot) : nullptr;
    if (!s || !jsonToInt(jsonMember(request, "anaID"), id)) return false;
    // The group is selected first because setCurrentAnalog looks at the selection: with anaID 0
    // the three values are kept, with anaID 3 they are ignored and group 3 applies.
    s->setAnalogId(id);
    s->setCurrentAnalog(realOf(jsonMember(request, "flow")), realOf(jsonMember(request, "sector")),
                        realOf(jsonMember(request, "atom")), "");
    return true;
}

bool SprayConfig::inquireHandOpAnalogParm(const Json::Value& request, Json::Value& reply)
{
    const int robot = requestRobot(request);
    Spray* s = robot ? findSpray(robot) : nullptr;
    if (!s) return false;
    int id = -1;
    // A query with an anaID also selects that group for the next operation. A missing anaID, or
    // -1, leaves the selection alone and reports the current one.
    if (jsonToInt(jsonMember(request, "anaID"), id) && id != -1) s->setAnalogId(id);
    const AnalogGroup g = s->getCurrentAnalog();
    reply = Json::Value(Json::objectValue);
    reply["anaID"] = s->getAnalogId();
    reply["flow"] = g.flow;
    reply["sector"] = g.sector;
    reply["atom"] = g.atom;
    reply["oilTime"] = s->getOilTime();
    reply["robot"] = robot;
    return true;
}

// Any finite number is taken, with no range check. A time of 0.001 s or less gives no wait, so the
// oil test shuts its valve right after opening it. The value is kept in memory only and is not
// written to the file.
bool SprayConfig::setOilTestTime(const Json::Value& request)
{
    const int robot = requestRobot(request);
    Spray* s = robot ? findSpray(robot) : nullptr;
    double t = 0;
    if (!s || !finiteNumber(jsonMember(request, "oilTime"), t)) return false;
    s->setOilTime(t);
    return true;
}

bool SprayConfig::inquireOilTestTime(const Json::Value& request, Json::Value& reply)
{
    const int robot = requestRobot(request);
    Spray* s = robot ? findSpray(robot) : nullptr;
    if (!s) return false;
    // Built only after the robot was found, so a refused query leaves the caller's reply as it
    // was.
    reply = Json::Value(Json::objectValue);
    reply["oilTime"] = s->getOilTime();
    reply["robot"] = robot;
    return true;
}
