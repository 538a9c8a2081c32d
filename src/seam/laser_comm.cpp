/*
 * Talks to laser seam sensors over Modbus TCP and keeps one shared link for each robot and
 * settings number. getInstance finds or makes the link; connect turns the vendor name in the
 * settings into a register map, and the later open, close, task and read calls take their
 * addresses and values from that map. Readings go from raw registers through decodeData or
 * decodeStatus into the caller's SeamInfo. connect therefore has to come before the other
 * requests: until then the map holds its defaults.
 */
#include "seam/laser_comm.h"

#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "remote/modbus_link.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

constexpr int LINK_TRIES = 3;
constexpr int LINK_RETRY_MS = 30;
constexpr int MSG_SENSOR_CONNECT_FAILED = 0x6363;
constexpr int MSG_SENSOR_CONNECTED = 0x6364;
constexpr int REGISTER_BUFFER = 16;

struct VendorRow {
    const char* vendor;
    SensorRegisterMap map;
};

// The laser, search and track switches share one on value and one off value. The scale is not a
// parameter, so a row carries the default until setVendor puts the kept one back.
SensorRegisterMap registerRow(int fn, int laser, int search, int track, int task, int data, int dataCount, int status,
                              int statusCount, int time, int timeCount, int on, int off, const char* vendor)
{
    SensorRegisterMap m;
    m.writeFunction = fn;
    m.laserRegister = laser;
    m.searchRegister = search;
    m.trackRegister = track;
    m.taskRegister = task;
    m.dataRegister = data;
    m.dataCount = dataCount;
    m.statusRegister = status;
    m.statusCount = statusCount;
    m.timeRegister = time;
    m.timeCount = timeCount;
    m.laserOn = m.searchOn = m.trackOn = on;
    m.laserOff = m.searchOff = m.trackOff = off;
    m.vendor = vendor;
    return m;
}

const std::vector<VendorRow>& vendorMaps()
{
    // The second and third rows store the first row's name in their map, so after setVendor the
    // decoders treat these vendors alike. A name stored here has to match a branch in decodeData
    // and decodeStatus, or readings leave SeamInfo unchanged.
    static const std::vector<VendorRow> rows = {
        {"通用", registerRow(6, 1, 2, 3, 0, 16, 4, 1, 3, 0, 0, 1, 0, "通用")},
        {"睿牛", registerRow(6, 1, 2, 3, 0, 16, 4, 1, 3, 0, 0, 1, 0, "通用")},
        {"同舟科技", registerRow(6, 1, 2, 3, 0, 16, 4, 1, 3, 0, 0, 1, 0, "通用")},
        {"创想", registerRow(6, 4, 5, 5, 6, 0, 5, 4, 2, 0, 0, 255, 0, "创想")},
        {"中科宏伟", registerRow(6, 16, 17, 17, 18, 19, 7, 26, 1, 0, 0, 22, 24, "中科宏伟")},
        {"全视智能", registerRow(16, 256, 257, 257, 258, 2, 5, 256, 2, 0, 0, 255, 0, "全视智能")},
        {"省工智能", registerRow(6, 1, 2, 3, 0, 16, 4, 1, 3, 32, 4, 1, 0, "省工智能")},
    };
    return rows;
}

// Registers are 16 bits wide and negative offsets arrive in two's complement: 65436 becomes -100,
// which at a scale of 0.01 is -1.0.
double asSigned(uint16_t v) { return static_cast<double>(static_cast<int16_t>(v)); }
double asUnsigned(uint16_t v) { return static_cast<double>(v); }

std::mutex& linkListMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<LaserComm>>& linkList()
{
    static std::vector<std::shared_ptr<LaserComm>> list;
    return list;
}

}  // namespace

// Copies the whole row, including its vendor name, over this map. An unlisted name changes only
// the vendor and leaves the registers of the previous map in place.
void SensorRegisterMap::setVendor(const std::string& name)
{
    // The assignment below would reset the scale to the row's default of 0.01.
    const double keptScale = scale;
    for (const VendorRow& row : vendorMaps()) {
        if (name == row.vendor) {
            *this = row.map;
            scale = keptScale;
            return;
        }
    }
    vendor = name;
}

