/*
 * Lets a robot meet a workpiece on a moving conveyor and follow it, in a user frame whose x runs
 * along the belt. The job task takes a detected workpiece and plans a wait, a move to a meeting
 * point and a catch-up segment that ends at conveyor speed. The bus cycle then advances the follow
 * point and queues corrections from the encoder, while a separate task watches range and belt and
 * ends the tracking on an error. Planning fills the follow point, range and speeds that the cycle
 * reads, so it has to come first.
 */
#include "conveyor/convey_track.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "conveyor/conveyor.h"
#include "conveyor/encoder.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "kinematics/kin_status.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace TrackSpace {

namespace {

constexpr const char* TRACK_TAG = "conveyor";
constexpr const char* TRACK_PREFIX = "传送带跟踪:";
// Peak speed of a track segment without a speed limit, in conveyor speeds: 1 + sqrt(2) / 2.
constexpr double PEAK_FACTOR = 1.7071067811865475;
// The share of the joints' rated speed the tracking plans with: the drives' step check passes
// up to 111 %, the path's joint speeds between the sampled points are not exact.
constexpr double JOINT_SPEED_SHARE = 0.9;
// The spacing of the path points whose joints bound the follow speed (mm).
constexpr double LIMIT_STEP_MM = 10.0;
// Re-plans of the meeting point when the planned move is longer than the model's.
constexpr int INTERCEPT_REPLANS = 8;
// How soon the error check sees that the tracking must end (s).
constexpr double ERROR_CHECK_REACTION_S = 0.03;

// Objects and selection for the robot and conveyor pairs. Indices are the 1-based numbers less
// one. The mutex serves creation alone; readers go through the atomics, so the bus cycle does not
// wait for a creation. In tracked, 0 means that the robot follows no conveyor.
struct TrackTable {
    std::mutex creation;
    std::atomic<ConveyTrack*> tracks[CONVEYOR_ROBOTS][CONVEYOR_COUNT] = {};
    std::atomic<int> tracked[CONVEYOR_ROBOTS] = {};
};

TrackTable& trackTable()
{
    // Never destroyed: the bus cycle and the tracking tasks reach it at exit.
    static auto* const table = new TrackTable;
    return *table;
}

// Guards the table access: the numbers count from 1, and a 0 would index before the array.
bool validPair(int robot, int conveyor)
{
    return robot >= 1 && robot <= CONVEYOR_ROBOTS && conveyor >= 1 && conveyor <= CONVEYOR_COUNT;
}

// Position only; the orientation values from index 3 on do not count towards the length of a move.
double distance3(const double a[7], const double b[7])
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The speed reduction of a short move: V and A both shrink by 2 % while sqrt(A d) stays below
// V, at most 1000 times.
void reduceForDistance(double d, double& V, double& A)
{
    // V * V / A is the distance needed to speed up and brake. Each pass cuts it by 2 % until it
    // fits into d, and a move within 2 % of fitting is left alone. With V = 1000, A = 1000 and d =
    // 250 the loop runs 69 times and ends with both near 248.
    if (!(std::sqrt(A * d) < 0.98 * V)) return;
    for (int k = 0; k < 1000 && std::sqrt(A * d) < V; ++k) {
        V *= 0.98;
        A *= 0.98;
    }
}

// Whole control cycles of a time in s; below 1 ms none, and never beyond what an int holds.
int cyclesOf(double seconds, double cycleMs)
{
    // Written as a negated comparison so that NaN and negative times give 0 as well. Part cycles
    // are dropped: 0.0105 s at 4 ms is 2.6 cycles and gives 2.
    if (!(seconds >= 0.001)) return 0;
    const double n = seconds * 1000.0 / cycleMs;
    return n < 2147483647.0 ? static_cast<int>(n) : 2147483647;
}

// The bus cycle's way to the tracking objects. Number 0 asks for the conveyor the robot is
// tracking now, other numbers for that conveyor. It only looks up and never creates, so the answer
// is null until getConveyTrack has made the object.
class FollowSource : public IConveyorSource {
public:
    IConveyorFollow* conveyorFollow(int robot, int n) override
    {
        if (n == 0) return trackedConveyTrack(robot);
        if (!validPair(robot, n)) return nullptr;
        return trackTable().tracks[robot - 1][n - 1].load(std::memory_order_acquire);
    }
};

}  // namespace

// The correction queue gets its full size here, so that filling it in the bus cycle needs no
// memory allocation. A null conveyor is allowed: the speed is then 0, and planTracking refuses to
// plan.
ConveyTrack::ConveyTrack(Conveyor* conveyor, int robot, int conveyorNum)
    : m_conveyor(conveyor), m_robot(robot), m_conveyorNum(conveyorNum), m_queue(new double[COMPENSATION_CAPACITY]())
{
    conveySpeed = conveyor ? conveyor->getSpeed() : 0.0;
    followSpeed = conveySpeed;
    loadSettings();
}

ConveyTrack::~ConveyTrack() = default;

int ConveyTrack::cycleMs() const
{
    // The override goes first. The result is at least 1, as the cycle time is used as a divisor.
    if (cycleMsOverride > 0) return cycleMsOverride;
    const int ms = ControllerState::get().m_controlCycleMs.load();
    return ms > 0 ? ms : 1;
}

