/*
 * Keeps the welding settings in two JSON files, the craft file and the weaving file, and carries
 * them between disk, the Weld object and the pendant's requests and replies. A change to the craft
 * file loads it, overwrites one section, passes the version check on saving and is then read back,
 * so that memory takes its values from disk and not from the request. Reading is more than
 * parsing: it also registers the IO functions and configures the robot's quick stop. The check
 * functions test ranges and change nothing; the modify functions do not call them, so that test
 * rests with the caller. At start-up the settings are read first, because they select the machine
 * link that is then started.
 */
#include "weld/weld_configure.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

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
#include "jobs/robot_job.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"
#include "weld/weld_supervise.h"

namespace {

constexpr int MSG_FILE_MISSING = 0x4001;
constexpr int MSG_FILE_FORMAT = 0x4002;
constexpr int MSG_FILE_VERSION = 0x4003;
constexpr int WELD_FILE_GROUP = 12;
constexpr int WEAV_FILE_GROUP = 13;
constexpr int STATUS_WELD_CRAFT = 35;
constexpr int STATUS_WEAVE = 36;
// The name of the anti-collision source in the robot's stop state. Configuring it, shielding it
// and asking for its shield must all use this same name, or they would address different sources.
constexpr const char* QUICK_STOP_SOURCE = "weld";
constexpr int MSG_HAND_IN_FAULT = 0x633d;  // the welder's fault

// This list serves both the defaults of a new file and the copying of a request, so a key left out
// here gets neither a default nor a change. readWeldCraftParm names the keys on its own and has to
// be extended together with it.
const char* const kTimeKeys[] = {"arconDetect",  "arcoffDetect", "arconConfirm", "preAspirated",
                                 "delAspirated", "withdrawwire", "breakRewire"};
const char* const kEquipmentKeys[] = {"arcInterCheck", "arcInterRestart", "withdrawSwitch", "breakReSwitch",
                                      "anaToZeroSwitch"};
// Used when a request is stored; the defaults are written singly because they differ from key to
// key. The request's shieldFlag is absent on purpose of this list's use: it goes to the robot and
// is not stored.
const char* const kAntiCollisionKeys[] = {"enable",     "inputPort",   "inputValue", "stopTime",
                                          "outputPort", "outputValue", "shieldTime"};
const char* const kMatchKeys[] = {"set_A", "set_B", "fact_A", "fact_B"};
const char* const kSpotKeys[] = {"spotWeldCurrent", "spotWeldVoltage", "spotWeldMaxTime"};
// The craft entry's numbers in the order of WeldCraftParm.
const char* const kCraftKeys[] = {"arcOnCur",   "arcOnVol",     "arcOnTime",    "weldingCur",
                                  "weldingVol", "antiStickCur", "antiStickVol", "antiStickTime",
                                  "arcOffCur",  "arcOffVol",    "arcOffTime"};

// The "IO" members with their IO-function text ids and kinds.
struct IoKey {
    const char* key;
    int textId;
    int kind;
};
// The order is a contract with ioPortField: entry i names the port that ioPortField returns for i.
// The loops over both run to a fixed 11, so a new port needs a change in the table, in the field
// list and in those loops.
const IoKey kIoKeys[] = {
    {"DO_gastest", 54, IO_FUNCTION_DIGITAL_OUTPUT},    {"DO_feedwire", 55, IO_FUNCTION_DIGITAL_OUTPUT},
    {"DO_returnwire", 56, IO_FUNCTION_DIGITAL_OUTPUT}, {"DO_arcon", 57, IO_FUNCTION_DIGITAL_OUTPUT},
    {"DO_searchmode", 58, IO_FUNCTION_DIGITAL_OUTPUT}, {"DI_arcstable", 59, IO_FUNCTION_DIGITAL_INPUT},
    {"DI_seeksuccess", 60, IO_FUNCTION_DIGITAL_INPUT}, {"AO_setcurrent", 61, IO_FUNCTION_ANALOG_OUTPUT},
    {"AO_setvoltage", 62, IO_FUNCTION_ANALOG_OUTPUT},  {"AI_factcurrent", 63, IO_FUNCTION_ANALOG_INPUT},
    {"AI_factvoltage", 64, IO_FUNCTION_ANALOG_INPUT},
};
constexpr int ANTI_COLLISION_IN_TEXT = 65;
constexpr int ANTI_COLLISION_OUT_TEXT = 66;

// Gives the port member that belongs to entry index of kIoKeys; index 7, for instance, is
// AO_setcurrent and yields currentAo. The index is not tested and must be 0 to 10. The pointer
// leads into io, so it holds just as long as that object.
int* ioPortField(WeldCommIOPort& io, int index)
{
    int* const fields[] = {&io.gasOut,    &io.feedWireOut, &io.returnWireOut, &io.arcOut,
                           &io.searchOut, &io.arcStableIn, &io.seekSuccessIn, &io.currentAo,
                           &io.voltageAo, &io.currentAi,   &io.voltageAi};
    return fields[index];
}

// The counterpart of ioPortField for the craft values, in the order of kCraftKeys: index 5 is
// antiStickCur in both. The index must be 0 to 10. Reading and replying both go through it, so a
// swapped pair here would mix up two values without any error.
float* craftField(WeldCraftParm& p, int index)
{
    float* const fields[] = {&p.arcOnCur,   &p.arcOnVol,     &p.arcOnTime,    &p.weldingCur,
                             &p.weldingVol, &p.antiStickCur, &p.antiStickVol, &p.antiStickTime,
                             &p.arcOffCur,  &p.arcOffVol,    &p.arcOffTime};
    return fields[index];
}

// A member of parent to write into, made an object first when it is none (a hand-edited file
// may hold anything there).
Json::Value& objectAt(Json::Value& parent, const char* key)
{
    // JsonCpp accepts a string key only on an object or a null value, so anything else has to be
    // replaced before the lookup. What the parent held until then is dropped.
    if (!parent.isObject()) parent = Json::Value(Json::objectValue);
    // The non-const lookup inserts a null member when the key is missing, and the next test turns
    // that into an object as well, so a missing section and a malformed one end up alike.
    Json::Value& member = parent[key];
    if (!member.isObject()) member = Json::Value(Json::objectValue);
    return member;
}

const Json::Value& at(const Json::Value& parent, const char* key) { return jsonMember(parent, key); }
double num(const Json::Value& parent, const char* key) { return jsonDouble(jsonMember(parent, key)); }
// Integers as the reader converts them: reals are cut, out-of-range values read as 0.
int integer(const Json::Value& v)
{
    if (v.isDouble()) {
        const double d = v.asDouble();
        // The range is tested before the cast because converting a double that does not fit into
        // an int is undefined. 38400.7 becomes 38400 and -6.9 becomes -6, while 3e9, an infinity
        // and a NaN become 0.
        return std::isfinite(d) && std::fabs(d) < 2147483647.0 ? static_cast<int>(d) : 0;
    }
    return jsonInt(v);
}
int integer(const Json::Value& parent, const char* key) { return integer(jsonMember(parent, key)); }
bool flag(const Json::Value& parent, const char* key)
{
    const Json::Value& v = jsonMember(parent, key);
    // A real is compared with zero and not cut to an integer first, so 0.5 counts as true.
    if (v.isDouble()) return v.asDouble() != 0.0;
    return jsonBool(v);
}
std::string text(const Json::Value& parent, const char* key) { return jsonString(jsonMember(parent, key)); }

void makeFolder(const char* folder)
{
    struct stat st {};
    // Whatever already has this name is accepted, without a look at whether it is a folder. mkdir
    // makes one level at a time, so a parent has to be created by an earlier call.
    if (::stat(folder, &st) == 0) return;
    if (::mkdir(folder, 0755) == 0) log_i("file", "创建文件夹<%s>", folder);
}

void sendAndLog(const MessageRecord& record)
{
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
}

// The weld craft file as it is (re-created silently when missing or unusable).
void loadCraftFile(Json::Value& root)
{
    root = Json::Value();
    (void)jsonutil::readOrCreateJsonFile(createWeldCraftFile, WELD_CRAFT_FILE, nullptr, nullptr, root);
    // A file may parse and still hold a bare number or an array. It is then overwritten with the
    // defaults and read again; should that fail too, the empty object lets the callers look up and
    // insert members as usual.
    if (!root.isObject()) {
        createWeldCraftFile(WELD_CRAFT_FILE);
        root = Json::Value();
        (void)jsonutil::readJsonFile(WELD_CRAFT_FILE, root);
        if (!root.isObject()) root = Json::Value(Json::objectValue);
    }
}

// The weaving file as it is. One that cannot be used is moved aside to
// "<file>.damaged-<time>", where the taught sets wait to be restored, the defaults take its
// place and the pendant hears of it; a missing one is made silently. False when root holds
// the defaults that replaced the file.
bool loadWeavFile(Json::Value& root)
{
    MessageRecord bad = jsonutil::configFileRecord(MSG_FILE_FORMAT, WEAV_FILE_GROUP, STATUS_WEAVE);
    // Has to be asked before the read, which creates a missing file and so would make every file
    // look present. It later separates a damaged file, which is logged, from a missing one, which
    // is not.
    const bool present = jsonutil::pathTaken(WEAV_PARAMETER_FILE);
    root = Json::Value();
    // The lambda only adapts the signature: createWeavParameter takes no path and writes to the
    // fixed weaving file, so the path handed in is ignored.
    const int count = jsonutil::readOrCreateJsonFile([](const char*) { createWeavParameter(); }, WEAV_PARAMETER_FILE,
                                                     nullptr, &bad, root);
    if (count > 0 && root.isObject()) return true;
    if (count > 0) {
        // Parsed, but no object: as unusable as a file that does not parse.
        (void)jsonutil::keepDamagedFile(WEAV_PARAMETER_FILE);
        createWeavParameter();
        // Tells the pendant only. The log entry for this case is written further down, together
        // with that of a file that did not parse.
        sendMsgToTeachBox(bad, true);
        root = Json::Value();
        (void)jsonutil::readJsonFile(WEAV_PARAMETER_FILE, root);
    }
    if (present) ilog_msg("weld", bad);
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    return false;
}

// A file of another version is never written: false, with its version message.
bool saveCraftFile(const Json::Value& root, const char* line)
{
    // The version is that of the content just loaded, as the modify functions change sections and
    // leave the header alone. False tells the caller to skip reading back. True means that the
    // version was accepted; it says nothing of the result of the write.
    if (!jsonutil::hasConfigVersion(root, WELD_CRAFT_VERSION)) {
        sendAndLog(jsonutil::configFileRecord(MSG_FILE_VERSION, WELD_FILE_GROUP, STATUS_WELD_CRAFT));
        return false;
    }
    log_i("weld", "%s", line);
    (void)jsonutil::writeJsonFile(WELD_CRAFT_FILE, root);
    return true;
}

Json::Value customFunDefault()
{
    Json::Value item(Json::objectValue);
    // JsonCpp keeps the members of an object sorted by name, so the leading digits and letters
    // make them appear in the file in this order. The reader uses the full names, prefix included.
    item["1_start_byte"] = 0;
    item["2_start_bit"] = 2;
    item["3_end_byte"] = 0;
    item["4_end_bit"] = 4;
    item["5_read_write_type"] = 1;
    item["6_init_poll_type"] = 1;
    item["7_data_byte_dir"] = 0;
    item["8_default_value"] = 0;
    item["9_save_change"] = 0;
    item["A_enable_init"] = 1;
    item["B_note"] = "焊机工作模式";
    Json::Value list(Json::arrayValue);
    // Index 0 is a null entry and the function itself stands at index 1. readDigitalCustomFun does
    // not skip the null, so positions in customFuns equal positions in the file.
    list.append(Json::Value());
    list.append(item);
    return list;
}

Json::Value matchDefault()
{
    // Both points lie on the line where volts equal the physical value (2 is 2, 8 is 8), so an
    // unadjusted setpoint of 5 comes out as 5 V.
    Json::Value m(Json::objectValue);
    m["set_A"] = 2;
    m["set_B"] = 8;
    m["fact_A"] = 2;
    m["fact_B"] = 8;
    return m;
}

void readMatch(const Json::Value& from, AnalogMatch& m)
{
    m.setA = num(from, "set_A");
    m.setB = num(from, "set_B");
    m.factA = num(from, "fact_A");
    m.factB = num(from, "fact_B");
}

Json::Value matchReply(const AnalogMatch& m)
{
    Json::Value r(Json::objectValue);
    r["set_A"] = m.setA;
    r["set_B"] = m.setB;
    r["fact_A"] = m.factA;
    r["fact_B"] = m.factB;
    return r;
}

void readDigitalCustomFun(Weld& weld, const Json::Value& root)
{
    // Cleared before anything can return, so that changing to a machine without a list leaves no
    // functions of the previous one. monufactor and commMode must already be read, since they pick
    // the list, for example AOTAI and then EtherCAT.
    weld.customFuns.clear();
    const Json::Value& list = at(at(at(root, "digitalCustomFun"), weld.monufactor.c_str()), weld.commMode.c_str());
    if (!list.isArray()) return;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& e = list[i];
        DigitalCustomFun f;
        f.startByte = integer(e, "1_start_byte");
        f.startBit = integer(e, "2_start_bit");
        f.endByte = integer(e, "3_end_byte");
        f.endBit = integer(e, "4_end_bit");
        f.readWriteType = integer(e, "5_read_write_type");
        f.initPollType = integer(e, "6_init_poll_type");
        f.dataByteDir = integer(e, "7_data_byte_dir");
        f.defaultValue = integer(e, "8_default_value");
        f.saveChange = flag(e, "9_save_change");
        f.enableInit = flag(e, "A_enable_init");
        f.note = text(e, "B_note");
        weld.customFuns.push_back(f);
    }
}

