/*
 * Converts between axis positions and encoder counts for an axis moved by one master drive and any
 * number of driven drives. Drive 0 is the master: positions are read from it, and the deviation of
 * each driven drive is captured against it, so that one position command gives every drive its own
 * matching count. Drives and their axis data sit in two parallel vectors that must grow and shrink
 * together. With overflow enabled, counters extend the limited encoder range; both reading the
 * actual position and commanding a target update them. The remaining methods forward drive
 * variables, for the master, one drive or all.
 */
#include "ethercat/servo_axis.h"

#include <array>
#include <cmath>
#include <limits>

#include "ethercat/slave_base.h"
#include "foundation/log/elog.h"

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Counter arithmetic saturates: counters and ranges come from hand-edited parameter files,
// and a wrapped 64-bit sum would command the drive to the far end of its range.
int64_t satAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? kInt64Max : kInt64Min;
}

// A difference overflows only when the signs differ; subtracting a negative b can only pass the
// upper end.
int64_t satSub(int64_t a, int64_t b)
{
    int64_t r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? kInt64Max : kInt64Min;
}

int64_t satMul(int64_t a, int64_t b)
{
    int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return ((a < 0) != (b < 0)) ? kInt64Min : kInt64Max;
}

// Counts per motor revolution as a power of two: a resolution of 17 gives 131072.
double encoderScale(const AxisData& r) { return std::ldexp(1.0, r.encoderResolution); }

// A count plus whole encoder ranges.
int64_t withOverflow(int64_t count, int32_t overflowCount, int64_t range)
{
    return satAdd(count, satMul(overflowCount, range));
}

// Motor-side axis position of drive k without overflow counts and deviation.
double rawDrivePos(const Slave::SlaveBase* drive, const AxisData& r)
{
    const int64_t a = drive->isNullActPosition() ? 0 : drive->getActPosition();
    return (static_cast<double>(a) * 360.0 / encoderScale(r) - r.singleTurn) / r.reducRatio / r.direction;
}

bool inRange(const std::vector<Slave::SlaveBase*>& drives, int i)
{
    return i >= 0 && static_cast<size_t>(i) < drives.size();
}

}  // namespace

// Turns counts into motor degrees, removes both offsets, then divides by the gear ratio. With
// resolution 17, ratio 10, direction 1 and zero offsets, count 65536 is 180 motor degrees and 18
// axis degrees.
double encoderCountToAxisPos(const AxisData& r, int64_t count)
{
    return (static_cast<double>(count) * 360.0 / encoderScale(r) - r.singleTurn - r.deviation) / r.reducRatio /
           r.direction;
}

// The inverse of encoderCountToAxisPos, cut towards zero to a whole count. In the same example, 18
// axis degrees give 65536 again. Both formulas must change together. Returns false and leaves
// `count` untouched when the result is NaN or infinite.
bool axisPosToEncoderCount(const AxisData& r, double x, int64_t& count)
{
    const double c =
        std::trunc((x * r.direction * r.reducRatio + r.singleTurn + r.deviation) * encoderScale(r) / 360.0);
    if (!std::isfinite(c)) return false;
    // 2^63 is exact in double; every double below it converts without overflow.
    if (c >= 9223372036854775808.0)
        count = kInt64Max;
    else if (c < -9223372036854775808.0)
        count = kInt64Min;
    else
        count = static_cast<int64_t>(c);
    return true;
}

// A null master leaves the axis empty for good, since addDrivenDrive and replaceMasterDrive both
// refuse an empty axis. This is why index 0 can be relied on to be the master.
ServoAxis::ServoAxis(Slave::SlaveBase* master)
{
    if (!master) return;
    ++master->useCount;
    m_drives.push_back(master);
    m_axisData.emplace_back();
}

ServoAxis::~ServoAxis()
{
    for (Slave::SlaveBase* d : m_drives) releaseDrive(d);
}

// Gives back one use of the drive. A simulated drive is deleted here whatever count remains, so it
// must belong to one axis only, and the pointer must not be used afterwards.
void ServoAxis::releaseDrive(Slave::SlaveBase* drive)
{
    --drive->useCount;
    if (Slave::isSimuSlave(drive)) delete drive;
}

// The new drive starts with default axis data; setAxisData has to supply its scaling and capture
// its deviation.
bool ServoAxis::addDrivenDrive(Slave::SlaveBase* drive)
{
    if (m_drives.empty() || !drive) return false;
    ++drive->useCount;
    m_drives.push_back(drive);
    m_axisData.emplace_back();
    return true;
}

