/*
 * Runs an electric screwdriver as a Modbus master and answers the pendant's requests about it. A
 * tightening program travels from JSON to a structure, to an image of registers and on to the
 * device, where a command register completes the transfer; reading goes the other way. The
 * settings must be entered before the link is started, and each request then works on its own
 * shared pointer to that link. A busy flag admits one screw action at a time and holds off program
 * and correction transfers meanwhile. Separate locks guard the settings and link, the program and
 * the results, while the control and status words are atomic.
 */
#include "crafts/screwdriver.h"

#include <json/json.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "remote/modbus_link.h"

namespace {

constexpr const char* SCREW_TAG = "modbus";
constexpr int MSG_LINK_FAILED = 0x63A8;
constexpr int MSG_BAD_PARAMS = 0x434D;

constexpr int REG_TORQUE_CORRECTION = 27;
constexpr int REG_RESULT_FLAG = 48;
constexpr int REG_RESULT = 49;
constexpr int REG_PROGRAM = 192;
constexpr int REG_COMMAND = 193;
constexpr int REG_STATUS = 194;
constexpr int REG_CONTROL = 195;
constexpr int REG_REMOTE = 196;
// Written to the command register by handshake(), which then waits for the device to set it back
// to 0.
constexpr uint16_t CMD_WRITE_PROGRAM = 2;
constexpr uint16_t CMD_LOAD_PROGRAM = 3;
constexpr uint16_t CMD_STORE_CORRECTION = 4;
// Clears bits 4 to 6, the three start bits, and keeps the program number in bits 0 to 3.
constexpr uint16_t ACTION_BITS_CLEAR = 0xFF8F;
constexpr uint16_t STATUS_DONE = 0x1;
constexpr uint16_t STATUS_BUSY = 0x2;
constexpr uint16_t STATUS_FREE_DONE = 0x4;
constexpr uint16_t STATUS_NOT_GOOD = 0x8;

// The order is the bit order of register 130 as well as the index into the flags array: entry 0 is
// bit 0. The same names are the JSON keys, so moving one changes both meanings.
const char* const kFlagNames[9] = {"initDetectionAmountFlag", "initTapTorqueFlag",        "torqueHoldTimeFlag",
                                   "antiLimitFlag",           "positiveLimitFlag",        "addTightenAngleFlag",
                                   "floatTightenAngleFlag",   "velSwitchTorqueRatioFlag", "speedAfterSwitchFlag"};

void screwSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// n sleeps of 10 ms, asking the stop test after each; true when it fired.
bool stoppedDuring(int n, Screwdriver::StopTest stopTest, int arg)
{
    // A null test is not asked, so the whole time is slept. A count of 0 returns false without
    // asking. Short sleeps keep the reaction to a stop near 10 ms.
    for (int i = 0; i < n; ++i) {
        screwSleepMs(10);
        if (stopTest && stopTest(arg)) return true;
    }
    return false;
}

// The float product first: 2.3 x 10 is 23 in float but 22.999... in double.
uint16_t scaled(float v, float factor, float bias)
{
    // The bias makes up for products that fall just under a whole number, since trunc drops the
    // fraction. A negative result keeps its two's complement in 16 bits: -0.5 x 10 - 0.1 is -5.1,
    // cut to -5 and stored as 0xFFFB.
    const float product = v * factor + bias;
    return static_cast<uint16_t>(static_cast<int32_t>(std::trunc(product)) & 0xFFFF);
}
uint16_t scaledUnsigned(float v, float factor) { return scaled(v, factor, 0.1f); }
// Truncation goes towards zero, so the bias has to follow the sign: 1.2 gives 12.1 and then 12,
// -1.2 gives -12.1 and then -12.
uint16_t scaledRounds(float v) { return scaled(v, 10.0f, v >= 0 ? 0.1f : -0.1f); }
// The cast to a signed 16-bit value brings negatives back: 0xFFFB is -5 and, with factor 10, -0.5.
// Read as unsigned it would be 6553.1.
float fromSigned(uint16_t r, float factor) { return static_cast<float>(static_cast<int16_t>(r)) / factor; }
float fromUnsigned(uint16_t r, float factor) { return static_cast<float>(r) / factor; }

// Strict readers of the 0x5731 request: a missing key or another type refuses it.
bool takeInt(const Json::Value& obj, const char* key, int& out)
{
    // The object test must come first, because find() does not accept an array, a string or a
    // number. A lookup by find() also tells a missing key from a null value.
    const Json::Value* v = obj.isObject() ? obj.find(key, key + std::strlen(key)) : nullptr;
    // A real number without a fraction passes, so 3.0 is taken as 3, while 3.5 and 3000000000 are
    // refused.
    if (!v || !v->isIntegral() || !v->isInt()) return false;
    out = v->asInt();
    return true;
}
bool takeFloat(const Json::Value& obj, const char* key, float& out)
{
    const Json::Value* v = obj.isObject() ? obj.find(key, key + std::strlen(key)) : nullptr;
    if (!v || !v->isNumeric() || v->isBool() || !std::isfinite(v->asDouble())) return false;
    out = static_cast<float>(v->asDouble());
    return true;
}
bool takeBool(const Json::Value& obj, const char* key, bool& out)
{
    const Json::Value* v = obj.isObject() ? obj.find(key, key + std::strlen(key)) : nullptr;
    // Only true and false are accepted; 0 and 1 are refused.
    if (!v || !v->isBool()) return false;
    out = v->asBool();
    return true;
}
// The length must match exactly. The pointer refers into obj and is valid only as long as obj
// lives unchanged.
const Json::Value* takeArray(const Json::Value& obj, const char* key, Json::ArrayIndex n)
{
    const Json::Value* v = obj.isObject() ? obj.find(key, key + std::strlen(key)) : nullptr;
    return v && v->isArray() && v->size() == n ? v : nullptr;
}
// On a bad element the earlier ones have already been written to out, so callers should pass a
// buffer they can throw away.
bool takeFloats(const Json::Value& obj, const char* key, float* out, int n)
{
    const Json::Value* a = takeArray(obj, key, static_cast<Json::ArrayIndex>(n));
    if (!a) return false;
    for (int i = 0; i < n; ++i) {
        const Json::Value& e = (*a)[i];
        if (!e.isNumeric() || e.isBool() || !std::isfinite(e.asDouble())) return false;
        out[i] = static_cast<float>(e.asDouble());
    }
    return true;
}
bool takeInts(const Json::Value& obj, const char* key, int* out, int n)
{
    const Json::Value* a = takeArray(obj, key, static_cast<Json::ArrayIndex>(n));
    if (!a) return false;
    for (int i = 0; i < n; ++i) {
        const Json::Value& e = (*a)[i];
        if (!e.isIntegral() || !e.isInt()) return false;
        out[i] = e.asInt();
    }
    return true;
}

Json::Value floatArray(const float* v, int n)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(static_cast<double>(v[i]));
    return a;
}
Json::Value intArray(const int* v, int n)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(v[i]);
    return a;
}

}  // namespace