void registerIoFunction(int textId, int kind, int port)
{
    // Packs both facts into one number, the port in the low byte and the kind above it: port 6
    // with a kind of 1 gives 0x106. One byte is all the port has, so values from 0 to 255 can be
    // told apart.
    setIoFunction(ioFunctionText(textId), (port & 0xff) | (kind << 8));
}

// The welding craft works with robot number 1. The pointer can be empty, so each use tests it
// before touching the robot.
std::shared_ptr<Robot> weldRobot() { return robotOfNumber(1); }

// Both ends belong to the range. A NaN fails both comparisons and is therefore refused, whatever
// the limits.
bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

}  // namespace

void ensureWeldFolders()
{
    // The outer folder comes first, because the inner one cannot be made without it. Both paths
    // are relative to the process's working directory.
    makeFolder("craft");
    makeFolder("craft/weld");
}

void createWeldCraftFile(const char* path)
{
    ensureWeldFolders();
    // The header carries the version that saveCraftFile and readWeldCraftParm ask for; without it
    // a fresh file would be refused at its first use.
    Json::Value root = jsonutil::configFileHeader(WELD_CRAFT_VERSION);
    Json::Value& choose = root["machineChoose"];
    choose["controlMode"] = 0;
    choose["monufactor"] = "MAGMEET";
    choose["weldingMode"] = 0;
    choose["commMode"] = "CAN";
    choose["ModBusRTU"]["slaveid"] = 1;
    choose["ModBusRTU"]["port"] = 6;
    choose["ModBusRTU"]["baudRate"] = 38400;
    for (const char* key : kTimeKeys) root["time"][key] = 0;
    root["restart"]["distance"] = 0;
    root["restart"]["velocity"] = 5;
    for (const char* key : kEquipmentKeys) root["equipment"][key] = false;
    for (const char* key : kSpotKeys) root["spotWeld"][key] = 0;
    Json::Value& anti = root["antiCollision"];
    anti["enable"] = false;
    anti["inputPort"] = 0;
    anti["inputValue"] = 1;
    anti["stopTime"] = 60;
    anti["outputPort"] = 0;
    anti["outputValue"] = 1;
    anti["shieldTime"] = 30;
    root["analogMatch"]["current"] = matchDefault();
    root["analogMatch"]["voltage"] = matchDefault();
    for (const IoKey& io : kIoKeys) root["IO"][io.key] = 0;
    Json::Value craft(Json::objectValue);
    for (const char* key : kCraftKeys) craft[key] = 0;
    craft["flyArcSwitch"] = false;
    craft["craftNum"] = 1;
    craft["annotation"] = "";
    // The key is the craft number as text, the form modifyWeldCraftCraftParm also builds. The
    // reader goes by the craftNum inside the entry, so key and craftNum have to agree.
    root["weldParm"]["1"] = craft;
    // The two lower keys must match the text of commMode letter by letter, because
    // readDigitalCustomFun looks the list up with it.
    root["digitalCustomFun"]["AOTAI"]["ModBus RTU"] = customFunDefault();
    root["digitalCustomFun"]["AOTAI"]["EtherCAT"] = customFunDefault();
    log_i("weld", "创建焊接工艺配置文件");
    (void)jsonutil::writeJsonFile(path, root);
}

