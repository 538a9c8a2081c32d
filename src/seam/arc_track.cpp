/*
 * Steers a weaving weld from its own arc: the averages of current or voltage on the two sides of
 * the path are compared, and a deviation becomes a small offset of the seam. start() brings up a
 * data task, which samples once setArcTrackPath() has delivered a path, and an output task, which
 * writes logged values to files. The data task plans corrections as profiles and queues them;
 * compensation() plays them in the bus cycle into a running offset, which the data task reads back
 * when it judges the side. end() raises a flag that both tasks poll.
 */
#include "seam/arc_track.h"

#include <sys/stat.h>
#include <unistd.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task_table.h"
#include "kinematics/circle_center.h"
#include "seam/arc_track_env.h"
#include "seam/rotation_pos.h"

namespace SeamSpace {

namespace {

constexpr const char* ARC_TAG = "arctrack";
constexpr const char* DEBUG_TAG = "debug";
constexpr double ARC_PI = 3.141592653589793;
constexpr const char* DATA_DIR = "arcTrackData";
// By queue, in the order of the tracker's queues.
constexpr const char* kQueueFiles[] = {
    "arcTrackData/current",           "arcTrackData/lcurrent",
    "arcTrackData/rcurrent",          "arcTrackData/voltage",
    "arcTrackData/lvoltage",          "arcTrackData/rvoltage",
    "arcTrackData/compenLateralLen",  "arcTrackData/compenVerticalLen",
    "arcTrackData/compenLateralVec1", "arcTrackData/compenVerticalVec1",
    "arcTrackData/compenLateralVec2", "arcTrackData/compenVerticalVec2",
    "arcTrackData/compenLateralVec3", "arcTrackData/compenVerticalVec3",
};
// How long a task sleeps at most before it looks at the end request again.
constexpr int END_POLL_MS = 50;
// The output task writes every 5 ms and flushes every 100 ms: a write call per file and turn
// would cost more than the tracking itself.
constexpr int FLUSH_TURNS = 20;
constexpr int TASK_END_WAIT_MS = 10000;

using Vec3 = Eigen::Vector3d;

// A TrackPoint keeps its pose from index 7 on: 7 to 9 are the position, 10 to 12 the orientation.
// The overload for plain arrays counts from 0, so the two kinds must not be mixed up.
Vec3 xyz(const TrackPoint& p) { return Vec3(p[7], p[8], p[9]); }
Vec3 xyz(const double* p) { return Vec3(p[0], p[1], p[2]); }

// A vector too short to have a direction stays zero.
Vec3 unit(const Vec3& v)
{
    const double n = v.norm();
    return n > 1e-12 && std::isfinite(n) ? Vec3(v / n) : Vec3::Zero();
}

void store(double out[3], const Vec3& v)
{
    for (int i = 0; i < 3; ++i) out[i] = v[i];
}

JointVector poseOf(const TrackPoint& p) { return JointVector{p[7], p[8], p[9], p[10], p[11], p[12]}; }
JointVector poseOf(const double* p) { return JointVector{p[0], p[1], p[2], p[3], p[4], p[5]}; }

// The torch axis: the third column of the pose's rotation.
Vec3 torchAxis(const PoseMatrices& m, const JointVector& pose) { return m.poseToMatrix(pose).block<3, 1>(0, 2); }

void resetSums(ArcTrack::SideSums& s) { s = ArcTrack::SideSums(); }

// Calls shared by every arc tracker of the process drive the arc geometry's debug lines.
std::atomic<int> g_judgeCalls{0};

}  // namespace

ArcTrack::ArcTrack(int robot, int index) : ArcTrack(robot, index, robotArcTrackEnv(robot)) {}

ArcTrack::ArcTrack(int robot, int index, std::shared_ptr<ArcTrackEnv> env)
    : m_robot(robot), m_index(index), m_env(std::move(env))
{
    // The semaphore starts empty, so the data task waits until setArcTrackPath() gives it.
    initSem(&m_pathSem, 0, 0);
    for (auto& c : m_compensation) c.store(0.0);
    m_path.speed = 15.0;
}

ArcTrack::~ArcTrack()
{
    // Both tasks work on this object through the pointer they were started with, so the destructor
    // asks them to end and waits, for 10000 turns of 1 ms at most, before the semaphore goes.
    end();
    for (int waited = 0; (m_dataTaskRunning.load() || m_outputTaskRunning.load()) && waited < TASK_END_WAIT_MS;
         ++waited)
        sleepMs(1);
    sem_destroy(&m_pathSem);
}

int ArcTrack::state() const { return m_state.load(std::memory_order_acquire); }

void ArcTrack::loadParams()
{
    // The parameters are copied as a whole under the lock. Without a parameter object for this
    // robot and index, the previous set stays in use.
    if (ArcTrackParams* set = seamObject<ArcTrackParams>(m_robot, m_index)) {
        const ArcTrackData d = set->getParamData();
        std::lock_guard<std::mutex> lock(m_paramLock);
        m_params = d;
    }
    for (Queue q : {Q_CURRENT, Q_LCURRENT, Q_RCURRENT, Q_VOLTAGE, Q_LVOLTAGE, Q_RVOLTAGE, Q_LATERAL_VEC1,
                    Q_LATERAL_VEC2, Q_LATERAL_VEC3})
        m_queues[q].clear();
    // Taking back the end request lets a task that has not yet left its loop carry on with the new
    // run. That is why start() holds m_taskLock around this call.
    m_endRequested.store(false);
    for (auto& c : m_compensation) c.store(0.0);
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_path = Path();
    }
    // The cycle drops the corrections still queued or under way at its next turn.
    m_lateralProfiles.clear();
    // The offset was zeroed above, but the bus cycle may still add an increment of a profile it is
    // playing. The counter makes the cycle stop that profile and zero the offset once more itself.
    m_verticalProfiles.clear();
    m_resetRequests.fetch_add(1, std::memory_order_release);
}