namespace screw {

// The inverse of decodeProgram: addresses, factors and signs must be changed in both together.
// Addresses that carry no value here are sent as 0.
void encodeProgram(const TighteningProgram& p, uint16_t image[IMAGE_COUNT])
{
    for (int i = 0; i < IMAGE_COUNT; ++i) image[i] = 0;
    // Lets the code below use the device's own register addresses; address IMAGE_FIRST is element
    // 0.
    auto at = [&](int address) -> uint16_t& { return image[address - IMAGE_FIRST]; };
    const auto& t = p.tighten;
    at(128) = static_cast<uint16_t>(t.rotationDir);
    at(129) = scaledUnsigned(t.targetTorque, 10);
    uint16_t flags = 0;
    // One bit per flag: flags 0 and 2 alone give 1 + 4 = 5.
    for (int b = 0; b < 9; ++b)
        if (t.flags[b]) flags |= static_cast<uint16_t>(1u << b);
    at(130) = flags;
    at(131) = static_cast<uint16_t>(t.tightenMode);
    at(132) = scaledUnsigned(t.initDetectionAmount, 10);
    at(133) = scaledUnsigned(t.initTapTorque, 10);
    at(134) = scaledUnsigned(t.torqueHoldTime, 100);
    // The bias is negative to suit a limit below zero: -2.3 x 10 - 0.1 is -23.1, which is cut to
    // -23.
    at(135) = scaled(t.antiLimit, 10, -0.1f);
    at(136) = scaledUnsigned(t.positiveLimit, 10);
    at(137) = scaled(t.addTightenAngle, 10, 0.0f);
    at(138) = scaledUnsigned(t.floatTightenAngle, 10);
    at(139) = scaledUnsigned(t.velSwitchTorqueRatio, 10);
    at(140) = scaledUnsigned(t.speedAfterSwitch, 10);
    // Rounds and speed alternate: stage 0 takes 142 and 143, stage 8 takes 158 and 159, just below
    // the loosening block at 160.
    for (int k = 0; k < 9; ++k) {
        at(142 + 2 * k) = scaledRounds(t.rounds[k]);
        at(143 + 2 * k) = static_cast<uint16_t>(t.speed[k]);
    }
    const auto& l = p.loosen;
    at(160) = static_cast<uint16_t>(l.rotationDir);
    at(161) = scaledUnsigned(l.targetTorque, 10);
    // The two loosening stages take 162 to 165 in the same alternation.
    for (int k = 0; k < 2; ++k) {
        at(162 + 2 * k) = scaledRounds(l.rounds[k]);
        at(163 + 2 * k) = static_cast<uint16_t>(l.speed[k]);
    }
    at(176) = static_cast<uint16_t>(p.freeRotation.rotationDir);
    at(179) = static_cast<uint16_t>(p.freeRotation.speed);
}

// Values that may be negative, namely antiLimit, addTightenAngle and the rounds, are read as
// signed; the others as unsigned, so they cannot come out below 0.
void decodeProgram(const uint16_t image[IMAGE_COUNT], TighteningProgram& p)
{
    auto at = [&](int address) { return image[address - IMAGE_FIRST]; };
    auto& t = p.tighten;
    t.rotationDir = at(128);
    t.targetTorque = fromUnsigned(at(129), 10);
    for (int b = 0; b < 9; ++b) t.flags[b] = (at(130) >> b) & 1u;
    t.tightenMode = at(131);
    t.initDetectionAmount = fromUnsigned(at(132), 10);
    t.initTapTorque = fromUnsigned(at(133), 10);
    t.torqueHoldTime = fromUnsigned(at(134), 100);
    t.antiLimit = fromSigned(at(135), 10);
    t.positiveLimit = fromUnsigned(at(136), 10);
    t.addTightenAngle = fromSigned(at(137), 10);
    t.floatTightenAngle = fromUnsigned(at(138), 10);
    t.velSwitchTorqueRatio = fromUnsigned(at(139), 10);
    t.speedAfterSwitch = fromUnsigned(at(140), 10);
    for (int k = 0; k < 9; ++k) {
        t.rounds[k] = fromSigned(at(142 + 2 * k), 10);
        t.speed[k] = at(143 + 2 * k);
    }
    auto& l = p.loosen;
    l.rotationDir = at(160);
    l.targetTorque = fromUnsigned(at(161), 10);
    for (int k = 0; k < 2; ++k) {
        l.rounds[k] = fromSigned(at(162 + 2 * k), 10);
        l.speed[k] = at(163 + 2 * k);
    }
    p.freeRotation.rotationDir = at(176);
    p.freeRotation.speed = at(179);
}

// Adds its three members to out and keeps what is already there, so the caller can enter the
// program number first.
void programToJson(const TighteningProgram& p, Json::Value& out)
{
    const auto& t = p.tighten;
    Json::Value tighten(Json::objectValue);
    tighten["rotationDir"] = t.rotationDir;
    tighten["targetTorque"] = t.targetTorque;
    tighten["tightenMode"] = t.tightenMode;
    tighten["initDetectionAmount"] = t.initDetectionAmount;
    tighten["initTapTorque"] = t.initTapTorque;
    tighten["torqueHoldTime"] = t.torqueHoldTime;
    tighten["antiLimit"] = t.antiLimit;
    tighten["positiveLimit"] = t.positiveLimit;
    tighten["addTightenAngle"] = t.addTightenAngle;
    tighten["floatTightenAngle"] = t.floatTightenAngle;
    tighten["velSwitchTorqueRatio"] = t.velSwitchTorqueRatio;
    tighten["speedAfterSwitch"] = t.speedAfterSwitch;
    for (int b = 0; b < 9; ++b) tighten[kFlagNames[b]] = t.flags[b];
    tighten["rounds"] = floatArray(t.rounds, 9);
    tighten["speed"] = intArray(t.speed, 9);
    out["tighten"] = tighten;
    Json::Value loosen(Json::objectValue);
    loosen["rotationDir"] = p.loosen.rotationDir;
    loosen["targetTorque"] = p.loosen.targetTorque;
    loosen["rounds"] = floatArray(p.loosen.rounds, 2);
    loosen["speed"] = intArray(p.loosen.speed, 2);
    out["loosen"] = loosen;
    Json::Value free(Json::objectValue);
    free["rotationDir"] = p.freeRotation.rotationDir;
    // Written as an array of one element, the shape programFromJson demands when the program comes
    // back.
    free["speed"] = intArray(&p.freeRotation.speed, 1);
    out["freeRotation"] = free;
}

// Everything is read into locals and copied out at the end, so a refused request leaves the
// caller's program, number and correction unchanged.
bool programFromJson(const Json::Value& json, TighteningProgram& out, int& proNum, int16_t& torqueCorrection)
{
    TighteningProgram p;
    int number = 0;
    int correction = 0;
    // This also proves that json is an object, which the lookups by name below depend on.
    if (!takeInt(json, "proNum", number) || number < 0 || number > MAX_PROGRAM) return false;
    if (!takeInt(json, "torqueCorrection", correction)) return false;
    // A missing member gives a null value here, which the strict readers refuse because it is not
    // an object.
    const Json::Value& tj = json["tighten"];
    auto& t = p.tighten;
    // The chain stops at the first bad member, and ok then skips every later group.
    bool ok = takeInt(tj, "rotationDir", t.rotationDir) && takeFloat(tj, "targetTorque", t.targetTorque) &&
              takeInt(tj, "tightenMode", t.tightenMode) &&
              takeFloat(tj, "initDetectionAmount", t.initDetectionAmount) &&
              takeFloat(tj, "initTapTorque", t.initTapTorque) && takeFloat(tj, "torqueHoldTime", t.torqueHoldTime) &&
              takeFloat(tj, "antiLimit", t.antiLimit) && takeFloat(tj, "positiveLimit", t.positiveLimit) &&
              takeFloat(tj, "addTightenAngle", t.addTightenAngle) &&
              takeFloat(tj, "floatTightenAngle", t.floatTightenAngle) &&
              takeFloat(tj, "velSwitchTorqueRatio", t.velSwitchTorqueRatio) &&
              takeFloat(tj, "speedAfterSwitch", t.speedAfterSwitch) && takeFloats(tj, "rounds", t.rounds, 9) &&
              takeInts(tj, "speed", t.speed, 9);
    for (int b = 0; ok && b < 9; ++b) ok = takeBool(tj, kFlagNames[b], t.flags[b]);
    const Json::Value& lj = json["loosen"];
    ok = ok && takeInt(lj, "rotationDir", p.loosen.rotationDir) &&
         takeFloat(lj, "targetTorque", p.loosen.targetTorque) && takeFloats(lj, "rounds", p.loosen.rounds, 2) &&
         takeInts(lj, "speed", p.loosen.speed, 2);
    const Json::Value& fj = json["freeRotation"];
    ok =
        ok && takeInt(fj, "rotationDir", p.freeRotation.rotationDir) && takeInts(fj, "speed", &p.freeRotation.speed, 1);
    if (!ok) return false;
    out = p;
    proNum = number;
    // Keeps the low 16 bits: -5 stays -5, but 70000 becomes 4464.
    torqueCorrection = static_cast<int16_t>(static_cast<uint16_t>(correction & 0xFFFF));
    return true;
}

}  // namespace screw