void createWeavParameter()
{
    ensureWeldFolders();
    Json::Value root = jsonutil::configFileHeader(WEAV_PARAMETER_VERSION);
    Json::Value set(Json::objectValue);
    set["weavingType"] = 0;
    set["weavingFreq"] = 1;
    set["weavingAmpli"] = 1;
    set["initDirection"] = 0;
    set["horizontalAngle"] = 0;
    set["verticalAngle"] = 0;
    set["isMove"] = true;
    set["upStandingTime"] = 1;
    set["downStandingTime"] = 1;
    set["note"] = "";
    // Weaving sets form an array with set n at index n - 1, unlike the crafts, which are object
    // members named by their number. All of them exist from the start with equal values.
    root["parameter"] = jsonutil::jsonFilledArray(Weld::CRAFT_COUNT, set);
    log_i("weld", "创建摆焊参数配置文件");
    (void)jsonutil::writeJsonFile(WEAV_PARAMETER_FILE, root);
}

void readWeldCraftCraftParm(Weld& weld)
{
    log_i("weld", "检测并读取焊接工艺配置参数文件(读取焊接配置参数)");
    Json::Value root;
    loadCraftFile(root);
    const Json::Value& parms = at(root, "weldParm");
    if (!parms.isObject()) return;
    // Only numbers found in the file are set; one without an entry keeps what memory held. Should
    // two entries carry the same craftNum, the later in the order of names wins, and names sort as
    // text, so "10" comes before "2".
    for (const std::string& name : parms.getMemberNames()) {
        const Json::Value& entry = parms[name];
        const int n = integer(entry, "craftNum");
        // Only craft numbers 1..99 exist: the notes have no slot for others.
        if (n < 1 || n > Weld::CRAFT_COUNT) continue;
        WeldCraftParm p;
        for (int i = 0; i < 11; ++i) *craftField(p, i) = static_cast<float>(num(entry, kCraftKeys[i]));
        p.flyArcSwitch = flag(entry, "flyArcSwitch");
        weld.setCraftNote(n, text(entry, "annotation"));
        weld.setWeldCraftParm(n, p);
    }
}