// Reads the limits afresh, which also undoes the shortened trackRangeXMax of an earlier plan.
// Calling it between planning and following would therefore give back a range the joints cannot
// keep up with.
void ConveyTrack::loadSettings()
{
    if (!m_conveyor) return;
    const Conveyor& c = *m_conveyor;
    settings.userCoord = c.userCoord();
    settings.encoderResolution = c.encoderResolution();
    settings.compensationTimeMs = c.compensationTime();
    settings.compensationEncoderVal = c.compensationEncoderVal();
    settings.checkSpeed = c.checkSpeed();
    settings.trackStartXPoint = c.trackLimit(0);
    settings.trackRangeXMax = c.trackLimit(1);
    settings.trackRangeYMin = c.trackLimit(2);
    settings.trackRangeYMax = c.trackLimit(3);
    settings.trackRangeZMin = c.trackLimit(4);
    settings.trackRangeZMax = c.trackLimit(5);
    settings.receLatestPos = c.trackLimit(6);
}

// The pendant gets the message in any case; log only decides whether it goes to the log too.
void ConveyTrack::postTrackMessage(int code, bool log) const
{
    MessageRecord record(code, m_robot, m_conveyorNum);
    sendMsgToTeachBox(record, false);
    if (log) ilog_msg(TRACK_TAG, record);
}

// --- Job task ---

bool ConveyTrack::startTrack()
{
    log_i(TRACK_TAG, "%s取点开始", TRACK_PREFIX);
    const int64_t start = getTimeMs();
    // terminateTrack leaves the flag set, and both this wait and the error check end on it, so a
    // new run has to clear it first.
    trackStop.store(false);
    loadSettings();
    for (;;) {
        std::shared_ptr<Robot> robot = robotOfNumber(m_robot);
        IRobotJob* job = robot ? robot->jobLink() : nullptr;
        // Looked at in each round, so a job that drops its conveyor check ends the wait within
        // about 10 ms instead of running into the time limit.
        if (!job || !job->jobRunState().conveyorCheck.load()) {
            postTrackMessage(0x4378, true);
            return false;
        }
        WorkpiecePos next;
        TrackPosHandler* handler = getTrackPosHandler(m_robot, m_conveyorNum);
        if (handler && handler->popWorkpiecePos(next)) {
            target = next;
            log_i(TRACK_TAG, "取到工件点(编号:%d)！", target.id);
            log_i(TRACK_TAG, "%s取点结束", TRACK_PREFIX);
            return true;
        }
        // Tested after the attempt to take a workpiece, so one that is already queued is taken
        // even with a waiting time of 0.
        if (getTimeMs() - start > workpieceWaitMs) {
            postTrackMessage(0x4379, true);
            return false;
        }
        sleepMs(10);
        // A stop also returns true, but target is then still the previous workpiece. The caller
        // has to look at trackStop before it uses target.
        if (trackStop.load()) {
            log_i(TRACK_TAG, "%s取点结束", TRACK_PREFIX);
            return true;
        }
    }
}

// The block holds its type at index 0 and the seven values from index 7. Type 3 is in the user
// frame already and is copied, type 0 is converted from joints, types 1 and 2 from the base frame.
// With another type or without a robot, out is left as it was, so a caller that needs defined
// values presets it.
void ConveyTrack::getWorkpiecePosUCS(double out[7])
{
    const int type = static_cast<int>(target.pos[0]);
    if (type == 3) {
        for (int i = 0; i < 7; ++i) out[i] = target.pos[7 + i];
        return;
    }
    if (type < 0 || type > 2) return;
    std::shared_ptr<Robot> robot = robotOfNumber(m_robot);
    if (!robot) return;
    if (type == 0)
        robot->ACStoUCS(&target.pos[7], settings.userCoord, out, false);
    else
        robot->MCStoUCS(&target.pos[7], settings.userCoord, out);
}

// Builds a 14-value position block: the workpiece's first seven entries cut to whole numbers, then
// its user frame pose with x replaced by the start of the tracking range.
void ConveyTrack::getTrackStartPos(double out[14])
{
    for (int i = 0; i < 7; ++i) out[i] = std::trunc(target.pos[i]);
    double ucs[7] = {};
    getWorkpiecePosUCS(ucs);
    out[7] = settings.trackStartXPoint;
    for (int i = 1; i < 7; ++i) out[7 + i] = ucs[i];
}

// Distance the workpiece has moved since its detection: encoder counts over counts per mm, plus
// the way covered in the compensation time. With 5000 counts, a compensation of 50, a resolution
// of 100, 20 ms and 200 mm/s this is 50.5 + 4 = 54.5 mm. A resolution of 0 leaves the time part
// alone. The counts are kept for travelFromCycle to fall back on.
double ConveyTrack::getWorkpieceTravel()
{
    const double counts =
        m_conveyor ? static_cast<double>(m_conveyor->getEncoderDelta(target.encoderValue, target.encoderCircles)) : 0.0;
    m_lastTravelCounts = counts;
    const double resolution = settings.encoderResolution;
    const double encoderPart = resolution > 0.0 ? (counts + settings.compensationEncoderVal) / resolution : 0.0;
    return encoderPart + settings.compensationTimeMs / 1000.0 * conveySpeed;
}

// The same sum for the bus cycle. When the encoder gives no reading this time, the counts of the
// last successful one are used again, so the result may lag but does not jump to zero.
double ConveyTrack::travelFromCycle()
{
    Encoder* e = m_conveyor ? m_conveyor->encoder() : nullptr;
    if (e) {
        int32_t circles = 0;
        int64_t value = 0;
        if (e->tryGetCurValue(value, circles))
            m_lastTravelCounts =
                static_cast<double>(e->calcDelta(target.encoderValue, target.encoderCircles, value, circles));
    }
    const double resolution = settings.encoderResolution;
    const double encoderPart =
        resolution > 0.0 ? (m_lastTravelCounts + settings.compensationEncoderVal) / resolution : 0.0;
    return encoderPart + settings.compensationTimeMs / 1000.0 * conveySpeed;
}

