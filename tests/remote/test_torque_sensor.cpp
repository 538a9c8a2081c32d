// Torque-sensor polling on a socat pseudo-terminal pair with a scripted sensor line.
#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <thread>

#include "../io/serial_peer.h"
#include "foundation/io/uart.h"
#include "platform/paths.h"
#include "remote/torque_sensor.h"

namespace {

using Bytes = iotest::SerialPeer::Bytes;

TEST(TorqueSensorFrames, ReadingsOfReplies)
{
    // Bytes 2 to 5 are a signed number, high byte first: 0xFFFFFF9C is -100, and -0.04 means
    // 0.0004 a step. Carriage return and line feed end the reply.
    const uint8_t good[8] = {0x49, 0x01, 0xFF, 0xFF, 0xFF, 0x9C, 0x0D, 0x0A};
    EXPECT_NEAR(torqueSensorReading(good, 8, 1), -0.04, 1e-12);
    EXPECT_NEAR(torqueSensorReading(good, 8, 257), -0.04, 1e-12) << "only the low byte is sent back";
    // Refused replies read as 0.0, which cannot be told from a true zero.
    EXPECT_EQ(torqueSensorReading(good, 8, 2), 0.0) << "another sensor's answer";
    EXPECT_EQ(torqueSensorReading(good, 7, 1), 0.0) << "cut short";
    const uint8_t broken[8] = {0x49, 0x01, 0, 0, 0x10, 0, 0x0D, 0x0B};
    EXPECT_EQ(torqueSensorReading(broken, 8, 1), 0.0);
    uint8_t req[4];
    torqueSensorRequest(257, req);
    EXPECT_EQ(Bytes(req, req + 4), Bytes({0x49, 0x01, 0x0D, 0x0A}));
}

// m_peer creates its terminal in m_dir, so the directory is declared first. The port number 3 must
// match the one given to the table and to uartOpen().
class TorqueSensorLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.ok()) << "socat";
        sys::paths().serialPrefix = m_dir.path() + "/ttyS";
    }
    testsupport::TempDir m_dir;
    iotest::SerialPeer m_peer{m_dir.path(), 3};
};

// Sensor 1 answers -0.04; sensor 5 answers as if it were sensor 6; 257 shares sensor 1's byte.
Bytes sensorLine(const Bytes& request)
{
    if (request.size() < 4 || request[0] != 0x49) return {};
    if (request[1] == 0x01) return {0x49, 0x01, 0xFF, 0xFF, 0xFF, 0x9C, 0x0D, 0x0A};
    // The data is 256, which would read as about 0.1, so a 0.0 for sensor 5 proves that the answer
    // was refused.
    if (request[1] == 0x05) return {0x49, 0x06, 0x00, 0x00, 0x01, 0x00, 0x0D, 0x0A};
    return {};
}

TEST_F(TorqueSensorLine, OnePassReadsEverySensorInTurn)
{
    m_peer.startResponder(sensorLine);
    TorqueSensorTable table(3, 115200);
    // Added out of order, so the ascending order of the requests comes from the table.
    for (int n : {9, 257, 1, 5}) table.addSensor(n);
    const int fd = uartOpen(3, 115200, 8, 1, 0, 0);
    ASSERT_GE(fd, 0);
    table.pollOnce(fd);
    uartClose(fd);
    const auto values = table.snapshot();
    EXPECT_NEAR(values.at(1), -0.04, 1e-12);
    EXPECT_EQ(values.at(5), 0.0) << "an answer for sensor 6";
    EXPECT_NEAR(values.at(257), -0.04, 1e-12);
    EXPECT_EQ(values.at(9), 0.0) << "no answer";
    std::vector<int> numbers;
    // Requests are four bytes long; bursts of another length are not counted.
    for (const auto& b : m_peer.bursts())
        if (b.bytes.size() == 4) numbers.push_back(b.bytes[1]);
    EXPECT_EQ(numbers, std::vector<int>({1, 5, 9, 1})) << "ascending order, 257 sent as 01";
}

TEST_F(TorqueSensorLine, QueriesStartThePollerOnce)
{
    m_peer.startResponder(sensorLine);
    auto* table = new TorqueSensorTable(3, 115200);  // the poller keeps it for the process
    Json::Value reply;
    table->query({7, 1}, reply);
    // Sensor 7 gets no answer from sensorLine, yet it is listed with 0.0.
    EXPECT_EQ(reply["ShenTuoTorqueSensor"]["7"].asDouble(), 0.0);
    EXPECT_EQ(reply["ShenTuoTorqueSensor"].getMemberNames(), std::vector<std::string>({"1", "7"}));
    bool read = false;
    // Allows about 2 s for the first reading. The limit of -0.03 lies between the initial 0.0 and
    // the expected -0.04.
    for (int i = 0; i < 100 && !read; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        table->query({1}, reply);
        read = reply["ShenTuoTorqueSensor"]["1"].asDouble() < -0.03;
    }
    EXPECT_TRUE(read);
}

}  // namespace
