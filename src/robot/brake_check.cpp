// The brake check at power-on: axes whose load could drop are enabled with the brake shut,
// moved a little, then moved with the brake commanded open while their torque is watched;
// a torque over its limit then means the brake did not open.
#include <json/value.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ethercat/ec_app_port.h"
#include "ethercat/servo_axis.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/axis_monitors.h"
#include "robot/axis_sdo.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_params.h"

namespace {

constexpr uint16_t OBJ_BRAKE_RECORD = 0x2193;
constexpr uint16_t OBJ_BRAKE = 0x2194;
constexpr uint16_t OBJ_TARGET_VELOCITY = 0x60FF;
constexpr int MSG_BRAKE_NOT_OPEN = 0x63B7;
constexpr uint8_t kBrakeShutRecord[10] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kBrakeOpenRecord[10] = {0, 1, 0, 0x40, 0, 0, 0, 0, 0, 0};
constexpr int kPasses = 100;
constexpr unsigned kPassUs = 10 * 1000;

// The arrays are indexed by the robot's axis index, not by the position in the list of brake axes.
// Entries past the axes read stay 0.
struct BrakeSettings {
    double enableDelay = 0, brakeOnDelay = 0;
    int distance[AXIS_TABLE_SIZE] = {}, checkDistance[AXIS_TABLE_SIZE] = {}, direction[AXIS_TABLE_SIZE] = {};
    double checkTorq[AXIS_TABLE_SIZE] = {};
};

BrakeSettings readSettings(const Json::Value& file, int axes)
{
    BrakeSettings s;
    const Json::Value& b = jsonMember(file, "brakeAvoidCrushed");
    s.enableDelay = jsonDouble(jsonMember(b, "enableDelay"));
    s.brakeOnDelay = jsonDouble(jsonMember(b, "brakeOnDelay"));
    for (int a = 0; a < axes && a < AXIS_TABLE_SIZE; ++a) {
        const auto i = static_cast<Json::ArrayIndex>(a);
        s.distance[a] = jsonInt(jsonElement(jsonMember(b, "distance"), i));
        s.checkDistance[a] = jsonInt(jsonElement(jsonMember(b, "checkDistance"), i));
        s.checkTorq[a] = jsonDouble(jsonElement(jsonMember(b, "checkTorq"), i));
        s.direction[a] = jsonInt(jsonMember(jsonElement(jsonMember(file, "Joint"), i), "AxisDirection"), 1);
    }
    return s;
}

bool aborted()
{
    // A released deadman switch counts only while m_teachState is 0.
    const ControllerState& cs = ControllerState::get();
    return cs.deadmanSwitchOff.load() == 1 && cs.m_teachState.load() == 0;
}

void sleepSeconds(double seconds)
{
    // 0.0257 s becomes 25 ms. Less than 1 ms, a negative value or NaN does not sleep at all, and
    // infinity is kept away from the integer cast.
    const double us = seconds * 1e6;
    // Whole milliseconds, the fraction cut off.
    if (us >= 1000.0 && std::isfinite(us)) usleep(static_cast<useconds_t>(std::trunc(us / 1000.0)) * 1000u);
}

int32_t actualCount(const ServoAxis& a) { return a.isNullActPosition() ? 0 : a.getActPosition(); }

}  // namespace