double ConveyTrack::getWorkpieceCurrentX() { return detectPosUCS[0] + getWorkpieceTravel(); }

// Time of a straight move from rest to rest. V and A are passed by reference and come back reduced
// for short moves. With V = 1000, A = 2000 and d = 1000 the ramps take 500 mm, so the time is 1 s
// of ramps plus 0.5 s at full speed.
double ConveyTrack::moveTime(double d, double& V, double& A)
{
    if (d < 0.1) return 0.0;
    reduceForDistance(d, V, A);
    if (!(A > 0.0) || !(V > 0.0)) return 0.0;
    const double s = V * V / A;
    // The ramps fill the whole distance and V is not reached: half of d is covered in sqrt(d / A),
    // once speeding up and once braking.
    if (d <= s) return 2.0 * std::sqrt(d / A);
    return 2.0 * V / A + (d - s) / V;
}

bool ConveyTrack::caclInterceptionPos(const double R[7], ConveyTrackParm& P, double& waitTime)
{
    const double* W = workpiecePosUCS;
    const double v = conveySpeed;
    const TrackSettings& s = settings;
    log_i("debug", "机器人当前位置用户点位:%f,%f,%f  ", R[0], R[1], R[2]);
    log_i("debug", "工件用户点位=%f,%f,%f  ", W[0], W[1], W[2]);
    if (!(W[0] < s.receLatestPos && s.trackRangeYMin < W[1] && W[1] < s.trackRangeYMax && s.trackRangeZMin < W[2] &&
          W[2] < s.trackRangeZMax)) {
        log_i(TRACK_TAG, "工件已超出跟踪范围");
        return false;
    }
    P.interceptionMaxVel = robotMaxVel;
    P.interceptionAcc = robotAcc;
    double C[7] = {};
    double T = 0.0;
    double d = 0.0;
    bool found = false;
    bool first = true;
    bool firstTaken = false;
    // The start of the range is tried even if the range is empty; the segment calculation then
    // refuses a point that lies too far along.
    for (double x = s.trackStartXPoint; first || x < s.trackRangeXMax; x += 5.0) {
        C[0] = x;
        for (int i = 1; i < 7; ++i) C[i] = W[i];
        d = distance3(R, C);
        // Fresh copies for each candidate, as moveTime reduces them. Values reduced for a near
        // point would make the later, farther ones look too slow.
        double V = robotMaxVel, A = robotAcc;
        T = moveTime(d, V, A);
        if (first && W[0] < s.trackStartXPoint) log_i("debug", "机器人拦截时间=%f", T);
        if (W[0] + v * T <= x) {
            found = true;
            firstTaken = first;
            break;
        }
        first = false;
    }
    if (!found) {
        log_i("debug", "caclInterceptionPos 333");
        return false;
    }
    if (interceptionPlanner) {
        // The line planner may plan the move slower than the model (the joints' speeds, the
        // jerk): the meeting point and the wait follow the planned move.
        bool met = false;
        for (int round = 0; round < INTERCEPT_REPLANS && !met; ++round) {
            d = distance3(R, C);
            double V = robotMaxVel, A = robotAcc;
            reduceForDistance(d, V, A);
            const double planned = interceptionPlanner(C, V, A);
            // The planner reports failure as a negative time; the negated test catches NaN too.
            if (!(planned >= 0.0)) {
                log_i(TRACK_TAG, "%s拦截段无法规划", TRACK_PREFIX);
                return false;
            }
            log_i("debug", "拦截段规划时间=%f, x=%f", planned, C[0]);
            if (W[0] + v * planned <= C[0]) {
                T = planned;
                met = true;
                break;
            }
            // The next point of the same 5 mm grid at or after the place where the workpiece would
            // be by then. With a start of 200 and the workpiece at 212 this is 200 + 5 * 3 = 215.
            const double x = s.trackStartXPoint + 5.0 * std::ceil((W[0] + v * planned - s.trackStartXPoint) / 5.0);
            // The point has to move forward and stay inside the range, otherwise another round
            // could not succeed.
            if (!(x < s.trackRangeXMax) || !(x > C[0])) break;
            C[0] = x;
        }
        if (!met) {
            log_i(TRACK_TAG, "%s规划的拦截段过长", TRACK_PREFIX);
            return false;
        }
    }
    for (int i = 0; i < 7; ++i) P.interceptPosUSC[i] = C[i];
    // The move uses the values reduced for its length; for d = 0 they shrink the full 1000 times.
    reduceForDistance(d, P.interceptionMaxVel, P.interceptionAcc);
    // Time the workpiece still needs to the meeting point, less the robot's move. The division
    // relies on planTracking having refused a conveyor speed near zero. T is the planned time when
    // a planner is set, the model's otherwise.
    waitTime = (C[0] - W[0]) / v - T;
    log_i("debug", "拦截段速度interceptionMaxVel=%f, interceptionAcc=%f", P.interceptionMaxVel, P.interceptionAcc);
    log_i("debug", "targetPosUCS=%f,%f,%f  waitTime=%f", C[0], C[1], C[2], waitTime);
    if (firstTaken && W[0] < s.trackStartXPoint) log_i("debug", "caclInterceptionPos 222");
    return true;
}