// Created on first use and not deleted, so threads that still run at exit do not meet a destroyed
// object.
Screwdriver& Screwdriver::getInstance()
{
    static auto* const instance = new Screwdriver;
    return *instance;
}

// Only stores the values. A link that already exists keeps the ones it was made with until start()
// builds another.
void Screwdriver::setMasterParam(const ::ModbusSetting& s)
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_enable = s.enable;
    m_type = s.linkType;
    m_masterSlave = s.role;
    m_ip = s.ipAddress;
    m_port = s.tcpPort;
    m_slaveId = s.slaveId;
    m_serialPort = s.serialPortIndex;
    m_baudRate = s.baudRate;
}

// True means the link object was made, not that the device answered; the outcome of the connection
// is in m_linkUp. Role 0 is the one that may start.
bool Screwdriver::start()
{
    if (m_masterSlave.load() != 0 || !m_enable.load()) return false;
    std::shared_ptr<ModbusMaster> link;
    {
        // Held while the link is built and released before connecting, so that others who need the
        // settings or the link do not wait for a slow device.
        std::lock_guard<std::mutex> guard(m_settingsLock);
        // Type 2 is TCP and type 1 is serial, with no parity, 8 data bits and 1 stop bit. Anything
        // else is reported and leaves the former link in place.
        if (m_type == 2) {
            log_i(SCREW_TAG, "Screwdriver:开始启动Modbus主站模块(TCP,%s:%d)", m_ip.c_str(), m_port);
            link = std::make_shared<ModbusMaster>("Screwdriver", true);
            link->setTcpParam(m_ip, m_port);
        } else if (m_type == 1) {
            log_i(SCREW_TAG, "Screwdriver:开始启动Modbus主站模块(RTU,id=%d,port=%d,rate=%d)", m_slaveId, m_serialPort,
                  m_baudRate);
            link = std::make_shared<ModbusMaster>("Screwdriver", false);
            link->setSerialParam(m_serialPort, m_baudRate, 'N', 8, 1);
            link->setSlaveId(m_slaveId);
        } else {
            sendMsgToTeachBox(MessageRecord(MSG_BAD_PARAMS, 0), false);
            log_e(SCREW_TAG, "Modbus参数错误，无法启动！");
            return false;
        }
        // A device may answer late while it works; every operation still ends at a failed request.
        link->setTimeouts(1000, 200);
        // Requests still running on a former link keep it alive through their own pointers; new
        // ones take this link.
        m_link = link;
    }
    // The outcome of this first connection is the link's to log; every request connects again.
    if (!link->tryLock()) {
        // tryLock() returns 0 when the lock was obtained, so this branch owns the link and has to
        // unlock it.
        link->createContext();
        m_linkUp = link->connect();
        link->unlock();
    }
    return true;
}