void readWeldCraftParm(Weld& weld)
{
    log_i("weld", "检测并读取焊接工艺配置参数文件(读取全部参数)");
    MessageRecord missing = jsonutil::configFileRecord(MSG_FILE_MISSING, WELD_FILE_GROUP, STATUS_WELD_CRAFT);
    MessageRecord bad = jsonutil::configFileRecord(MSG_FILE_FORMAT, WELD_FILE_GROUP, STATUS_WELD_CRAFT);
    Json::Value root;
    (void)jsonutil::readOrCreateJsonFile(createWeldCraftFile, WELD_CRAFT_FILE, &missing, &bad, root);
    if (!root.isObject()) {
        // Parsed, but no object: as unusable as a file that does not parse.
        createWeldCraftFile(WELD_CRAFT_FILE);
        sendAndLog(bad);
        loadCraftFile(root);
    }
    // With another version nothing below runs: the Weld object, the IO functions and the quick
    // stop keep their former values, and the operator gets the version message.
    if (!jsonutil::hasConfigVersion(root, WELD_CRAFT_VERSION)) {
        sendAndLog(jsonutil::configFileRecord(MSG_FILE_VERSION, WELD_FILE_GROUP, STATUS_WELD_CRAFT));
        return;
    }
    const Json::Value& choose = at(root, "machineChoose");
    weld.controlMode = integer(choose, "controlMode");
    weld.monufactor = text(choose, "monufactor");
    weld.weldingMode = integer(choose, "weldingMode");
    weld.commMode = text(choose, "commMode");
    weld.slaveid = integer(at(choose, "ModBusRTU"), "slaveid");
    weld.port = integer(at(choose, "ModBusRTU"), "port");
    weld.baudRate = integer(at(choose, "ModBusRTU"), "baudRate");
    readDigitalCustomFun(weld, root);

    const Json::Value& io = at(root, "IO");
    // A port of 0 is passed on like any other, so that the function table also hears of an
    // assignment that was taken away.
    for (int i = 0; i < 11; ++i) {
        const int port = integer(io, kIoKeys[i].key);
        *ioPortField(weld.ioLink, i) = port;
        registerIoFunction(kIoKeys[i].textId, kIoKeys[i].kind, port);
    }
    const Json::Value& time = at(root, "time");
    weld.arconDetect = static_cast<float>(num(time, "arconDetect"));
    weld.arcoffDetect = static_cast<float>(num(time, "arcoffDetect"));
    weld.arconConfirm = static_cast<float>(num(time, "arconConfirm"));
    weld.preAspirated = static_cast<float>(num(time, "preAspirated"));
    weld.delAspirated = static_cast<float>(num(time, "delAspirated"));
    // The file holds this value and the next in milliseconds and memory holds seconds: 250 becomes
    // 0.25. The times above are taken as they stand, and inquireWeldCraftEquipment has to undo
    // exactly these two divisions.
    weld.withdrawwire = static_cast<float>(num(time, "withdrawwire") / 1000.0);
    weld.breakRewire = static_cast<float>(num(time, "breakRewire") / 1000.0);
    weld.restartDistance = num(at(root, "restart"), "distance");
    weld.restartVelocity = num(at(root, "restart"), "velocity");
    const Json::Value& eq = at(root, "equipment");
    weld.arcInterCheck = flag(eq, "arcInterCheck");
    weld.arcInterRestart = flag(eq, "arcInterRestart");
    weld.withdrawSwitch = flag(eq, "withdrawSwitch");
    weld.breakReSwitch = flag(eq, "breakReSwitch");
    weld.anaToZeroSwitch = flag(eq, "anaToZeroSwitch");
    const Json::Value& spot = at(root, "spotWeld");
    weld.spotWeldCurrent = num(spot, "spotWeldCurrent");
    weld.spotWeldVoltage = num(spot, "spotWeldVoltage");
    weld.spotWeldMaxTime = num(spot, "spotWeldMaxTime");

    const Json::Value& anti = at(root, "antiCollision");
    antiCollisionParm.enable = flag(anti, "enable");
    antiCollisionParm.inputPort = integer(anti, "inputPort");
    registerIoFunction(ANTI_COLLISION_IN_TEXT, IO_FUNCTION_DIGITAL_INPUT, antiCollisionParm.inputPort);
    antiCollisionParm.inputValue = integer(anti, "inputValue");
    antiCollisionParm.stopTime = integer(anti, "stopTime");
    antiCollisionParm.outputPort = integer(anti, "outputPort");
    registerIoFunction(ANTI_COLLISION_OUT_TEXT, IO_FUNCTION_DIGITAL_OUTPUT, antiCollisionParm.outputPort);
    antiCollisionParm.outputValue = integer(anti, "outputValue");
    antiCollisionParm.shieldTime = integer(anti, "shieldTime");
    // This runs on every successful read, and so also when the pendant merely inquires. If the
    // robot does not exist yet, antiCollisionParm is filled but the stop source stays unconfigured
    // until a later read.
    if (const std::shared_ptr<Robot> robot = weldRobot())
        robot->stopPathState().configQuickStopSource(QUICK_STOP_SOURCE, antiCollisionParm.enable,
                                                     antiCollisionParm.stopTime, antiCollisionParm.shieldTime);

    readMatch(at(at(root, "analogMatch"), "current"), weld.ioLink.currentMatch);
    readMatch(at(at(root, "analogMatch"), "voltage"), weld.ioLink.voltageMatch);
}