// From rest at the meeting point, just as the workpiece passes it, the robot speeds up beyond v,
// holds that for tu and slows to v beside the workpiece. Equal distances for both give tu = (v² -
// 2e²) / (2ae), e being the excess speed. With v = 200, a peak of 300 and a = 1000, tu is 0.1 s,
// trackTime 0.5 s and both cover 100 mm. Without a limit on the peak, PEAK_FACTOR makes tu zero.
bool ConveyTrack::caclTrackSegmentParm(const double I[7], ConveyTrackParm& P, double& trackTime)
{
    const double v = conveySpeed;
    double tu = 0.0;
    double trackDistance = 0.0;
    double rest = 0.0;
    // The joints' bound over the stretch the segment runs: found again for the longer
    // stretch of a lower peak speed.
    double span = 0.0;
    for (int round = 0; round < 4; ++round) {
        P.trackMaxVel = PEAK_FACTOR * v;
        bool limited = false;
        const double cap = followSpeedCap(I[0], I[0] + span);
        if (P.trackMaxVel > cap) {
            P.trackMaxVel = cap;
            limited = true;
        }
        // Keeps the ramp to peak speed at 0.1 s or longer, however high the move's acceleration
        // is.
        P.trackAcc = robotAcc < 10.0 * P.trackMaxVel ? robotAcc : 10.0 * P.trackMaxVel;
        tu = 0.0;
        if (limited) {
            const double e = P.trackMaxVel - v;
            // A robot exactly at conveyor speed never catches up: no finite segment.
            if (!(e > 0.0)) return false;
            tu = (v * v - 2.0 * e * e) / (2.0 * P.trackAcc * e);
        }
        trackTime = (2.0 * P.trackMaxVel - v) / P.trackAcc + tu;
        trackDistance = v * trackTime;
        // Distance for braking from conveyor speed to rest; in the example above 200² / 2000 = 20
        // mm.
        rest = v * v / (2.0 * P.trackAcc);
        // Ends once the stretch just used for the speed bound covers the segment that came out of
        // it. If four rounds do not get there, the last values stand.
        if (!(trackDistance + rest > span)) break;
        span = trackDistance + rest;
    }
    log_i("debug",
          "追踪段trackMaxVel=%f, trackAcc=%f, trackUniformSpeedTime=%f, trackTime=%f, interceptPosUSC.sP.x=%f, "
          "trackDistance=%f",
          P.trackMaxVel, P.trackAcc, tu, trackTime, I[0], trackDistance);
    // The robot has to be beside the workpiece before the range ends. An overflowing distance is
    // refused as well.
    if (!std::isfinite(trackDistance) || !(I[0] + trackDistance < settings.trackRangeXMax)) return false;
    // Where the robot will be level with the workpiece. updateFollowPos goes on from this point in
    // the bus cycle.
    for (int i = 0; i < 7; ++i) followPosUCS[i] = I[i];
    followPosUCS[0] = I[0] + trackDistance;
    log_i("debug", "followPosUCS=%f,%f,%f , restDistance=%f   ", followPosUCS[0], followPosUCS[1], followPosUCS[2],
          rest);
    for (int i = 0; i < 7; ++i) P.virtualTrackPosUCS[i] = I[i];
    // A segment planned to rest at this farther point passes followPosUCS at exactly conveyor
    // speed, which is where following takes over.
    P.virtualTrackPosUCS[0] = I[0] + trackDistance + rest;
    log_i("debug", "virtualTrackPosUCS=%f,%f,%f  trackTime=%f", P.virtualTrackPosUCS[0], P.virtualTrackPosUCS[1],
          P.virtualTrackPosUCS[2], trackTime);
    return true;
}

// Refuses speeds and accelerations that cannot work first, then plans the meeting point and from
// it the catch-up segment. It adds the travel to workpiecePosUCS in place, so that position has to
// be set anew before another call, or the travel counts twice.
bool ConveyTrack::planTracking(const double R[7], ConveyTrackParm& P)
{
    if (robotMaxVel < conveySpeed) {
        MessageRecord record(0x437a, m_robot, m_conveyorNum);
        sendMsgToTeachBox(record, false);
        log_w(TRACK_TAG, "%s,robotMaxVel=%f", record.text.c_str(), robotMaxVel);
        return false;
    }
    if (!(conveySpeed > 0.0001)) {
        postTrackMessage(0x437b, true);
        return false;
    }
    // The joints cannot move the robot at the conveyor's speed along the path: refused
    // before anything moves.
    if (!(followSpeedCap(settings.trackStartXPoint, settings.trackStartXPoint) > conveySpeed)) {
        log_w(TRACK_TAG, "%s关节速度不足以跟随传送带", TRACK_PREFIX);
        return false;
    }
    // A zero acceleration (ACC 0) would divide by zero in every time below.
    if (!(robotAcc > 0.0) || !std::isfinite(robotAcc) || !std::isfinite(robotMaxVel)) {
        log_w(TRACK_TAG, "%s加速度无效:acc=%f", TRACK_PREFIX, robotAcc);
        return false;
    }
    // Kept without the travel: the correction later adds the travel since detection to this point,
    // and would count part of it twice if it were already in.
    for (int i = 0; i < 7; ++i) detectPosUCS[i] = workpiecePosUCS[i];
    plannedAtMs = getTimeMs();
    workpiecePosUCS[0] += getWorkpieceTravel();
    double waitTime = 0.0;
    if (!caclInterceptionPos(R, P, waitTime)) return false;
    double trackTime = 0.0;
    if (!caclTrackSegmentParm(P.interceptPosUSC, P, trackTime)) return false;
    const double cycle = cycleMs();
    P.waitCycles = cyclesOf(waitTime, cycle);
    P.trackCycles = cyclesOf(trackTime, cycle);
    return true;
}