// Everything reset here is used by the data task without a lock, so only that task may call this
// while it runs; start() does so only when there is none. The copy into m_taskParams at the end
// gives a run one fixed set of parameters, which later changes of m_params do not disturb.
void ArcTrack::resetDataState()
{
    m_halfWeaveCount = 0;
    m_lateralDirCode = m_verticalDirCode = 0;
    m_lateralNormalAvg = m_verticalBaseAvg = m_lateralNormalInt = m_verticalBaseInt = 0;
    m_lateralLength = m_verticalLength = 0;
    m_previousSide = m_sideBefore = 0;
    for (SideSums* s : {&m_leftCurrent, &m_rightCurrent, &m_leftVoltage, &m_rightVoltage}) resetSums(*s);
    for (auto* l : {&m_leftCurrentList, &m_rightCurrentList, &m_leftVoltageList, &m_rightVoltageList}) l->clear();
    std::lock_guard<std::mutex> lock(m_paramLock);
    m_taskParams = m_params;
}

int ArcTrack::start()
{
    // The tasks take the same lock before they clear their running flags. So the flags tested
    // below cannot change between the test and the decision to start a new task.
    std::lock_guard<std::mutex> lock(m_taskLock);
    loadParams();
    // A data task that is still running sees the changed count at its next sample and resets its
    // own state there.
    m_startCount.fetch_add(1);
    if (!m_dataTaskRunning.load()) {
        // Nobody samples now: the state is the job thread's to reset.
        m_startSeen = m_startCount.load();
        resetDataState();
        // Paths announced in an earlier run may have left the semaphore given; a new task would
        // take that for its path and begin too early.
        while (sem_trywait(&m_pathSem) == 0) {}
        TaskInfo info = TaskInfos::ArcTrack_DataProcess;
        info.name += std::to_string(m_index + 1);
        m_dataTaskRunning.store(true);
        // If the task cannot be started, the flag falls again. Otherwise the destructor would wait
        // for a task that does not exist, and the next start() would not try again.
        if (!m_env->startTask(info, dataTaskEntry, this)) m_dataTaskRunning.store(false);
    }
    if (!m_outputTaskRunning.load()) {
        TaskInfo info = TaskInfos::ArcTrack_Output;
        info.name += std::to_string(m_index + 1);
        m_outputTaskRunning.store(true);
        if (!m_env->startTask(info, outputTaskEntry, this)) m_outputTaskRunning.store(false);
    }
    // Raised last: the state opens compensation() and setArcTrackPath(), which should find the
    // parameters and queues of this run.
    m_state.store(1, std::memory_order_release);
    return 0;
}

// Returns at once and does not wait for the tasks. With state 0 the bus cycle gets no more offset
// from compensation(), while the tasks notice the request at their next poll.
int ArcTrack::end()
{
    m_endRequested.store(true);
    m_state.store(0, std::memory_order_release);
    return 0;
}

void ArcTrack::resetPathQueue()
{
    m_lateralProfiles.clear();
    m_verticalProfiles.clear();
    m_resetRequests.fetch_add(1, std::memory_order_release);
}

// Sleeps in slices so that a long sampling period cannot delay the end of the task: 120 ms become
// 50, 50 and 20, with the end request read before each. Returns false when the end was requested.
bool ArcTrack::sleepUnlessEnded(int ms)
{
    while (ms > 0 && !m_endRequested.load()) {
        const int slice = std::min(ms, END_POLL_MS);
        sleepMs(static_cast<unsigned>(slice));
        ms -= slice;
    }
    return !m_endRequested.load();
}

// --- Path and geometry ---