void readWeavParameterSet(int n, Json::Value& out)
{
    Json::Value root;
    (void)loadWeavFile(root);
    // A number outside 1 to 99 leaves out untouched. The set is handed over before the version is
    // looked at, so a file of another version is still read and the message merely accompanies it.
    if (n >= 1 && n <= Weld::CRAFT_COUNT) {
        if (!out.isObject()) out = Json::Value(Json::objectValue);
        out["parameter"] = jsonElement(at(root, "parameter"), static_cast<Json::ArrayIndex>(n - 1));
    }
    if (jsonutil::hasConfigVersion(root, WEAV_PARAMETER_VERSION)) return;
    sendAndLog(jsonutil::configFileRecord(MSG_FILE_VERSION, WEAV_FILE_GROUP, STATUS_WEAVE));
}

void readWeavParameter(int n, WeavParameter& record)
{
    // For a number that does not exist this stays null, and the record is then overwritten from
    // absent members; its former values are not kept.
    Json::Value v;
    readWeavParameterSet(n, v);
    const Json::Value& p = at(v, "parameter");
    record.weavingType = integer(p, "weavingType");
    record.isMove = flag(p, "isMove");
    record.weavingFreq = static_cast<float>(num(p, "weavingFreq"));
    record.weavingAmpli = static_cast<float>(num(p, "weavingAmpli"));
    record.initDirection = integer(p, "initDirection");
    record.horizontalAngle = static_cast<float>(num(p, "horizontalAngle"));
    record.verticalAngle = static_cast<float>(num(p, "verticalAngle"));
    record.upStandingTime = static_cast<float>(num(p, "upStandingTime"));
    record.downStandingTime = static_cast<float>(num(p, "downStandingTime"));
}

bool checkWeldCraftTime(const Json::Value& request)
{
    const Json::Value& time = at(request, "time");
    // The limits 0 and 5 are themselves allowed. withdrawwire and breakRewire, which the file
    // holds in milliseconds, are not part of this test.
    for (const char* key : {"arconDetect", "arconConfirm", "arcoffDetect", "preAspirated", "delAspirated"})
        if (!within(num(time, key), 0.0, 5.0)) return false;
    return true;
}

bool checkWeldAnalogMatch(const Json::Value& request)
{
    for (const char* group : {"voltage", "current"}) {
        const Json::Value& g = at(request, group);
        // Physical values may be negative down to -999, while the volts must lie within 0 to 10.
        // Two coinciding points pass; AnalogMatch answers 0 for such a degenerate line.
        if (std::fabs(num(g, "fact_A")) > 999.0 || std::fabs(num(g, "fact_B")) > 999.0) return false;
        if (!within(num(g, "set_A"), 0.0, 10.0) || !within(num(g, "set_B"), 0.0, 10.0)) return false;
    }
    return true;
}

bool checkWeavParameter(const Json::Value& request)
{
    const Json::Value& p = at(request, "parameter");
    const double freq = num(p, "weavingFreq");
    const double ampli = num(p, "weavingAmpli");
    // Frequency and amplitude must be above zero, and 20 and 50 are still allowed. The angles
    // include both ends, so -180 and 180 pass.
    return freq > 0.0 && freq <= 20.0 && ampli > 0.0 && ampli <= 50.0 &&
           within(num(p, "horizontalAngle"), -180.0, 180.0) && within(num(p, "verticalAngle"), -180.0, 180.0);
}

bool checkWeldShotParm(const Json::Value& request)
{
    return std::fabs(num(request, "spotWeldCurrent")) <= 999.0 && std::fabs(num(request, "spotWeldVoltage")) <= 999.0 &&
           within(num(request, "spotWeldMaxTime"), 0.0, 10.01);
}

bool checkWeldValue(const Json::Value& request) { return std::fabs(num(request, "value")) <= 999.0; }

void modifyWeldCraftEquipment(Weld& weld, const Json::Value& request)
{
    Json::Value root;
    loadCraftFile(root);
    // A section missing from the request leaves the stored one alone. One that is sent must be
    // complete, because every key of the list is taken over, whether the request holds it or not.
    if (at(request, "time").isObject()) {
        Json::Value& time = objectAt(root, "time");
        for (const char* key : kTimeKeys) time[key] = at(at(request, "time"), key);
    }
    if (at(request, "restart").isObject()) {
        Json::Value& restart = objectAt(root, "restart");
        for (const char* key : {"distance", "velocity"}) restart[key] = at(at(request, "restart"), key);
    }
    if (at(request, "equipment").isObject()) {
        Json::Value& eq = objectAt(root, "equipment");
        for (const char* key : kEquipmentKeys) eq[key] = at(at(request, "equipment"), key);
    }
    const Json::Value& anti = at(request, "antiCollision");
    if (anti.isObject()) {
        Json::Value& stored = objectAt(root, "antiCollision");
        // Unlike the sections above, this one is merged key by key: a request with nothing but
        // enable changes that and keeps the stored ports and times.
        for (const char* key : kAntiCollisionKeys)
            if (anti.isMember(key)) stored[key] = anti[key];
        // The shield acts on the robot at once and is not written to the file. It therefore takes
        // effect even when the save below is refused for the version.
        if (anti.isMember("shieldFlag")) {
            if (const std::shared_ptr<Robot> robot = weldRobot())
                robot->stopPathState().setQuickStopSourceShield(QUICK_STOP_SOURCE, flag(anti, "shieldFlag"));
        }
    }
    if (!saveCraftFile(root, "修改焊接工艺配置参数文件(修改全局配置参数)")) return;
    readWeldCraftParm(weld);
}