// Expects dataCount registers in d, up to seven for the rows above. Only fields the vendor
// delivers are written; with a vendor that matches no branch, info stays as it came in.
void SensorRegisterMap::decodeData(const uint16_t* d, SeamInfo& info) const
{
    if (vendor == "通用" || vendor == "省工智能") {
        info.validity = d[0] != 0;
        info.x = scale * asSigned(d[2]);
        info.z = scale * asSigned(d[3]);
    } else if (vendor == "创想") {
        info.validity = highByte(d[4]) != 0;
        info.x = scale * asSigned(d[0]);
        info.z = scale * asSigned(d[1]);
        info.value4 = scale * asUnsigned(d[2]);
        info.value5 = scale * asUnsigned(d[3]);
    } else if (vendor == "中科宏伟") {
        info.validity = d[6] == 6;
        info.x = scale * asUnsigned(d[0]);
        info.y = scale * asUnsigned(d[1]);
        info.z = scale * asUnsigned(d[2]);
        info.value6 = asUnsigned(d[3]);
        info.value7 = asUnsigned(d[4]);
        info.value8 = asUnsigned(d[5]);
    } else if (vendor == "全视智能") {
        info.validity = d[0] == 255;
        info.x = scale * asSigned(d[1]);
        info.z = scale * asSigned(d[2]);
        info.value4 = scale * asSigned(d[3]);
        info.value5 = scale * asSigned(d[4]);
    }
}

void SensorRegisterMap::decodeStatus(const uint16_t* s, SeamInfo& info) const
{
    if (vendor == "中科宏伟") {
        info.ready = (s[0] & 1) != 0;
        info.laseron = (s[0] & 2) != 0;
        info.temperature = (s[0] & 4) != 0;
    } else if (vendor == "通用" || vendor == "创想" || vendor == "全视智能" || vendor == "省工智能") {
        // For these vendors no status bits are decoded, so a successful read alone counts as
        // healthy.
        info.ready = info.laseron = info.temperature = true;
    }
}

LaserCommModbusTcp::LaserCommModbusTcp(int robot, int id)
    : LaserComm(robot, id), m_master(std::make_unique<ModbusMaster>("SeamSensorComm", true))
{
    m_master->setSlaveId(1);
}

LaserCommModbusTcp::~LaserCommModbusTcp()
{
    m_master->close();
    m_master->freeContext();
}

bool LaserCommModbusTcp::connect()
{
    m_map.setVendor(m_settings.vendor);
    m_map.scale = m_settings.scaleFactor;
    m_master->setTimeouts(static_cast<int>(m_settings.responseTimeout * 1000.0), 0);
    m_master->setTcpParam(m_settings.ip, m_settings.port);
    m_master->createContext();
    bool reported = false;
    bool ok = false;
    for (int i = 0; i < LINK_TRIES && !ok; ++i) {
        reported = m_master->connect();
        ok = reported && m_master->isConnected();
        if (!ok) sleepMs(static_cast<unsigned>(LINK_RETRY_MS));
    }
    if (!ok && !reported) {
        log_e(SEAM_TAG, "传感器%d连接失败", m_robot + 1);
        sendMsgToTeachBox(MessageRecord(MSG_SENSOR_CONNECT_FAILED, m_robot + 1), false);
        return false;
    }
    log_i(SEAM_TAG, "传感器%d连接成功", m_robot + 1);
    sendMsgToTeachBox(MessageRecord(MSG_SENSOR_CONNECTED, m_robot + 1), false);
    return true;
}

void LaserCommModbusTcp::disconnect()
{
    // Not while a request of another user holds the context.
    const bool busy = m_master->tryLock();
    m_master->close();
    m_master->freeContext();
    if (!busy) m_master->unlock();
}

bool LaserCommModbusTcp::isConnected() { return m_master->isConnected(); }

// Function 16 sends the value as a block of one register; other maps use the single-register
// write. Only the low 16 bits of value go out.
bool LaserCommModbusTcp::writeValue(int address, int value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    return m_map.writeFunction == 16 ? m_master->writeRegisters(address, 1, &v) : m_master->writeRegister(address, v);
}

bool LaserCommModbusTcp::writeWithTries(int address, int value)
{
    // A connection that broke is not opened again here: only connect does that.
    for (int i = 0; i < LINK_TRIES && isConnected(); ++i) {
        if (writeValue(address, value)) return true;
        sleepMs(static_cast<unsigned>(LINK_RETRY_MS));
    }
    return false;
}

