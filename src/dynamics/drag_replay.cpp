/*
 * Replays a recorded joint path as a series of timed continuous moves. startReplayJob puts one
 * instruction into the robot's no-file job and starts it; when the interpreter reaches it, the
 * registered run class unpacks name and speed and calls dragTrajPlayBack. That function takes the
 * samples from a file or from memory, checks positions and speed, moves to the first point and
 * then runs the segments in order. The pure calculations, buildChain, segmentsOf and
 * fastestReplaySpeed, share one rule: speed is a percentage of the recorded pace.
 * recordingReplayAsked links the request to the run and must be set before the job starts.
 */
#include "dynamics/drag_replay.h"

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "dynamics/dynamics.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/extaxis_commands.h"
#include "jobs/controller.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

constexpr int T_DRAG_TRAJECTORY = 170;
constexpr int MSG_MOVE_IN_DRAG = 0x433a;
constexpr int MSG_REPLAY_WHILE_RECORDING = 0x4343;
constexpr int MSG_REPLAY_PATH_MISSING = 0x4336;
constexpr int MSG_PATH_BEYOND_JOINT_LIMIT = 0x2611;
constexpr int MSG_AXIS_SPEED_OVER_LIMIT = 0x2613;
constexpr int MSG_SPEED_ABOVE_RANGE = 0x3304;
// In percent of the recorded pace: 100 replays as recorded, 500 five times as fast.
constexpr int MAX_REPLAY_SPEED = 500;
// The pendant's name for the recording not yet saved. An instruction line cannot hold an empty
// name, so the no-file run carries one that no path file can have, and the request marks it
// as its own: the same name from a job file or typed on the pendant names no path.
constexpr const char* kRecordingName = "/";
// Set by startReplayJob and taken back by the run that uses it, so one request allows one replay
// of the unsaved recording.
std::atomic<bool> recordingReplayAsked{false};

void replayMessage(int code, const char* tag, const std::string& name = std::string())
{
    MessageRecord record;
    record.setMsg(code, 0);
    if (record.text.find("%s") != std::string::npos) formatMessage(record.text, record.text, name.c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg(tag, record);
}

// Gives 0 when the setting cannot be read or is not a number; dragTrajPlayBack refuses to run on
// that.
double replayInterval()
{
    Json::Value file;
    if (readRobotModelFile(0, 0, file) < 0 || !file.isObject() || !file["Dynamic"].isObject()) return 0.0;
    const Json::Value& t = file["Dynamic"]["SamplingInterval"];
    return t.isNumeric() ? t.asDouble() : 0.0;
}

// Whole milliseconds cut toward zero; the small lift keeps a product like 11 x 0.03 x 1000
// (329.99999...) from losing a millisecond.
int stampOf(double ms) { return ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms + 1e-6); }

// The six joint values go to pos[7] to pos[12], which is why dragTrajPlayBack logs them from pos +
// 7, while vel and acc start at index 0.
ContinuePoint continuePointOf(const dragreplay::ChainPoint& p)
{
    ContinuePoint c;
    c.pos[0] = 0;  // joint values
    for (int k = 0; k < 6; ++k) {
        c.pos[7 + k] = p.pos[k];
        c.vel[k] = p.vel[k];
        c.acc[k] = p.acc[k];
    }
    c.flag1 = c.flag2 = c.flag3 = 1;
    c.timeStamp = p.timeStamp;
    return c;
}

// What each joint may run in the mode of now (degrees a second): its rated speed times the
// share a joint move may use, as the move to the start is limited.
bool jointSpeedLimits(IRunHost& h, double limits[6])
{
    const std::shared_ptr<Robot> robot = robotOfNumber(1);
    if (!robot) return false;
    double share = 100.0;
    double acc = 100.0;
    double dec = 100.0;
    // The three values are passed by reference and share is used as it comes back. A share of 50
    // on a joint rated at 180 degrees a second gives a limit of 90.
    h.limitMoveSpeed(share, acc, dec, 0);
    const auto& axes = robot->params().robotAxes;
    // Joints the robot does not have get the limit 0, which fastestReplaySpeed reads as no limit
    // to check.
    for (int k = 0; k < 6; ++k)
        limits[k] = k < robot->robotAxisNum() ? axes[static_cast<size_t>(k)].joint.RatedVel * share / 100.0 : 0.0;
    return true;
}