void ArcTrack::setArcTrackPath(const AbsoluteTrackParams& params)
{
    if (state() != 1) return;
    // Types outside 0 to 2 leave the stored path as it is but still wake the data task. Type 0 is
    // a line; 1 and 2 are handled alike as circles through three points.
    if (params.moveType < 0 || params.moveType > 2) {
        giveSem(&m_pathSem);
        return;
    }
    Path p;
    p.type = params.moveType;
    p.speed = params.length;
    p.acc = params.value;
    p.start = params.startPoint;
    p.middle = params.middlePoint;
    p.end = params.endPoint;
    // A first element of 1 marks a point that needs no conversion. The marks are set only after a
    // successful conversion; a point that fails keeps its values and its old mark.
    auto toBase = [this](TrackPoint& point) {
        if (static_cast<int>(point[0]) == 1) return;
        if (m_env->toBase(point)) point[0] = point[1] = 1;
    };
    toBase(p.end);
    if (p.type != 0) toBase(p.middle);
    // The start pose comes from the environment and replaces the one passed in, so the start point
    // needs no conversion.
    double startPose[7] = {};
    m_env->moveStartPose(startPose);
    for (int i = 0; i < 7; ++i) p.start[static_cast<size_t>(7 + i)] = startPose[i];

    WeaveParams weave;
    m_env->weave(weave);
    if (p.type == 0) {
        // Angles up to 1 degree count as no tilt. Above that the torch orientation is turned about
        // the seam axis, and the same orientation goes into both start and end; their positions
        // stay untouched.
        if (std::fabs(weave.verticalAngle) > 1.0) {
            const Vec3 d = xyz(p.end) - xyz(p.start);
            if (d.norm() < 0.1) {
                log_i(ARC_TAG, "电弧跟踪轨迹长度(%f)太小", d.norm());
                return;
            }
            const Vec3 axis = d / d.norm();
            const double a[3] = {axis.x(), axis.y(), axis.z()};
            double pose[6];
            for (int i = 0; i < 6; ++i) pose[i] = p.start[static_cast<size_t>(7 + i)];
            double rotated[6];
            calcRotationPos(*m_env, m_robot, weave.verticalAngle * ARC_PI / 180.0, a, pose, rotated);
            for (int i = 3; i < 6; ++i)
                p.start[static_cast<size_t>(7 + i)] = p.end[static_cast<size_t>(7 + i)] = rotated[i];
        }
        // Both directions follow from the seam d and the torch axis z. With d along (1,0,0) and z
        // = (0,0,-1), lateral is d x z = (0,1,0) and vertical is lateral x d = (0,0,-1), so
        // vertical points the way the torch does. A torch parallel to the seam gives zero vectors,
        // and with them no correction.
        const Vec3 d = xyz(p.end) - xyz(p.start);
        const Vec3 z = torchAxis(*m_env, poseOf(p.end));
        const Vec3 lateral = unit(d.cross(z));
        store(p.lateralDir, lateral);
        store(p.verticalDir, unit(lateral.cross(d)));
        log_i(ARC_TAG, "startpos= %f, %f, %f", p.start[7], p.start[8], p.start[9]);
        log_i(ARC_TAG, "endPos= %f, %f, %f", p.end[7], p.end[8], p.end[9]);
        log_i(ARC_TAG, "planeNormalVector= %f, %f, %f", p.lateralDir[0], p.lateralDir[1], p.lateralDir[2]);
        log_i(ARC_TAG, "normalVec= %f, %f, %f", p.verticalDir[0], p.verticalDir[1], p.verticalDir[2]);
    } else {
        const double s[3] = {p.start[7], p.start[8], p.start[9]};
        const double m[3] = {p.middle[7], p.middle[8], p.middle[9]};
        const double e[3] = {p.end[7], p.end[8], p.end[9]};
        // Points on one line have no circle: the directions stay zero and nothing is corrected.
        if (calcCircleCenterBy3Points(s, m, e, p.centre)) {
            // The order of the cross product fixes the sense of rotation: from start (10,0,0) to
            // middle (0,10,0) around the origin the normal is (0,0,1) and the radius 10. Only
            // centre, radius and normal are set here; the lateral and vertical directions turn
            // along a circle, so judgeLocked() works them out at each sample.
            const Vec3 a = xyz(s) - xyz(p.centre);
            const Vec3 b = xyz(m) - xyz(p.centre);
            p.radius = b.norm();
            store(p.circleNormal, unit(a.cross(b)));
        }
        log_i(ARC_TAG, "startpos= %f, %f, %f", s[0], s[1], s[2]);
        log_i(ARC_TAG, "midPos= %f, %f, %f", m[0], m[1], m[2]);
        log_i(ARC_TAG, "endPos= %f, %f, %f", e[0], e[1], e[2]);
        log_i(ARC_TAG, "PO= %f, %f, %f, R=%f", p.centre[0], p.centre[1], p.centre[2], p.radius);
        log_i(ARC_TAG, "circleNormalVec= %f, %f, %f", p.circleNormal[0], p.circleNormal[1], p.circleNormal[2]);
    }
    {
        // The path is built in a local and stored in one go, so the data task cannot meet a
        // half-filled one. The semaphore is given afterwards, so the first sample finds the path
        // in place.
        std::lock_guard<std::mutex> lock(m_pathLock);
        m_path = p;
    }
    giveSem(&m_pathSem);
}

// Each component is read on its own, so the three may come from neighbouring bus cycles. They
// differ by no more than the increments made in between.
void ArcTrack::compensationNow(double out[3]) const
{
    for (int i = 0; i < 3; ++i) out[i] = m_compensation[i].load(std::memory_order_relaxed);
}

int ArcTrack::judgeCurPosDirectionBySeam(double position[7])
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    return judgeLocked(m_path, position);
}

