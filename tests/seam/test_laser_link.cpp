// The Modbus-TCP link of a laser seam sensor against a scripted sensor on loopback that answers
// properly or misbehaves.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../remote/test_modbus_peers.h"
#include "seam/laser_comm.h"
#include "temp_dir.h"

namespace {

// Runs the peer as a child process. The status file is the one way back: the peer writes "port N"
// and "requests N" lines into it, and the getters read the file anew at every call. The destructor
// ends the process, so each object stands for one run with its own counts.
class FaultySensor {
public:
    FaultySensor(const std::string& status, const std::string& mode) : m_status(status)
    {
        m_pid = mbtest::spawnProcess(
            {"/usr/bin/python3", std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/faulty_sensor_peer.py", status,
             mode},
            status + ".out");
    }
    ~FaultySensor() { mbtest::stopProcess(m_pid); }
    int port() const { return lastValue("port "); }
    int requests() const { return lastValue("requests "); }
    bool waitPort() const
    {
        // Up to 3000 polls of 10 ms, so about 30 s for the interpreter to start. port() is -1
        // until the peer has written its line.
        for (int i = 0; i < 3000 && port() <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return port() > 0;
    }
    // The count the peer has written once it stopped changing for a moment.
    int settledRequests() const
    {
        // Two equal counts 50 ms apart pass as settled. If the count keeps changing for 100
        // rounds, about 5 s, the latest one is returned as it is.
        int last = -1;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int n = requests();
            if (n == last) return n;
            last = n;
        }
        return last;
    }

private:
    int lastValue(const std::string& prefix) const
    {
        std::istringstream in(testsupport::readFile(m_status));
        // Later lines override earlier ones, so the newest value wins. Without a matching line the
        // result stays -1.
        int value = -1;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) value = std::stoi(line.substr(prefix.size()));
        return value;
    }
    std::string m_status;
    pid_t m_pid = 0;
};

SeamSpace::LaserSettings sensorAt(int port)
{
    SeamSpace::LaserSettings s;
    s.vendor = "通用";
    s.ip = "127.0.0.1";
    s.port = port;
    s.scaleFactor = 0.1;
    s.responseTimeout = 0.2;
    return s;
}

// One way of misbehaving and what the link may do about it. A fault on a live connection may use
// up three requests. After "disconnect" the first request is also the last, as the remaining tries
// have no connection to send on.
struct FaultCase {
    const char* mode;
    // Requests the three tries of a switching may take.
    int maxSwitchRequests;
    bool stillConnected;
};

TEST(LaserLink, EveryFaultOfTheSensorFailsTheSlotWithinItsTries)
{
    const FaultCase cases[] = {
        {"silence", 3, true},   {"garbage", 3, true}, {"tid", 3, true},
        {"exception", 3, true}, {"short", 3, true},   {"disconnect", 1, false},
    };
    testsupport::TempDir dir;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.mode);
        FaultySensor sensor(dir.file(std::string(c.mode) + ".txt"), c.mode);
        ASSERT_TRUE(sensor.waitPort());
        SeamSpace::LaserCommModbusTcp link(0, 0);
        link.setSettings(sensorAt(sensor.port()));
        ASSERT_TRUE(link.connect());
        EXPECT_FALSE(link.openLaser());
        // The peer counts in its own process, so the number is taken once it rests. It is the base
        // for the check after the data read below.
        const int afterSwitch = sensor.settledRequests();
        EXPECT_GE(afterSwitch, 1);
        EXPECT_LE(afterSwitch, c.maxSwitchRequests);
        if (!c.stillConnected) {
            // The peer's closing reaches the link with a delay; it gets up to 2 s to notice.
            for (int i = 0; i < 200 && link.isConnected(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(link.isConnected());
        }
        SeamSpace::SeamInfo info;
        // Unlike a switching, a data read has one try: it may add a single request on a live link
        // and none on a broken one.
        EXPECT_FALSE(link.readSensorData(info));
        EXPECT_FALSE(info.validity);
        // A broken link is not opened again by the slots.
        EXPECT_LE(sensor.settledRequests(), afterSwitch + (c.stillConnected ? 1 : 0));
        link.disconnect();
    }
}

