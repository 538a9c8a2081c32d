// Axis binding and the conversion between axis positions and encoder counts.
#include "ethercat/servo_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ec_log_capture.h"
#include "ethercat/slave_base.h"
#include "process_image.h"
#include "temp_dir.h"

using ectest::ProcessImage;

namespace {

// Fills the fields that enter the conversion and leaves the rest of AxisData at its defaults, so
// the encoder wrap stays off; wrapRecord turns it on. The ratio, the direction and the two offsets
// are taken as given, since limits are enforced only when an axis stores the record.
AxisData record(int dir, double ratio, int bits, double singleTurn = 0.0, double deviation = 0.0)
{
    AxisData r;
    r.direction = dir;
    r.reducRatio = ratio;
    r.encoderResolution = bits;
    r.singleTurn = singleTurn;
    r.deviation = deviation;
    return r;
}

// One row of the conversion rule: motor angle = x * direction * reducRatio + singleTurn +
// deviation, and count = angle * 2^bits / 360 with the fraction cut. With gear 100 and 17 bits, x
// = 90 gives 9000 motor degrees and so 9000 * 131072 / 360 = 3276800.
struct ConversionCase {
    const char* what;
    AxisData r;
    double x;  // axis position
    int64_t count;  // rule 2, truncated toward zero
};

// Shared by the forward, backward and round-trip tests, so a new row has to hold in all three. The
// two rows with offset 10 pin the rounding: 1 * 50 + 10 = 60 degrees is 174762.67 counts and gives
// 174762, while -50 + 10 = -40 degrees is -116508.44 and gives -116508, where rounding down would
// give -116509.
const ConversionCase kConversions[] = {
    {"quarter turn, 17 bits", record(1, 1, 17), 90, 32768},
    {"gear 100", record(1, 100, 17), 90, 3276800},
    {"gear 100, reversed", record(-1, 100, 17), 90, -3276800},
    {"zero offset, fraction cut", record(1, 50, 20, 10), 1, 174762},
    {"negative count truncates toward zero", record(1, 50, 20, 10), -1, -116508},
    {"deviation, 23 bits, fractional gear position", record(1, 121, 23, 0, 0.5), -45.3, -127711896},
    {"1-bit encoder", record(1, 1, 1), 180, 1},
    {"30-bit encoder, one turn", record(1, 1, 30), 360, 1073741824},
    {"screw axis in mm", record(1, 36, 17), 25, 327680},
    {"reversed with negative offset", record(-1, 81, 17, -33.3), -123.456, 3628741},
    {"offset alone", record(1, 1, 17, 359.99), 0, 131068},
    {"beyond 32 bits", record(1, 100, 20), 100000, 29127111111LL},
};

// Position of one count of the drive (the resolution of the round trip).
double countStep(const AxisData& r) { return 360.0 / std::ldexp(1.0, r.encoderResolution) / std::fabs(r.reducRatio); }

// A real drive with its position objects in a process image.
struct ImageDrive {
    // Outputs sit from byte 0 and inputs from byte 32, so a test can play the drive's side without
    // touching what the axis wrote. The pointers of drive lead into img. Declare an ImageDrive
    // before the ServoAxis that binds it: the axis lowers useCount when it is destroyed, so the
    // drive must still exist then.
    ProcessImage img{64};
    Slave::SlaveBase drive;
    explicit ImageDrive(const char* name = "DYNATRON_SERVO_R")
    {
        drive.kind = SLAVE_KIND_SERVO;
        drive.name = name;
        drive.vendorId = 0x748;
        // Only these five objects are mapped. Torque, speed limit and the others stay null, which
        // the forwarding test relies on for its absent objects.
        drive.ControlWord = img.at<uint16_t>(0);
        drive.TargetPosition = img.at<uint32_t>(2);
        drive.ModerOfOperation = img.at<uint8_t>(6);
        drive.StatusWord = img.at<uint16_t>(32);
        drive.ActPosition = img.at<uint32_t>(34);
    }
    // Plays the encoder. Unlike the simulated slave, this drive doesn't follow its target, so the
    // actual count stays put until a test sets it.
    void setAct(int32_t c) { img.setValue(34, 4, static_cast<uint32_t>(c)); }
    // Reads the raw 32 bits back as signed, the way a wrapped target has to be compared:
    // 0x80000064 reads as -2147483548.
    int32_t target() const { return static_cast<int32_t>(img.value(2, 4)); }
};

// A position whose rule-2 count (1:1 gear, 17 bits) is exactly count, half a count away
// from the truncation boundary.
double posOfCount(int64_t count) { return (static_cast<double>(count) + (count >= 0 ? 0.5 : -0.5)) * 360.0 / 131072.0; }

// The 1:1 gear makes axis degrees equal motor degrees, so posOfCount can aim at an exact count.
// Both limits are inclusive, which makes 0 to 999 a range of 1000. encoderRange isn't filled in
// here because setAxisData derives it.
AxisData wrapRecord(int64_t min, int64_t max, int bits = 17)
{
    AxisData r = record(1, 1, bits);
    r.overflowEnable = true;
    r.encoderValueMin = min;
    r.encoderValueMax = max;
    return r;
}

}  // namespace