// The speed the replay runs at: the asked one unless a joint would run faster than it may,
// then the fastest that keeps every joint within (the operator told); 0 when none does.
int replaySpeedWithinLimits(IRunHost& h, const std::vector<double>& values, double interval, int speed,
                            const std::string& name)
{
    double limits[6] = {};
    // Without a robot there are no limits to compare with, and the asked speed is returned
    // unchanged.
    if (!jointSpeedLimits(h, limits)) return speed;
    int joint = -1;
    const int fastest = dragreplay::fastestReplaySpeed(values, interval, limits, &joint);
    // If no joint sets a bound, fastest is 500 and joint stays -1. A speed that passed
    // replaySpeedValid therefore returns here, before joint is used as an index below.
    if (speed <= fastest) return speed;
    // Not even 1 percent keeps this joint within its limit. The caller takes the 0 as an order not
    // to move.
    if (fastest < 1) {
        log_e("dynamics", "拖拽轨迹%s关节%d速度超过上限%.2f度/秒，不回放", name.c_str(), joint + 1, limits[joint]);
        const MessageRecord record(MSG_AXIS_SPEED_OVER_LIMIT, 1, joint + 1);
        sendMsgToTeachBox(record, false);
        ilog_msg("dynamics", record);
        return 0;
    }
    log_w("dynamics", "拖拽回放速度%d%%使关节%d超过速度上限%.2f度/秒，按%d%%回放", speed, joint + 1, limits[joint],
          fastest);
    const MessageRecord record(MSG_SPEED_ABOVE_RANGE, 1);
    sendMsgToTeachBox(record, false);
    ilog_msg("dynamics", record);
    return fastest;
}

// Asked after each move calculation: true when the task was cancelled, the interpreter has an
// error, the job is to quit or stop, an until condition fired or the operating mode is no longer
// 0. The replay then ends without starting another segment.
bool secondWaitAbort(IRunHost& h)
{
    const JobRunState& rs = h.runState();
    return h.cancelRobotTask() || h.interpError() || rs.quitJob.load() || rs.untilTriggered.load() ||
           rs.stopRequest.load() || h.runModes().operatingMode != 0;
}

class DRAGPLAYBACKCmdRun : public CmdRun {
public:
    explicit DRAGPLAYBACKCmdRun(const Command& command) : CmdRun(command)
    {
        // For any other command type speed stays 0, which check refuses.
        if (const auto* c = dynamic_cast<const DragCommand*>(&command)) {
            name = dragreplay::nameOfTrackName(c->trackName);
            speed = c->trackSpeed;
        }
    }
    bool check(int /*robot*/, JobRun& /*run*/) override { return dragreplay::replaySpeedValid(speed); }
    void run(int /*robot*/, JobRun& run) override
    {
        IRunHost* h = run.host();
        if (!h) return;
        // The exchange stands last so that the request is used up just when name and run kind also
        // match. In every other case "/" is passed on as a file name, which isSafeName rejects,
        // and the operator is told that the path is missing.
        const bool recording =
            name == kRecordingName && h->interpState().noFileRun.load() && recordingReplayAsked.exchange(false);
        const std::string path = recording ? std::string() : name;
        log_i("robotJob", "开始执行拖拽轨迹回放，轨迹名是%s", path.c_str());
        h->blockNotMoveInstruction(0);
        h->runState().plLevel = 0;
        h->runState().blendValue = 0;
        if (interp::runHeld(*h)) return;
        // The playback returns no result, so the done message and the advance below also follow a
        // replay that was refused or broken off.
        if (Dynamics* d = Dynamics::instance()) dragreplay::dragTrajPlayBack(d, 1, speed, path, *h);
        h->sendDoneMsgNoDelay(1);
        run.advance();
    }

    std::string name;
    int speed = 0;
};

}  // namespace