TEST(LaserLink, AProperSensorIsSwitchedAndReadOnce)
{
    testsupport::TempDir dir;
    FaultySensor sensor(dir.file("ok.txt"), "ok");
    ASSERT_TRUE(sensor.waitPort());
    SeamSpace::LaserCommModbusTcp link(0, 0);
    // Without settings and a connection the slots fail and the task reads as 0.
    EXPECT_FALSE(link.openLaser());
    EXPECT_EQ(link.getTask(), 0);
    link.setSettings(sensorAt(sensor.port()));
    ASSERT_TRUE(link.connect());
    EXPECT_TRUE(link.openLaser());
    // An answered request is not repeated: one switching, one request.
    EXPECT_EQ(sensor.settledRequests(), 1);
    SeamSpace::SeamInfo info;
    EXPECT_TRUE(link.readSensorData(info));
    EXPECT_NEAR(info.x, 123.4, 1e-9);
    EXPECT_NEAR(info.z, -56.7, 1e-9);
    EXPECT_EQ(link.getTask(), 1);
    EXPECT_TRUE(link.readSensorStatus(info));
    EXPECT_TRUE(info.ready && info.laseron && info.temperature);
    link.disconnect();
    EXPECT_FALSE(link.isConnected());
    EXPECT_FALSE(link.readSensorData(info));
}

TEST(LaserLink, RegisterMapsFollowTheVendor)
{
    SeamSpace::SensorRegisterMap map;
    // This vendor shares the map of another, and the map then carries that other's name.
    map.setVendor("同舟科技");
    EXPECT_EQ(map.vendor, "通用");
    EXPECT_EQ(map.dataRegister, 16);
    // The scale belongs to the settings, not to the vendor, so it has to survive the change of
    // vendor below.
    map.scale = 0.5;
    map.setVendor("中科宏伟");
    EXPECT_EQ(map.laserOn, 22);
    EXPECT_EQ(map.laserOff, 24);
    EXPECT_DOUBLE_EQ(map.scale, 0.5);
    // An unknown vendor keeps the numbers and decodes nothing.
    map.setVendor("unknown");
    EXPECT_EQ(map.laserOn, 22);
    // The registers not listed are zero, so the whole array is defined for the decoder.
    const uint16_t d[16] = {1, 2, 3, 4, 5, 6, 6};
    SeamSpace::SeamInfo info;
    info.x = 7.0;
    map.decodeData(d, info);
    EXPECT_EQ(info.x, 7.0);
    EXPECT_FALSE(info.validity);
    map.setVendor("中科宏伟");
    map.decodeData(d, info);
    EXPECT_TRUE(info.validity);
    // The second register, 2, times the scale 0.5 gives 1.0, whereas value8 comes through as 6.0
    // unscaled.
    EXPECT_DOUBLE_EQ(info.y, 1.0);
    EXPECT_DOUBLE_EQ(info.value8, 6.0);
    // 0x5 is binary 101: bits 0 and 2 are set and bit 1 is clear, which shows as ready and
    // temperature on and laseron off.
    const uint16_t status[16] = {0x5};
    map.decodeStatus(status, info);
    EXPECT_TRUE(info.ready);
    EXPECT_FALSE(info.laseron);
    EXPECT_TRUE(info.temperature);
    map.setVendor("创想");
    const uint16_t low[16] = {1, 2, 3, 4, 0x00ff};
    // Set beforehand, so the decoder has to clear it: bits in the low byte of the fifth register
    // do not make a reading valid.
    info.validity = true;
    map.decodeData(low, info);
    EXPECT_FALSE(info.validity);
}

}  // namespace