// Tells on which side of the corrected seam the position lies: 1 towards lateralDir, -1 away from
// it, 0 when undecided. The caller must hold m_pathLock, because for circles the directions in
// path are rewritten. position can change too, see below.
int ArcTrack::judgeLocked(Path& path, double position[7])
{
    double c[3];
    compensationNow(c);
    const Vec3 comp = xyz(c);
    if (path.type == 0) {
        // The seam moved with the corrections applied so far.
        const Vec3 w = xyz(position) - (xyz(path.start) + comp);
        // At the start point itself there is no side to tell. The distance along the seam does not
        // matter otherwise, since lateralDir is perpendicular to it.
        if (w.norm() < 0.0001) return 0;
        return w.dot(xyz(path.lateralDir)) > 0 ? 1 : -1;
    }
    if (path.type != 1 && path.type != 2) return 0;

    WeaveParams weave;
    m_env->weave(weave);
    // With a horizontal tilt above 1 degree the caller's position is replaced by the output
    // point's pose, if there is one; its seventh value stays.
    if (std::fabs(weave.horizontalAngle) > 1.0) {
        double out[7];
        if (m_env->outputPointPose(out))
            for (int i = 0; i < 6; ++i) position[i] = out[i];
    }
    const Vec3 centre = xyz(path.centre);
    const Vec3 n = xyz(path.circleNormal);
    // t is the tangent in the sense of the circle normal and r the outward radius in the circle's
    // plane. With n = (0,0,1), radius 10 and the tool at (11,0,0) from the centre, t is (0,11,0),
    // r is (1,0,0) and the nearest point on the circle lies at (10,0,0).
    const Vec3 w = xyz(position) - centre;
    const Vec3 t = n.cross(w);
    const Vec3 r = unit(t.cross(n));
    const Vec3 onCircle = centre + path.radius * r;
    // Stepping back along the tangent does not affect the result: lateral is perpendicular to t,
    // so the shift drops out of the final dot product.
    const Vec3 behind = onCircle - t;
    double s[6] = {behind.x(), behind.y(), behind.z(), position[3], position[4], position[5]};
    const Vec3 travel = unit(t);
    if (std::fabs(weave.verticalAngle) > 1.0 && travel.squaredNorm() > 0) {
        const double axis[3] = {travel.x(), travel.y(), travel.z()};
        calcRotationPos(*m_env, m_robot, weave.verticalAngle * ARC_PI / 180.0, axis, s, s);
        // Only the orientation of the tilted pose is wanted, so the position is put back.
        s[0] = behind.x();
        s[1] = behind.y();
        s[2] = behind.z();
    }
    // The reference point moves with the corrections already applied, as the start point of a line
    // does above.
    for (int i = 0; i < 3; ++i) s[i] += comp[i];
    const Vec3 z = torchAxis(*m_env, poseOf(s));
    const Vec3 lateral = unit(t.cross(z));
    store(path.lateralDir, lateral);
    store(path.verticalDir, unit(lateral.cross(t)));

    // Load and store are separate, so trackers running side by side can lose a count; that only
    // shifts the debug lines. After the 100th call the count goes on from 1, not 0, since 0 would
    // print again at once.
    const int calls = g_judgeCalls.load(std::memory_order_relaxed);
    if (calls % 50 == 0) {
        log_d(ARC_TAG, "********* vCirclePlaneNormal= %f, %f, %f", t.x(), t.y(), t.z());
        log_d(ARC_TAG, "********* vCircleR= %f, %f, %f", r.x(), r.y(), r.z());
    }
    if (calls % 100 == 0) {
        log_d(ARC_TAG, "compenMCS=%f, %f, %f", c[0], c[1], c[2]);
        log_d(ARC_TAG, "planeNormalVector= %f, %f, %f", path.lateralDir[0], path.lateralDir[1], path.lateralDir[2]);
        log_d(ARC_TAG, "normalVec= %f, %f, %f", path.verticalDir[0], path.verticalDir[1], path.verticalDir[2]);
        g_judgeCalls.store(1, std::memory_order_relaxed);
    } else {
        g_judgeCalls.store(calls + 1, std::memory_order_relaxed);
    }
    // Continuing the example with z = (0,0,-1), lateral is (-1,0,0). The tool at 11 gives -1 * (11
    // - 10) = -1, thus outside the circle; after a correction of (2,0,0) the reference is at 12
    // and the result becomes 1. Exactly on the seam counts as -1.
    return lateral.dot(xyz(position) - xyz(s)) > 0 ? 1 : -1;
}

void ArcTrack::directions(double lateral[3], double vertical[3]) const
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    for (int i = 0; i < 3; ++i) {
        lateral[i] = m_path.lateralDir[i];
        vertical[i] = m_path.verticalDir[i];
    }
}

// --- The bus cycle ---

void ArcTrack::takeIncrement(ProfileRing& ring, Playing& playing, double inc[3])
{
    CompenProfile next;
    bool fresh = false;
    // Only the newest correction counts: what remains of an earlier one is dropped.
    while (ring.pop(next)) fresh = true;
    // The part already travelled stays in the offset. A new profile starts from zero distance on
    // top of it.
    if (fresh) {
        playing.profile = next;
        playing.next = 0;
        playing.travelled = 0;
        playing.active = true;
    }
    if (!playing.active) return;
    // The profile gives distances from its start, while the offset needs steps: distances 0.1, 0.3
    // and 0.6 yield 0.1, 0.2 and 0.3. Their sum is the last distance, with no drift from rounding
    // of speeds.
    const double s = playing.profile.distance(playing.next++);
    const double step = s - playing.travelled;
    playing.travelled = s;
    for (int k = 0; k < 3; ++k) inc[k] += step * playing.profile.dir[k];
    if (playing.next >= playing.profile.count()) playing.active = false;
}

