/*
 * Polls torque sensors over a serial line and answers queries from the last readings. query
 * registers the sensors asked for, starts the polling task once and reads m_values; the task loops
 * through pollOnce, which asks each sensor in turn and stores the results under m_lock. A query
 * thus never waits for the serial line.
 */
#include "remote/torque_sensor.h"

#include <json/value.h>

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/io/uart.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"

void torqueSensorRequest(int number, uint8_t* out)
{
    out[0] = 0x49;
    out[1] = static_cast<uint8_t>(number & 0xFF);
    out[2] = 0x0D;
    out[3] = 0x0A;
}

double torqueSensorReading(const uint8_t* reply, int length, int number)
{
    if (length < 8 || reply[0] != 0x49 || reply[1] != static_cast<uint8_t>(number & 0xFF) || reply[6] != 0x0D ||
        reply[7] != 0x0A)
        return 0.0;
    const uint32_t raw = static_cast<uint32_t>(reply[2]) << 24 | static_cast<uint32_t>(reply[3]) << 16 |
                         static_cast<uint32_t>(reply[4]) << 8 | reply[5];
    // The cast makes the four bytes, highest first, a signed number: 00 00 27 10 is 10000 and
    // gives 4.0, FF FF D8 F0 is -10000 and gives -4.0.
    return static_cast<int32_t>(raw) * 0.0004;
}

namespace {

void* pollingTask(void* arg)
{
    static_cast<TorqueSensorTable*>(arg)->pollForever();
    return nullptr;
}

}  // namespace

void TorqueSensorTable::addSensor(int number)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_values.emplace(number, 0.0);
}

void TorqueSensorTable::query(const std::vector<int>& numbers, Json::Value& reply)
{
    if (!m_taskStarted && !numbers.empty()) {
        for (int n : numbers) addSensor(n);
        m_taskStarted = true;
        (void)createTask(TaskInfos::HostService_ShenTuoTorqueSensoPolling, pollingTask, this);
    }
    Json::Value& out = reply["ShenTuoTorqueSensor"];
    out = Json::Value(Json::objectValue);
    for (int n : numbers) {
        double v = 0.0;
        bool known = false;
        {
            std::shared_lock<std::shared_mutex> lock(m_lock);
            const auto it = m_values.find(n);
            known = it != m_values.end();
            if (known) v = it->second;
        }
        // Runs after the shared lock is gone, because addSensor takes the same mutex exclusively
        // and would block on it. A new sensor reads 0 this time.
        if (!known) addSensor(n);
        out[std::to_string(n)] = v;
    }
}

void TorqueSensorTable::pollOnce(int fd)
{
    // Works on a copy so that the lock is free during the slow serial exchange. The readings are
    // merged key by key, which keeps sensors added meanwhile.
    std::map<int, double> copy = snapshot();
    for (auto& [number, value] : copy) {
        uint8_t request[4];
        torqueSensorRequest(number, request);
        (void)uartWrite(fd, request, 4);
        uint8_t reply[8];
        std::memset(reply, 0, sizeof reply);
        // 100 ms for the first byte, 10 ms for each further one.
        const int got = uartRead(fd, reply, 8, 0, 100000, 0, 70000);
        value = torqueSensorReading(reply, got, number);
    }
    std::unique_lock<std::shared_mutex> lock(m_lock);
    for (const auto& [number, value] : copy) m_values[number] = value;
}

std::map<int, double> TorqueSensorTable::snapshot() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_values;
}

void TorqueSensorTable::pollForever()
{
    const int fd = uartOpen(m_device, m_baudRate, 8, 1, 0, 0);
    if (fd < 0) {
        log_e("HostServ", "上位机服务:深拓力传感器串口打开失败(%d,%d)", m_device, m_baudRate);
        // Without a port the task sleeps on instead of returning; it does not try to open again.
        for (;;) sleepMs(1000000);
    }
    for (;;) {
        pollOnce(fd);
        sleepMs(50);
    }
}