// Runs the whole sequence on the calling thread and sleeps for more than four seconds when nothing
// stops it, besides the configured delays. It returns false on an abort, or when the torque
// exceeds its limit after the brakes were commanded open.
bool Robot::checkBrakeOnPowerOn(const std::vector<int>& axes)
{
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    const BrakeSettings s = readSettings(file, m_robotAxisNum);
    std::vector<ServoAxis*> drives;
    drives.reserve(axes.size());
    // An axis without a drive keeps its null entry, so that drives[k] and axes[k] go on describing
    // the same axis.
    for (int a : axes) drives.push_back(axis(a));
    // Runs fn for the axes that have a drive and an index inside the settings arrays; the steps
    // below rely on this for their unchecked lookups.
    const auto each = [&](auto&& fn) {
        for (size_t k = 0; k < axes.size(); ++k)
            if (drives[k] && axes[k] >= 0 && axes[k] < AXIS_TABLE_SIZE) fn(*drives[k], axes[k]);
    };
    const auto setBrake = [&](ServoAxis& d, int a, uint16_t value) {
        setAxisSdo16(d, 0, OBJ_BRAKE, 0, value);
        ecatPrintf("Robot[%d].Axis[%d] set Brake = %d ", m_robotNum, a, value);
    };
    // bytes is only a pointer here, so the length comes from one of the arrays; both records have
    // the same size.
    const auto record = [](ServoAxis& d, const uint8_t* bytes) {
        setAxisSdoBytes(d, 0, OBJ_BRAKE_RECORD, 2, bytes, sizeof kBrakeShutRecord);
    };
    // The position is read before the control word goes out and then becomes the target, so a
    // drive that is being enabled holds its place and does not run to an older target.
    const auto controlWord = [&](ServoAxis& d, int a, int word) {
        const double pos = d.getActPos();
        d.setControlWordAll(word);
        d.setTargetPos(pos);
        ecatPrintf("Robot[%d].Axis[%d] set control word = %d ", m_robotNum, a, word);
    };
    const auto hold = [](ServoAxis& d) { d.setTargetPosition(actualCount(d)); };
    // The axis is held first and gets half a second to come to rest before the brake object goes
    // to 0 on the brake axes. The false result lets callers return it directly.
    const auto exitWith = [&](ServoAxis& d) {
        hold(d);
        usleep(500 * 1000);
        each([&](ServoAxis& e, int b) { setBrake(e, b, 0); });
        return false;
    };
    // 100 passes 10 ms apart over the brake axes in order: a torque over the limit holds the
    // axis, or with failing set fails the check; a deadman release aborts it. False on either.
    const auto watchTorque = [&](bool failing) {
        double torque[AXIS_TABLE_SIZE] = {};
        for (int pass = 0; pass < kPasses; ++pass) {
            m_monitors->getActualTorque(torque);
            for (size_t k = 0; k < axes.size(); ++k) {
                // The test that each makes is repeated here, because this loop has to return from
                // the middle.
                ServoAxis* d = drives[k];
                const int a = axes[k];
                if (!d || a < 0 || a >= AXIS_TABLE_SIZE) continue;
                if (std::fabs(torque[a]) > s.checkTorq[a]) {
                    if (!failing) {
                        hold(*d);
                    } else {
                        MessageRecord rec;
                        rec.setMsg(MSG_BRAKE_NOT_OPEN, 0);
                        // Axes are shown counting from 1: index 2 is reported as axis 3.
                        formatMessage(rec.text, rec.text, a + 1);
                        sendMsgToTeachBox(rec, false);
                        ilog_msg("servoOn", rec);
                        return exitWith(*d);
                    }
                }
                if (aborted()) return exitWith(*d);
            }
            usleep(kPassUs);
        }
        return true;
    };

    // The brakes are commanded shut before any drive is enabled, so a load is held while its drive
    // takes over.
    each([&](ServoAxis& d, int a) {
        record(d, kBrakeShutRecord);
        setBrake(d, a, 0);
    });
    // Every axis gets 7 before the first one gets 15: in the CiA 402 profile a drive is switched
    // on first and has its operation enabled after that.
    each([&](ServoAxis& d, int a) { controlWord(d, a, 7); });
    each([&](ServoAxis& d, int a) { controlWord(d, a, 15); });
    sleepSeconds(s.enableDelay);
    // Nothing has been moved yet, so an abort here only writes the other record and takes the
    // drives back to control word 6.
    if (aborted()) {
        each([&](ServoAxis& d, int) { record(d, kBrakeOpenRecord); });
        each([&](ServoAxis& d, int a) { controlWord(d, a, 6); });
        return false;
    }

    // A short move with the brake shut: a torque over the limit only stops the axis.
    each([&](ServoAxis& d, int a) {
        d.setTargetPosition(actualCount(d) + s.distance[a] * s.direction[a]);
        setAxisSdo32(d, 0, OBJ_TARGET_VELOCITY, 0, 500);
    });
    if (!watchTorque(false)) return false;
    each([&](ServoAxis& d, int a) {
        // Goes back by half the distance, counted from where the axis stands now. With distance
        // 100, direction -1 and a start at 5000, the first target is 4900; from there this one is
        // 4900 + 50 = 4950. An odd distance loses its half count.
        d.setTargetPosition(actualCount(d) - static_cast<int32_t>(std::trunc(s.distance[a] * 0.5 * s.direction[a])));
        setAxisSdo32(d, 0, OBJ_TARGET_VELOCITY, 0, 500);
    });
    // The way back is given the same time, but only the deadman switch is watched, not the torque.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (ServoAxis* d : drives)
            if (d && aborted()) return exitWith(*d);
        usleep(kPassUs);
    }

    each([&](ServoAxis& d, int a) { setBrake(d, a, 2); });
    each([&](ServoAxis& d, int) { record(d, kBrakeOpenRecord); });
    // The delay is slept in ten slices so that a deadman release is noticed early: 0.5 s is
    // checked every 50 ms.
    for (int i = 0; i < 10; ++i) {
        if (aborted()) {
            // The brakes may already be opening on every axis, so all of them are held before the
            // brake object returns to 0.
            each([&](ServoAxis& d, int) { hold(d); });
            usleep(500 * 1000);
            each([&](ServoAxis& d, int a) { setBrake(d, a, 0); });
            return false;
        }
        sleepSeconds(s.brakeOnDelay / 10.0);
    }

    // With the brake open the axis moves freely: a torque over the limit means it did not open.
    for (int sign : {1, -1}) {
        each([&](ServoAxis& d, int a) {
            // Both ways are tried from the present position, so the axis direction plays no part.
            // From 3000 with checkDistance 200 the targets are 3200 and, once that is reached,
            // 3000 again.
            d.setTargetPosition(actualCount(d) + sign * s.checkDistance[a]);
            setAxisSdo32(d, 0, OBJ_TARGET_VELOCITY, 0, 5000);
        });
        usleep(50 * 1000);
        if (!watchTorque(true)) return false;
    }
    // Success undoes nothing: the drives stay enabled and the brake object stays at 2.
    return true;
}