namespace dragreplay {

// Makes one point per sample plus a final one that repeats the last sample. Since velocity is the
// step from the row before, the first and the final point both have velocity 0, so the path begins
// and ends at rest. Unusable input gives an empty chain.
std::vector<ChainPoint> buildChain(const std::vector<double>& values, double interval, int speed)
{
    std::vector<ChainPoint> chain;
    const size_t rows = values.size() / 6;
    if (rows == 0 || !(interval > 0.0) || speed <= 0) return chain;
    chain.resize(rows + 1);
    const double v = speed;
    for (size_t r = 0; r <= rows; ++r) {
        const size_t row = r < rows ? r : rows - 1;
        const size_t prev = r == 0 ? 0 : (r - 1 < rows ? r - 1 : rows - 1);
        ChainPoint& p = chain[r];
        for (int k = 0; k < 6; ++k) {
            p.pos[k] = values[row * 6 + k];
            // Example with interval 0.1 s and speed 50: a joint going from 10 to 12 moves at 2 /
            // 0.1 * 50 / 100 = 10 degrees a second. From rest its acceleration is 50 * 10 / 0.1 /
            // 100 = 50.
            p.vel[k] = (values[row * 6 + k] - values[prev * 6 + k]) / interval * v / 100.0;
            const double before = r == 0 ? 0.0 : chain[r - 1].vel[k];
            p.acc[k] = v * (p.vel[k] - before) / interval / 100.0;
        }
        // Time stretches as speed falls: with 0.1 s between samples, row 1 is stamped 100 ms at
        // speed 100 and 200 ms at speed 50.
        p.timeStamp = stampOf(static_cast<double>(r) * interval * 1000.0 / v * 100.0);
    }
    return chain;
}

// Joins the chain into segments and leaves out points where the arm stood still, together with the
// time spent there. The work is done on a copy because the stamps change. The final point is kept
// even if it equals the one before, as it carries the velocity 0 that ends the path.
std::vector<Segment> segmentsOf(const std::vector<ChainPoint>& chain, double resolution, double interval, int speed,
                                std::vector<int>* dropped)
{
    std::vector<Segment> out;
    if (chain.size() < 2 || speed <= 0) return out;
    std::vector<ChainPoint> points = chain;
    const size_t last = points.size() - 1;
    size_t kept = 0;
    int skipped = 0;
    for (size_t i = 1; i <= last; ++i) {
        bool same = i < last;
        // The comparison is with the last kept point, not the previous one, so a slow creep adds
        // up until it exceeds the resolution and is kept. All six joints must be within it for a
        // point to be dropped.
        for (int k = 0; same && k < 6; ++k) same = std::fabs(points[i].pos[k] - points[kept].pos[k]) <= resolution;
        if (same) {
            ++skipped;
            continue;
        }
        if (skipped > 0) {
            if (dropped) dropped->push_back(skipped);
            const double shift = skipped * interval * 1000.0 / speed * 100.0;
            // Example at 0.1 s and speed 100: points at 0, 100, 200 and 300 ms, where the second
            // and third repeat the first. Two are skipped, the shift is 200 ms, and the segment
            // runs from the third point, now at 0, to the fourth, now at 100. The shift starts at
            // i - 1 because that point is the segment's origin, and it moves all later stamps too.
            for (size_t j = i - 1; j <= last; ++j) points[j].timeStamp = stampOf(points[j].timeStamp - shift);
        }
        out.push_back(Segment{points[i - 1], points[i]});
        kept = i;
        skipped = 0;
    }
    return out;
}

// Skips the two leading characters and stops at the next '$', so "##abc$$" gives "abc". A text
// shorter than two characters gives an empty name.
std::string nameOfTrackName(const std::string& trackName)
{
    if (trackName.size() < 2) return std::string();
    const size_t end = trackName.find('$', 2);
    return trackName.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

// An empty name replays the samples in memory, any other name a saved file. All checks of the data
// come before the first move, and each later return leaves the remaining segments unrun.
void dragTrajPlayBack(Dynamics* d, int mode, int speed, const std::string& name, IRunHost& h)
{
    log_i("dynamics", "进入拖拽回放功能");
    if (d == nullptr) return;
    if (d->isDragActive()) {
        replayMessage(MSG_MOVE_IN_DRAG, "robotJob");
        return;
    }
    // While the sampler is still running the samples are incomplete, so they must not be replayed
    // yet.
    if (d->isSavingTorq()) {
        replayMessage(MSG_REPLAY_WHILE_RECORDING, "robotJob");
        return;
    }
    const double interval = replayInterval();
    if (mode != 1) return;
    if (!(interval > 0.0) || !std::isfinite(interval) || speed <= 0) {
        log_e("dynamics", "拖拽回放参数无效(SamplingInterval=%f, vel=%d)，不回放", interval, speed);
        return;
    }
    std::vector<double> values;
    if (!name.empty()) {
        if (!d->loadDragTraj(name, values)) return;
    } else {
        values = d->dragSamples();
    }
    if (values.size() < 6) {
        replayMessage(MSG_REPLAY_PATH_MISSING, "dynamics", name);
        return;
    }
    // Every sample inside the joint limits before anything moves.
    for (size_t i = 0; i + 6 <= values.size(); i += 6) {
        for (int k = 0; k < 6; ++k) {
            double lower = 0.0;
            double upper = 0.0;
            // A value exactly on a limit is accepted. A joint for which jointLimits returns false
            // is not checked.
            if (h.jointLimits(k, lower, upper) && (values[i + k] < lower || values[i + k] > upper)) {
                log_e("dynamics", "拖拽轨迹%s第%zu点关节%d超出限位", name.c_str(), i / 6 + 1, k + 1);
                // Drag paths are robot 1's alone.
                const MessageRecord record(MSG_PATH_BEYOND_JOINT_LIMIT, 1, k + 1);
                sendMsgToTeachBox(record, false);
                ilog_msg("dynamics", record);
                return;
            }
        }
    }
    // Never faster than each joint may run: a speed watch tripped mid-path would stop the arm
    // with the servo off.
    speed = replaySpeedWithinLimits(h, values, interval, speed, name);
    if (speed < 1) return;
    sleepMs(200);
    log_i("dynamics", "开始执行拖拽轨迹回放，轨迹名是%s,轨迹大小是%i", name.c_str(), static_cast<int>(values.size()));
    // The checks above guarantee at least one full sample, a positive interval and a speed of 1 or
    // more, so the chain has two points or more and chain[0] exists.
    const std::vector<ChainPoint> chain = buildChain(values, interval, speed);
    const double resolution = h.absolutePosResolution();
    std::vector<int> drops;
    const std::vector<Segment> segments = segmentsOf(chain, resolution, interval, speed, &drops);
    const ChainPoint& first = chain[0];
    for (int n : drops) log_i("dynamics", "拖拽回放删除%i个相同点", n);
    const int axes = h.robotFacts().axisNum;
    JobRunState& rs = h.runState();

    double last[7] = {};
    h.lastPlannedJoints(last, false);
    bool atStart = true;
    // The start counts as reached when each joint the robot has lies within the resolution of the
    // first sample. Otherwise a joint move goes there first, since the first segment assumes that
    // the arm stands at its origin.
    for (int k = 0; k < 6 && k < axes; ++k) atStart = atStart && std::fabs(last[k] - first.pos[k]) < resolution;
    if (!atStart) {
        double v = 30.0;
        double a = 30.0;
        double dec = 30.0;
        // The 30 percent are the starting values, and the host may change them through the
        // references before they are used.
        h.limitMoveSpeed(v, a, dec, 0);
        if (!interp::takeMoveSlot(h)) return;
        if (!interp::mayStartMoveCalculation(h)) return;
        rs.moveShape = 0;
        log_i("dynamics", "机器人%d作业文件开始计算dragTrajPlayBack初始位置", 1);
        const ChainPoint& p = first;
        log_i("debug", "dragTrajPlayBack startPos=%f,%f,%f,%f,%f,%f", p.pos[0], p.pos[1], p.pos[2], p.pos[3], p.pos[4],
              p.pos[5]);
        double target[7] = {p.pos[0], p.pos[1], p.pos[2], p.pos[3], p.pos[4], p.pos[5], 0.0};
        const SpeedSet joint{v, a, dec, v};
        const MoveWords words;
        if (!interp::runMoveCalculation(h,
                                        [&] { return h.startTeachMoveDirectTask(target, axes, joint, 0, 0, words); }))
            return;
        if (secondWaitAbort(h)) return;
        rs.lastMoveShape = 0;
    }
    for (const Segment& segment : segments) {
        if (!interp::takeMoveSlot(h)) return;
        // The mode is tested again once the slot is taken, since it may have changed during the
        // wait. The slot must be given back here because no calculation follows that would use it.
        if (h.runModes().operatingMode != 0) {
            interp::giveMoveSlot(h);
            return;
        }
        if (!interp::mayStartMoveCalculation(h)) return;
        rs.moveShape = 0;
        const ContinuePoint origin = continuePointOf(segment.origin);
        const ContinuePoint target = continuePointOf(segment.target);
        const double* o = origin.pos + 7;
        const double* t = target.pos + 7;
        log_i("dynamics", "dragTrajPlayBack originPosData =%f,%f,%f,%f,%f,%f,", o[0], o[1], o[2], o[3], o[4], o[5]);
        log_i("dynamics", "dragTrajPlayBack targetPosData =%f,%f,%f,%f,%f,%f,", t[0], t[1], t[2], t[3], t[4], t[5]);
        // Capped at six axes, because the chain points hold six joint values.
        if (!interp::runMoveCalculation(h,
                                        [&] { return h.startTeachContinueTask(origin, target, axes < 7 ? axes : 6); }))
            return;
        if (secondWaitAbort(h)) return;
        rs.lastMoveShape = 0;
    }
    h.blockNotMoveInstruction(1);
    // A saved path that ran to its end discards the unsaved recording. After a replay of the
    // recording itself it stays, so the operator can still save it.
    if (!name.empty()) d->clearRecording();
}

// A speed of 0 or less would make every time stamp undefined.
bool replaySpeedValid(int speed) { return speed > 0 && speed <= MAX_REPLAY_SPEED; }

// Finds each joint's largest step between two samples and the percentage at which that step just
// meets its limit; the smallest one wins and joint receives its zero-based index. Joints without a
// positive limit or without movement are passed over. If nothing limits the path the result is 500
// and joint is -1.
int fastestReplaySpeed(const std::vector<double>& values, double interval, const double limits[6], int* joint)
{
    if (joint) *joint = -1;
    int fastest = MAX_REPLAY_SPEED;
    if (!(interval > 0.0)) return fastest;
    const size_t rows = values.size() / 6;
    for (int k = 0; k < 6; ++k) {
        if (!(limits[k] > 0.0)) continue;
        double peak = 0.0;
        for (size_t r = 1; r < rows; ++r) peak = std::max(peak, std::fabs(values[r * 6 + k] - values[(r - 1) * 6 + k]));
        if (!(peak > 0.0)) continue;
        // The chain's speed of a joint at v percent is its step / interval * v / 100.
        const double bound = limits[k] * interval / peak * 100.0;
        if (bound < fastest) {
            // With a limit of 90 degrees a second, 0.1 s and a largest step of 18, the bound is 90
            // * 0.1 / 18 * 100 = 50. Rounding goes down so that the limit holds, and the tiny
            // addition keeps 49.9999999999 from becoming 49.
            fastest = bound < 1.0 ? 0 : static_cast<int>(std::floor(bound + 1e-9));
            if (joint) *joint = k;
        }
    }
    return fastest;
}

// The robot number counts from 1. Without a job or controller nothing is started and nothing is
// reported.
void startReplayJob(int robot, const std::string& name, int speed)
{
    const std::shared_ptr<RobotJob> job = robotJobs[static_cast<size_t>(robot - 1)];
    Controller* controller = Controller::getInstance();
    if (!job || controller == nullptr) return;
    job->interpState().noFileRun = true;
    DragCommand command;
    // Stored for named paths too, which clears a request left over from a replay that never ran.
    // It has to precede startRobotJobTask, because the run reads it.
    recordingReplayAsked.store(name.empty());
    // The marks around the name are the ones nameOfTrackName takes off again in the run class.
    command.trackName = "##" + (name.empty() ? std::string(kRecordingName) : name) + "$$";
    command.trackSpeed = speed;
    (void)job->FileInstruction(command.toJson());
    JobStartRequest request(robot, "", "");
    request.noFileRun = true;
    request.index = 1;
    controller->startRobotJobTask(request);
}

// Ties instruction type 170 to the run class above, so it has to be called before a replay job can
// reach its instruction.
void registerReplayRun() { interp::registerCmdRun(T_DRAG_TRAJECTORY, interp::make<DRAGPLAYBACKCmdRun>); }

}  // namespace dragreplay
