#pragma once
// The robot control's tests on a register image of their own: a recorder of the requests
// queued for the dispatcher, and a loopback master that keeps the slave receiving.
#include <gtest/gtest.h>
#include <json/value.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/config/json_file.h"
#include "pendant_recorder.h"
#include "remote/modbus_comm.h"
#include "remote/modbus_link.h"
#include "test_modbus_peers.h"
#include "wait_for.h"

namespace mbtest {

struct Request {
    int code;
    Json::Value payload;
};

// Keeps the requests queued for the dispatcher.
class RequestRecorder : public testsupport::PendantRecorder {
public:
    void pushRecvCmd(int code, int len, const char* data, bool) override
    {
        Json::Value v;
        jsonutil::parseJsonText(std::string(data, static_cast<size_t>(len)), v);
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back({code, v});
    }
    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.clear();
    }

private:
    std::mutex m_lock;
    std::vector<Request> m_requests;
};

// Attaches a TCP slave of its own to the robot control; startTraffic() has a master read one
// register over and over, so that the slave counts as receiving.
class SlaveBed {
public:
    SlaveBed()
    {
        auto slave = std::make_unique<ModbusSlave>("Test", true, 2000, 2000, 0, 0);
        m_slave = slave.get();
        ModbusSpace::ModbusComm::getInstance().attachSlaveForTest(std::move(slave));
    }
    ~SlaveBed()
    {
        stopTraffic();
        ModbusSpace::ModbusComm::getInstance().attachSlaveForTest(nullptr);
    }
    SlaveBed(const SlaveBed&) = delete;
    SlaveBed& operator=(const SlaveBed&) = delete;

    void startTraffic()
    {
        const int port = freeTcpPort();
        m_slave->setTcpParam("127.0.0.1", port);
        ASSERT_TRUE(m_slave->startPolling());
        m_fd = connectLoopback(port);
        ASSERT_GE(m_fd, 0);
        m_run = true;
        m_traffic = std::thread([this] {
            uint16_t tid = 0;
            while (m_run.load()) {
                ++tid;
                writeAll(m_fd,
                         {static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), 0, 0, 0, 6, 1, 3, 0, 0, 0, 1});
                (void)readSome(m_fd, 200);
            }
        });
        ASSERT_TRUE(testsupport::waitFor([&] { return ModbusSpace::ModbusComm::getInstance().isReceiving(); }, 3000));
    }
    void stopTraffic()
    {
        m_run = false;
        if (m_traffic.joinable()) m_traffic.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_slave->stop();
    }
    ModbusSlave* slave() const { return m_slave; }

private:
    ModbusSlave* m_slave = nullptr;
    int m_fd = -1;
    std::atomic<bool> m_run{false};
    std::thread m_traffic;
};

}  // namespace mbtest