// Highest follow speed between x0 and x1: the smallest of the move's speed, the follow limit and
// the joint bounds of the sections touched. With a start of 200 and a step of 10, x from 215 to
// 232 touches sections 1 to 3. Without measured sections the first two alone decide.
double ConveyTrack::followSpeedCap(double x0, double x1) const
{
    double cap = JOINT_SPEED_SHARE * followVelLimit;
    if (robotMaxVel < cap) cap = robotMaxVel;
    if (m_limitCount == 0) return cap;
    if (x1 < x0) std::swap(x0, x1);
    const double from = std::floor((x0 - m_limitStart) / m_limitStep);
    const double to = std::floor((x1 - m_limitStart) / m_limitStep);
    // Beyond the measured sections nothing is known of the joints; 0 makes callers refuse to
    // follow there.
    if (!(to < static_cast<double>(m_limitCount))) return 0.0;
    for (double k = from < 0.0 ? 0.0 : from; k <= to; k += 1.0) {
        const double joints = JOINT_SPEED_SHARE * m_limits[static_cast<size_t>(k)];
        if (joints < cap) cap = joints;
    }
    return cap;
}

// Takes the section bounds from the caller instead of measuring them. Entry k holds for the
// stretch from xStart + k * step to the next step, and entries beyond the capacity are dropped.
void ConveyTrack::setJointSpeedLimits(double xStart, double step, const double* limits, size_t n, bool reachEnds)
{
    m_limitReachEnds = reachEnds;
    m_limitStart = xStart;
    m_limitStep = step > 0.0 ? step : LIMIT_STEP_MM;
    m_limitCount = n < LIMIT_CAPACITY ? n : LIMIT_CAPACITY;
    for (size_t k = 0; k < m_limitCount; ++k) m_limits[k] = limits[k];
}

// Last x at which the tracking may still be ended so that the robot stops before the first section
// its joints are too slow for. Infinity means that the joints set no limit of their own.
double ConveyTrack::jointFollowEnd() const
{
    if (m_limitCount == 0) return std::numeric_limits<double>::infinity();
    size_t k = 0;
    while (k < m_limitCount && JOINT_SPEED_SHARE * m_limits[k] >= conveySpeed) ++k;
    // The joints keep up to the end of the tracking range: its own end holds.
    if (k == m_limitCount && !m_limitReachEnds) return std::numeric_limits<double>::infinity();
    // The error check's reaction and the ramp-out's 200 cycles, at most at the conveyor's speed.
    const double runOn = conveySpeed * (ERROR_CHECK_REACTION_S + 200.0 * cycleMs() / 1000.0);
    // With sections from 200 in steps of 10, the first slow one at k = 30, 200 mm/s and a 4 ms
    // cycle, the sections end at 500, the run-on is 200 * 0.83 = 166 and the result is 334.
    return m_limitStart + static_cast<double>(k) * m_limitStep - runOn;
}

// Walks the workpiece's path through the range, solves the joints at each point and takes from
// their change per mm the speed at which the first joint reaches its rated speed. False means that
// the path cannot be followed at all. Without a robot model, axes or a cycle time it returns true
// with no sections, and the plain speed limits apply.
bool ConveyTrack::measureJointSpeedLimits()
{
    m_limitCount = 0;
    std::shared_ptr<Robot> robot = robotOfNumber(m_robot);
    RobotModelProxy* lib = robot ? robot->modelProxy() : nullptr;
    if (!lib) return true;
    const int n = robot->robotAxisNum();
    const double cycle = robot->cycleSec();
    if (n < 1 || !(cycle > 0.0)) return true;
    // Each joint's rated speed in rad/s (its largest step per cycle is in degrees).
    JointVector rated(n, 0.0);
    // A largest step of 0.72 degrees in 4 ms is 180 degrees/s or 3.14 rad/s.
    for (int i = 0; i < n; ++i) rated[i] = robot->maxStepPerCycle(i) / cycle * M_PI / 180.0;
    JointVector ref;
    robot->getActualJointPos(ref);
    for (int i = 0; i < ref.size(); ++i) ref[i] *= M_PI / 180.0;
    const TrackSettings& s = settings;
    double step = (s.trackRangeXMax - s.trackStartXPoint) / static_cast<double>(LIMIT_CAPACITY);
    // Long ranges get wider sections so that they fit the table; for shorter ones the negated test
    // sets 10 mm, also when the range is empty or reversed.
    if (!(step > LIMIT_STEP_MM)) step = LIMIT_STEP_MM;
    double pose[7] = {};
    for (int i = 0; i < 7; ++i) pose[i] = workpiecePosUCS[i];
    const int m = robot->cartesianNum() < 7 ? robot->cartesianNum() : 7;
    JointVector prev;
    size_t count = 0;
    bool reachEnds = false;
    // One point more than the capacity, since two neighbouring points make one section.
    for (size_t k = 0; k <= LIMIT_CAPACITY; ++k) {
        const double x = s.trackStartXPoint + static_cast<double>(k) * step;
        pose[0] = x;
        double base[7] = {};
        robot->UCStoMCS(pose, s.userCoord, base);
        JointVector target(m, 0.0);
        for (int i = 0; i < m; ++i) target[i] = base[i];
        JointVector q(n, 0.0);
        // Each point from the one before, as the cycle follows from the joints it stands at.
        if (lib->calcInverseKin_RPY(target, k == 0 ? ref : prev, q, IkConfig()) != RBTINTERF_NO_ERROR) {
            if (k == 0) return false;
            // The arm's reach ends inside the range. The sections up to here stay valid, and
            // jointFollowEnd treats their end as a limit.
            reachEnds = true;
            break;
        }
        if (k > 0) {
            // A joint that does not move sets no bound. A joint turning 0.01 rad per mm at a rated
            // 3.14 rad/s allows 314 mm/s.
            double limit = std::numeric_limits<double>::infinity();
            for (int i = 0; i < n; ++i) {
                const double perMm = std::fabs(q[i] - prev[i]) / step;
                if (perMm > 0.0 && rated[i] / perMm < limit) limit = rated[i] / perMm;
            }
            m_limits[count++] = limit;
        }
        prev = q;
        // Tested after the point is stored, so that the last section reaches the end of the range
        // or goes past it.
        if (!(x < s.trackRangeXMax)) break;
    }
    m_limitStart = s.trackStartXPoint;
    m_limitStep = step;
    m_limitCount = count;
    m_limitReachEnds = reachEnds;
    // No section means that the range is empty or the second point could not be reached.
    return count > 0;
}