// Closes the connection but keeps the link object, so later requests still find it. If the lock
// cannot be had, nothing is closed.
void Screwdriver::stopMaster()
{
    std::shared_ptr<ModbusMaster> link;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        link = m_link;
    }
    if (!link || link->tryLock()) return;
    link->close();
    link->unlock();
}

// Answers from the last known state when the link is in use, so the reply can lag behind the real
// one.
bool Screwdriver::isMasterConnected()
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    if (!link) return false;
    // The pendant asks on the dispatcher's task: no waiting for the link while an operation has
    // it, nor for one that took it after the count was read (a silent device's whole time-out).
    if (m_exchanges.load() > 0 || link->tryLockNow()) return m_linkUp.load();
    const bool connected = link->isConnected();
    m_linkUp = connected;
    link->unlock();
    return connected;
}

// Runs a group of requests while counting it in m_exchanges, which isMasterConnected reads to
// avoid waiting. A count is used, not a flag, because groups from several threads may overlap. The
// destructor takes the count back on every way out, an exception included, and copying is barred
// so that this happens once.
template <class Exchanges>
bool Screwdriver::exchanging(Exchanges exchanges)
{
    struct Counted {
        std::atomic<int>& n;
        explicit Counted(std::atomic<int>& count) : n(count) { ++n; }
        ~Counted() { --n; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    } counted(m_exchanges);
    return exchanges();
}

// Null when disabled, when the role is not master or before a start. The returned copy keeps the
// link alive even if reset() drops it during a request.
std::shared_ptr<ModbusMaster> Screwdriver::usableLink()
{
    if (!m_enable.load() || m_masterSlave.load() != 0) return nullptr;
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_link;
}

// Sends a command and polls until the device has put the register back to 0. The 1000 polls with 5
// ms between them allow at least 5 s; a failed request ends the wait at once.
bool Screwdriver::handshake(ModbusMaster& link, uint16_t command)
{
    if (!link.writeRegister(REG_COMMAND, command)) return false;
    for (int i = 0; i < 1000; ++i) {
        uint16_t value = 0;
        if (!link.readRegister(REG_COMMAND, value)) return false;
        if (value == 0) return true;
        screwSleepMs(5);
    }
    return false;
}

// The device has to load the program into its registers before they are read, hence number,
// command, then image. The three blocks fill elements 0 to 31, 32 to 47 and 48 to 63. The stored
// program changes only when all of it has arrived.
bool Screwdriver::readProgram(int number)
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    if (!link || m_busy.load() || number < 0 || number > screw::MAX_PROGRAM) return false;
    uint16_t image[screw::IMAGE_COUNT] = {};
    const bool read = exchanging([&] {
        return link->writeRegister(REG_PROGRAM, static_cast<uint16_t>(number)) && handshake(*link, CMD_LOAD_PROGRAM) &&
               link->readRegisters(128, 32, image) && link->readRegisters(160, 16, image + 32) &&
               link->readRegisters(176, 16, image + 48);
    });
    if (!read) return false;
    std::lock_guard<std::mutex> guard(m_programLock);
    screw::decodeProgram(image, m_program);
    return true;
}