TEST(EncoderConversion, AxisPositionToCountTable)
{
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.what);
        int64_t count = 0;
        // Asserted rather than expected, because a refused position leaves count as it was and the
        // comparison after it would mean nothing.
        ASSERT_TRUE(axisPosToEncoderCount(c.r, c.x, count));
        EXPECT_EQ(count, c.count);
    }
}

TEST(EncoderConversion, CountToAxisPositionTable)
{
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.what);
        // The inverse of the forward rule. The offsets are motor degrees, so they come off before
        // the gear and direction are divided out. For count 174762 at 20 bits, 59.99977 - 10 =
        // 49.99977, and divided by 50 that is 0.999995: the cut fraction isn't recovered.
        const double expected = (static_cast<double>(c.count) * 360.0 / std::ldexp(1.0, c.r.encoderResolution) -
                                 c.r.singleTurn - c.r.deviation) /
                                c.r.reducRatio / c.r.direction;
        EXPECT_DOUBLE_EQ(encoderCountToAxisPos(c.r, c.count), expected);
    }
    // Fixed numbers back up the loop, whose expected value is computed with the same formula and
    // would share a mistake in it. An offset of 90 at count 0 must read as -90.
    EXPECT_DOUBLE_EQ(encoderCountToAxisPos(record(1, 1, 17), 32768), 90.0);
    EXPECT_DOUBLE_EQ(encoderCountToAxisPos(record(-1, 100, 17), -3276800), 90.0);
    EXPECT_DOUBLE_EQ(encoderCountToAxisPos(record(1, 1, 17, 90.0), 0), -90.0);
}

TEST(EncoderConversion, RoundTripJointCountJointWithinOneCount)
{
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.what);
        // Besides the table position these cover the opposite sign, a fraction of it, a move that
        // can be smaller than one count, and a motor angle just short of two turns at 1:1. With
        // the 1-bit encoder, 0.001 becomes count 0 and is still within its step of 180 degrees.
        for (double x : {c.x, -c.x, c.x / 3.0, 0.001, 719.9}) {
            int64_t count = 0;
            ASSERT_TRUE(axisPosToEncoderCount(c.r, x, count));
            const double back = encoderCountToAxisPos(c.r, count);
            // Truncation can lose almost a whole count, so the bound is one full step; the tiny
            // factor on top only absorbs floating-point error.
            EXPECT_NEAR(back, x, countStep(c.r) * (1 + 1e-9)) << "x=" << x;
            // Truncation toward zero: the count never overshoots the commanded motor angle.
            const double motor = x * c.r.direction * c.r.reducRatio + c.r.singleTurn + c.r.deviation;
            const double countMotor = static_cast<double>(count) * 360.0 / std::ldexp(1.0, c.r.encoderResolution);
            EXPECT_LE(std::fabs(countMotor), std::fabs(motor) + 1e-9);
        }
    }
}