void inquireWeldCraftEquipment(Weld& weld, Json::Value& reply)
{
    // Reading the file first means that the reply shows what is on disk, including an edit by
    // hand, and that memory and the quick stop are brought to the same state.
    readWeldCraftParm(weld);
    Json::Value& time = reply["time"];
    time["arconDetect"] = static_cast<double>(weld.arconDetect);
    time["arcoffDetect"] = static_cast<double>(weld.arcoffDetect);
    time["arconConfirm"] = static_cast<double>(weld.arconConfirm);
    time["preAspirated"] = static_cast<double>(weld.preAspirated);
    time["delAspirated"] = static_cast<double>(weld.delAspirated);
    // Milliseconds again, without the single-precision residue of the division.
    time["withdrawwire"] = std::round(static_cast<double>(weld.withdrawwire) * 1000.0 * 1000.0) / 1000.0;
    // Rounds to a thousandth of a millisecond. 0.123 s is held as about 0.123000003; times a
    // million that rounds to 123000, and divided by a thousand it gives exactly 123.
    time["breakRewire"] = std::round(static_cast<double>(weld.breakRewire) * 1000.0 * 1000.0) / 1000.0;
    reply["restart"]["distance"] = weld.restartDistance;
    reply["restart"]["velocity"] = weld.restartVelocity;
    Json::Value& eq = reply["equipment"];
    eq["arcInterCheck"] = weld.arcInterCheck;
    eq["arcInterRestart"] = weld.arcInterRestart;
    eq["withdrawSwitch"] = weld.withdrawSwitch;
    eq["breakReSwitch"] = weld.breakReSwitch;
    eq["anaToZeroSwitch"] = weld.anaToZeroSwitch;
    Json::Value& anti = reply["antiCollision"];
    anti["enable"] = antiCollisionParm.enable;
    anti["inputPort"] = antiCollisionParm.inputPort;
    anti["inputValue"] = antiCollisionParm.inputValue;
    anti["stopTime"] = antiCollisionParm.stopTime;
    anti["outputPort"] = antiCollisionParm.outputPort;
    anti["outputValue"] = antiCollisionParm.outputValue;
    anti["shieldTime"] = antiCollisionParm.shieldTime;
    const std::shared_ptr<Robot> robot = weldRobot();
    // Without a robot the flag is reported as not shielded.
    anti["shieldFlag"] = robot && robot->getQuickStopSourceShield(QUICK_STOP_SOURCE) != 0;
}

void modifyWeldCraftAnalogMatch(Weld& weld, const Json::Value& request)
{
    Json::Value root;
    loadCraftFile(root);
    Json::Value& match = objectAt(root, "analogMatch");
    // Both groups are replaced in every call, so a request has to bring current and voltage with
    // all four numbers each, even if just one of them changes.
    for (const char* group : {"current", "voltage"}) {
        Json::Value& g = objectAt(match, group);
        for (const char* key : kMatchKeys) g[key] = at(at(request, group), key);
    }
    if (!saveCraftFile(root, "修改焊接工艺配置参数文件(修改模拟量匹配参数)")) return;
    readWeldCraftParm(weld);
}

void inquireWeldCraftAnalogMatch(Weld& weld, Json::Value& reply)
{
    readWeldCraftParm(weld);
    reply["current"] = matchReply(weld.ioLink.currentMatch);
    reply["voltage"] = matchReply(weld.ioLink.voltageMatch);
    reply["IO"]["AO_setcurrent"] = weld.ioLink.currentAo;
    reply["IO"]["AO_setvoltage"] = weld.ioLink.voltageAo;
}

bool modifyWeldCraftCraftParm(Weld& weld, const Json::Value& request)
{
    Json::Value root;
    loadCraftFile(root);
    const int n = integer(request, "num");
    const Json::Value& p = at(request, "parameter");
    // All refusals come before the first change to root, so false means that no craft was altered.
    // It covers a number outside 1 to 99 as well as a value beyond its limits.
    if (n < 1 || n > Weld::CRAFT_COUNT) return false;
    for (const char* key :
         {"arcOnVol", "arcOnCur", "arcOffVol", "arcOffCur", "weldingVol", "weldingCur", "antiStickCur", "antiStickVol"})
        if (std::fabs(num(p, key)) > 999.0) return false;
    for (const char* key : {"arcOnTime", "arcOffTime", "antiStickTime"})
        if (!within(num(p, key), 0.0, 5.0)) return false;
    char name[16];
    std::snprintf(name, sizeof name, "%d", n);
    Json::Value& entry = objectAt(objectAt(root, "weldParm"), name);
    entry["craftNum"] = n;
    for (const char* key : kCraftKeys) entry[key] = at(p, key);
    entry["flyArcSwitch"] = at(p, "flyArcSwitch");
    // The pendant calls this text notes and the file calls it annotation;
    // inquireWeldCraftCraftParm answers from memory under the pendant's name again.
    entry["annotation"] = at(p, "notes");
    // A refusal of the file is told by its version message, not as a value out of range.
    if (!saveCraftFile(root, "修改焊接工艺配置参数文件(修改焊接配置参数)")) return true;
    readWeldCraftCraftParm(weld);
    return true;
}

