/*
 * Drives the pulse, PWM, CAN and encoder functions of the IO layer. The front functions pick a
 * device from the configured pulse type, the presence of the EXIO box and the type name of the
 * first IO slave, then hand over to the board operations. PWM, pulse enable and encoder go through
 * the slave's mapped variables, while CAN goes through 4-byte SDO transfers via the replaceable
 * g_sdo pair. The duty of each slave is kept in g_duty, because the board stores a high time that
 * must be recomputed when the period changes. The table and g_sdo are shared without a lock.
 */
#include "io/pulse_io.h"

#include <string>

#include "ethercat/ec_app.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "io/exio_image.h"
#include "io/logical_io.h"
#include "io/serial_io.h"

namespace {

constexpr int kMaxIoSlaves = 64;
constexpr uint16_t kCanObject = 0x8000;
// About 15.26 Hz, the frequency whose period is 65535 microseconds, the largest 16-bit count.
constexpr double kMinPwmFrequency = 1000000.0 / 65535.0;

// Last requested duty in percent, by 0-based slave index. IoBoard_PWM_SetFreq reads it to keep the
// duty across a change of frequency.
double g_duty[kMaxIoSlaves] = {};

int sdoWrite(int slave, uint16_t index, uint8_t subIndex, uint32_t value)
{
    // Lowest byte first: 0x12345678 goes out as 78 56 34 12. sdoRead puts the bytes together in
    // the same order.
    uint8_t d[4] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
                    static_cast<uint8_t>((value >> 16) & 0xFF), static_cast<uint8_t>(value >> 24)};
    return ecatSetSDO(slave, index, subIndex, d, 4);
}

int sdoRead(int slave, uint16_t index, uint8_t subIndex, uint32_t& value)
{
    uint8_t d[4] = {0, 0, 0, 0};
    const int r = ecatGetSDO(slave, index, subIndex, d, 4, 0);
    value = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16 |
            static_cast<uint32_t>(d[3]) << 24;
    return r;
}

IoBoardSdo g_sdo{sdoWrite, sdoRead};

const std::string& pulseType() { return StartupStatus::get().ioLayer.pulseKind; }

// The index is 0-based. An index outside the list gives nullptr, so callers test the result before
// using it.
SlaveHandle* ioSlave(int index)
{
    const std::vector<SlaveHandle*>& slaves = ioLayerState().ioSlaves;
    if (index < 0 || static_cast<size_t>(index) >= slaves.size()) return nullptr;
    return slaves[static_cast<size_t>(index)];
}

// Without an IO slave the name is empty, so firstIs is false for the board names compared here.
std::string firstType()
{
    const SlaveHandle* h = ioSlave(0);
    return h ? h->getTypeName() : std::string();
}

bool firstIs(const char* type) { return firstType() == type; }

// Both variables must be mapped, since a change of frequency writes the period and the high time
// together.
bool pwmMapped(const SlaveHandle* h) { return h && !h->isNullPWM_Period() && !h->isNullPWM_Duty(); }

// The CAN object of the first IO slave, reached by SDO only on a bus slave.
struct CanPort {
    bool bus = false;
    int slave = 0;
    uint16_t index = kCanObject;
};

// With no slave, a simulated one or no slave object, bus stays false: canWrite then sends nothing
// and canRead gives 0.
CanPort canPort()
{
    CanPort p;
    const SlaveHandle* h = ioSlave(0);
    if (!h || h->isSimu() || !h->slave()) return p;
    const Slave::SlaveBase* s = h->slave();
    p.bus = true;
    p.slave = s->slaveIndex;
    // Each axis of a slave has its own copy of the object, objectStride apart: axis 1 with a
    // stride of 0x10 would use 0x8010.
    p.index = static_cast<uint16_t>(kCanObject + s->axisIndex * s->objectStride);
    return p;
}

void canWrite(uint8_t subIndex, uint32_t value)
{
    const CanPort p = canPort();
    if (p.bus) (void)g_sdo.write(p.slave, p.index, subIndex, value);
}

// The value starts at 0, which is what callers see when no transfer takes place. The transfer's
// result code is dropped.
uint32_t canRead(uint8_t subIndex)
{
    const CanPort p = canPort();
    uint32_t v = 0;
    if (p.bus) (void)g_sdo.read(p.slave, p.index, subIndex, v);
    return v;
}

