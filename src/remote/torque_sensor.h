#pragma once
// Torque sensors on the serial line of the analog IO board, asked for by the host
// computer's query channels. Every sensor ever asked for is polled in turn by one task that
// starts with the first query naming a sensor and runs for the life of the process.
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <vector>

namespace Json {
class Value;
}

// The reading of one 8-byte answer to a request for sensor number, 0 for a broken or
// foreign frame.
double torqueSensorReading(const uint8_t* reply, int length, int number);
// The 4-byte request for sensor number (its low byte is sent).
void torqueSensorRequest(int number, uint8_t* out);

class TorqueSensorTable {
public:
    // Serial device numbering as uartOpen (0-based) and its rate.
    TorqueSensorTable(int device, int baudRate) : m_device(device), m_baudRate(baudRate) {}
    TorqueSensorTable(const TorqueSensorTable&) = delete;
    TorqueSensorTable& operator=(const TorqueSensorTable&) = delete;

    // Adds the numbers not yet known (starting the poller on the first call) and writes the
    // last reading of each under "ShenTuoTorqueSensor" of reply.
    void query(const std::vector<int>& numbers, Json::Value& reply);
    // Puts a sensor into the table (reading 0 until polled); known ones stay.
    void addSensor(int number);
    // One pass over every known sensor on an open line; the table holds the new readings.
    void pollOnce(int fd);
    std::map<int, double> snapshot() const;

    // Body of the polling task.
    void pollForever();

private:
    int m_device;
    int m_baudRate;
    bool m_taskStarted = false;  // event-loop thread only
    mutable std::shared_mutex m_lock;
    std::map<int, double> m_values;
};