// Entry point of planning, after startTrack has filled target. The order counts: the settings come
// first because the range is shortened below, then the workpiece position, which the joint
// measurement walks along, and then the measurement that shortens the range for the planner.
bool ConveyTrack::getConveyTrackParm(const double robotPose[7], double startZ, ConveyTrackParm& out)
{
    loadSettings();
    getWorkpiecePosUCS(workpiecePosUCS);
    log_i(TRACK_TAG, "工件点位:%f,%f,%f  ", target.pos[7], target.pos[8], target.pos[9]);
    log_i(TRACK_TAG, "工件用户点位:%f,%f,%f  ", workpiecePosUCS[0], workpiecePosUCS[1], workpiecePosUCS[2]);
    // The caller's height replaces the workpiece's own, so the range test, the joint measurement
    // and the plan work at the height the robot tracks at.
    workpiecePosUCS[2] = startZ;
    conveySpeed = m_conveyor ? m_conveyor->getSpeed() : 0.0;
    followSpeed = conveySpeed;
    log_i(TRACK_TAG, "传送带速度:%f, 传入运动速度maxvel=%f, acc=%f", conveySpeed, robotMaxVel, robotAcc);
    if (!measureJointSpeedLimits()) {
        log_w(TRACK_TAG, "%s工件路径不可到达", TRACK_PREFIX);
        return false;
    }
    // The robot follows only as far as its joints keep up with the conveyor there.
    const double end = jointFollowEnd();
    if (end < settings.trackRangeXMax) {
        log_i(TRACK_TAG, "%s关节速度限制跟踪范围:trackRangeXMax=%f", TRACK_PREFIX, end);
        settings.trackRangeXMax = end;
    }
    std::shared_ptr<Robot> robot = robotOfNumber(m_robot);
    if (robot) {
        double cur[16] = {};
        robot->getCurrentPos(cur, 0);
        const int user = settings.userCoord;
        const double jerk = jerkPerVel;
        // Gives the time of the move in seconds or -1. The joints are copied once, so each
        // candidate is planned from the same standing position; the jerk follows the reduced speed
        // V.
        interceptionPlanner = [robot, cur, user, jerk](const double target[7], double V, double A) -> double {
            double joints[16] = {};
            if (!robot->UCStoACSNoNeedSwitch(target, user, joints, false, IkConfig())) return -1.0;
            // Joint position blocks: type 0, then the seven values from place 7.
            double from[14] = {};
            double to[14] = {};
            for (int i = 0; i < 7; ++i) {
                from[7 + i] = cur[i];
                to[7 + i] = joints[i];
            }
            MotionSegment seg;
            const int64_t start = getTimeMs();
            if (!robot->tryCalcLineInterp(to, from, V, A, A, jerk * V, seg)) return -1.0;
            // The calculation task plans the same move again before the robot starts.
            const double planning = static_cast<double>(getTimeMs() - start) / 1000.0;
            return static_cast<double>(seg.length()) * robot->cycleSec() + planning;
        };
    }
    const bool planned = planTracking(robotPose, out);
    // The planner holds the robot and the joint position of this call, so it is dropped with the
    // plan instead of being used from another position later.
    interceptionPlanner = nullptr;
    return planned;
}

void ConveyTrack::startErrorCheckTask()
{
    if (m_errorCheckRunning.load() || m_errorCheckStarting.exchange(true)) return;
    TaskInfo info = TaskInfos::Convey_ErrorCheck;
    info.name += std::to_string(m_robot);
    // Without this a failed creation would leave the flag set, and later calls would return
    // without starting a task.
    if (!createTask(info, &ConveyTrack::errorCheckEntry, this)) m_errorCheckStarting.store(false);
}

void* ConveyTrack::errorCheckEntry(void* arg)
{
    auto* self = static_cast<ConveyTrack*>(arg);
    self->m_errorCheckRunning.store(true);
    self->m_errorCheckStarting.store(false);
    self->checkAndHandleErrors();
    self->m_errorCheckRunning.store(false);
    return nullptr;
}

// True when the bus cycle has reported a correction it cannot make, or the robot's present
// position lies outside the range. The x limit may be the shortened one of the plan. There is no
// lower x limit.
bool ConveyTrack::trackingOverrun(Robot& robot)
{
    if (correctionFailed.load()) return true;
    double joints[16] = {};
    double pose[7] = {};
    robot.getCurrentPos(joints, 0);
    robot.ACStoUCS(joints, settings.userCoord, pose, false);
    const TrackSettings& s = settings;
    return pose[0] > s.trackRangeXMax || pose[1] < s.trackRangeYMin || pose[1] > s.trackRangeYMax ||
           pose[2] < s.trackRangeZMin || pose[2] > s.trackRangeZMax;
}

