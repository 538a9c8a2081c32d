#include "platform/ecat/sim_slave.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ecat/image_word.h"
#include "platform/os_thread.h"

namespace ecat {

namespace {

constexpr uint16_t kAxisStride = 0x800;
constexpr int kMaxAxes = 8;
constexpr int kHomingCycles = 10;
// The drive's own brake control: a record in 0x2193:2 whose first byte is 2 puts the brake
// under 0x2194, which opens it with 2 (the brake check at power-on). An axis held by its
// brake does not follow its target; its torque (per mille of rated) rises each cycle
// towards the target until the target is taken back to where the axis stands.
constexpr uint16_t kBrakeRecordObject = 0x2193;
constexpr uint8_t kBrakeRecordBytes = 10;
constexpr uint16_t kBrakeObject = 0x2194;
constexpr int kBrakeOpen = 2;
constexpr int kBrakedTorqueRise = 20;
constexpr int kMaxTorque = 3000;
// Drives of this vendor detect collisions themselves: status bit 8 while the torque is over
// the CollisionThreshold (0 standing for 1300) and control-word bit 4 does not switch it off.
constexpr uint32_t kCollisionVendorId = 0x99;
constexpr int kDefaultCollisionThreshold = 1300;
constexpr uint16_t kCollisionBit = 0x0100;
constexpr uint16_t kCollisionOff = 0x0010;
// A drive that loses its cyclic commands while enabled reports a communication error.
constexpr uint16_t kCommLossErrorCode = 0x8130;
constexpr uint32_t kDriveDeviceType = 0x00020192;  // CiA 402 servo drive
// The in-house IO boards A1 and A4 carry a CAN port in object 0x8000 (reached by SDO).
constexpr uint32_t kKorvalVendorId = 0x00000B95;
constexpr uint32_t kKorvalA1Product = 0x521;
constexpr uint32_t kKorvalA4Product = 0x519;
constexpr uint16_t kCanObject = 0x8000;
constexpr uint8_t kCanSubindexes = 10;
// The welding machine on the bus: command bytes in 0x7010, status bytes in 0x6000 (one
// subindex each, from 1). Command byte 0 bit 0 strikes, bytes 4-5 the current (500 A full
// scale), 6-7 the voltage trim (-5..5 V); status byte 0 bit 0 the arc, byte 1 the fault, bytes
// 4-5 the voltage (100 V full scale), 6-7 the current (1000 A full scale).
constexpr uint32_t kWelderVendorId = 0x8;
constexpr uint32_t kWelderProduct = 0x9252;
constexpr uint16_t kWelderOutObject = 0x7010;
constexpr uint16_t kWelderInObject = 0x6000;
constexpr double kWelderArcVoltage = 20.0;

void watchWelderPanel(const std::string& path);

// The weld link's tasks' priority, which the welder's panel is read at: a test plays the
// measured current through it, at times from the torch's position as it moves. At a normal
// priority a loaded machine's real-time tasks held the watcher up for a second, and the welder
// measured a current its panel had long changed.
constexpr uint32_t kWelderPanelPriority = 84;

// A panel's watcher on a stack of its own size: a default thread stack is 8 MB, all of it
// resident in the controller's locked memory. File streams and a small table: 64 KB.
void startWatcher(const char* name, void (*watch)(const std::string&), const std::string& path,
                  uint32_t priorityWord = 0)
{
    struct Watch {
        void (*watch)(const std::string&);
        std::string path;
    };
    os::ThreadParams params;
    params.name = name;
    params.stackSize = 65536;
    params.priorityWord = priorityWord;
    const os::ThreadEntry entry = [](void* arg) -> void* {
        const std::unique_ptr<Watch> w(static_cast<Watch*>(arg));
        w->watch(w->path);
        return nullptr;
    };
    auto* w = new Watch{watch, path};
    if (!os::Thread::start(params, entry, w)) delete w;
}

// The tuning and motor objects that the shipped servo parameter presets name, per axis, with
// the values of a typical 750 W drive, so that the servo page reads what a drive would show.
struct TuningObject {
    uint16_t index;
    uint8_t size;
    uint16_t dataType;
    int64_t value;
};
constexpr TuningObject kTuningObjects[] = {
    {0x2003, 4, 4, 0},    {0x2009, 4, 4, 0x0101}, {0x202C, 4, 4, 0x0003}, {0x203A, 2, 3, 100},   {0x203C, 4, 4, 0},
    {0x203E, 2, 3, 100},  {0x2040, 4, 4, 1000},   {0x2041, 4, 4, 0},      {0x2042, 4, 4, 1000},  {0x2043, 4, 4, 10000},
    {0x2044, 4, 4, 1000}, {0x2045, 4, 4, 10000},  {0x2046, 4, 4, 1000},   {0x2047, 4, 4, 10000}, {0x2048, 4, 4, 1000},
    {0x2049, 4, 4, 1000}, {0x204E, 4, 4, 1000},   {0x2067, 2, 3, 50},     {0x206B, 4, 4, 1000},  {0x2076, 2, 3, 17},
    {0x2077, 2, 3, 16},   {0x2093, 4, 4, 0x0001}, {0x20C0, 4, 4, 750},    {0x20C1, 2, 3, 0},     {0x20C2, 4, 4, 3000},
    {0x20C3, 4, 4, 1200}, {0x20C4, 4, 4, 5000},   {0x20C5, 4, 4, 1300},   {0x20C6, 4, 4, 40},    {0x20C7, 2, 3, 5},
    {0x2232, 2, 3, 100},  {0x2233, 2, 3, 100},    {0x2234, 4, 4, 3200},   {0x6072, 2, 6, 3000},  {0x6073, 2, 6, 3000},
};
// Store parameters ("save" as four characters starts it).
constexpr uint16_t kStoreObject = 0x1010;

uint32_t odKey(uint16_t index, uint8_t subIndex) { return static_cast<uint32_t>(index) << 8 | subIndex; }

bool isSigned(uint16_t dataType) { return dataType == 2 || dataType == 3 || dataType == 4 || dataType == 0x15; }

uint16_t statusBase(DriveState s)
{
    switch (s) {
    case DriveState::SWITCH_ON_DISABLED: return 0x0040;
    case DriveState::READY_TO_SWITCH_ON: return 0x0031;
    case DriveState::SWITCHED_ON: return 0x0033;
    case DriveState::OPERATION_ENABLED: return 0x0037;
    case DriveState::QUICK_STOP_ACTIVE: return 0x0017;
    case DriveState::FAULT: return 0x0008;
    }
    return 0;
}

}  // namespace

int64_t OdEntry::get() const
{
    const uint64_t u = getU();
    if (!isSigned(dataType) || size == 0 || size >= 8) return static_cast<int64_t>(u);
    const uint64_t sign = uint64_t(1) << (size * 8 - 1);
    return static_cast<int64_t>((u ^ sign) - sign);
}

uint64_t OdEntry::getU() const
{
    uint64_t v = 0;
    for (int i = (size < 8 ? size : 8) - 1; i >= 0; --i) v = v << 8 | bytes[i];
    return v;
}

void OdEntry::set(int64_t value)
{
    uint64_t u = static_cast<uint64_t>(value);
    for (int i = 0; i < size && i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(u & 0xFF);
        u >>= 8;
    }
}

namespace {

// Every image access is a relaxed atomic on the aligned 64-bit word around it (image_word.h);
// an entry spread over two words (or longer than one) goes one word's part at a time.

// Bits [start, start + n) of a little-endian value, n at most 64.
uint64_t valueBitsAt(const uint8_t* value, uint32_t start, uint32_t n)
{
    const uint32_t first = start / 8;
    const uint32_t last = (start + n - 1) / 8;
    const int skip = static_cast<int>(start % 8);
    uint64_t v = 0;
    for (uint32_t i = first; i <= last; ++i) {
        const int s = static_cast<int>(8 * (i - first)) - skip;
        v |= s >= 0 ? uint64_t(value[i]) << s : uint64_t(value[i]) >> -s;
    }
    return v & lowMask(n);
}

// Sets bits [start, start + n) of a little-endian value; the value's other bits stay.
void setValueBitsAt(uint8_t* value, uint32_t start, uint32_t n, uint64_t bits)
{
    if (start % 8 == 0 && n % 8 == 0) {  // whole bytes, as most entries are
        for (uint32_t i = 0; i < n / 8; ++i) value[start / 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
        return;
    }
    for (uint32_t done = 0; done < n;) {
        const uint32_t bit = start + done;
        const uint32_t inByte = bit % 8;
        const uint32_t take = std::min(8 - inByte, n - done);
        const uint8_t mask = static_cast<uint8_t>(((1u << take) - 1) << inByte);
        const uint8_t part = static_cast<uint8_t>(((bits >> done) << inByte) & mask);
        value[bit / 8] = static_cast<uint8_t>((value[bit / 8] & ~mask) | part);
        done += take;
    }
}

// The aligned word holding image bit bitOffset, the position of that bit in it, and how many
// of the next want bits lie in the same word.
uint64_t* wordAt(const uint8_t* image, uint32_t bitOffset, uint32_t want, uint32_t& shift, uint32_t& bits)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(image) + bitOffset / 8;
    shift = static_cast<uint32_t>(a & 7) * 8 + bitOffset % 8;
    bits = std::min(64 - shift, want);
    return reinterpret_cast<uint64_t*>(a & ~uintptr_t(7));
}

}  // namespace

void copyBitsToValue(const uint8_t* image, uint32_t bitOffset, uint32_t bitSize, uint8_t* value)
{
    for (uint32_t done = 0; done < bitSize;) {
        uint32_t shift = 0, n = 0;
        const uint64_t* w = wordAt(image, bitOffset + done, bitSize - done, shift, n);
        setValueBitsAt(value, done, n, (__atomic_load_n(w, __ATOMIC_RELAXED) >> shift) & lowMask(n));
        done += n;
    }
}

void copyValueToBits(const uint8_t* value, uint32_t bitSize, uint8_t* image, uint32_t bitOffset)
{
    for (uint32_t done = 0; done < bitSize;) {
        uint32_t shift = 0, n = 0;
        uint64_t* w = wordAt(image, bitOffset + done, bitSize - done, shift, n);
        storeImageBits(w, lowMask(n) << shift, valueBitsAt(value, done, n) << shift);
        done += n;
    }
}

SimSlave::SimSlave(const EniSlave& desc)
    : stationAddress(desc.stationAddress), m_desc(desc), m_vendorId(desc.vendorId), m_productCode(desc.productCode)
{
    add(0x1018, 0, 1, false, 5, 4);
    add(0x1018, 1, 4, false, 7, desc.vendorId);
    add(0x1018, 2, 4, false, 7, desc.productCode);
    add(0x1018, 3, 4, false, 7, desc.revision);
    add(0x1018, 4, 4, false, 7, desc.serial);

    int axes = 0;
    for (int k = 0; k < kMaxAxes; ++k) {
        bool mapped = false;
        for (const EniVar& v : desc.outputs)
            if (v.index == 0x6040 + k * kAxisStride) mapped = true;
        if (!mapped) break;
        axes = k + 1;
    }
    add(0x1000, 0, 4, false, 7, axes ? kDriveDeviceType : 0);
    if (axes) {
        add(kStoreObject, 0, 1, false, 5, 1);
        add(kStoreObject, 1, 4, true, 7, 1);
    }
    for (int k = 0; k < axes; ++k) {
        const uint16_t o = static_cast<uint16_t>(k * kAxisStride);
        Axis a;
        a.control = &add(0x6040 + o, 0, 2, true, 6);
        a.status = &add(0x6041 + o, 0, 2, false, 6, statusBase(DriveState::SWITCH_ON_DISABLED));
        a.mode = &add(0x6060 + o, 0, 1, true, 2, 8);
        a.modeDisplay = &add(0x6061 + o, 0, 1, false, 2, 8);
        a.actualPos = &add(0x6064 + o, 0, 4, false, 4);
        a.targetPos = &add(0x607A + o, 0, 4, true, 4);
        a.actualVel = &add(0x606C + o, 0, 4, false, 4);
        a.targetVel = &add(0x60FF + o, 0, 4, true, 4);
        a.errorCode = &add(0x603F + o, 0, 2, false, 6);
        a.homeOffset = &add(0x607C + o, 0, 4, true, 4);
        add(0x6071 + o, 0, 2, true, 3);
        a.torque = &add(0x6077 + o, 0, 2, false, 3);
        add(0x6078 + o, 0, 2, false, 3);
        add(0x6075 + o, 0, 4, true, 7, 1000);
        add(0x6076 + o, 0, 4, true, 7, 1000);
        add(0x6080 + o, 0, 4, true, 7, 5000);
        add(0x6081 + o, 0, 4, true, 7);
        a.threshold = &add(0x605A + o, 0, 2, true, 3);
        a.brakeRecord = &add(kBrakeRecordObject + o, 2, kBrakeRecordBytes, true, 0xA);
        a.brakeCommand = &add(kBrakeObject + o, 0, 2, true, 6);
        add(0x60B2 + o, 0, 2, true, 3);
        add(0x6098 + o, 0, 1, true, 2, 35);
        add(0x6099 + o, 0, 1, false, 5, 2);
        add(0x6099 + o, 1, 4, true, 7, 10000);
        add(0x6099 + o, 2, 4, true, 7, 1000);
        add(0x60FD + o, 0, 4, false, 7);
        // profile position, profile velocity, homing, CSP, CSV, CST
        add(0x6502 + o, 0, 4, false, 7, 0x1 | 0x4 | 0x20 | 0x80 | 0x100 | 0x200);
        for (const TuningObject& t : kTuningObjects)
            if (!find(static_cast<uint16_t>(t.index + o), 0))
                add(static_cast<uint16_t>(t.index + o), 0, t.size, true, t.dataType, t.value);
        m_axes.push_back(a);
    }

    if (desc.vendorId == kKorvalVendorId &&
        (desc.productCode == kKorvalA1Product || desc.productCode == kKorvalA4Product)) {
        add(kCanObject, 0, 1, false, 5, kCanSubindexes);
        // 7 and 8 hold the last received frame: the board writes them, a test sets them.
        for (uint8_t sub = 1; sub <= kCanSubindexes; ++sub) add(kCanObject, sub, 4, sub != 7 && sub != 8, 7);
    }

    // Every mapped entry exists in the dictionary, outputs writable, inputs read-only.
    const bool welder = desc.vendorId == kWelderVendorId && desc.productCode == kWelderProduct;
    for (const EniVar& v : desc.outputs) {
        OdEntry* e = find(v.index, v.subIndex);
        if (!e) e = &add(v.index, v.subIndex, static_cast<uint8_t>((v.bitSize + 7) / 8), true, v.dataType);
        m_outLinks.push_back({e, v.bitOffset, std::min<uint32_t>(v.bitSize, e->size * 8u)});
        if (welder && v.index == kWelderOutObject && v.subIndex == m_weldOut.size() + 1) m_weldOut.push_back(e);
    }
    for (const EniVar& v : desc.inputs) {
        OdEntry* e = find(v.index, v.subIndex);
        if (!e) e = &add(v.index, v.subIndex, static_cast<uint8_t>((v.bitSize + 7) / 8), false, v.dataType);
        m_inLinks.push_back({e, v.bitOffset, std::min<uint32_t>(v.bitSize, e->size * 8u)});
        if (welder && v.index == kWelderInObject && v.subIndex == m_weldIn.size() + 1) m_weldIn.push_back(e);
    }
    if (welder) {
        static std::once_flag watching;
        std::call_once(watching, [] {
            const char* path = std::getenv("ROBOTD_SIM_WELDER");
            if (path != nullptr && *path != '\0')
                startWatcher("SimWelderPanel", watchWelderPanel, path, kWelderPanelPriority);
        });
    }
}

OdEntry& SimSlave::add(uint16_t index, uint8_t subIndex, uint8_t size, bool writable, uint16_t dataType, int64_t value)
{
    OdEntry& e = m_od[odKey(index, subIndex)];
    e.size = size > sizeof e.bytes ? static_cast<uint8_t>(sizeof e.bytes) : size;
    e.writable = writable;
    e.dataType = dataType;
    e.set(value);
    return e;
}

void SimSlave::setIdentity(uint32_t vendorId, uint32_t productCode)
{
    m_vendorId = vendorId;
    m_productCode = productCode;
    find(0x1018, 1)->set(vendorId);
    find(0x1018, 2)->set(productCode);
}

OdEntry* SimSlave::find(uint16_t index, uint8_t subIndex)
{
    auto it = m_od.find(odKey(index, subIndex));
    return it == m_od.end() ? nullptr : &it->second;
}

const OdEntry* SimSlave::find(uint16_t index, uint8_t subIndex) const
{
    auto it = m_od.find(odKey(index, subIndex));
    return it == m_od.end() ? nullptr : &it->second;
}

namespace {

// The cycle's copies of an entry of at most 64 bits in a word-aligned image: the entry's
// bytes as one little-endian number, the image as its words (the entry in one or two of them).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "image words and entry bytes are little-endian");
static_assert(sizeof(OdEntry::bytes) >= 8, "an entry's bytes hold a whole word");

void entryToWords(const OdEntry& e, uint32_t bitOffset, uint32_t bitSize, uint8_t* image)
{
    uint64_t v = 0;
    std::memcpy(&v, e.bytes, sizeof v);
    v &= lowMask(bitSize);
    uint64_t* w = reinterpret_cast<uint64_t*>(image) + bitOffset / 64;
    const uint32_t shift = bitOffset % 64;
    storeImageBits(w, lowMask(bitSize) << shift, v << shift);
    if (shift + bitSize > 64) storeImageBits(w + 1, lowMask(shift + bitSize - 64), v >> (64 - shift));
}

void wordsToEntry(const uint8_t* image, uint32_t bitOffset, uint32_t bitSize, OdEntry& e)
{
    const uint64_t* w = reinterpret_cast<const uint64_t*>(image) + bitOffset / 64;
    const uint32_t shift = bitOffset % 64;
    uint64_t v = __atomic_load_n(w, __ATOMIC_RELAXED) >> shift;
    if (shift + bitSize > 64) v |= __atomic_load_n(w + 1, __ATOMIC_RELAXED) << (64 - shift);
    uint64_t old = 0;
    std::memcpy(&old, e.bytes, sizeof old);
    // Bits above the size in the entry's last byte stay as they are.
    const uint64_t merged = (old & ~lowMask(bitSize)) | (v & lowMask(bitSize));
    std::memcpy(e.bytes, &merged, (bitSize + 7) / 8);
}

bool wordAligned(const uint8_t* image) { return (reinterpret_cast<uintptr_t>(image) & 7) == 0; }

}  // namespace

void SimSlave::takeOutputs(const uint8_t* image, uint32_t imageBytes)
{
    const bool aligned = wordAligned(image);
    for (const Link& l : m_outLinks) {
        if (l.bitOffset + l.bitSize > imageBytes * 8u) continue;
        if (aligned && l.bitSize <= 64)
            wordsToEntry(image, l.bitOffset, l.bitSize, *l.entry);
        else
            copyBitsToValue(image, l.bitOffset, l.bitSize, l.entry->bytes);
    }
}

void SimSlave::giveInputs(uint8_t* image, uint32_t imageBytes) const
{
    const bool aligned = wordAligned(image);
    for (const Link& l : m_inLinks) {
        if (l.bitOffset + l.bitSize > imageBytes * 8u) continue;
        if (aligned && l.bitSize <= 64)
            entryToWords(*l.entry, l.bitOffset, l.bitSize, image);
        else
            copyValueToBits(l.entry->bytes, l.bitSize, image, l.bitOffset);
    }
}

void SimSlave::step(uint32_t cycleUs)
{
    for (Axis& a : m_axes) stepAxis(a, cycleUs);
    if (!m_weldOut.empty() || !m_weldIn.empty()) stepWelder();
}

void SimSlave::stepWelder()
{
    SimWelderPanel& panel = simWelderPanel();
    auto outByte = [this](size_t i) { return i < m_weldOut.size() ? static_cast<unsigned>(m_weldOut[i]->getU()) : 0U; };
    auto setIn = [this](size_t i, unsigned v) {
        if (i < m_weldIn.size()) m_weldIn[i]->set(static_cast<int64_t>(v & 0xFF));
    };
    const bool arc = (outByte(0) & 1U) != 0 && panel.strikes.load();
    // The arc's current follows the command unless the test sets what it measures.
    const int measured = panel.arcCurrent.load();
    const unsigned currentRaw = !arc ? 0
                                : measured >= 0
                                    ? static_cast<unsigned>(std::lround(std::min(measured, 1000) * 65535.0 / 1000.0))
                                    : (outByte(4) | outByte(5) << 8) / 2;
    const double trim = (outByte(6) | outByte(7) << 8) * 10.0 / 65535.0 - 5.0;
    const unsigned voltageRaw =
        arc ? static_cast<unsigned>(std::lround((kWelderArcVoltage + trim) * 65535.0 / 100.0)) : 0;
    setIn(0, arc ? 1 : 0);
    setIn(1, static_cast<unsigned>(panel.fault.load()));
    setIn(4, voltageRaw & 0xFF);
    setIn(5, voltageRaw >> 8);
    setIn(6, currentRaw & 0xFF);
    setIn(7, currentRaw >> 8);
    const size_t outs = std::min<size_t>(m_weldOut.size(), SimWelderPanel::kBytes);
    const size_t ins = std::min<size_t>(m_weldIn.size(), SimWelderPanel::kBytes);
    for (size_t i = 0; i < outs; ++i) panel.out[i].store(static_cast<uint8_t>(m_weldOut[i]->getU()));
    for (size_t i = 0; i < ins; ++i) panel.in[i].store(static_cast<uint8_t>(m_weldIn[i]->getU()));
    panel.outCount.store(static_cast<int>(outs));
    panel.inCount.store(static_cast<int>(ins));
    uint8_t now[12] = {};
    for (size_t i = 0; i < outs && i < sizeof now; ++i) now[i] = static_cast<uint8_t>(m_weldOut[i]->getU());
    if (std::memcmp(now, panel.lastOut, sizeof now) != 0) {
        std::memcpy(panel.lastOut, now, sizeof now);
        const unsigned head = panel.changeHead.load(std::memory_order_relaxed);
        if (head - panel.changeTail.load(std::memory_order_acquire) < SimWelderPanel::kRing) {
            SimWelderPanel::Change& c = panel.changes[head % SimWelderPanel::kRing];
            c.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
            std::memcpy(c.out, now, sizeof now);
            panel.changeHead.store(head + 1, std::memory_order_release);
        }
    }
}

SimDrivePanel& simDrivePanel()
{
    static auto* const panel = new SimDrivePanel;  // the watcher runs until the process ends
    return *panel;
}

namespace {

void watchSimDrives(const std::string& path)
{
    SimDrivePanel& panel = simDrivePanel();
    for (;;) {
        bool held[SimDrivePanel::kSlaves][SimDrivePanel::kAxes] = {};
        std::ifstream in(path);
        std::string word;
        long slave = 0, axis = 0;
        while (in >> word >> slave >> axis)
            if (word == "withhold" && slave >= 0 && static_cast<size_t>(slave) < SimDrivePanel::kSlaves && axis >= 0 &&
                axis < SimDrivePanel::kAxes)
                held[slave][axis] = true;
        for (size_t i = 0; i < SimDrivePanel::kSlaves; ++i)
            for (int k = 0; k < SimDrivePanel::kAxes; ++k) panel.withheld[i][k].store(held[i][k]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

void watchSimDrivesOnce()
{
    static std::once_flag watching;
    std::call_once(watching, [] {
        const char* path = std::getenv("ROBOTD_SIM_DRIVES");
        if (path != nullptr && *path != '\0') startWatcher("SimDrivePanel", watchSimDrives, path);
    });
}

void SimSlave::withholdOperation(int axis, bool on)
{
    if (axis >= 0 && axis < static_cast<int>(m_axes.size())) m_axes[static_cast<size_t>(axis)].withheld = on;
}

SimWelderPanel& simWelderPanel()
{
    static auto* const panel = new SimWelderPanel;  // the watcher runs until the process ends
    return *panel;
}

namespace {

std::string welderPanelText(const SimWelderPanel& panel)
{
    std::string text = "out";
    char hex[4];
    for (int i = 0; i < panel.outCount.load(); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", panel.out[i].load());
        text += hex;
    }
    text += "\nin";
    for (int i = 0; i < panel.inCount.load(); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", panel.in[i].load());
        text += hex;
    }
    return text + "\n";
}

void readWelderControl(const std::string& path, SimWelderPanel& panel)
{
    std::ifstream in(path);
    if (!in) return;
    std::string word;
    long value = 0;
    while (in >> word >> value) {
        if (word == "fault")
            panel.fault.store(static_cast<int>(value & 0xFF));
        else if (word == "strike")
            panel.strikes.store(value != 0);
        else if (word == "current")
            panel.arcCurrent.store(static_cast<int>(value < 0 ? -1 : value));
    }
}

void watchWelderPanel(const std::string& path)
{
    SimWelderPanel& panel = simWelderPanel();
    const std::string temp = path + ".tmp";
    const std::string log = path + ".log";
    std::string shown;
    for (;;) {
        readWelderControl(path + ".ctl", panel);
        const std::string text = welderPanelText(panel);
        if (text != shown) {
            std::FILE* f = std::fopen(temp.c_str(), "w");
            if (f != nullptr) {
                const bool written = std::fputs(text.c_str(), f) >= 0;
                if (std::fclose(f) == 0 && written && std::rename(temp.c_str(), path.c_str()) == 0) shown = text;
            }
        }
        const unsigned head = panel.changeHead.load(std::memory_order_acquire);
        unsigned tail = panel.changeTail.load(std::memory_order_relaxed);
        if (tail != head) {
            if (std::FILE* history = std::fopen(log.c_str(), "a")) {
                for (; tail != head; ++tail) {
                    const SimWelderPanel::Change& c = panel.changes[tail % SimWelderPanel::kRing];
                    std::fprintf(history, "%lld out", c.ms);
                    for (uint8_t b : c.out) std::fprintf(history, " %02X", b);
                    std::fputc('\n', history);
                }
                std::fclose(history);
            }
            panel.changeTail.store(tail, std::memory_order_release);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

void SimSlave::commLost()
{
    for (Axis& a : m_axes)
        if (a.state == DriveState::OPERATION_ENABLED || a.state == DriveState::QUICK_STOP_ACTIVE)
            enterFault(a, kCommLossErrorCode);
}

bool SimSlave::injectFault(int axis, uint16_t errorCode)
{
    if (axis < 0 || axis >= axisCount()) return false;
    enterFault(m_axes[axis], errorCode);
    return true;
}

bool SimSlave::setActualTorque(int axis, int64_t torque)
{
    if (axis < 0 || axis >= axisCount()) return false;
    m_axes[static_cast<size_t>(axis)].torque->set(torque);
    return true;
}

bool SimSlave::torqueModeCommand(int axis, int64_t& command) const
{
    if (axis < 0 || axis >= axisCount()) return false;
    const Axis& a = m_axes[static_cast<size_t>(axis)];
    if (a.state != DriveState::OPERATION_ENABLED || static_cast<int8_t>(a.mode->get()) != 10) return false;
    const uint16_t o = static_cast<uint16_t>(axis * kAxisStride);
    const OdEntry* target = find(static_cast<uint16_t>(0x6071 + o), 0);
    const OdEntry* offset = find(static_cast<uint16_t>(0x60B2 + o), 0);
    command = (target ? target->get() : 0) + (offset ? offset->get() : 0);
    return true;
}

bool SimSlave::moveActualPosition(int axis, int64_t delta, uint32_t cycleUs)
{
    if (axis < 0 || axis >= axisCount()) return false;
    Axis& a = m_axes[static_cast<size_t>(axis)];
    a.actualPos->set(static_cast<int32_t>(a.actualPos->get() + delta));
    a.actualVel->set(static_cast<int32_t>(delta * 1000000 / (cycleUs ? cycleUs : 1)));
    return true;
}

namespace {
std::atomic<SimTorqueSource> g_torqueSource{nullptr};
std::atomic<SimTorqueFollow> g_torqueFollow{nullptr};
}  // namespace

void setSimTorqueFollow(SimTorqueFollow follow) { g_torqueFollow.store(follow); }
SimTorqueFollow simTorqueFollow() { return g_torqueFollow.load(); }

void setSimTorqueSource(SimTorqueSource source) { g_torqueSource.store(source); }
SimTorqueSource simTorqueSource() { return g_torqueSource.load(); }

DriveState SimSlave::driveState(int axis) const
{
    if (axis < 0 || axis >= axisCount()) return DriveState::SWITCH_ON_DISABLED;
    return m_axes[axis].state;
}

bool SimSlave::takeNewFault(int& axis, uint16_t& errorCode)
{
    for (int k = 0; k < axisCount(); ++k) {
        if (!m_axes[k].newFault) continue;
        m_axes[k].newFault = false;
        axis = k;
        errorCode = static_cast<uint16_t>(m_axes[k].errorCode->getU());
        return true;
    }
    return false;
}

void SimSlave::enterFault(Axis& a, uint16_t code)
{
    a.state = DriveState::FAULT;
    a.errorCode->set(code);
    a.homingCycles = -1;
    a.newFault = true;
    a.status->set(statusBase(a.state));
    a.actualVel->set(0);
}

void SimSlave::stepAxis(Axis& a, uint32_t cycleUs)
{
    const uint16_t cw = static_cast<uint16_t>(a.control->getU());
    const bool resetEdge = (cw & 0x80) && !(a.lastControl & 0x80);
    const bool homingBit = cw & 0x10;
    const bool homingEdge = homingBit && !(a.lastControl & 0x10);
    a.lastControl = cw;

    using S = DriveState;
    if (a.state == S::FAULT) {
        if (resetEdge) {
            a.state = S::SWITCH_ON_DISABLED;
            a.errorCode->set(0);
        }
    } else if ((cw & 0x0002) == 0) {  // disable voltage
        a.state = S::SWITCH_ON_DISABLED;
    } else if ((cw & 0x0006) == 0x0002) {  // quick stop
        a.state = a.state == S::OPERATION_ENABLED || a.state == S::QUICK_STOP_ACTIVE ? S::QUICK_STOP_ACTIVE
                                                                                     : S::SWITCH_ON_DISABLED;
    } else if ((cw & 0x0087) == 0x0006) {  // shutdown
        a.state = S::READY_TO_SWITCH_ON;
    } else if ((cw & 0x008F) == 0x0007) {  // switch on / disable operation
        // Like the drives of the set-ups, a switch-on from switch-on disabled goes through
        // ready to switch on (the brake check enables its axes with 7 and 15 only).
        a.state = a.state == S::SWITCH_ON_DISABLED ? S::READY_TO_SWITCH_ON : S::SWITCHED_ON;
    } else if ((cw & 0x008F) == 0x000F) {  // enable operation, one state per cycle
        if (a.state == S::SWITCH_ON_DISABLED)
            a.state = S::READY_TO_SWITCH_ON;
        else if (a.state == S::READY_TO_SWITCH_ON)
            a.state = S::SWITCHED_ON;
        else if (a.state == S::SWITCHED_ON || a.state == S::QUICK_STOP_ACTIVE)
            a.state = S::OPERATION_ENABLED;
    }
    if (a.withheld && a.state == S::OPERATION_ENABLED) a.state = S::SWITCHED_ON;

    const int8_t mode = static_cast<int8_t>(a.mode->get());
    a.modeDisplay->set(mode);
    const int64_t actual = a.actualPos->get();
    uint16_t extra = 0x0200;  // remote
    int64_t torque = 0;
    if (a.state == S::OPERATION_ENABLED) {
        const bool braked = a.brakeRecord->bytes[0] == 2 && a.brakeCommand->get() != kBrakeOpen;
        if (mode == 8 && braked) {
            const int64_t target = a.targetPos->get();
            const int64_t held = a.torque->get();
            if (target > actual) torque = std::min<int64_t>(std::max<int64_t>(held, 0) + kBrakedTorqueRise, kMaxTorque);
            if (target < actual)
                torque = std::max<int64_t>(std::min<int64_t>(held, 0) - kBrakedTorqueRise, -kMaxTorque);
            a.actualVel->set(0);
            extra |= 0x1000;  // following, the target not reached
        } else if (mode == 8) {
            const int64_t target = a.targetPos->get();
            a.actualVel->set(static_cast<int32_t>((target - actual) * 1000000 / (cycleUs ? cycleUs : 1)));
            a.actualPos->set(static_cast<int32_t>(target));
            extra |= 0x1400;  // target reached, following the command value
        } else if (mode == 9) {
            const int64_t vel = a.targetVel->get();
            a.actualPos->set(static_cast<int32_t>(actual + vel * static_cast<int64_t>(cycleUs) / 1000000));
            a.actualVel->set(vel);
            extra |= 0x1000;
        } else if (mode == 6) {
            if (homingEdge) {
                a.homingCycles = kHomingCycles;
                a.homed = false;
            } else if (!homingBit) {
                a.homingCycles = -1;
            }
            if (a.homingCycles > 0 && --a.homingCycles == 0) {
                a.actualPos->set(a.homeOffset->get());
                a.homed = true;
                a.homingCycles = -1;
            }
            a.actualVel->set(0);
            if (a.homed) extra |= 0x1400;  // target reached, homing attained
        } else {
            a.actualVel->set(0);
        }
    } else {
        a.actualVel->set(0);
    }
    a.torque->set(torque);
    if (m_vendorId == kCollisionVendorId && a.state == S::OPERATION_ENABLED && (cw & kCollisionOff) == 0) {
        const int64_t limit = a.threshold->get() > 0 ? a.threshold->get() : kDefaultCollisionThreshold;
        if (torque > limit || -torque > limit) extra |= kCollisionBit;
    }
    a.status->set(statusBase(a.state) | (a.state == S::FAULT ? 0x0200 : extra));
}

}  // namespace ecat
