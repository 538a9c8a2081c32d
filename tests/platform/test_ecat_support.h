#pragma once
// Shared helpers of the EtherCAT master tests: slave descriptions, ENI files in a temp
// directory, a bus cycle thread and a notification recorder.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ecat/cycle_timer.h"
#include "platform/ecat/eni_file.h"
#include "platform/ecat/sim_bus.h"
#include "temp_dir.h"

namespace ecattest {

inline void addVar(std::vector<ecat::EniVar>& list, uint16_t index, uint8_t sub, uint16_t type, uint32_t bits,
                   const std::string& name = "v")
{
    ecat::EniVar v;
    v.index = index;
    v.subIndex = sub;
    v.dataType = type;
    v.bitSize = bits;
    v.name = name + std::to_string(list.size());
    list.push_back(v);
}

// A CiA 402 drive with controlword, target position, mode; statusword, actual position,
// error code per axis.
inline ecat::EniSlave drive(uint16_t station, uint32_t vendor = 0x748, uint32_t product = 0x0, int axes = 1)
{
    ecat::EniSlave s;
    s.name = "Drive " + std::to_string(station);
    s.stationAddress = station;
    s.vendorId = vendor;
    s.productCode = product;
    s.coe = true;
    for (int k = 0; k < axes; ++k) {
        const uint16_t o = static_cast<uint16_t>(k * 0x800);
        addVar(s.outputs, 0x6040 + o, 0, 6, 16);
        addVar(s.outputs, 0x607A + o, 0, 4, 32);
        addVar(s.outputs, 0x6060 + o, 0, 2, 8);
        addVar(s.inputs, 0x6041 + o, 0, 6, 16);
        addVar(s.inputs, 0x6064 + o, 0, 4, 32);
        addVar(s.inputs, 0x603F + o, 0, 6, 16);
    }
    return s;
}

// A module with 16 outputs at 0x7011 and 16 inputs at 0x6001, plus four output bits.
inline ecat::EniSlave ioModule(uint16_t station, uint32_t vendor = 0xB95, uint32_t product = 0x521)
{
    ecat::EniSlave s;
    s.name = "IO " + std::to_string(station);
    s.stationAddress = station;
    s.vendorId = vendor;
    s.productCode = product;
    s.coe = true;
    addVar(s.outputs, 0x7011, 0, 6, 16);
    for (uint8_t b = 1; b <= 4; ++b) addVar(s.outputs, 0x7020, b, 1, 1);
    addVar(s.inputs, 0x6001, 0, 6, 16);
    return s;
}

inline ecat::EniConfig config(const std::vector<ecat::EniSlave>& slaves)
{
    ecat::EniConfig c;
    c.cycleUs = 1000;
    c.slaves = slaves;
    for (size_t i = 0; i < c.slaves.size(); ++i) c.slaves[i].autoIncAddress = static_cast<uint16_t>(0x10000 - i);
    ecat::layoutEniConfig(c);
    return c;
}

inline std::string writeEni(const testsupport::TempDir& dir, const std::vector<ecat::EniSlave>& slaves,
                            const std::string& name = "bus.xml")
{
    const std::string path = dir.file(name);
    testsupport::writeFile(path, ecat::eniText(config(slaves)));
    return path;
}

// Runs the four jobs once per period, like the bus cycle task, with optional
// cycle work between the receive and the send job.
class BusCycle {
public:
    explicit BusCycle(ecat::Master& master, std::function<void()> work = nullptr, uint32_t periodUs = 1000)
        : m_master(master), m_work(std::move(work))
    {
        m_thread = std::thread([this, periodUs] {
            ecat::CycleTimer timer(periodUs);
            timer.start();
            while (!m_stop.load()) {
                timer.wait();
                m_master.execJob(ecat::Job::PROCESS_ALL_RX_FRAMES);
                if (m_work) m_work();
                m_master.execJob(ecat::Job::SEND_ALL_CYC_FRAMES);
                m_master.execJob(ecat::Job::MASTER_TIMER);
                m_master.execJob(ecat::Job::SEND_ACYC_FRAMES);
                ++m_cycles;
            }
        });
    }
    ~BusCycle() { stop(); }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    uint64_t cycles() const { return m_cycles.load(); }
    // Waits (bounded, generous) until n more cycles have run.
    bool waitCycles(uint64_t n) const
    {
        const uint64_t until = m_cycles.load() + n;
        for (int i = 0; i < 20000 && m_cycles.load() < until; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_cycles.load() >= until;
    }

private:
    ecat::Master& m_master;
    std::function<void()> m_work;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_cycles{0};
    std::thread m_thread;
};

struct Recorded {
    uint32_t code;
    std::vector<uint8_t> data;
};

class Recorder {
public:
    static uint32_t callback(uint32_t code, const ecat::NotifyParams& p)
    {
        auto* self = static_cast<Recorder*>(p.context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        Recorded r{code, {}};
        if (p.data && p.size) {
            const auto* b = static_cast<const uint8_t*>(p.data);
            r.data.assign(b, b + p.size);
        }
        self->m_list.push_back(r);
        return 0;
    }
    std::vector<Recorded> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list;
    }
    size_t count(uint32_t code) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const Recorded& r : m_list) n += r.code == code;
        return n;
    }
    template <typename T>
    bool last(uint32_t code, T& out) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) {
            if (it->code != code || it->data.size() != sizeof(T)) continue;
            std::memcpy(&out, it->data.data(), sizeof(T));
            return true;
        }
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_list;
};

// Little-endian image access at a variable's offset (byte-aligned variables only).
inline int64_t readImage(const uint8_t* image, const ecat::VarInfo& v)
{
    uint64_t u = 0;
    for (uint32_t i = 0; i < v.bitSize / 8; ++i) u |= static_cast<uint64_t>(image[v.bitOffset / 8 + i]) << (8 * i);
    if (v.bitSize < 64 && (v.dataType == 2 || v.dataType == 3 || v.dataType == 4)) {
        const uint64_t sign = uint64_t(1) << (v.bitSize - 1);
        return static_cast<int64_t>((u ^ sign) - sign);
    }
    return static_cast<int64_t>(u);
}

inline void writeImage(uint8_t* image, const ecat::VarInfo& v, int64_t value)
{
    const uint64_t u = static_cast<uint64_t>(value);
    for (uint32_t i = 0; i < v.bitSize / 8; ++i) image[v.bitOffset / 8 + i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace ecattest