// The reverse order of reading: the image goes first and the command last, so after a failure part
// of the way through, the device is not told to write the program.
bool Screwdriver::writeProgram(int number)
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    if (!link || m_busy.load() || number < 0 || number > screw::MAX_PROGRAM) return false;
    uint16_t image[screw::IMAGE_COUNT];
    {
        // The image is made under the lock and sent without it, so a slow device does not hold up
        // users of the program.
        std::lock_guard<std::mutex> guard(m_programLock);
        screw::encodeProgram(m_program, image);
    }
    return exchanging([&] {
        for (int i = 0; i < screw::IMAGE_COUNT; ++i)
            if (!link->writeRegister(screw::IMAGE_FIRST + i, image[i])) return false;
        return link->writeRegister(REG_PROGRAM, static_cast<uint16_t>(number)) && handshake(*link, CMD_WRITE_PROGRAM);
    });
}

bool Screwdriver::readTorqueCorrection()
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    if (!link || m_busy.load()) return false;
    uint16_t value = 0;
    if (!exchanging([&] { return link->readRegister(REG_TORQUE_CORRECTION, value); })) return false;
    // The register holds a signed value: 0xFFFB is stored as -5.
    m_torqueCorrection = static_cast<int16_t>(value);
    return true;
}

// Writing the register is followed by its own store command, and both must succeed.
bool Screwdriver::writeTorqueCorrection()
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    if (!link || m_busy.load()) return false;
    return exchanging([&] {
        return link->writeRegister(REG_TORQUE_CORRECTION, static_cast<uint16_t>(m_torqueCorrection.load())) &&
               handshake(*link, CMD_STORE_CORRECTION);
    });
}