void ConveyTrack::checkAndHandleErrors()
{
    log_i(TRACK_TAG, "开始传送带跟踪%d异常检测", m_conveyorNum);
    while (!trackStop.load()) {
        std::shared_ptr<Robot> robot = robotOfNumber(m_robot);
        if (!robot) break;
        DriveOutputState& d = robot->driveOutput();
        // Watched in phases 2 to 4 only; setting phase 5 below takes the robot out of them and
        // ends this task.
        const int phase = d.trackFlagCount.load();
        if (phase >= 2 && phase <= 4) {
            // Out of the range (where the joints still keep up) or a correction that cannot be
            // made: looked at every 10 ms, also while the conveyor's motion is measured.
            bool overrun = trackingOverrun(*robot);
            int32_t c1 = 0, c2 = 0;
            const int64_t v1 = m_conveyor ? m_conveyor->getEncoderValue(c1) : 0;
            // Ten waits of 10 ms give the encoder about 100 ms between the two readings, while an
            // overrun is still seen after one wait.
            for (int k = 0; k < 10 && !overrun && !trackStop.load(); ++k) {
                sleepMs(10);
                overrun = trackingOverrun(*robot);
            }
            if (overrun) {
                d.setTrackFlagCount(5);
                postTrackMessage(0x437d, true);
                break;
            }
            const int64_t v2 = m_conveyor ? m_conveyor->getEncoderValue(c2) : 0;
            const int64_t count = m_conveyor ? m_conveyor->calcEncoderDelta(v1, c1, v2, c2) : 0;
            // A conveyor running backwards has no workpiece to follow, as one that stands.
            if (settings.checkSpeed == 0 && count < 5 && !trackStop.load()) {
                d.setTrackFlagCount(5);
                postTrackMessage(0x437e, true);
                break;
            }
        }
        sleepMs(10);
    }
    log_i(TRACK_TAG, "结束传送带跟踪%d异常检测", m_conveyorNum);
}

void ConveyTrack::terminateTrack()
{
    // The exchange makes the log line appear once, however often the end is requested.
    if (!trackStop.exchange(true)) log_i(TRACK_TAG, "结束跟踪！");
}

// --- Bus cycle ---

void ConveyTrack::clearCompensateData()
{
    // Only the indices are reset; old values stay in the buffer but cannot be read. The failure
    // mark goes too, or the error check would end the next run at once.
    m_head = 0;
    m_count = 0;
    correctionFailed.store(false);
}

void ConveyTrack::pushCompensation(double value)
{
    // A full queue drops the new value, so the values already waiting are not overwritten.
    if (m_count >= COMPENSATION_CAPACITY) return;
    m_queue[(m_head + m_count) % COMPENSATION_CAPACITY] = value;
    ++m_count;
}

void ConveyTrack::updateFollowPos(double out[7])
{
    // One cycle at conveyor speed: 4 ms at 250 mm/s adds 1 mm. Called more or less than once a
    // cycle, the point would drift away from the workpiece.
    followPosUCS[0] += cycleMs() * conveySpeed / 1000.0;
    for (int i = 0; i < 7; ++i) out[i] = followPosUCS[i];
}

// Slows the follow point by one cycle and returns true in the cycle it comes to rest. From 200
// mm/s with 1000 mm/s² and 4 ms the speed falls to 196 and the step is (200² - 196²) / 2000 =
// 0.792 mm. In the last cycle the speed is cut at 0, so the point covers just the braking distance
// left.
bool ConveyTrack::decelerateFollowPos(double out[7])
{
    const double u = followSpeed;
    double next = u - cycleMs() * robotAcc / 1000.0;
    bool stopped = false;
    if (next <= 0.0) {
        next = 0.0;
        stopped = true;
    }
    if (robotAcc > 0.0) followPosUCS[0] += (u * u - next * next) / (2.0 * robotAcc);
    for (int i = 0; i < 7; ++i) out[i] = followPosUCS[i];
    followSpeed = next;
    return stopped;
}