bool ServoAxis::replaceMasterDrive(Slave::SlaveBase* drive)
{
    if (m_drives.empty() || !drive) return false;
    if (drive == m_drives[0]) return true;  // releasing it first would delete a simulated one
    // The master's axis data stays in place for the new drive, and the deviations of the driven
    // drives are not captured again here.
    ++drive->useCount;
    releaseDrive(m_drives[0]);
    m_drives[0] = drive;
    return true;
}

// Takes drives from the back, so the master and its data at index 0 stay. An empty axis is left as
// it is.
void ServoAxis::removeDrivenDrives()
{
    while (m_drives.size() > 1) {
        releaseDrive(m_drives.back());
        m_drives.pop_back();
        m_axisData.pop_back();
    }
}

int ServoAxis::getServoNum() const { return static_cast<int>(m_drives.size()); }

// The count covers every use of a drive, so being added twice to this same axis also makes it
// shared. An empty axis reports true.
bool ServoAxis::isServoUnshared() const
{
    for (const Slave::SlaveBase* d : m_drives)
        if (d->useCount > 1) return false;
    return true;
}

// Null for an index outside the axis; the *At getters below rely on it for their empty or zero
// results.
Slave::SlaveBase* ServoAxis::getDrive(int i) const
{
    return inRange(m_drives, i) ? m_drives[static_cast<size_t>(i)] : nullptr;
}

AxisData ServoAxis::getAxisData(int i) const
{
    return inRange(m_drives, i) ? m_axisData[static_cast<size_t>(i)] : AxisData();
}

std::string ServoAxis::getServoTypeName() const { return getServoTypeNameAt(0); }

std::string ServoAxis::getServoTypeNameAt(int i) const
{
    const Slave::SlaveBase* d = getDrive(i);
    return d ? d->name : std::string();
}

uint32_t ServoAxis::getVendorID() const { return getVendorIDAt(0); }

uint32_t ServoAxis::getVendorIDAt(int i) const
{
    const Slave::SlaveBase* d = getDrive(i);
    return d ? d->vendorId : 0;
}

uint32_t ServoAxis::getProductCode() const { return getProductCodeAt(0); }

uint32_t ServoAxis::getProductCodeAt(int i) const
{
    const Slave::SlaveBase* d = getDrive(i);
    return d ? d->productCode : 0;
}

// A missing drive also gives 0, so the result alone does not show that the drive exists.
int ServoAxis::getAxisIndexAt(int i) const
{
    const Slave::SlaveBase* d = getDrive(i);
    return d ? d->axisIndex : 0;
}

std::vector<std::string> ServoAxis::getServoTypeNames() const
{
    std::vector<std::string> out;
    for (const Slave::SlaveBase* d : m_drives) out.push_back(d->name);
    return out;
}

std::vector<uint32_t> ServoAxis::getVendorIDs() const
{
    std::vector<uint32_t> out;
    for (const Slave::SlaveBase* d : m_drives) out.push_back(d->vendorId);
    return out;
}

std::vector<uint32_t> ServoAxis::getProductCodes() const
{
    std::vector<uint32_t> out;
    for (const Slave::SlaveBase* d : m_drives) out.push_back(d->productCode);
    return out;
}

// Takes the present positions of drive k and the master as equal and stores their difference in
// motor degrees. With the master at 10, the drive at 12, ratio 100 and direction -1, the deviation
// is -200; encoderCountToAxisPos then takes off -200 / 100 / -1 = 2 and also gets 10. Needs a
// valid k, and both actual positions should already be live, since unmapped ones enter as 0.
void ServoAxis::captureDeviation(size_t k, const char* op)
{
    AxisData& r0 = m_axisData[0];
    AxisData& rk = m_axisData[k];
    const double masterPos = rawDrivePos(m_drives[0], r0);
    const double drivePos = rawDrivePos(m_drives[k], rk);
    rk.deviation = rk.reducRatio * rk.direction * (drivePos - masterPos);
    log_i("slave", "%s (%d)(%f)(%f)(%f)(%f)", op, static_cast<int>(k), masterPos, drivePos, drivePos - masterPos,
          rk.deviation);
}