bool Screwdriver::readIoState()
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    if (!link) return false;
    // During an action no request is made: the action itself keeps both words up to date, and its
    // latest values serve as the answer.
    if (m_busy.load()) return true;
    uint16_t control = 0;
    uint16_t status = 0;
    // Both words are read into locals first, so a failed second read does not leave a new control
    // word beside an old status word.
    if (!exchanging([&] { return link->readRegister(REG_CONTROL, control) && link->readRegister(REG_STATUS, status); }))
        return false;
    m_controlWord = control;
    m_statusWord = status;
    return true;
}

// The six result registers are read only when the flag is 1. Any other flag means there is no
// result to fetch, which counts as success and adds nothing.
bool Screwdriver::readScrewResult()
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    if (!link) return false;
    uint16_t flag = 0;
    uint16_t r[6] = {};
    if (!exchanging([&] {
            return link->readInputRegister(REG_RESULT_FLAG, flag) &&
                   (flag != 1 || link->readInputRegisters(REG_RESULT, 6, r));
        }))
        return false;
    if (flag != 1) return true;
    ScrewResult result;
    result.proNum = r[0];
    // Raw values are tenths for rounds and torque and thousandths for the time: 23 becomes 2.3 and
    // 1500 becomes 1.5.
    result.rounds = static_cast<float>(r[1]) / 10.0f;
    result.torque = static_cast<float>(r[2]) / 10.0f;
    result.tightenTime = static_cast<float>(r[3]) / 1000.0f;
    // The sense is turned round: the device's 0 is stored as 1, and any other value as 0.
    result.result = r[4] == 0 ? 1 : 0;
    result.error = r[5];
    std::lock_guard<std::mutex> guard(m_resultsLock);
    // New results go to the back and the oldest are dropped from the front beyond the limit;
    // screwResultMessages relies on this order.
    m_results.push_back(result);
    while (m_results.size() > screw::MAX_RESULTS) m_results.pop_front();
    return true;
}

// Refuses at once, without waiting, while another action runs. The busy flag is cleared here after
// action() returns, so each of its early returns is covered.
bool Screwdriver::runScrewAction(int program, int actionCode, int timeMs, StopTest stopTest, int arg)
{
    std::shared_ptr<ModbusMaster> link = usableLink();
    // Bits 0-3 of the control word hold the program: a number outside them is no program.
    if (!link || program < 0 || program > screw::MAX_PROGRAM || actionCode < 0 || actionCode > 2) return false;
    // One action at a time: a second caller would interleave its control words with the first.
    bool expected = false;
    if (!m_busy.compare_exchange_strong(expected, true)) return false;
    const bool ok = exchanging([&] { return action(*link, program, actionCode, timeMs, stopTest, arg); });
    m_busy = false;
    log_i(SCREW_TAG, "Screwdriver:电批动作结束,结果为%d", ok ? 1 : 0);
    return ok;
}