// Must be called once per control cycle, since each call plays one step of each active profile and
// the profiles are planned with that cycle time. Returns 0 and leaves out untouched while tracking
// is off; otherwise 2, with the whole offset so far in the first three values, not just this
// cycle's step.
int ArcTrack::compensation(double out[7])
{
    if (state() != 1) return 0;
    const unsigned resets = m_resetRequests.load(std::memory_order_acquire);
    // The playing state belongs to the bus cycle alone. Other threads ask for a reset through the
    // counter, so no lock is needed here; several requests between two cycles count as one.
    if (resets != m_resetSeen) {
        m_resetSeen = resets;
        m_lateralPlaying.active = false;
        m_verticalPlaying.active = false;
        for (auto& c : m_compensation) c.store(0.0, std::memory_order_relaxed);
    }
    // Both channels add into the same increment, so a lateral and a vertical correction can run
    // together. The lateral values are logged before the vertical call adds its share.
    double inc[3] = {0, 0, 0};
    takeIncrement(m_lateralProfiles, m_lateralPlaying, inc);
    m_queues[Q_LATERAL_VEC1].push(inc[0]);
    m_queues[Q_LATERAL_VEC2].push(inc[1]);
    m_queues[Q_LATERAL_VEC3].push(inc[2]);
    takeIncrement(m_verticalProfiles, m_verticalPlaying, inc);
    for (int i = 0; i < 3; ++i) {
        const double c = m_compensation[i].load(std::memory_order_relaxed) + inc[i];
        m_compensation[i].store(c, std::memory_order_relaxed);
        out[i] = c;
    }
    for (int i = 3; i < 7; ++i) out[i] = 0.0;
    m_queues[Q_VERTICAL_VEC1].push(inc[0]);
    m_queues[Q_VERTICAL_VEC2].push(inc[1]);
    m_queues[Q_VERTICAL_VEC3].push(inc[2]);
    return 2;
}

// --- The data task ---

void* ArcTrack::dataTaskEntry(void* arg)
{
    static_cast<ArcTrack*>(arg)->collectData();
    return nullptr;
}

// The outer loop lets one task serve several runs. A path is awaited and beginCollect() called
// only once per task; a task that is taken over by a new start() samples on without waiting again.
void ArcTrack::collectData()
{
    bool havePath = false;
    bool begun = false;
    for (;;) {
        while (!havePath && !m_endRequested.load()) havePath = takeSemMs(&m_pathSem, END_POLL_MS) == 0;
        if (havePath && !m_endRequested.load()) {
            if (!begun) {
                begun = true;
                if (!beginCollect()) {
                    // Without a weld link there is nothing to sample: the task ends here.
                    std::lock_guard<std::mutex> lock(m_taskLock);
                    log_i(ARC_TAG, "电弧跟踪采集数据结束");
                    m_dataTaskRunning.store(false);
                    return;
                }
            }
            while (!m_endRequested.load()) {
                collectOnce();
                int period;
                {
                    std::lock_guard<std::mutex> lock(m_paramLock);
                    period = m_taskParams.period;
                }
                // A period of zero or less becomes 1 ms, so the loop cannot spin without a pause.
                sleepUnlessEnded(std::max(period, 1));
            }
        }
        // The end request is read again under the lock start() holds. If start() came first and
        // cleared it, the task goes on with the new run; if not, the running flag falls and the
        // next start() creates a new task.
        std::lock_guard<std::mutex> lock(m_taskLock);
        if (m_endRequested.load()) {
            log_i(ARC_TAG, "电弧跟踪采集数据结束");
            m_dataTaskRunning.store(false);
            return;
        }
    }
}

bool ArcTrack::beginCollect()
{
    log_i(ARC_TAG, "电弧跟踪开始采集数据");
    if (m_lateralProfiles.empty() && m_verticalProfiles.empty())
        log_d(DEBUG_TAG, "collectData ------ compenVector is empty");
    // The references are read once, when the first path arrives, and serve addSample() to
    // normalise the samples.
    m_env->weldReferences(m_currentReference, m_voltageReference);
    WeaveParams weave;
    m_env->weave(weave);
    log_d(DEBUG_TAG, "cur=%f, vol=%f, freq=%f", m_currentReference, m_voltageReference, weave.weavingFreq);
    return m_env->weldLinked();
}