// Replaces the whole record, overflow counters included, then repairs values the conversions
// cannot work with. Changing the master leaves the driven deviations as they were, so
// updateEncoderDeviation is needed afterwards.
bool ServoAxis::setAxisData(int i, const AxisData& data)
{
    if (!inRange(m_drives, i)) return false;
    AxisData& r = m_axisData[static_cast<size_t>(i)];
    r = data;
    // The ratio is a divisor and the resolution sets the scale, so both are put right before
    // captureDeviation uses them below.
    if (std::fabs(r.reducRatio) < 1e-8) r.reducRatio = 1.0;
    if (r.encoderResolution <= 0) r.encoderResolution = 17;
    // Both limits are valid counts, hence the 1: limits 0 and 999 span 1000 counts.
    r.encoderRange = satAdd(satSub(r.encoderValueMax, r.encoderValueMin), 1);
    if (i == 0) {
        // The master is the reference the others are measured against, so it has neither a
        // reversed direction nor a deviation, whatever the caller passed.
        r.direction = 1;
        r.deviation = 0.0;
    } else {
        captureDeviation(static_cast<size_t>(i), "setAxisData");
    }
    return true;
}

void ServoAxis::setSingleTurnEncoder(int i, double singleTurn)
{
    if (!inRange(m_drives, i)) return;
    m_axisData[static_cast<size_t>(i)].singleTurn = singleTurn;
    // The offset enters the raw position, so the old deviation of a driven drive no longer fits.
    // For the master nothing is captured here; the driven drives follow with
    // updateEncoderDeviation.
    if (i >= 1) captureDeviation(static_cast<size_t>(i), "setSingleTurnEncoder");
}

// Aligns all driven drives with the master at their present positions; call it after the master's
// data or offset has changed.
void ServoAxis::updateEncoderDeviation()
{
    for (size_t k = 1; k < m_drives.size(); ++k) captureDeviation(k, "updateAxisData");
}

// Both counters go together, since getActPos compares counts built from each of them. The changed
// flag is left alone.
void ServoAxis::clearOverflowCount(int i)
{
    if (!inRange(m_drives, i)) return;
    AxisData& r = m_axisData[static_cast<size_t>(i)];
    r.targetOverflowCount = 0;
    r.actualOverflowCount = 0;
}

// getActPos and setTargetPos only ever set this flag, so it stays up until it is cleared here.
void ServoAxis::clearOverflowChanged(int i)
{
    if (!inRange(m_drives, i)) return;
    m_axisData[static_cast<size_t>(i)].overflowChanged = false;
}

double ServoAxis::getTargetPos() const
{
    if (m_drives.empty()) return 0.0;
    const Slave::SlaveBase* m = m_drives[0];
    const AxisData& r = m_axisData[0];
    int64_t t = m->isNullTargetPosition() ? 0 : m->getTargetPosition();
    if (r.overflowEnable) t = withOverflow(t, r.targetOverflowCount, r.encoderRange);
    return encoderCountToAxisPos(r, t);
}

// Not const: with overflow enabled, a read may move the actual counter by one range to follow the
// target.
double ServoAxis::getActPos()
{
    if (m_drives.empty()) return 0.0;
    const Slave::SlaveBase* m = m_drives[0];
    AxisData& r = m_axisData[0];
    int64_t a = m->isNullActPosition() ? 0 : m->getActPosition();
    if (!r.overflowEnable) return encoderCountToAxisPos(r, a);

    a = withOverflow(a, r.actualOverflowCount, r.encoderRange);
    int64_t t = m->isNullTargetPosition() ? 0 : m->getTargetPosition();
    t = withOverflow(t, r.targetOverflowCount, r.encoderRange);
    // A gap of more than half the range is taken as a wrapped encoder, not as real distance. For
    // limits 0 to 999, half is 499: a target of 1005 and a raw count of 2 are 1003 apart, so the
    // counter goes up and the count becomes 1002. Each call corrects by one range at most.
    const int64_t half = satSub(r.encoderValueMax, r.encoderValueMin) / 2;
    // Put the actual count on the same turn as the commanded one.
    if (satSub(t, a) > half) {
        ++r.actualOverflowCount;
        a = satAdd(a, r.encoderRange);
        r.overflowChanged = true;
    } else if (satSub(a, t) > half) {
        --r.actualOverflowCount;
        a = satSub(a, r.encoderRange);
        r.overflowChanged = true;
    }
    return encoderCountToAxisPos(r, a);
}