TEST(EncoderConversion, NonFiniteAndHugePositionsGiveNoWrappedCount)
{
    const AxisData r = record(1, 100, 20);
    // 77 is a marker: it must survive both refused conversions, which proves that the output is
    // written only on success.
    int64_t count = 77;
    EXPECT_FALSE(axisPosToEncoderCount(r, std::nan(""), count));
    EXPECT_FALSE(axisPosToEncoderCount(r, std::numeric_limits<double>::infinity(), count));
    EXPECT_EQ(count, 77);
    // A finite position is accepted however large it is, and its count stops at the int64 limit
    // instead of wrapping to the other sign. Only NaN and infinity are refused.
    ASSERT_TRUE(axisPosToEncoderCount(r, 1e300, count));
    EXPECT_EQ(count, std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(axisPosToEncoderCount(r, -1e300, count));
    EXPECT_EQ(count, std::numeric_limits<int64_t>::min());
    // 31 bits and above: the scale is 2^bits, not a wrapped 32-bit integer.
    ASSERT_TRUE(axisPosToEncoderCount(record(1, 1, 31), 360, count));
    // One turn at 31 bits is 2^31 counts, one more than a signed 32-bit integer can hold.
    EXPECT_EQ(count, 2147483648LL);
    ASSERT_TRUE(axisPosToEncoderCount(record(1, 1, 40), 360, count));
    EXPECT_EQ(count, 1099511627776LL);
}

TEST(ServoAxis, TargetAndActualGoThroughTheSimulatedDrive)
{
    // The axis takes ownership of a simulated slave, so the test keeps no pointer and deletes
    // nothing.
    ServoAxis axis(new Slave::SimuSlave());
    AxisData r = record(1, 100, 17);
    ASSERT_TRUE(axis.setAxisData(0, r));
    axis.setTargetPos(90.0);
    EXPECT_EQ(axis.getTargetPositionVec(), std::vector<int32_t>{3276800});
    EXPECT_DOUBLE_EQ(axis.getTargetPos(), 90.0);
    EXPECT_DOUBLE_EQ(axis.getActPos(), 90.0);  // the simulated drive follows at once
    axis.setTargetPos(-12.5);
    // -12.5 * 100 = -1250 motor degrees is -455111.1 counts, cut to -455111. Read back, that is
    // about -12.499997, hence the tolerance of one step in the next check.
    EXPECT_EQ(axis.getActPosition(), -455111);
    EXPECT_NEAR(axis.getActPos(), -12.5, countStep(r));
}

TEST(ServoAxis, WithoutWrapTheLow32BitsAreWrittenAndCountersStay)
{
    ImageDrive d;
    ServoAxis axis(&d.drive);
    AxisData r = record(1, 100, 20);
    r.targetOverflowCount = 3;  // ignored while overflowEnable is clear
    r.encoderValueMin = -2147483648LL;
    r.encoderValueMax = 2147483647LL;
    ASSERT_TRUE(axis.setAxisData(0, r));
    axis.setTargetPos(100000);  // count 29127111111
    // 29127111111 less six times 2^32 leaves 3357307335, which reads as -937659961 in a signed
    // 32-bit object.
    EXPECT_EQ(d.target(), static_cast<int32_t>(static_cast<uint32_t>(29127111111LL)));
    d.setAct(d.target());
    // With the wrap off, the position comes from the 32-bit number alone, so the axis reads about
    // -3219.2 here and not the commanded 100000.
    EXPECT_DOUBLE_EQ(axis.getActPos(), encoderCountToAxisPos(r, d.target()));
    const AxisData after = axis.getAxisData(0);
    EXPECT_EQ(after.targetOverflowCount, 3);
    EXPECT_EQ(after.actualOverflowCount, 0);
    EXPECT_FALSE(after.overflowChanged);
}

TEST(ServoAxis, CommandCrossingTheEncoderMaximumWrapsAndReadsBackUnchanged)
{
    ImageDrive d;
    ServoAxis axis(&d.drive);
    ASSERT_TRUE(axis.setAxisData(0, wrapRecord(-2147483648LL, 2147483647LL)));
    // Derived when the record is stored as max - min + 1, which is 2^32 for the full signed range
    // and needs 64 bits.
    EXPECT_EQ(axis.getAxisData(0).encoderRange, 4294967296LL);

    const double below = posOfCount(2147483647LL - 100);
    const double above = posOfCount(2147483648LL + 100);
    axis.setTargetPos(below);
    EXPECT_EQ(d.target(), 2147483547);
    EXPECT_FALSE(axis.getAxisData(0).overflowChanged);

    axis.setTargetPos(above);
    // The commanded count 2147483748 lies above the maximum, so one range of 4294967296 is taken
    // off and the target counter goes up by one. Reading the target adds that range again, which
    // is why the position comes back as commanded.
    EXPECT_EQ(d.target(), -2147483648 + 100);
    EXPECT_EQ(axis.getAxisData(0).targetOverflowCount, 1);
    EXPECT_TRUE(axis.getAxisData(0).overflowChanged);
    EXPECT_NEAR(axis.getTargetPos(), above, 360.0 / 131072.0);

    // Back across the maximum: the counter returns.
    axis.clearOverflowChanged(0);
    axis.setTargetPos(below);
    EXPECT_EQ(d.target(), 2147483547);
    EXPECT_EQ(axis.getAxisData(0).targetOverflowCount, 0);
    // The flag was cleared before the move back, so it is set here by the counter's return to 0;
    // it reports a change in either direction.
    EXPECT_TRUE(axis.getAxisData(0).overflowChanged);
}

TEST(ServoAxis, OneWrapCorrectionPerCallAndDrive)
{
    ImageDrive d;
    ServoAxis axis(&d.drive);
    ASSERT_TRUE(axis.setAxisData(0, wrapRecord(0, 999)));
    // The steps share one axis and must run in this order, since each starts from the counter the
    // step before left. The written value is count - counter * 1000, then at most one correction.
    // For 2001 with counter 1 that is 1001, above 999, so 1 is written and the counter becomes 2.
    // Then -3 gives -2003, and a single correction leaves -1003 with counter 1.
    struct Step {
        int64_t count;  // commanded count (rule 2)
        int32_t written;
        int32_t targetOverflow;
    };
    const Step steps[] = {
        {1005, 5, 1},  // above max: one range up
        {1999, 999, 1}, {2001, 1, 2},  {-3, -1003, 1},  // two ranges too high: one correction, still below min
        {-3, -3, 0},  // the next call corrects again
        {-3, 997, -1},  {-3, 997, -1},  // on the right turn: nothing moves
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        axis.setTargetPos(posOfCount(s.count));
        EXPECT_EQ(d.target(), s.written);
        EXPECT_EQ(axis.getAxisData(0).targetOverflowCount, s.targetOverflow);
    }
}

TEST(ServoAxis, ActualCountJoinsTheCommandedTurnOnlyBeyondHalfTheRange)
{
    // The comparison is between unwrapped counts, counter * 1000 + count. With target 995 and
    // actual 3 the actual lies 992 behind, more than 499, so its counter goes up and it reads
    // 1003. With target 2 on turn 1 (1002) and actual 998 the gap is 4, and nothing changes.
    struct Case {
        const char* what;
        int32_t target;
        int32_t targetOverflow;
        int32_t actual;
        int32_t actualOverflowAfter;
        bool changed;
    };
    // min 0, max 999: half = 499 ((max - min) / 2, truncated).
    const Case cases[] = {
        {"same turn", 10, 0, 15, 0, false},
        {"exactly half behind: nothing", 0, 0, 499, 0, false},
        {"just over half ahead: one range down", 0, 0, 500, -1, true},
        {"actual wrapped, target behind the wrap", 995, 0, 3, 1, true},
        {"target wrapped before the actual", 2, 1, 998, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageDrive d;
        ServoAxis axis(&d.drive);
        AxisData r = wrapRecord(0, 999);
        r.targetOverflowCount = c.targetOverflow;
        ASSERT_TRUE(axis.setAxisData(0, r));
        // Written straight into the image, because setTargetPos would apply its own wrap and could
        // move the counter the case has just set.
        d.img.setValue(2, 4, static_cast<uint32_t>(c.target));
        d.setAct(c.actual);
        // Reading the position is what adjusts the actual counter, so the record has to be fetched
        // after this call.
        const double pos = axis.getActPos();
        const AxisData after = axis.getAxisData(0);
        EXPECT_EQ(after.actualOverflowCount, c.actualOverflowAfter);
        EXPECT_EQ(after.overflowChanged, c.changed);
        const int64_t a = c.actual + static_cast<int64_t>(c.actualOverflowAfter) * 1000;
        EXPECT_DOUBLE_EQ(pos, encoderCountToAxisPos(after, a));
    }
}

TEST(ServoAxis, LagJustOverHalfOfTheFullRangeAcrossTheWrap)
{
    ImageDrive d;
    ServoAxis axis(&d.drive);
    ASSERT_TRUE(axis.setAxisData(0, wrapRecord(-2147483648LL, 2147483647LL)));
    const int64_t half = 2147483647LL;  // (2^32 - 1) / 2
    // Target count 0, actual exactly half ahead, then one more.
    d.setAct(static_cast<int32_t>(half));
    // Called for its effect on the counter; the position itself isn't needed.
    axis.getActPos();
    EXPECT_EQ(axis.getAxisData(0).actualOverflowCount, 0);
    d.setAct(static_cast<int32_t>(-half - 1));  // behind by half + 1
    axis.getActPos();
    EXPECT_EQ(axis.getAxisData(0).actualOverflowCount, 1);
    EXPECT_TRUE(axis.getAxisData(0).overflowChanged);
}

TEST(ServoAxis, RecordsAreNormalisedWhenStored)
{
    ServoAxis axis(new Slave::SimuSlave());
    ASSERT_TRUE(axis.addDrivenDrive(new Slave::SimuSlave()));
    // Every conversion field that would make the master unusable or ambiguous: a zero ratio, zero
    // bits, a reversed sense and a deviation. Drive 0 is the reference for the others, so its
    // direction is stored as 1 and its deviation as 0.
    AxisData bad = record(-1, 0.0, 0, 0, 5.0);
    bad.encoderValueMax = 100;
    bad.encoderValueMin = -100;
    ASSERT_TRUE(axis.setAxisData(0, bad));
    AxisData got = axis.getAxisData(0);
    EXPECT_EQ(got.reducRatio, 1.0);
    EXPECT_EQ(got.encoderResolution, 17);
    EXPECT_EQ(got.direction, 1);
    EXPECT_EQ(got.deviation, 0.0);
    EXPECT_EQ(got.encoderRange, 201);

    // A ratio this close to zero is replaced just like zero itself, whatever its sign, since the
    // conversion back divides by it.
    for (double ratio : {1e-9, -1e-9}) {
        ASSERT_TRUE(axis.setAxisData(1, record(-1, ratio, -3)));
        got = axis.getAxisData(1);
        EXPECT_EQ(got.reducRatio, 1.0);
        EXPECT_EQ(got.encoderResolution, 17);
        EXPECT_EQ(got.direction, -1);  // driven drives keep their sense
    }
    EXPECT_FALSE(axis.setAxisData(2, record(1, 2, 17)));
    EXPECT_FALSE(axis.setAxisData(-1, record(1, 2, 17)));
}

TEST(ServoAxis, OutOfRangeIndexesGiveDefaultsAndChangeNothing)
{
    ServoAxis axis(new Slave::SimuSlave());
    for (int i : {-1, 1, 100}) {
        SCOPED_TRACE(i);
        const AxisData d = axis.getAxisData(i);
        EXPECT_EQ(d.direction, 1);
        EXPECT_EQ(d.reducRatio, 1.0);
        EXPECT_EQ(d.encoderResolution, 17);
        EXPECT_EQ(d.encoderRange, 0);
        EXPECT_EQ(axis.getServoTypeNameAt(i), "");
        EXPECT_EQ(axis.getVendorIDAt(i), 0u);
        EXPECT_EQ(axis.getProductCodeAt(i), 0u);
        EXPECT_EQ(axis.getAxisIndexAt(i), 0);
        EXPECT_EQ(axis.getDrive(i), nullptr);
        // These calls return nothing, so the loop only shows that they tolerate a bad index. The
        // status check after the loop shows that the control word didn't end up on drive 0.
        axis.setSingleTurnEncoder(i, 5.0);
        axis.clearOverflowCount(i);
        axis.clearOverflowChanged(i);
        axis.setControlWordAt(i, 0x0F);
    }
    EXPECT_EQ(axis.getStatusWord(), 1);  // the master was not switched on
}

TEST(ServoAxis, DrivenDriveKeepsTheOffsetCapturedFromItsEncoder)
{
    ImageDrive master, driven;
    ServoAxis axis(&master.drive);
    ASSERT_TRUE(axis.addDrivenDrive(&driven.drive));
    // Both encoders need their counts before the records are stored, because storing the record of
    // drive 1 captures the deviation from them: 6000 - 5000 = 1000 counts, about 2.7466 degrees.
    master.setAct(5000);
    driven.setAct(6000);
    ASSERT_TRUE(axis.setAxisData(0, record(1, 1, 17)));
    ASSERT_TRUE(axis.setAxisData(1, record(1, 1, 17)));
    EXPECT_DOUBLE_EQ(axis.getAxisData(1).deviation, 1000 * 360.0 / 131072.0);
    for (double x : {0.0, 13.7, -200.25, 90.0, 1234.5678}) {
        SCOPED_TRACE(x);
        axis.setTargetPos(x);
        // Each target is truncated on its own, so the difference may be off by one count.
        EXPECT_NEAR(driven.target() - master.target(), 1000, 1);
    }
    // Commanding the master's own position gives the driven drive its own count.
    axis.setTargetPos(encoderCountToAxisPos(axis.getAxisData(0), 5000));
    EXPECT_EQ(master.target(), 5000);
    EXPECT_NEAR(driven.target(), 6000, 1);
}

TEST(ServoAxis, ReversedDrivenDriveGetsTheNegatedMotorAngleAndItsOwnOffset)
{
    ImageDrive master, driven;
    ServoAxis axis(&master.drive);
    ASSERT_TRUE(axis.addDrivenDrive(&driven.drive));
    master.setAct(0);
    driven.setAct(32768);  // its zero offset of 90 degrees: no deviation
    ASSERT_TRUE(axis.setAxisData(0, record(1, 1, 17)));
    ASSERT_TRUE(axis.setAxisData(1, record(-1, 1, 17, 90.0)));
    EXPECT_NEAR(axis.getAxisData(1).deviation, 0.0, 1e-12);
    axis.setTargetPos(10.0);
    EXPECT_EQ(master.target(), 3640);
    // The driven target comes from the exact angle, not from the master's truncated count: 32768 -
    // 3640 would give 29128.
    EXPECT_EQ(driven.target(), 29127);  // (-10 + 90) * 2^17 / 360
}

TEST(ServoAxis, DeviationCaptureIsLoggedPerOperation)
{
    testsupport::TempDir dir(true);
    ectest::LogCapture log;
    ImageDrive master, driven;
    ServoAxis axis(&master.drive);
    ASSERT_TRUE(axis.addDrivenDrive(&driven.drive));
    // 1000 counts at 17 bits are 2.746582 degrees, the deviation expected in the log lines. It is
    // captured anew when the driven drive's record or offset is set and when an update is
    // requested.
    driven.setAct(1000);
    axis.setAxisData(0, record(1, 1, 17));
    axis.setAxisData(1, record(1, 1, 17));
    axis.setSingleTurnEncoder(1, 0.0);
    axis.updateEncoderDeviation();
    axis.setSingleTurnEncoder(0, 1.0);  // the master's offset recaptures nothing
    EXPECT_TRUE(log.contains("I/slave      setAxisData (1)(0.000000)(2.746582)(2.746582)(2.746582)"));
    EXPECT_TRUE(log.contains("setSingleTurnEncoder (1)(0.000000)(2.746582)(2.746582)(2.746582)"));
    EXPECT_TRUE(log.contains("updateAxisData (1)(0.000000)(2.746582)(2.746582)(2.746582)"));
    EXPECT_EQ(log.text().find("setSingleTurnEncoder (0)"), std::string::npos);
    // The master's offset is still stored, even though no capture follows from it.
    EXPECT_EQ(axis.getAxisData(0).singleTurn, 1.0);
}

TEST(ServoAxis, BindingCountsUseAndOwnsOnlySimulatedDrives)
{
    ImageDrive a, b;
    {
        ServoAxis axis(&a.drive);
        EXPECT_EQ(a.drive.useCount, 1);
        EXPECT_TRUE(axis.isServoUnshared());
        ServoAxis other(&a.drive);  // the same drive bound twice
        EXPECT_FALSE(axis.isServoUnshared());
        EXPECT_FALSE(other.isServoUnshared());
    }
    // Both axes have left the scope and each gave back its own use. The drive is a local variable,
    // so deleting it there would be an error; only simulated drives are deleted by the axis.
    EXPECT_EQ(a.drive.useCount, 0);

    ServoAxis axis(new Slave::SimuSlave());
    AxisData kept = record(1, 50, 20, 3.0);
    axis.setAxisData(0, kept);
    ASSERT_TRUE(axis.replaceMasterDrive(&a.drive));  // deletes the simulated drive
    EXPECT_EQ(a.drive.useCount, 1);
    EXPECT_EQ(axis.getServoTypeName(), "DYNATRON_SERVO_R");
    EXPECT_EQ(axis.getVendorID(), 0x748u);
    EXPECT_EQ(axis.getAxisData(0).reducRatio, 50.0);  // record 0 unchanged
    ASSERT_TRUE(axis.replaceMasterDrive(&a.drive));  // rebinding the same drive
    // Rebinding must balance: the old use is given back and the new one counted, leaving 1 and not
    // 2.
    EXPECT_EQ(a.drive.useCount, 1);

    ASSERT_TRUE(axis.addDrivenDrive(&b.drive));
    ASSERT_TRUE(axis.addDrivenDrive(new Slave::SimuSlave()));
    EXPECT_EQ(axis.getServoNum(), 3);
    EXPECT_EQ(axis.getServoTypeNames(), (std::vector<std::string>{"DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "NULL"}));
    EXPECT_EQ(axis.getVendorIDs(), (std::vector<uint32_t>{0x748, 0x748, 0}));
    axis.removeDrivenDrives();
    EXPECT_EQ(axis.getServoNum(), 1);
    EXPECT_EQ(b.drive.useCount, 0);
    axis.removeDrivenDrives();
    EXPECT_EQ(axis.getServoNum(), 1);
    EXPECT_FALSE(axis.addDrivenDrive(nullptr));
    EXPECT_FALSE(axis.replaceMasterDrive(nullptr));

    // A simulated master replaced by itself must stay alive.
    Slave::SimuSlave* simu = new Slave::SimuSlave();
    // The axis owns simu from here on, so the test must not delete it. A replacement that deleted
    // the old master first would leave the axis with a dangling pointer.
    ServoAxis own(simu);
    ASSERT_TRUE(own.replaceMasterDrive(simu));
    own.setTargetPos(1.0);
    // The default record is 1:1 with 17 bits, so 1 degree is 364.09 counts, cut to 364.
    EXPECT_EQ(simu->getActPosition(), 364);
}

TEST(ServoAxis, AxisWithoutDrivesAnswersDefaults)
{
    ServoAxis axis(nullptr);
    EXPECT_EQ(axis.getServoNum(), 0);
    // A local object works here only because both calls refuse it: an axis without a master
    // accepts no drive, and one that did take it would also delete it.
    Slave::SimuSlave spare;
    EXPECT_FALSE(axis.addDrivenDrive(&spare));
    EXPECT_FALSE(axis.replaceMasterDrive(&spare));
    EXPECT_EQ(axis.getServoNum(), 0);
    EXPECT_EQ(spare.useCount, 0);
    EXPECT_TRUE(axis.isNullStatusWord());
    EXPECT_EQ(axis.getStatusWord(), 0);
    EXPECT_EQ(axis.getActPos(), 0.0);
    EXPECT_EQ(axis.getTargetPos(), 0.0);
    axis.setTargetPos(10.0);
    axis.setControlWord(0x0F);
    axis.updateEncoderDeviation();
    EXPECT_TRUE(axis.getStatusWordVec().empty());
    EXPECT_EQ(axis.getServoTypeName(), "");
}

TEST(ServoAxis, ForwardingFamilyPerDrive)
{
    ImageDrive master, driven;
    driven.drive.ModerOfOperation = nullptr;  // this drive maps no mode object
    ServoAxis axis(&master.drive);
    ASSERT_TRUE(axis.addDrivenDrive(&driven.drive));

    // One entry per drive, master first, with 1 where the drive lacks the object. Absent objects
    // read as 0 and ignore writes.
    EXPECT_EQ(axis.getModerOfOperationNullVec(), (std::vector<int>{0, 1}));
    EXPECT_EQ(axis.getTargetTorqNullVec(), (std::vector<int>{1, 1}));
    axis.setModerOfOperationAll(8);
    EXPECT_EQ(axis.getModerOfOperationVec(), (std::vector<uint8_t>{8, 0}));
    EXPECT_EQ(axis.getModerOfOperation(), 8);

    axis.setControlWordVec({0x06});  // the driven drive gets 0
    EXPECT_EQ(axis.getControlWordVec(), (std::vector<uint16_t>{0x06, 0}));
    axis.setControlWordAt(1, 0x1000F);  // truncated to 16 bits
    EXPECT_EQ(axis.getControlWordVec(), (std::vector<uint16_t>{0x06, 0x0F}));
    // The plain setter reaches the master only, so the driven drive keeps its 0x0F; the All and
    // Vec forms address every drive.
    axis.setControlWord(0x07);
    EXPECT_EQ(axis.getControlWordVec(), (std::vector<uint16_t>{0x07, 0x0F}));

    master.img.setValue(32, 2, 0xFFF7);
    EXPECT_EQ(axis.getStatusWord(), 0xFFF7);  // zero-extended
    EXPECT_EQ(axis.getStatusWordVec(), (std::vector<uint16_t>{0xFFF7, 0}));
    EXPECT_TRUE(axis.isNullSpeedLimit());
    axis.setSpeedLimitAll(5);  // absent everywhere: nothing written
    EXPECT_EQ(axis.getSpeedLimitVec(), (std::vector<int32_t>{0, 0}));
    axis.setTargetTorq(100);
    EXPECT_EQ(axis.getTargetTorq(), 0);
}

TEST(ServoAxis, DrivesWithoutTargetPositionAreSkipped)
{
    ImageDrive master, driven;
    // Cleared before binding. The image bytes at offset 2 remain, so the test can still show that
    // nothing was written there.
    driven.drive.TargetPosition = nullptr;
    ServoAxis axis(&master.drive);
    ASSERT_TRUE(axis.addDrivenDrive(&driven.drive));
    axis.setTargetPos(90.0);
    EXPECT_EQ(master.target(), 32768);
    EXPECT_EQ(driven.img.value(2, 4), 0u);
}

TEST(ServoAxis, NonFinitePositionKeepsTheLastTargets)
{
    ImageDrive d;
    ServoAxis axis(&d.drive);
    // No record is stored, so the defaults apply: 90 degrees at 1:1 and 17 bits is 32768.
    axis.setTargetPos(90.0);
    ASSERT_EQ(d.target(), 32768);
    axis.setTargetPos(std::nan(""));
    axis.setTargetPos(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.target(), 32768);
}

TEST(ServoAxis, ExtremeCountersAndRangesDoNotOverflow)
{
    ImageDrive d;
    ServoAxis axis(&d.drive);
    // The true range would be 2^64 and is held at the int64 maximum. With both counters at their
    // limits as well, a plain counter * range, or one more step of a counter, would overflow.
    AxisData r = wrapRecord(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    r.targetOverflowCount = std::numeric_limits<int32_t>::max();
    r.actualOverflowCount = std::numeric_limits<int32_t>::min();
    ASSERT_TRUE(axis.setAxisData(0, r));
    EXPECT_EQ(axis.getAxisData(0).encoderRange, std::numeric_limits<int64_t>::max());
    axis.setTargetPos(1e300);
    axis.getActPos();
    axis.getTargetPos();
    axis.setTargetPos(-1e300);
    SUCCEED();  // the sanitizer build checks the arithmetic
}