// One turn of the data task: judge the side, evaluate the averages if the side changed, add the
// new sample, then queue any correction. Judging comes first because it also refreshes the
// directions that the correction will use.
void ArcTrack::collectOnce()
{
    const unsigned starts = m_startCount.load();
    if (starts != m_startSeen) {
        m_startSeen = starts;
        resetDataState();
    }
    int dataType;
    {
        std::lock_guard<std::mutex> lock(m_paramLock);
        dataType = m_taskParams.dataType;
    }
    double pose[7] = {};
    m_env->currentBasePose(pose);
    const int side = judgeCurPosDirectionBySeam(pose);
    // Cleared at each turn, so one evaluation queues one correction at most per channel and not
    // another at every following sample.
    m_lateralDirCode = m_verticalDirCode = 0;

    if (side != m_previousSide) {
        // On a change between the two sides, the side before the last one is the side now being
        // entered: coming 1, -1, 1, the second change finds 1 here. At the first changes it is
        // still 0, and then no sums are reset.
        const int entered = m_sideBefore;
        if (dataType == 0) {
            calcCompenParamByAverage(m_lateralDirCode, m_verticalDirCode, m_leftCurrent, m_rightCurrent, entered,
                                     m_halfWeaveCount);
        } else if (dataType == 1) {
            calcCompenParamByAverage(m_lateralDirCode, m_verticalDirCode, m_leftVoltage, m_rightVoltage, entered,
                                     m_halfWeaveCount);
        }
        // The normalised lists feed only the integral method, which the task does not run:
        // the side being entered again starts its list afresh so that they stay bounded.
        if (entered == 1) {
            m_leftCurrentList.clear();
            m_leftVoltageList.clear();
        } else if (entered == -1) {
            m_rightCurrentList.clear();
            m_rightVoltageList.clear();
        }
        // Raised after the evaluation, so the first change of a run is evaluated with count 0.
        ++m_halfWeaveCount;
        m_sideBefore = m_previousSide;
        m_previousSide = side;
    }

    // The sample is added after the evaluation and thus belongs to the side just entered. Any
    // other data type samples nothing.
    if (dataType == 0 || dataType == 1) {
        const bool current = dataType == 0;
        const double sample = current ? m_env->actualCurrent() : std::fabs(m_env->actualVoltage());
        if (current) log_d(DEBUG_TAG, "curvalue=%f, tmpdir=%d, curDir=%d", sample, side, m_previousSide);
        m_queues[current ? Q_CURRENT : Q_VOLTAGE].push(sample);
        const double reference = current ? m_currentReference : m_voltageReference;
        if (side == 1) {
            // The other side gets a zero, so that the left and right logs advance together. On
            // side 0 the sample reaches only the common log.
            m_queues[current ? Q_LCURRENT : Q_LVOLTAGE].push(sample);
            m_queues[current ? Q_RCURRENT : Q_RVOLTAGE].push(0.0);
            SideSums& s = current ? m_leftCurrent : m_leftVoltage;
            addSample(s.count, sample, s.sum, current ? m_leftCurrentList : m_leftVoltageList, reference);
        } else if (side == -1) {
            m_queues[current ? Q_LCURRENT : Q_LVOLTAGE].push(0.0);
            m_queues[current ? Q_RCURRENT : Q_RVOLTAGE].push(sample);
            SideSums& s = current ? m_rightCurrent : m_rightVoltage;
            addSample(s.count, sample, s.sum, current ? m_rightCurrentList : m_rightVoltageList, reference);
        }
    }

    log_d(DEBUG_TAG, "lateral-Dir=%d; vertical-Dir=%d", m_lateralDirCode, m_verticalDirCode);
    if (m_lateralDirCode != 0) calcLateralCompensationQue();
    if (m_verticalDirCode != 0) calcVerticalCompensationQue();
}

void ArcTrack::addSample(int& count, double sample, double& sum, std::vector<double>& list, double reference)
{
    sum += sample;
    count += 1;
    // The sum above takes the raw sample; only the list gets the normalised one. Half the
    // reference maps to 0 and twice the reference to 1: with 200, a sample of 200 gives (200 -
    // 100) / 300 = 0.33, and 500 is clipped to 400 and gives 1. A reference near zero would divide
    // by nothing, so the raw value is kept.
    if (std::fabs(reference) >= 0.0001) {
        const double clipped = std::min(std::max(sample, 0.5 * reference), 2.0 * reference);
        sample = (clipped - 0.5 * reference) / (1.5 * reference);
    }
    list.push_back(sample);
}

void ArcTrack::calcCompenParamByAverage(int& lateralDirCode, int& verticalDirCode, SideSums& left, SideSums& right,
                                        int enteredSide, int halfWeaveCount)
{
    ArcTrackData p;
    {
        std::lock_guard<std::mutex> lock(m_paramLock);
        p = m_taskParams;
    }
    // It is enough that one channel uses averages; the other is left out further down by its own
    // type.
    if (p.lateral.algorithmType != 0 && p.vertical.algorithmType != 0) return;
    log_d(DEBUG_TAG, "cycleCount=%d", halfWeaveCount);
    // At a change of side the two sums hold the latest finished half weave of each side. A side
    // without samples counts as 0.
    const double l = left.count > 0 ? left.sum / left.count : 0.0;
    const double r = right.count > 0 ? right.sum / right.count : 0.0;
    log_d(DEBUG_TAG, "left-average=%f, right-average=%f", l, r);
    const double dev = l - r;
    const double add = l + r;
    log_d(DEBUG_TAG, "average-dev=%f, average-dev-normalDev(%f)=%f; average-addvalue=%f, base-addvalue=%f", dev,
          m_lateralNormalAvg, dev - m_lateralNormalAvg, add, m_verticalBaseAvg);

    const ArcCompenParam& lc = p.lateral;
    const int lb = lc.beginCycleNum;
    // The first half weaves, up to beginCycleNum, are ignored. The next two form the base value,
    // and from then on every even count is checked, which is once per full weave. With
    // beginCycleNum 2, count 3 sets the base, 4 averages it, and 6, 8 and so on may correct.
    if (lc.switchon && lc.algorithmType == 0 && halfWeaveCount > lb) {
        if (halfWeaveCount == lb + 1) {
            m_lateralNormalAvg = dev;
        } else if (halfWeaveCount == lb + 2) {
            m_lateralNormalAvg = 0.5 * m_lateralNormalAvg + 0.5 * dev;
        } else if (halfWeaveCount % 2 == 0) {
            // With a base of 5, left 210 and right 195 the deviation is 10. With a factor of 0.01
            // the length is 0.1 and the code -1: the reading is too high on the positive side, so
            // the seam moves against lateralDir. The base itself is not updated any more.
            const double d = l - m_lateralNormalAvg - r;
            if (std::fabs(d) > lc.threshold) {
                m_lateralLength = d * lc.factor;
                lateralDirCode = d > 0 ? -1 : 1;
            }
        }
    }
    const ArcCompenParam& vc = p.vertical;
    const int vb = vc.beginCycleNum;
    if (vc.switchon && vc.algorithmType == 0 && halfWeaveCount > vb) {
        if (halfWeaveCount == vb + 1) {
            m_verticalBaseAvg = add;
        } else if (halfWeaveCount == vb + 2) {
            m_verticalBaseAvg = 0.5 * m_verticalBaseAvg + 0.5 * add;
        } else if (halfWeaveCount % 2 == 0) {
            // Works like the lateral channel but on the sum of both sides: a sum above the base
            // gives -2, a move against verticalDir, and one below gives 2.
            const double d = add - m_verticalBaseAvg;
            if (std::fabs(d) > vc.threshold) {
                m_verticalLength = d * vc.factor;
                verticalDirCode = d > 0 ? -2 : 2;
            }
        }
    }
    // Only the side being entered starts afresh. The side just left keeps its sums, as the next
    // change compares them with the new half weave.
    if (enteredSide == 1) resetSums(left);
    if (enteredSide == -1) resetSums(right);
}