// Computes the counts of all drives first and writes them in a second loop, so the writes follow
// each other with no arithmetic between them. The driven drives get different counts for the same
// position, through their own ratio, direction and offsets.
void ServoAxis::setTargetPos(double pos)
{
    const size_t n = m_drives.size();
    if (n == 0) return;
    // Up to 16 drives need no heap allocation. The array starts uninitialised, which holds because
    // the first loop fills every element up to n before any is read.
    constexpr size_t kScratch = 16;
    std::array<int32_t, kScratch> scratch;
    // More drives than any machine has: a heap area rather than a wrong answer.
    std::vector<int32_t> large;
    if (n > kScratch) large.resize(n);
    int32_t* targets = n > kScratch ? large.data() : scratch.data();

    // The master's switch decides for all drives, while each drive keeps its own counter and
    // limits.
    const bool wrap = m_axisData[0].overflowEnable;
    for (size_t k = 0; k < n; ++k) {
        AxisData& r = m_axisData[k];
        int64_t c;
        if (!axisPosToEncoderCount(r, pos, c)) {
            // No count for this position: the drive keeps its last target.
            const Slave::SlaveBase* d = m_drives[k];
            targets[k] = d->isNullTargetPosition() ? 0 : d->getTargetPosition();
            // Skips the wrap step as well, so a position without a count does not move the
            // overflow counter.
            continue;
        }
        if (wrap) {
            // Takes off the ranges already counted, then steps by one more if the count leaves the
            // limits. For limits 0 to 999, a count of 1005 with counter 0 becomes 5 with counter
            // 1; the next command of 1010 gives 10 and leaves the counter. One call moves it by
            // one range at most.
            c = satSub(c, satMul(r.targetOverflowCount, r.encoderRange));
            if (c > r.encoderValueMax) {
                ++r.targetOverflowCount;
                c = satSub(c, r.encoderRange);
                r.overflowChanged = true;
            } else if (c < r.encoderValueMin) {
                --r.targetOverflowCount;
                c = satAdd(c, r.encoderRange);
                r.overflowChanged = true;
            }
        }
        // Keeps the low 32 bits, so a count beyond the 32-bit range wraps instead of saturating:
        // 4294967301 becomes 5.
        targets[k] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(c)));
    }
    for (size_t k = 0; k < n; ++k) m_drives[k]->setTargetPosition(targets[k]);
}

// The forwarding family.