// Waits for the device to be free, switches it to remote, selects the program, sets one start bit
// and polls the status until the action ends. The stop test is asked during every wait. Once the
// start bit is written, every way out tries to clear it again.
bool Screwdriver::action(ModbusMaster& link, int program, int actionCode, int timeMs, StopTest stopTest, int arg)
{
    uint16_t status = 0;
    // Up to 50 rounds with 100 ms between them, so a device that stays busy is given up after
    // about 5 s.
    for (int round = 0;; ++round) {
        if (round >= 50) return false;
        if (!link.readRegister(REG_STATUS, status)) return false;
        m_statusWord = status;
        if ((status & STATUS_BUSY) == 0) break;
        if (stoppedDuring(10, stopTest, arg)) return false;
    }
    if (!link.writeRegister(REG_REMOTE, 1)) return false;
    uint16_t control = 0;
    if (!link.readRegister(REG_CONTROL, control)) return false;
    // The program number is written on its own, before any start bit is added, and the device gets
    // 100 ms to take it over. With 0x0003 in the register and program 5, 0x0005 is written.
    if ((control & 0xF) != program) {
        control = static_cast<uint16_t>((control & 0xFFF0) | program);
        if (!link.writeRegister(REG_CONTROL, control)) return false;
        m_controlWord = control;
        if (stoppedDuring(10, stopTest, arg)) return false;
    }
    static const uint16_t startBits[3] = {0x10, 0x20, 0x40};
    // Old start bits go before the new one is set, so exactly one of the three is on: control
    // 0x0005 with action 0 becomes 0x0015.
    control = static_cast<uint16_t>((control & ACTION_BITS_CLEAR) | startBits[actionCode]);
    if (!link.writeRegister(REG_CONTROL, control)) return false;
    m_controlWord = control;
    // The time limits action 2 alone. Actions 0 and 1 run until the device reports an end, a
    // request fails or the stop test fires.
    const int64_t deadline = getTimeMs() + timeMs;
    const uint16_t idle = static_cast<uint16_t>(control & ACTION_BITS_CLEAR);
    // Takes the start bit back and keeps the program number. The result of the write is ignored
    // because the action has already failed; the lambda returns false so that callers can return
    // it directly.
    auto abandon = [&] {
        (void)link.writeRegister(REG_CONTROL, idle);
        m_controlWord = idle;
        return false;
    };
    for (;;) {
        if (!link.readRegister(REG_STATUS, status)) return abandon();
        m_statusWord = status;
        if (actionCode != 2) {
            // Not good is an end too. Leaving it out would keep polling after a failed tightening;
            // the return value below tells the two apart.
            if (status & (STATUS_DONE | STATUS_NOT_GOOD)) break;
            if (stoppedDuring(10, stopTest, arg)) return abandon();
            continue;
        }
        if (status & STATUS_FREE_DONE) break;
        int64_t remaining = deadline - getTimeMs();
        // A device slower than the time given would make this negative, and with it the number of
        // sleeps.
        if (remaining < 0) remaining = 0;
        // The last stretch is slept without another poll, rounded up to whole 10 ms: 32 ms left
        // gives (32 + 9) / 10 = 4 sleeps, 0 left gives none. Further from the deadline the status
        // is polled about every 50 ms.
        if (remaining <= 50) {
            if (stoppedDuring(static_cast<int>((remaining + 9) / 10), stopTest, arg)) return abandon();
            break;
        }
        if (stoppedDuring(5, stopTest, arg)) return abandon();
    }
    (void)link.writeRegister(REG_CONTROL, idle);
    m_controlWord = idle;
    screwSleepMs(10);
    // A stop that comes this late still makes the action fail, and its result is then not fetched.
    if (stopTest && stopTest(arg)) return false;
    (void)readScrewResult();
    // Judged by the last status read in the loop. Failing to fetch the result does not change the
    // outcome.
    return (status & STATUS_NOT_GOOD) == 0;
}

// The one message for failed pendant requests; inquireProgram also sends it for a bad program
// number.
void Screwdriver::errorMsg()
{
    log_e(SCREW_TAG, "电批Modbus读写失败");
    sendMsgToTeachBox(MessageRecord(MSG_LINK_FAILED, 0), false);
}

// Reads program and correction from the device and fills the reply after both succeed, so a
// failure leaves the reply as it was. The device refuses nothing here during an action;
// readProgram does, which is then reported as a failed request.
bool Screwdriver::inquireProgram(const Json::Value& request, Json::Value& reply)
{
    int number = 0;
    if (!takeInt(request, "proNum", number) || number < 0 || number > screw::MAX_PROGRAM) {
        errorMsg();
        return false;
    }
    if (!readProgram(number) || !readTorqueCorrection()) {
        errorMsg();
        return false;
    }
    reply = Json::Value(Json::objectValue);
    reply["proNum"] = number;
    screw::programToJson(program(), reply);
    reply["torqueCorrection"] = static_cast<int>(m_torqueCorrection.load());
    return true;
}