void ArcTrack::calcCompenParamByIntegral(int& lateralDirCode, int& verticalDirCode, std::vector<double>& leftList,
                                         std::vector<double>& rightList, int enteredSide, int halfWeaveCount,
                                         double scale)
{
    ArcTrackData p;
    {
        std::lock_guard<std::mutex> lock(m_paramLock);
        p = m_taskParams;
    }
    if (p.lateral.algorithmType != 1 && p.vertical.algorithmType != 1) return;
    log_d(DEBUG_TAG, "cycleCount=%d\tleftnum=%d, rightnum=%d", halfWeaveCount, static_cast<int>(leftList.size()),
          static_cast<int>(rightList.size()));
    // speed · 2π · period / (speed / scale), with the speed cancelled: a path without speed
    // gives no division by zero.
    const double k = 2.0 * ARC_PI * p.period / 1000.0 * scale;
    // Trapezoid rule over the samples of one side: with k = 0.1 the values 0.2, 0.4 and 0.6 give
    // 0.03 + 0.05 = 0.08. Fewer than two samples give 0.
    auto integral = [k](const std::vector<double>& list) {
        double sum = 0.0;
        for (size_t i = 1; i < list.size(); ++i) sum += k * (list[i - 1] + list[i]) / 2.0;
        return sum;
    };
    const double il = integral(leftList);
    const double ir = integral(rightList);
    const double dev = il - ir;
    const double add = il + ir;
    log_d(DEBUG_TAG, "Il=%f, Ir=%f, dev=%f, dev-normaldev(%f)=%f; addvalue=%f, base=%f, dev=%f", il, ir, dev,
          m_lateralNormalInt, dev - m_lateralNormalInt, add, m_verticalBaseInt, add - m_verticalBaseInt);

    const ArcCompenParam& lc = p.lateral;
    const int lb = lc.beginCycleNum;
    // The schedule and the signs are those of the average method, but with base values of its own.
    if (lc.switchon && lc.algorithmType == 1 && halfWeaveCount > lb) {
        if (halfWeaveCount == lb + 1) {
            m_lateralNormalInt = dev;
        } else if (halfWeaveCount == lb + 2) {
            m_lateralNormalInt = 0.5 * m_lateralNormalInt + 0.5 * dev;
        } else if (halfWeaveCount % 2 == 0) {
            const double d = dev - m_lateralNormalInt;
            if (std::fabs(d) > lc.threshold) {
                m_lateralLength = d * lc.factor;
                lateralDirCode = d > 0 ? -1 : 1;
            }
        }
    }
    const ArcCompenParam& vc = p.vertical;
    const int vb = vc.beginCycleNum;
    if (vc.switchon && vc.algorithmType == 1 && halfWeaveCount > vb) {
        if (halfWeaveCount == vb + 1) {
            m_verticalBaseInt = add;
        } else if (halfWeaveCount == vb + 2) {
            m_verticalBaseInt = 0.5 * m_verticalBaseInt + 0.5 * add;
        } else if (halfWeaveCount % 2 == 0) {
            const double d = add - m_verticalBaseInt;
            if (std::fabs(d) > vc.threshold) {
                m_verticalLength = d * vc.factor;
                verticalDirCode = d > 0 ? -2 : 2;
            }
        }
    }
    if (enteredSide == 1) leftList.clear();
    if (enteredSide == -1) rightList.clear();
}

void ArcTrack::calcLateralCompensationQue() { calcCompensationQue(true); }

void ArcTrack::calcVerticalCompensationQue() { calcCompensationQue(false); }

