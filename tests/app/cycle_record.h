#pragma once
// Robot 1's commanded values, every cycle's, read from the host service's per-cycle record while
// a test runs, so that a test sees every value sent to the drives, not just where the arm rests.
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "robot_session.h"

namespace daemontest {

class CycleRecord {
public:
    // fields: the record's optional fields, a JSON list's members ("\"time\",\"ACS\""); take gets
    // each record, under the lock that locked() gives the test's own reads.
    CycleRecord(std::string fields, std::function<void(const Json::Value&)> take)
        : m_fields(std::move(fields)), m_take(std::move(take))
    {}
    ~CycleRecord() { stop(); }
    CycleRecord(const CycleRecord&) = delete;
    CycleRecord& operator=(const CycleRecord&) = delete;

    // Connects, asks for the record every 20 ms and waits for the first record.
    bool start(int port, int timeoutMs)
    {
        if (!m_client.connectWithin(port, 30000)) return false;
        // Few records per reply, so that a reply stays far below the frame's 64 KiB.
        const std::string query = R"({"channel":1,"robot":1,"mode":1,"interval":20,"queryType":["detailedMotionPos"],)"
                                  R"("typeCfg":{"detailedMotionPos":{"num":200,"optional":[)" +
                                  m_fields + "]}}}";
        if (!m_client.sendFrame(0x9512, query)) return false;
        m_reader = std::thread([this] {
            while (!m_stop.load()) {
                const pendanttest::Frame f = m_client.readFrame();
                if (!f.ok) {
                    if (!m_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                if (f.command != 0x9513) continue;
                const Json::Value records = parse(f.data)["replyData"]["detailedMotionPos"]["data"];
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const Json::Value& r : records) {
                    m_take(r);
                    ++m_count;
                }
            }
        });
        return waitFor([&] { return count() > 0; }, timeoutMs);
    }
    void stop()
    {
        m_stop = true;
        if (m_reader.joinable()) m_client.shutdownBoth();
        if (m_reader.joinable()) m_reader.join();
        m_client.close();
    }

    // The records read so far, of every kind.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    // f run under the lock the records are taken under.
    template <class F>
    auto locked(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f();
    }

private:
    const std::string m_fields;
    const std::function<void(const Json::Value&)> m_take;
    pendanttest::PendantClient m_client;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    size_t m_count = 0;
};

}  // namespace daemontest