// A malformed request returns false without a message, whereas a failed transfer is reported. The
// stored program and correction are replaced before the transfer and stay replaced if it fails.
bool Screwdriver::setProgram(const Json::Value& request)
{
    TighteningProgram p;
    int number = 0;
    int16_t correction = 0;
    if (!screw::programFromJson(request, p, number, correction)) return false;
    setProgramImage(p, correction);
    // Both transfers take their data from the stored copy set just above. If the correction fails,
    // the program is not sent.
    if (!writeTorqueCorrection() || !writeProgram(number)) {
        errorMsg();
        return false;
    }
    return true;
}

bool Screwdriver::inquireIOState(Json::Value& reply)
{
    if (!readIoState()) {
        errorMsg();
        return false;
    }
    const uint16_t control = m_controlWord.load();
    const uint16_t status = m_statusWord.load();
    Json::Value in(Json::arrayValue);
    Json::Value out(Json::arrayValue);
    // Sends bits 0 to 9, lowest first, with the control word as input and the status word as
    // output: control 0x15 gives 1, 0, 1, 0, 1 and then zeros.
    for (int i = 0; i < 10; ++i) {
        in.append((control >> i) & 1);
        out.append((status >> i) & 1);
    }
    reply = Json::Value(Json::objectValue);
    reply["input"] = in;
    reply["output"] = out;
    return true;
}

// Splits the results into messages of up to ten, newest first. With 23 results the messages start
// at 1, 11 and 21 and hold 10, 10 and 3; without results there are none.
std::vector<Json::Value> Screwdriver::screwResultMessages()
{
    const std::vector<ScrewResult> all = results();
    const int n = static_cast<int>(all.size());
    std::vector<Json::Value> messages;
    for (int start = 1; start <= n;) {
        Json::Value sd(Json::objectValue);
        const char* keys[] = {"proNum", "rounds", "torque", "tightenTime", "result", "error"};
        for (const char* k : keys) sd[k] = Json::Value(Json::arrayValue);
        int count = 0;
        for (int j = 0; j < 10 && start + j <= n; ++j) {
            // The list runs from oldest to newest, so position 1 of 23 is element 22 and position
            // 23 is element 0.
            const ScrewResult& r = all[static_cast<size_t>(n - start - j)];
            sd["proNum"].append(r.proNum);
            sd["rounds"].append(static_cast<double>(r.rounds));
            sd["torque"].append(static_cast<double>(r.torque));
            sd["tightenTime"].append(static_cast<double>(r.tightenTime));
            sd["result"].append(r.result);
            sd["error"].append(r.error);
            ++count;
        }
        sd["start"] = start;
        sd["sum"] = n;
        sd["count"] = count;
        Json::Value message(Json::objectValue);
        message["screwDriver"] = sd;
        messages.push_back(message);
        // At least one result was added, because start was not beyond n, so the loop moves on.
        start += count;
    }
    return messages;
}

// A copy taken under the lock, so the caller can build its reply while another thread replaces the
// program.
TighteningProgram Screwdriver::program()
{
    std::lock_guard<std::mutex> guard(m_programLock);
    return m_program;
}

// Program and correction are set under one lock, but the correction is also read without it, as an
// atomic.
void Screwdriver::setProgramImage(const TighteningProgram& p, int16_t torqueCorrection)
{
    std::lock_guard<std::mutex> guard(m_programLock);
    m_program = p;
    m_torqueCorrection = torqueCorrection;
}

// Copies the list so that the messages can be built without holding back new results.
std::vector<ScrewResult> Screwdriver::results()
{
    std::lock_guard<std::mutex> guard(m_resultsLock);
    return {m_results.begin(), m_results.end()};
}

// Returns to the defaults and drops the link without closing it here; a request still running
// keeps its own pointer. The busy flag and the exchange count are left alone, because they belong
// to operations that may still be running.
void Screwdriver::reset()
{
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_link.reset();
        m_type = 2;
        m_ip = "192.168.1.100";
        m_port = 502;
        m_slaveId = 1;
        m_serialPort = 1;
        m_baudRate = 115200;
    }
    m_enable = false;
    // Any role other than 0 keeps usableLink and start from working until new settings arrive.
    m_masterSlave = 2;
    {
        std::lock_guard<std::mutex> guard(m_resultsLock);
        m_results.clear();
    }
    setProgramImage(TighteningProgram(), 0);
    m_controlWord = 0;
    m_statusWord = 0;
    m_linkUp = false;
}