// Turns the length and code of the last evaluation into a motion profile and hands it to the bus
// cycle. It runs in the data task, which alone writes lengths and codes, so these need no lock;
// parameters and path are copied under theirs.
void ArcTrack::calcCompensationQue(bool lateral)
{
    ArcCompenParam c;
    {
        std::lock_guard<std::mutex> lock(m_paramLock);
        c = lateral ? m_taskParams.lateral : m_taskParams.vertical;
    }
    double pathAcc;
    double pathSpeed;
    Vec3 channelDir;
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        pathAcc = m_path.acc;
        pathSpeed = m_path.speed;
        channelDir = xyz(lateral ? m_path.lateralDir : m_path.verticalDir);
    }
    // The correction's limits derive from the path's own. The speed factor is at least 2: at path
    // speed 15, an accFactor of 0.5 allows 30 and one of 3 allows 45.
    const double a = pathAcc * c.accFactor;
    double vmax = std::max(c.accFactor, 2.0) * pathSpeed;
    // Beyond the two settings checked by name, a non-positive acceleration or speed would give
    // a profile of NaN or endless time: refused the same way.
    if (!(pathAcc > 0) || !(c.maxSingleLen >= 0.01) || !(a > 0) || !(vmax > 0) || !std::isfinite(a) ||
        !std::isfinite(vmax)) {
        log_i(ARC_TAG, "补偿参数错误:maxAcc=%f, maxCompenLenPerTime=%f", pathAcc, c.maxSingleLen);
        return;
    }
    const double length = lateral ? m_lateralLength : m_verticalLength;
    // The length loses its sign here, since the code carries the direction, and is cut to
    // maxSingleLen: -3 with a limit of 2 becomes 2.
    const double dev = std::min(std::fabs(length), c.maxSingleLen);
    const int cycleMs = m_env->controlCycleMs();
    // The profile is stepped once per bus cycle, so it is planned with that time: 4 ms give 0.004
    // s. A cycle time that is not positive counts as 1 ms.
    const double dt = (cycleMs > 0 ? cycleMs : 1) / 1000.0;
    double accTime = 0;
    double uniformTime = 0;
    CompenProfile profile = planCompenProfile(dev, a, vmax, dt, accTime, uniformTime);
    vmax = profile.vmax;
    log_i(ARC_TAG, "%s compensate maxVel=%f, acc=%f(factor=%f), deviation=%f, accTime=%f, uniformSpeedTime=%f",
          lateral ? "lateral" : "vertical", vmax, a, c.accFactor, dev, accTime, uniformTime);
    LogRing& lengths = m_queues[lateral ? Q_LATERAL_LEN : Q_VERTICAL_LEN];
    // These values are for the log only; when its queue is full, the rest of the curve is left out
    // and the correction itself still goes ahead.
    const long long n = profile.count();
    for (long long i = 0; i < n; ++i)
        if (!lengths.push(profile.distance(i))) break;
    const int code = lateral ? m_lateralDirCode : m_verticalDirCode;
    // unit() strips the 2 from the vertical codes, so only their sign matters. A zero direction
    // stays zero, and the profile then moves nothing.
    const Vec3 dir = unit(static_cast<double>(code) * channelDir);
    store(profile.dir, dir);
    log_d(DEBUG_TAG, "%s compenDirVec:%f, %f, %f", lateral ? "lateral" : "vertical", dir.x(), dir.y(), dir.z());
    (lateral ? m_lateralProfiles : m_verticalProfiles).push(profile);
    log_d(DEBUG_TAG, "%s size = %d", lateral ? "compenLateralVector" : "compenVerticalVector", static_cast<int>(n));
}

// --- The output task ---

void* ArcTrack::outputTaskEntry(void* arg)
{
    static_cast<ArcTrack*>(arg)->printData();
    return nullptr;
}

void ArcTrack::printData()
{
    beginOutput();
    for (;;) {
        while (!m_endRequested.load()) {
            printOnce();
            sleepMs(5);
        }
        // As in collectData(), the decision to end is made under the lock, so a start() in between
        // keeps this task and its open files.
        std::lock_guard<std::mutex> lock(m_taskLock);
        if (m_endRequested.load()) {
            endOutput();
            m_outputTaskRunning.store(false);
            return;
        }
    }
}

// Deletes the files of an earlier task, because printOnce() appends. The signal that is not being
// sampled keeps its old files.
void ArcTrack::beginOutput()
{
    log_i(ARC_TAG, "电弧跟踪输出数据任务开始");
    struct stat st;
    if (::stat(DATA_DIR, &st) != 0) ::mkdir(DATA_DIR, 0755);
    int dataType;
    {
        std::lock_guard<std::mutex> lock(m_paramLock);
        dataType = m_params.dataType;
    }
    for (int q = 0; q < Q_COUNT; ++q) {
        // Relies on the queue order: the three current queues first, then the three voltage
        // queues. kQueueFiles is indexed the same way, so both must change together.
        const bool currents = q <= Q_RCURRENT;
        const bool voltages = q >= Q_VOLTAGE && q <= Q_RVOLTAGE;
        if ((currents && dataType != 0) || (voltages && dataType != 1)) continue;
        ::unlink(kQueueFiles[q]);
    }
}

void ArcTrack::printOnce()
{
    for (int q = 0; q < Q_COUNT; ++q) {
        LogRing& ring = m_queues[q];
        if (ring.empty()) continue;
        // A file is created only when its queue has a first value. If it cannot be opened, the
        // values stay in the queue and the next turn tries again.
        if (m_files[q] == nullptr) {
            m_files[q] = std::fopen(kQueueFiles[q], "a");
            if (m_files[q] == nullptr) continue;
        }
        double v;
        while (ring.pop(v)) std::fprintf(m_files[q], "%g\n", v);
    }
    if (++m_turns % FLUSH_TURNS == 0)
        for (std::FILE* f : m_files)
            if (f != nullptr) std::fflush(f);
}

void ArcTrack::endOutput()
{
    for (std::FILE*& f : m_files) {
        if (f != nullptr) std::fclose(f);
        f = nullptr;
    }
    const unsigned long dropped = droppedValues();
    if (dropped > 0) log_i(ARC_TAG, "电弧跟踪数据队列已满, 丢弃%lu个数据", dropped);
    log_i(ARC_TAG, "电弧跟踪输出数据任务结束");
}

unsigned long ArcTrack::droppedValues() const
{
    unsigned long n = m_lateralProfiles.dropped() + m_verticalProfiles.dropped();
    for (const LogRing& q : m_queues) n += q.dropped();
    return n;
}

}  // namespace SeamSpace
