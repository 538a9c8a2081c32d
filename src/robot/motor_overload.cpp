// The accumulated motor overload of the drives, read where each maker keeps it.
#include <cmath>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "ethercat/ec_app.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "robot/axis_monitors.h"
#include "robot/robot.h"

namespace {

// Selects how overloadOf obtains the value. NONE makes it report 0.
enum class OverloadSource { NONE, PROCESS_DATA_OR_20A1, MT, HCFA };

// Names are compared whole, so a drive type that is not listed falls to NONE even if it differs
// from a listed one by a suffix.
OverloadSource sourceOf(const std::string& type)
{
    if (type == "DYNATRON_SERVO_R" || type == "DYNATRON_SERVO_RC" || type == "DYNATRON_SERVO_A8" ||
        type == "DYNATRON_SERVO_CS")
        return OverloadSource::PROCESS_DATA_OR_20A1;
    if (type == "MT_SERVO_CS") return OverloadSource::MT;
    if (type == "HCFA_SERVO_X3E" || type == "HCFA_SERVO_A2") return OverloadSource::HCFA;
    return OverloadSource::NONE;
}

// Four bytes, unsigned, at the object of the drive's channel; 0 when the drive has no
// dictionary (simulated) or the read fails (the bus layer logs it).
double sdoValue(const Slave::SlaveBase& d, uint16_t index, uint8_t subIndex)
{
    // Compares the exact class: an object of a class derived from SlaveBase is not asked over the
    // bus.
    if (typeid(d) != typeid(Slave::SlaveBase)) return 0.0;
    uint8_t b[4] = {0, 0, 0, 0};
    // Channels of one drive repeat their objects at a fixed distance. With a stride of 0x800,
    // channel 1 reads 0x28A1 where channel 0 reads 0x20A1.
    const uint16_t object = static_cast<uint16_t>(index + d.axisIndex * d.objectStride);
    if (ecatGetSDO(d.slaveIndex, object, subIndex, b, 4, 0) != 0) return 0.0;
    // The lowest byte comes first: 10 27 00 00 in hex gives 10000. Widening each byte before the
    // shift keeps a high top byte from overflowing a signed int.
    return static_cast<double>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

double overloadOf(const ServoAxis* axis)
{
    const Slave::SlaveBase* d = axis ? axis->getDrive(0) : nullptr;
    if (!d) return 0.0;
    double v = 0.0;
    switch (sourceOf(d->name)) {
    case OverloadSource::PROCESS_DATA_OR_20A1:
        // The cyclic value is preferred when the drive has one; the dictionary is asked just when
        // it is null.
        v = d->isNullAccumulatedMotorOverload() ? sdoValue(*d, 0x20A1, 0) : d->getAccumulatedMotorOverload();
        break;
    case OverloadSource::MT: v = sdoValue(*d, d->axisIndex == 1 ? 0x3009 : 0x283B, 0); break;
    case OverloadSource::HCFA: v = sdoValue(*d, 0x2115, 0x34); break;
    case OverloadSource::NONE: break;
    }
    return std::fabs(v) < 0.0001 ? 0.0 : v;
}

}  // namespace

void AxisMonitorState::getMotorOverload(double* v) const
{
    const int n = clampAxisCount(robotAxes());
    for (int i = 0; i < n; ++i) v[i] = overloadOf(m_robot.axis(i));
    // The external axes follow directly after the robot's, so v needs room for both clamped
    // counts.
    getSyncMotorOverload(v + n);
}

void AxisMonitorState::getSyncMotorOverload(double* v) const
{
    for (int k = 0; k < clampAxisCount(externalAxes()); ++k) v[k] = overloadOf(m_robot.axis(robotAxes() + k));
}