void inquireWeldCraftCraftParm(const Weld& weld, const Json::Value& request, Json::Value& reply)
{
    const int n = integer(request, "num");
    // Answers from memory without reading the file, unlike the other craft inquiries. The local
    // object is also needed because craftField hands out writable pointers and weld is const here.
    WeldCraftParm p = weld.getWeldCraftParm(n);
    Json::Value& parameter = reply["parameter"];
    for (int i = 0; i < 11; ++i) parameter[kCraftKeys[i]] = static_cast<double>(*craftField(p, i));
    parameter["flyArcSwitch"] = p.flyArcSwitch;
    parameter["notes"] = weld.craftNote(n);
    reply["num"] = n;
}

void modifyWeavParameter(const Json::Value& request)
{
    Json::Value root;
    // A replaced file takes no change: the operator has heard of it and teaches again.
    if (!loadWeavFile(root)) return;
    if (!jsonutil::hasConfigVersion(root, WEAV_PARAMETER_VERSION)) {
        // A file of another version is never written.
        sendAndLog(jsonutil::configFileRecord(MSG_FILE_VERSION, WEAV_FILE_GROUP, STATUS_WEAVE));
        return;
    }
    const int n = integer(request, "num");
    if (n < 1 || n > Weld::CRAFT_COUNT) return;
    Json::Value& sets = root["parameter"];
    if (!sets.isArray()) sets = Json::Value(Json::arrayValue);
    // Replaces the whole set, with no merging of single values. JsonCpp extends a shorter array:
    // writing set 5 into an empty one gives it size 5, the first four reading as null. The set in
    // curWeavParm is not refreshed here.
    sets[static_cast<Json::ArrayIndex>(n - 1)] = at(request, "parameter");
    (void)jsonutil::writeJsonFile(WEAV_PARAMETER_FILE, root);
}

void inquireWeavParameter(const Json::Value& request, Json::Value& reply)
{
    Json::Value v;
    readWeavParameterSet(integer(request, "num"), v);
    reply["parameter"] = at(v, "parameter");
    reply["num"] = at(request, "num");
}

void modifyWeldCraftIOPort(Weld& weld, const Json::Value& request)
{
    Json::Value root;
    loadCraftFile(root);
    Json::Value& io = objectAt(root, "IO");
    // All ports are replaced together, so the request must name each one. Reading back then renews
    // both the fields of ioLink and the IO-function table.
    for (const IoKey& k : kIoKeys) io[k.key] = at(at(request, "IO"), k.key);
    if (!saveCraftFile(root, "修改焊接工艺配置参数文件(修改IO配置参数)")) return;
    readWeldCraftParm(weld);
}

void inquireWeldCraftIOPort(Weld& weld, Json::Value& reply)
{
    readWeldCraftParm(weld);
    Json::Value& io = reply["IO"];
    for (int i = 0; i < 11; ++i) io[kIoKeys[i].key] = *ioPortField(weld.ioLink, i);
}

void modifyWeldCraftShotParm(Weld& weld, const Json::Value& request)
{
    Json::Value root;
    loadCraftFile(root);
    Json::Value& spot = objectAt(root, "spotWeld");
    // The request carries these three values at its top level, whereas the file groups them under
    // spotWeld.
    for (const char* key : kSpotKeys) spot[key] = at(request, key);
    if (!saveCraftFile(root, "修改焊接工艺配置参数文件(修改点焊参数)")) return;
    readWeldCraftParm(weld);
}

void modifyWeldMachineChoose(Weld& weld, const Json::Value& request)
{
    Json::Value root;
    loadCraftFile(root);
    Json::Value& choose = objectAt(root, "machineChoose");
    choose["controlMode"] = at(request, "controlMode");
    // The file keeps the maker's code and the pendant works with the name;
    // inquireWeldMachineChoose translates back.
    choose["monufactor"] = weldMakerNameToCode(text(request, "monufactor"));
    choose["weldingMode"] = at(request, "weldingMode");
    choose["commMode"] = at(request, "commMode");
    // For another kind of link the stored serial values stay as they are, so a later return to
    // this one finds them again.
    if (text(request, "commMode") == "ModBus RTU") {
        Json::Value& rtu = objectAt(choose, "ModBusRTU");
        for (const char* key : {"slaveid", "port", "baudRate"}) rtu[key] = at(request, key);
    }
    if (!saveCraftFile(root, "修改焊接工艺配置参数文件(修改焊机选择参数)")) return;
    readWeldCraftParm(weld);
    // Before a machine has been chosen there is no link to tell. The link object itself is not
    // exchanged here; only the welding mode reaches it at once, and a mode other than 0 or 1 is
    // stored without being sent.
    if (weld.weldComm == nullptr) return;
    if (weld.weldingMode == 1)
        weld.weldComm->setWeldingMode1();
    else if (weld.weldingMode == 0)
        weld.weldComm->setWeldingMode0();
}

void inquireWeldMachineChoose(Weld& weld, Json::Value& reply)
{
    readWeldCraftParm(weld);
    reply["controlMode"] = weld.controlMode;
    reply["monufactor"] = weldMakerCodeToName(weld.monufactor);
    reply["weldingMode"] = weld.weldingMode;
    reply["commMode"] = weld.commMode;
    reply["slaveid"] = weld.slaveid;
    reply["port"] = weld.port;
    reply["baudRate"] = weld.baudRate;
    Json::Value& list = reply["monufactorList"];
    list = Json::Value(Json::arrayValue);
    for (const WeldMaker& m : weldMakerTable) list.append(m.name);
}