// Writes 0 and then 1 to sub-index 1. The A4 board gets this after each change of its IDs or bit
// rate; on the A1 board the same sub-index holds the IDs, so this must not be called for it.
void canRestartA4()
{
    canWrite(1, 0);
    canWrite(1, 1);
}

uint32_t littleEndian(const uint8_t* d)
{
    return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16 |
           static_cast<uint32_t>(d[3]) << 24;
}

void putLittleEndian(uint8_t* d, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void setIoBoardSdo(const IoBoardSdo& sdo) { g_sdo = sdo; }

void resetIoBoardSdo() { g_sdo = IoBoardSdo{sdoWrite, sdoRead}; }

void resetPulseIo()
{
    for (double& d : g_duty) d = 0;
}

// ---------------------------------------------------------------- EtherCAT boards

void HuaTai_Pulse_Enable(bool on)
{
    SlaveHandle* h = ioSlave(0);
    if (h && !h->isNullPulseOutEnable()) h->setPulseOutEnable(on ? 'F' : 'D');
}

void HuaTai_Pulse_Freq(int frequency)
{
    SlaveHandle* h = ioSlave(0);
    if (h && !h->isNullPulseOutFreq()) h->setPulseOutFreq(frequency);
}

int IoBoard_PWM_SetFreq(int slave, double frequency)
{
    SlaveHandle* h = ioSlave(slave);
    if (!pwmMapped(h)) return 0;
    // The period is a 16-bit count of microseconds.
    if (!(frequency >= kMinPwmFrequency)) {
        log_e("io", "PWM频率%f超出范围(%f..1000000)", frequency, kMinPwmFrequency);
        return 0;
    }
    // At 50 Hz the period is 20000 us; with a stored duty of 25 percent the high time becomes 5000
    // us.
    const double periodUs = 1000000.0 / frequency;
    h->setPWM_Period(static_cast<int32_t>(periodUs) & 0xFFFF);
    // Slaves beyond the table have no remembered duty and get a high time of 0.
    const double duty = slave < kMaxIoSlaves ? g_duty[slave] : 0;
    h->setPWM_Duty(static_cast<int32_t>(duty / 100 * periodUs) & 0xFFFF);
    return 1;
}

int IoBoard_PWM_SetDuty(int slave, double percent)
{
    SlaveHandle* h = ioSlave(slave);
    if (!pwmMapped(h)) return 0;
    // The high time never exceeds the period (a count above 16 bits would wrap).
    if (!(percent >= 0)) percent = 0;
    if (percent > 100) percent = 100;
    // Stored even while the period is still 0. The high time written below is then 0, and the next
    // IoBoard_PWM_SetFreq applies the stored duty.
    if (slave < kMaxIoSlaves) g_duty[slave] = percent;
    // The cast reads the period as unsigned, so periods above 32767 us do not turn negative.
    h->setPWM_Duty(static_cast<int32_t>(static_cast<uint16_t>(h->getPWM_Period()) * percent / 100) & 0xFFFF);
    return 1;
}

double IoBoard_PWM_GetFreq(int slave)
{
    const SlaveHandle* h = ioSlave(slave);
    if (!pwmMapped(h)) return 0;
    const int period = static_cast<uint16_t>(h->getPWM_Period());
    // Integer division gives whole hertz: a period of 16666 us reads back as 60.
    return period == 0 ? 0 : 1000000 / period;
}

double IoBoard_PWM_GetDuty(int slave)
{
    const SlaveHandle* h = ioSlave(slave);
    if (!pwmMapped(h)) return 0;
    const int period = static_cast<uint16_t>(h->getPWM_Period());
    const double duty = static_cast<uint16_t>(h->getPWM_Duty()) * 100.0;
    return period == 0 ? duty : duty / period;
}

int IoBoard_Encoder_Read(int slave)
{
    const SlaveHandle* h = ioSlave(slave);
    if (!h) return 0;
    // The A4 board has a 32-bit counter. For other boards the 16-bit value is widened as unsigned,
    // so a stored -1 reads as 65535. An unmapped counter reads 0.
    if (h->getTypeName() == "KORVAL_IO_A4") return h->isNullEncodorValue_32Bit() ? 0 : h->getEncodorValue_32Bit();
    return h->isNullEncodorValue_16Bit() ? 0 : static_cast<uint16_t>(h->getEncodorValue_16Bit());
}

bool IoBoard_CAN_Available()
{
    if (ControllerState::get().m_startupError.load() != 0 || ioLayerState().ioSlaves.empty()) return false;
    return firstIs("KORVAL_IO_A1") || firstIs("KORVAL_IO_A4");
}

void IoBoard_CAN_SetID(int recvId, int sendId)
{
    if (!IoBoard_CAN_Available()) return;
    if (firstIs("KORVAL_IO_A1")) {
        // The A1 board takes both IDs in one word, receive ID in the upper half: 0x123 and 0x456
        // give 0x01230456. The mask keeps a negative send ID out of the upper half.
        canWrite(1, static_cast<uint32_t>(recvId) * 65536u + (static_cast<uint32_t>(sendId) & 0xFFFFu));
    } else {
        // The A4 board has a sub-index for each ID, and the restart follows once both are written.
        canWrite(9, static_cast<uint32_t>(sendId));
        canWrite(10, static_cast<uint32_t>(recvId));
        canRestartA4();
    }
}

void IoBoard_CAN_SetBaudRate(unsigned bitRate)
{
    // The lower limit also keeps a rate of 0 away from the division below.
    if (!IoBoard_CAN_Available() || bitRate < 1000) return;
    // The divider sits from bit 12 upwards over the fixed bits 0x650: 500000 gives 42000000 /
    // 7000000 = 6, hence 0x6650.
    canWrite(2, ((42000000u / (bitRate * 14u)) & 0xFFFFu) * 4096u | 0x650u);
    if (firstIs("KORVAL_IO_A4")) canRestartA4();
}

int IoBoard_CAN_GetRecvCount()
{
    if (!IoBoard_CAN_Available()) return 0;
    // Sub-index 4 holds two counters: received frames in the top byte, sent frames in the lower 24
    // bits. 0x05000012 means 5 received and 18 sent.
    return static_cast<int>(canRead(4) >> 24);
}

void IoBoard_CAN_Read(uint8_t data[8])
{
    // Cleared first, so the caller gets eight zeros when no CAN board is available.
    for (int i = 0; i < 8; ++i) data[i] = 0;
    if (!IoBoard_CAN_Available()) return;
    putLittleEndian(data, canRead(7));
    putLittleEndian(data + 4, canRead(8));
}

void IoBoard_CAN_SetLength(unsigned length)
{
    // A length outside 1 to 8 is ignored and the board keeps the previous one.
    if (!IoBoard_CAN_Available() || length < 1 || length > 8) return;
    canWrite(3, length);
}

void IoBoard_CAN_Trigger()
{
    if (!IoBoard_CAN_Available()) return;
    uint32_t v = canRead(4) + 1;
    // Once the send counter passes 0xFFFFF it restarts at 0 while the receive count stays:
    // 0x050FFFFF becomes 0x05000000.
    if ((v & 0xFFFFFFu) > 0xFFFFFu) v &= 0xFF000000u;
    canWrite(4, v);
}

void IoBoard_CAN_Write(int length, const uint8_t data[8])
{
    if (!IoBoard_CAN_Available()) return;
    // Length and both data words are written before the trigger, which raises the send counter
    // last.
    IoBoard_CAN_SetLength(static_cast<unsigned>(length));
    canWrite(5, littleEndian(data));
    canWrite(6, littleEndian(data + 4));
    IoBoard_CAN_Trigger();
}

void IoBoard_CAN_AddSendCount(int n)
{
    if (!IoBoard_CAN_Available()) return;
    canWrite(4, canRead(4) + static_cast<uint32_t>(n));
}

int IoBoard_CAN_GetSendCount()
{
    if (!IoBoard_CAN_Available()) return 0;
    return static_cast<int>(canRead(4) & 0xFFFFFFu);
}

// ---------------------------------------------------------------- front functions

void IO_Pulse_Out_Enable(bool on)
{
    log_i("io", "设置脉冲使能为 %d", on ? 1 : 0);
    const std::string& type = pulseType();
    if (type == "HUATAI_PWM")
        HuaTai_Pulse_Enable(on);
    else if (type == "XYL_PWM")
        (void)IO_Extension_Tty_XY_LPWM_setPWMDuty(on ? 50 : 100);
}

void IO_Pulse_Out_Freq(int frequency)
{
    log_i("io", "设置脉冲频率为 %d", frequency);
    const std::string& type = pulseType();
    if (type == "HUATAI_PWM")
        HuaTai_Pulse_Freq(frequency);
    else if (type == "XYL_PWM" && frequency > 0)
        (void)IO_Extension_Tty_XY_LPWM_setPWMFreq(static_cast<unsigned>(frequency));
}

void IO_Pulse_Out(int frequency, int count)
{
    const std::string& type = pulseType();
    if (frequency <= 0 || count < 0) {
        log_e("io", "IO_Pulse_Out type is = %s, refused: frequency %d, count %d", type.c_str(), frequency, count);
        return;
    }
    // Duration of the train in milliseconds: 100 pulses at 1000 Hz give 100. The division is done
    // in double, as an integer quotient would be 0 here.
    const unsigned t = static_cast<unsigned>(static_cast<double>(count) / frequency * 1000);
    log_i("io", "IO_Pulse_Out type is = %s,time=%d", type.c_str(), static_cast<int>(t));
    if (type == "HUATAI_PWM") {
        IO_Pulse_Out_Enable(true);
        IO_Pulse_Out_Freq(frequency);
        sleepMs(2 * t);
        IO_Pulse_Out_Enable(false);
    } else if (type == "PLC_PWM") {
        (void)plcOutputPWM(frequency, count);
    } else if (type == "XYL_PWM") {
        // The frequency is sent and given 100 ms before the output is switched on, so the train
        // does not start at the old frequency.
        IO_Pulse_Out_Freq(frequency);
        sleepMs(100);
        IO_Pulse_Out_Enable(true);
        sleepMs(t);
        IO_Pulse_Out_Enable(false);
    } else if (type == "KORVAL_PWM" && firstIs("KORVAL_IO_A1_PWM")) {
        (void)IoBoard_PWM_SetDuty(0, 50);
        // A refused frequency skips the wait. The duty is set to 0 either way, which also clears
        // the remembered duty, so a later IO_PWM_Out_Freq gives no high time until a duty is set
        // again.
        if (IoBoard_PWM_SetFreq(0, frequency) == 1) sleepMs(t);
        (void)IoBoard_PWM_SetDuty(0, 0);
    }
}

void IO_PWM_Out_Freq(double frequency)
{
    if (firstIs("KORVAL_IO_A1_PWM")) (void)IoBoard_PWM_SetFreq(0, frequency);
}

void IO_PWM_Out_Duty(double duty)
{
    if (firstIs("KORVAL_IO_A1_PWM")) (void)IoBoard_PWM_SetDuty(0, duty);
}

double IO_PWM_Get_Freq() { return firstIs("KORVAL_IO_A1_PWM") ? IoBoard_PWM_GetFreq(0) : 0; }

double IO_PWM_Get_Duty() { return firstIs("KORVAL_IO_A1_PWM") ? IoBoard_PWM_GetDuty(0) : 0; }

void IO_CAN_SetID(int recvId, int sendId)
{
    // The EXIO box takes precedence in all the CAN front functions; the board is used only when
    // the box is absent.
    if (ioLayerState().exioPresent)
        exio_can_set_id(recvId, sendId);
    else
        IoBoard_CAN_SetID(recvId, sendId);
}

void IO_CAN_SetBaudRate(int bitRate)
{
    if (ioLayerState().exioPresent)
        exio_can_set_baud(bitRate);
    else if (bitRate > 0)
        IoBoard_CAN_SetBaudRate(static_cast<unsigned>(bitRate));
}

int IO_CAN_GetRecvCount() { return ioLayerState().exioPresent ? exio_can_recv_count() : IoBoard_CAN_GetRecvCount(); }

void IO_CAN_Read(uint8_t data[8])
{
    if (ioLayerState().exioPresent)
        exio_can_read(data);
    else
        IoBoard_CAN_Read(data);
}

void IO_CAN_Write(int length, const uint8_t data[8])
{
    // The box's call has no length parameter, so length matters only for the board.
    if (ioLayerState().exioPresent)
        exio_can_write(data);
    else
        IoBoard_CAN_Write(length, data);
}

int IO_Encoder_Read()
{
    const IoLayerState& s = ioLayerState();
    if (s.exioPresent) return exio_get_counter(0);
    // The first slave must be one of the two CAN boards; other boards read 0 here even if they
    // have a counter mapped.
    if (s.ethercatIoPresent && (firstIs("KORVAL_IO_A1") || firstIs("KORVAL_IO_A4"))) return IoBoard_Encoder_Read(0);
    return 0;
}

int Encoder_IO_Read_In() { return IO_Encoder_Read(); }