#define SERVO_AXIS_READ(Var, Width)                                                                \
    bool ServoAxis::isNull##Var() const { return m_drives.empty() || m_drives[0]->isNull##Var(); } \
    int32_t ServoAxis::get##Var() const { return isNull##Var() ? 0 : m_drives[0]->get##Var(); }    \
    std::vector<int> ServoAxis::get##Var##NullVec() const                                          \
    {                                                                                              \
        std::vector<int> out;                                                                      \
        for (const Slave::SlaveBase* d : m_drives) out.push_back(d->isNull##Var() ? 1 : 0);        \
        return out;                                                                                \
    }                                                                                              \
    std::vector<Width> ServoAxis::get##Var##Vec() const                                            \
    {                                                                                              \
        std::vector<Width> out;                                                                    \
        for (const Slave::SlaveBase* d : m_drives)                                                 \
            out.push_back(d->isNull##Var() ? 0 : static_cast<Width>(d->get##Var()));               \
        return out;                                                                                \
    }

// Writes the master only and does nothing on an empty axis; driven drives keep their value.
#define SERVO_AXIS_SET(Var)                                  \
    void ServoAxis::set##Var(int32_t value)                  \
    {                                                        \
        if (!m_drives.empty()) m_drives[0]->set##Var(value); \
    }

// An index outside the axis is ignored without a report.
#define SERVO_AXIS_SET_AT(Var)                                                       \
    void ServoAxis::set##Var##At(int i, int32_t value)                               \
    {                                                                                \
        if (inRange(m_drives, i)) m_drives[static_cast<size_t>(i)]->set##Var(value); \
    }

// Gives every drive the same raw value, with no conversion per drive; for positions of drives that
// differ in scaling, setTargetPos is the one that converts.
#define SERVO_AXIS_SET_ALL(Var)                                   \
    void ServoAxis::set##Var##All(int32_t value)                  \
    {                                                             \
        for (Slave::SlaveBase * d : m_drives) d->set##Var(value); \
    }

// Values go by drive index. Drives beyond the end of the vector are set to 0, not left alone, and
// surplus values are ignored: three drives with {5, 6} receive 5, 6 and 0.
#define SERVO_AXIS_SET_VEC(Var)                                                                                \
    void ServoAxis::set##Var##Vec(const std::vector<int32_t>& values)                                          \
    {                                                                                                          \
        for (size_t k = 0; k < m_drives.size(); ++k) m_drives[k]->set##Var(k < values.size() ? values[k] : 0); \
    }

// Each READ line makes a null test, a getter for the master and two vectors over all drives. An
// unmapped variable reads as 0, so only the null test or the null vector tells it from a real 0.
// The second argument is the element type of the value vector: a drive value of -1 arrives there
// as 65535 when it is uint16_t, while the single getter returns -1. The set of SET lines differs
// by variable; some can be written on the master only.
SERVO_AXIS_READ(StatusWord, uint16_t)
SERVO_AXIS_READ(ActPosition, int32_t)
SERVO_AXIS_READ(ErrorCode, uint16_t)
SERVO_AXIS_READ(TorqueActualValue, uint16_t)
SERVO_AXIS_READ(MotorRatedTorque, int32_t)
SERVO_AXIS_READ(CurrentActualValue, uint16_t)
SERVO_AXIS_READ(MotorRatedCurrent, int32_t)
SERVO_AXIS_READ(AccumulatedMotorOverload, uint16_t)
SERVO_AXIS_READ(ActVelocity, int32_t)
SERVO_AXIS_READ(ControlWord, uint16_t)
SERVO_AXIS_SET(ControlWord)
SERVO_AXIS_SET_AT(ControlWord)
SERVO_AXIS_SET_ALL(ControlWord)
SERVO_AXIS_SET_VEC(ControlWord)
SERVO_AXIS_READ(TargetPosition, int32_t)
SERVO_AXIS_SET(TargetPosition)
SERVO_AXIS_SET_AT(TargetPosition)
SERVO_AXIS_SET_ALL(TargetPosition)
SERVO_AXIS_SET_VEC(TargetPosition)
SERVO_AXIS_READ(TargetTorq, uint16_t)
SERVO_AXIS_SET(TargetTorq)
SERVO_AXIS_READ(TorqOffset, uint16_t)
SERVO_AXIS_SET(TorqOffset)
SERVO_AXIS_READ(VelLimitTorqControl, uint16_t)
SERVO_AXIS_SET(VelLimitTorqControl)
SERVO_AXIS_SET_AT(VelLimitTorqControl)
SERVO_AXIS_READ(ModerOfOperation, uint8_t)
SERVO_AXIS_SET(ModerOfOperation)
SERVO_AXIS_SET_AT(ModerOfOperation)
SERVO_AXIS_SET_ALL(ModerOfOperation)
SERVO_AXIS_SET_VEC(ModerOfOperation)
SERVO_AXIS_READ(HomingMethod, uint8_t)
SERVO_AXIS_SET(HomingMethod)
SERVO_AXIS_SET_AT(HomingMethod)
SERVO_AXIS_SET_ALL(HomingMethod)
SERVO_AXIS_SET_VEC(HomingMethod)
SERVO_AXIS_READ(TorqueCompensationValue, int32_t)
SERVO_AXIS_SET(TorqueCompensationValue)
SERVO_AXIS_SET_AT(TorqueCompensationValue)
SERVO_AXIS_SET_ALL(TorqueCompensationValue)
SERVO_AXIS_SET_VEC(TorqueCompensationValue)
SERVO_AXIS_READ(CollisionThreshold, uint16_t)
SERVO_AXIS_SET(CollisionThreshold)
SERVO_AXIS_SET_AT(CollisionThreshold)
SERVO_AXIS_SET_ALL(CollisionThreshold)
SERVO_AXIS_SET_VEC(CollisionThreshold)
SERVO_AXIS_READ(SpeedLimit, int32_t)
SERVO_AXIS_SET(SpeedLimit)
SERVO_AXIS_SET_AT(SpeedLimit)
SERVO_AXIS_SET_ALL(SpeedLimit)
SERVO_AXIS_SET_VEC(SpeedLimit)

#undef SERVO_AXIS_READ
#undef SERVO_AXIS_SET
#undef SERVO_AXIS_SET_AT
#undef SERVO_AXIS_SET_ALL
#undef SERVO_AXIS_SET_VEC

int32_t ServoAxis::getMaxTorque() const { return m_maxTorque.load(std::memory_order_relaxed); }

// Zero and negative values select the default instead of blocking all torque; 40000 is stored as
// 32767.
void ServoAxis::setMaxTorque(int32_t value)
{
    // The torque objects the bound is applied to are signed 16-bit.
    const int32_t most = value < INT16_MAX ? value : INT16_MAX;
    // Relaxed order makes the value itself whole for another thread, but does not order any other
    // data around it.
    m_maxTorque.store(value > 0 ? most : DEFAULT_MAX_TORQUE, std::memory_order_relaxed);
}