void inquireWeldNotes(const Weld& weld, Json::Value& reply)
{
    Json::Value& notes = reply["weldNotes"];
    notes = Json::Value(Json::arrayValue);
    // Craft notes come from memory and the weaving notes below from the file. Both lists are
    // zero-based, so the note of number n stands at index n - 1.
    for (int i = 1; i <= Weld::CRAFT_COUNT; ++i) notes.append(weld.craftNote(i));
    Json::Value root;
    // An unusable file is replaced and reported here as by every other reader: the notes are
    // then the defaults'.
    (void)loadWeavFile(root);
    if (!jsonutil::hasConfigVersion(root, WEAV_PARAMETER_VERSION)) {
        sendAndLog(jsonutil::configFileRecord(MSG_FILE_VERSION, WEAV_FILE_GROUP, STATUS_WEAVE));
        // Emptied so that no note of a foreign version is shown. The loop below still appends one
        // entry for each set, so the pendant gets a list of the usual length.
        root = Json::Value();
    }
    Json::Value& weav = reply["weavParameterNotes"];
    weav = Json::Value(Json::arrayValue);
    const Json::Value& sets = at(root, "parameter");
    for (Json::ArrayIndex i = 0; i < static_cast<Json::ArrayIndex>(Weld::CRAFT_COUNT); ++i)
        weav.append(at(jsonElement(sets, i), "note"));
}

int handOperation(Weld& weld, int type, int value)
{
    const auto t = static_cast<unsigned>(type);
    const auto v = static_cast<unsigned>(value);
    // As unsigned numbers negative arguments become huge, so the upper limits refuse them too: a
    // value of -1 turns into 4294967295. The result is -1 here, the message number for a faulted
    // machine, and 0 otherwise.
    if (t < 1 || t > 8 || v > 1) return -1;
    log_i("weld", "焊接手动控制(type=%d,value=%d)", type, value);
    const bool on = v == 1;
    // A faulted machine is switched nothing on, and the operator hears why; switching off stays
    // his, so that gas or wire left on by hand can be ended during the fault.
    if (on && weld.myWeldMacStatu.load() == Weld::STATE_FAULT) {
        log_e("weld", "焊接:焊机故障中,不执行手动操作(type=%d)", type);
        return MSG_HAND_IN_FAULT;
    }
    // May be null before a machine is chosen; the link operations are then skipped and the call
    // still returns 0.
    WeldCommunication* link = weld.weldComm;
    switch (t) {
    case 1: weld.handWeldEnableOp(on); break;
    case 2: weld.handArconMode = on; break;
    case 3: weld.handSpotWeldOp(on); break;
    case 4:
        if (link) on ? link->setWireFeedOn() : link->setWireFeedOff();
        break;
    case 5:
        if (link) on ? link->setWireReturnOn() : link->setWireReturnOff();
        break;
    case 6:
        if (link) on ? link->setGasOn() : link->setGasOff();
        break;
    // Types 7 and 8 pass the range test, arrive here and are answered with 0 without any action.
    default: break;
    }
    return 0;
}

void inquireWeldRunStatus(Weld& weld, Json::Value& reply)
{
    // Comes before the fields are put into the reply, so that the pendant gets the state of this
    // call.
    weld.refreshRunStatus();
    const double weldRunTime = weld.weldRunSeconds();
    const std::shared_ptr<RobotJob> job = getRobotJob(1);
    const double jobTime = job ? static_cast<double>(job->runTimeSeconds()) : 0.0;
    double duty = 0.0;
    // Guards the division when no job exists or none has run yet. 90 s of welding in a job of 360
    // s gives 25 percent; 400 s in the same job would give 111 and is held at 100.
    if (jobTime > 0.0) {
        duty = weldRunTime / jobTime * 100.0;
        if (duty < 0.0) duty = 0.0;
        if (duty > 100.0) duty = 100.0;
    }
    reply["pistolSwitch"] = weld.pistolSwitch;
    reply["handWireFeed"] = weld.handWireFeed;
    reply["arcingSuccess"] = weld.arcingSuccess;
    reply["weldCurrent"] = weld.weldCurrent;
    reply["weldVoltage"] = weld.weldVoltage;
    reply["weldRunTime"] = weldRunTime;
    reply["weldRunDutyRatio"] = duty;
}

void inquireWeldHandStatus(Weld& weld, Json::Value& reply)
{
    WeldCommunication* link = weld.weldComm;
    reply["weldEnabled"] = weld.weldEnabled ? 1 : 0;
    reply["handArconMode"] = weld.handArconMode ? 1 : 0;
    reply["spotWeldCurrent"] = weld.spotWeldCurrent;
    reply["spotWeldVoltage"] = weld.spotWeldVoltage;
    reply["spotWeldMaxTime"] = weld.spotWeldMaxTime;
    reply["newCurrent"] = link ? link->getCommandCurrent() : 0.0;
    reply["newVoltage"] = link ? link->getCommandVoltage() : 0.0;
    // A link that cannot tell answers -1, so the comparison with 1 is needed: a plain truth test
    // would show an unknown state as running.
    reply["feedWire"] = link && link->getWireFeedState() == 1 ? 1 : 0;
    reply["returnWire"] = link && link->getWireReturnState() == 1 ? 1 : 0;
    reply["aspiration"] = link && link->getGasState() == 1 ? 1 : 0;
}

void inquireWeldCommStatus(Weld& weld, Json::Value& reply)
{
    // By the base class's rule only state 2 counts as connected, so a link still in its handshake
    // is reported as 0.
    reply["status"] = weld.weldComm && weld.weldComm->isConnected() ? 1 : 0;
}

void weldTaskStart(Weld& weld)
{
    ensureWeldFolders();
    // The settings first: they report a missing or damaged file, which the silent craft-number
    // read would otherwise have replaced unseen.
    readWeldCraftParm(weld);
    readWeldCraftCraftParm(weld);
    readWeavParameter(1, weld.curWeavParm);
    // Needs the maker and the link kind read above, and must leave weldComm set, as the next two
    // lines use it without a test.
    weld.chooseWeldMachine();
    // The custom functions are handed over before the link's tasks start, so the link has them by
    // the time it begins to talk to the machine.
    weld.weldComm->initCustomFunctions(weld.customFuns);
    weld.weldComm->weldCommTaskStart();
    weldcraft::registerWeldRunHooks();
    weldcraft::startWeldSupervision(weld);
    log_i("weld", "已启动焊接工艺");
}