// Compares where the encoder puts the workpiece with the follow point and queues a smooth offset
// that takes up the difference. Deviations up to 0.2 mm are left alone. True means that values
// were appended; false means nothing to do or not possible, and correctionFailed marks a
// correction that does not fit the speeds or the range.
bool ConveyTrack::caclFollowCompensateData(double followX)
{
    // One counter for all objects: the first two calls of every hundred are traced.
    static std::atomic<unsigned> calls{0};
    const double deviation = detectPosUCS[0] + travelFromCycle() - followX;
    const unsigned n = calls.fetch_add(1, std::memory_order_relaxed) % 100;
    if (n < 2) cycle_log_i("debug", "11 currentXUCS=%f, deviation=%f", followX, deviation);
    int dir = 0;
    double d = 0.0;
    if (deviation > 0.2) {
        dir = 1;
        d = deviation;
    } else if (deviation < -0.2) {
        dir = -1;
        d = -deviation;
    } else {
        return false;
    }
    cycle_log_i("debug", "22 currentXUCS=%f, deviation=%f", followX, d);
    // Limits the correction's acceleration to what reaches conveyor speed in 0.1 s, so a slow belt
    // is not followed with hard jerks.
    const double a = robotAcc < 10.0 * conveySpeed ? robotAcc : 10.0 * conveySpeed;
    // No acceleration or no conveyor speed: no profile can take the deviation up.
    if (!(a > 0.0) || !std::isfinite(d)) return false;
    // Extra speed that rises for t1 and falls for t1, covering w * t1 = d. With d = 2.5 and a =
    // 1000, w is 50 mm/s and t1 is 0.05 s.
    double w = std::sqrt(a * d);
    double t1 = w / a;
    double t2 = 0.0;
    if (dir > 0) {
        // The move's speed, and what keeps every joint within its rated speed over the
        // stretch the catch-up runs (longer for a lower extra speed: found again).
        bool within = false;
        for (int round = 0; round < 8 && !within; ++round) {
            const double cap = followSpeedCap(followX, followX + conveySpeed * (2.0 * t1 + t2) + d);
            if (conveySpeed + w <= cap) {
                within = true;
                break;
            }
            // Catching up adds to the conveyor speed, so only the room below the cap is left for
            // it. If that is 25 mm/s in the example, t1 becomes 0.025 s and t2 (2.5 - 0.625) / 25
            // = 0.075 s. Without room the correction has failed.
            w = cap - conveySpeed;
            if (!(w > 0.0)) break;
            t1 = w / a;
            t2 = (d - w * t1) / w;
        }
        if (!within) {
            correctionFailed.store(true);
            return false;
        }
    } else if (dir < 0 && conveySpeed - w < 0.0) {
        // When the follow point is ahead it may slow down to a standstill but not run backwards;
        // the rest of the way is waited out in t2.
        w = conveySpeed;
        t1 = w / a;
        t2 = (d - w * t1) / w;
    }
    // A catch-up that would end beyond the tracking range cannot be made.
    const double end = followX + conveySpeed * (2.0 * t1 + t2) + dir * d;
    if (!std::isfinite(end) || !(end < settings.trackRangeXMax)) {
        correctionFailed.store(true);
        return false;
    }
    const double dt = cycleMs() / 1000.0;
    // Whole cycles, with a little slack so that t1 = k dt computed inexactly still counts k.
    const int k = static_cast<int>(std::floor(t1 / dt + 1e-9));
    // The queued values are total offsets from the uncorrected follow point, not steps per cycle.
    double b1 = 0.0;
    for (int j = 0; j <= k; ++j) {
        const double t = j * dt;
        b1 = dir * a * t * t / 2.0;
        pushCompensation(b1);
    }
    const int m = t2 < dt ? 0 : static_cast<int>(std::floor(t2 / dt + 1e-9));
    double b2 = b1;
    for (int j = 1; j <= m; ++j) {
        b2 = b1 + dir * w * j * dt;
        pushCompensation(b2);
    }
    double last = b2;
    // Braking mirrors the rise and ends at b1 + b2. As part cycles are dropped, the end may fall
    // short of d: at 4 ms the 2.5 mm example keeps 12 of 12.5 cycles and reaches 2.304 mm, leaving
    // less than the 0.2 mm that would start another correction.
    for (int j = k - 1; j >= 0; --j) {
        const double t = j * dt;
        last = (b1 + b2) - dir * a * t * t / 2.0;
        pushCompensation(last);
    }
    cycle_log_i("debug", "dir=%d, compenAccLen=%f, compenUniformSpeedLen=%f, size=%d, back=%f", dir, b1, b2 - b1,
                static_cast<int>(m_count), last);
    return true;
}

// False also comes with the last value, which is still handed out; on an empty queue value is not
// touched. A caller that applies value on true alone would lose the final offset.
bool ConveyTrack::popCompensateValue(double& value)
{
    if (m_count == 0) return false;
    value = m_queue[m_head];
    m_head = (m_head + 1) % COMPENSATION_CAPACITY;
    --m_count;
    return m_count > 0;
}

// Rebases the waiting offsets by taking the same amount off each, for when part of the correction
// has been put into the follow point itself.
void ConveyTrack::shiftCompensateData(double offset)
{
    for (size_t i = 0; i < m_count; ++i) m_queue[(m_head + i) % COMPENSATION_CAPACITY] -= offset;
}

void ConveyTrack::setFollowPos(const double pos[7])
{
    for (int i = 0; i < 7; ++i) followPosUCS[i] = pos[i];
}

// --- Table ---

ConveyTrack* getConveyTrack(int robot, int conveyor)
{
    if (!validPair(robot, conveyor)) return nullptr;
    TrackTable& t = trackTable();
    std::atomic<ConveyTrack*>& slot = t.tracks[robot - 1][conveyor - 1];
    if (ConveyTrack* p = slot.load(std::memory_order_acquire)) return p;
    std::lock_guard<std::mutex> lock(t.creation);
    // Looked up again under the lock: another task may have created the object between the first
    // look and the lock. The release store makes the finished object visible to readers that load
    // the pointer with acquire.
    if (ConveyTrack* p = slot.load(std::memory_order_acquire)) return p;
    // Kept for the process: the bus cycle may follow it at exit.
    auto* p = new ConveyTrack(getConveyor(robot, conveyor), robot, conveyor);
    slot.store(p, std::memory_order_release);
    return p;
}

// A conveyor number outside the valid range is stored as 0, which ends the selection, so 0 is the
// way to clear it.
void setTrackedConveyor(int robot, int conveyor)
{
    if (robot < 1 || robot > CONVEYOR_ROBOTS) return;
    trackTable().tracked[robot - 1].store(conveyor >= 1 && conveyor <= CONVEYOR_COUNT ? conveyor : 0);
}

// Null when no conveyor is selected, and also when one is selected whose object has not been
// created yet.
ConveyTrack* trackedConveyTrack(int robot)
{
    if (robot < 1 || robot > CONVEYOR_ROBOTS) return nullptr;
    TrackTable& t = trackTable();
    const int n = t.tracked[robot - 1].load(std::memory_order_acquire);
    if (n < 1) return nullptr;
    return t.tracks[robot - 1][n - 1].load(std::memory_order_acquire);
}

void registerConveyorFollow()
{
    // Lives for the process: the bus cycle asks it every cycle.
    static auto* const source = new FollowSource;
    ProcessHooks::get().setConveyorSource(source);
}

}  // namespace TrackSpace