// Sends local time as hour, minute, second and millisecond: 14:05:09.250 goes out as 14, 5, 9,
// 250. It writes four registers whatever timeCount says; callers use timeCount only to decide
// whether to call.
bool LaserCommModbusTcp::writeTime()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const uint16_t regs[4] = {static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                              static_cast<uint16_t>(local.tm_sec), static_cast<uint16_t>(now.tv_usec / 1000)};
    return m_master->writeRegisters(m_map.timeRegister, 4, regs);
}

bool LaserCommModbusTcp::setTask(int task) { return isConnected() && writeValue(m_map.taskRegister, task); }

int LaserCommModbusTcp::getTask()
{
    if (!isConnected()) return 0;
    uint16_t v = 0;
    return m_master->readRegister(m_map.taskRegister, v) ? v : -1;
}

// Maps with a time block count as open only once the time has been written too.
bool LaserCommModbusTcp::openLaser()
{
    if (!writeWithTries(m_map.laserRegister, m_map.laserOn)) return false;
    return m_map.timeCount == 0 || writeTime();
}

bool LaserCommModbusTcp::closeLaser() { return isConnected() && writeValue(m_map.laserRegister, m_map.laserOff); }
bool LaserCommModbusTcp::openSearch() { return writeWithTries(m_map.searchRegister, m_map.searchOn); }
bool LaserCommModbusTcp::closeSearch() { return isConnected() && writeValue(m_map.searchRegister, m_map.searchOff); }
bool LaserCommModbusTcp::openTrack() { return writeWithTries(m_map.trackRegister, m_map.trackOn); }
bool LaserCommModbusTcp::closeTrack() { return isConnected() && writeValue(m_map.trackRegister, m_map.trackOff); }

// The result is the validity of the reading, not just the success of the request, so false may
// come with info already filled in.
bool LaserCommModbusTcp::readSensorData(SeamInfo& info)
{
    if (!isConnected()) return false;
    if (m_map.timeCount != 0) (void)writeTime();
    uint16_t d[REGISTER_BUFFER] = {};
    const int count = m_map.dataCount < REGISTER_BUFFER ? m_map.dataCount : REGISTER_BUFFER;
    if (!m_master->readRegisters(m_map.dataRegister, count, d)) return false;
    m_map.decodeData(d, info);
    log_i("debug", "readSensorData():x=%f,y=%f,z=%f,validity=%d", info.x, info.y, info.z, info.validity ? 1 : 0);
    return info.validity;
}

// True means only that the registers were read; the caller has to judge ready, laseron and
// temperature itself.
bool LaserCommModbusTcp::readSensorStatus(SeamInfo& info)
{
    if (!isConnected()) return false;
    uint16_t s[REGISTER_BUFFER] = {};
    const int count = m_map.statusCount < REGISTER_BUFFER ? m_map.statusCount : REGISTER_BUFFER;
    if (!m_master->readRegisters(m_map.statusRegister, count, s)) return false;
    m_map.decodeStatus(s, info);
    return true;
}

// Takes zero-based indexes, robot 0 to 3 and number 0 to 98. A kept link is returned with the
// settings it already has; a caller that needs newer ones passes them through setSettings before
// connect.
std::shared_ptr<LaserComm> getInstance(int robot, int number)
{
    if (robot < 0 || robot > 3 || number < 0 || number > 98) {
        log_i(SEAM_TAG, "参数错误robot:%d", robot);
        return nullptr;
    }
    LaserSensor* sensor = seamObject<LaserSensor>(robot, number);
    if (sensor == nullptr) {
        log_e(SEAM_TAG, "激光器配置对象内部错误");
        return nullptr;
    }
    const LaserSettings settings = sensor->settings();
    // Held until the new link is in the list, so two callers asking at once cannot each make one.
    std::lock_guard<std::mutex> lock(linkListMutex());
    std::vector<std::shared_ptr<LaserComm>>& list = linkList();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->robot() != robot || (*it)->id() != number) continue;
        if ((*it)->settings().vendor == settings.vendor) return *it;
        // A changed vendor needs a new link. Holders of the old shared_ptr keep it alive until
        // they let go; the break is needed because erase invalidates the iterator.
        list.erase(it);
        break;
    }
    if (refuseUnsupportedVendor(settings.vendor)) return nullptr;
    std::shared_ptr<LaserComm> link = std::make_shared<LaserCommModbusTcp>(robot, number);
    link->setSettings(settings);
    list.push_back(link);
    return link;
}

}  // namespace SeamSpace
