/*
 * Stands in for the controller behind the IRunHost interface, so that job code can run in a test
 * without motion hardware or real waiting. Tests set the public fields and hooks to choose how the
 * host answers, run the interpreter, and then read the logs and counters. Moves pass through
 * plan(), which records them, lets a hook act and then settles the two semaphores the interpreter
 * waits on. Line reports pass through addReport(), which can also move a tracked job's shown line.
 * Logs written from several threads share one mutex, and both semaphores live exactly as long as
 * the object, so it must outlive every run that uses it.
 */
#pragma once
// A job manager and robot for interpreter tests: records every line report, every line shown
// in error and every motion handed over, and plays the calculation task by posting the
// calculation-done semaphore at once. Installed as the run host of robot 1 while it lives.
#include <semaphore.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/controller_state.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_loop.h"
#include "jobs/controller.h"

namespace testsupport {

// lagging tells which of the two report calls was used, and both kinds share one list so that
// their order is kept. The comparison lets a test match whole report lists at once.
struct DoneReport {
    bool lagging;
    int count;
    bool operator==(const DoneReport& o) const { return lagging == o.lagging && count == o.count; }
};

// The host fills this with positional braces, so the order of the fields matters. values holds 7
// numbers for a plain move, 14 for one with external axes and 9 per point for a spline. second
// stays at its default for joint and spline moves.
struct PlannedMove {
    int kind;  // 1 joint, 2 linear, 3 arc, 4 full circle, 6 spline
    std::vector<double> values;
    int count;
    SpeedSet first;
    SpeedSet second;
    int coordType;
    int unit;
    MoveWords words;
    std::vector<double> mid = {};  // arcs: the auxiliary point
    int circleMode = 0;
    // The joint, linear and arc moves with external axes are kinds 32, 33 and 34, and the
    // cooperative joint move is recorded as kind 54. The sync number itself is kept only for 33
    // and 34.
    int sync = 0;  // moves with the external axes: 32 to 34 as kind
};

class FakeRunHost : public IRunHost {
public:
    // The host is registered last, so nobody can reach it before both semaphores exist. Six free
    // slots are the full count that clearMotionBuffers restores.
    explicit FakeRunHost(int robot = 1) : m_robot(robot)
    {
        sem_init(&freeSlots, 0, 6);
        sem_init(&calcDone, 0, 0);
        interp::setRunHost(robot, this);
    }
    // Unregistering comes first, so that no new caller is handed a host whose semaphores are about
    // to go.
    ~FakeRunHost() override
    {
        interp::setRunHost(m_robot, nullptr);
        sem_destroy(&freeSlots);
        sem_destroy(&calcDone);
    }

    JobRunState& runState() override { return rs; }
    InterpRunState& interpState() override { return is; }
    // The modes stay where the tests set them.
    RunModes runModes() override
    {
        const ControllerState& s = ControllerState::get();
        return RunModes{s.m_teachState.load(), s.m_controlCycleMs.load(), s.m_cooperative.load()};
    }

    // The flag is raised by startStopRunRobotJobTask and not lowered again by the host, so a test
    // that wants to run on after a stop has to clear it.
    bool cancelRobotTask() override { return cancel.load(); }
    bool interpError() override { return interp.load(); }
    int curSegmentRemainPointNum() override { return remainPoints.load(); }
    RunRobotFacts robotFacts() override
    {
        RunRobotFacts facts;
        facts.stopRampCycles = 2;
        facts.servoState = 3;
        facts.runState = 1;
        facts.externalAxisNum = externalAxes;
        facts.name = "Robot_1";
        return facts;
    }
    RobotType robotType() override { return static_cast<RobotType>(type); }
    // The external axes whose turns were taken out, in order.
    bool resetSyncAxisTurns(int axisIndex) override
    {
        turnResets.push_back(axisIndex);
        return true;
    }
    std::vector<int> turnResets;
    bool servoReady() override { return servo; }
    unsigned bufferedPointNum() override { return buffered; }
    bool enoughPointsForStop() override { return true; }
    void manEnd() override { ++manEnds; }
    // Slots are added only up to six, so a second call in a row adds nothing. Posting a fixed
    // number would let the interpreter plan further ahead than the queue allows.
    void clearMotionBuffers() override
    {
        ++bufferClears;
        while (semValue(freeSlots) < 6) sem_post(&freeSlots);
    }
    sem_t* freeSlotSem() override { return &freeSlots; }
    sem_t* calcDoneSem() override { return &calcDone; }
    // The first seven values are the input plus the offset, for example 10 and 5 give 15, and the
    // other seven are zero. With convertOk false the output is all zeros, and the attempt is still
    // counted.
    bool convertTargetCoord(int, const double offset[7], int, const double in[7], double out[14]) override
    {
        ++conversions;
        for (int i = 0; i < 14; ++i) out[i] = 0;
        if (!convertOk) return false;
        for (int i = 0; i < 7; ++i) out[i] = in[i] + offset[i];
        return true;
    }
    bool backlashCompensationOn() override { return false; }
    bool compensateBacklash(double*) override { return true; }

    // Returns at once instead of waiting for the motion to finish. onBlock lets a test act at this
    // very moment, for example to raise a stop while an instruction is waiting.
    void blockNotMoveInstruction(int) override
    {
        ++blocks;
        if (onBlock) onBlock(*this);
    }
    void sendDoneMsgNoDelay(int count) override { addReport({false, count}); }
    void sendLagDoneMsg(int count) override { addReport({true, count}); }
    void waitLineJumpComplete() override {}
    void waitPostTreatmentFinish() override { ++postWaits; }
    // An entry reads like "JOB:12", the job's name and the line number.
    void sendCurrentLine(const std::string& job, int line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        shownLines.push_back(job + ":" + std::to_string(line));
    }
    void resetRunPacing() override {}
    void paceRunLoop() override { ++instructions; }
    void updateSpeedRatio() override {}
    void setCommandSpeed(double ratio) override { commandSpeed = ratio; }
    // Called by the reset tasks of timed outputs, several at once.
    void waitRunTime(double seconds) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        waited.push_back(seconds);
    }
    // A copy is returned, so the caller can look through it while reset tasks still add to the
    // original.
    std::vector<double> waitedTimes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return waited;
    }
    void limitMoveSpeed(double&, double&, double&, int) override {}

    std::vector<std::shared_ptr<JobRun>>& loadedPrograms() override { return loaded; }
    // Every call is logged, but the stack grows only if the test has put the main job on it
    // beforehand. An empty stack means the test does not use one.
    bool intoJobByCall(const std::shared_ptr<JobRun>& called) override
    {
        calls.push_back(called->jobName_);
        if (!stack.empty()) stack.push_back(called);
        return true;
    }
    int robotJobStop() override
    {
        ++mainPauses;
        return 0;
    }
    void robotJobRestart() override { ++mainRestarts; }
    // Stopping takes effect by raising the cancel flag, which the interpreter sees at its next
    // check.
    void startStopRunRobotJobTask() override
    {
        ++stopTasks;
        cancel = true;
    }
    void startRestartRunningTask() override { ++restartTasks; }
    void pauseAllPthreads() override { ++pthreadPauses; }
    void clearLocalPthreadPause() override {}
    bool pauseOnePthread(bool, const std::string&) override { return true; }
    bool continueOnePthread(bool, const std::string&) override { return true; }
    bool hasGlobalPthread(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_globalPrograms.count(name) != 0;
    }
    void setGlobalProgram(const std::string& name, bool registered)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (registered)
            m_globalPrograms.insert(name);
        else
            m_globalPrograms.erase(name);
    }
    // The controller keeps the global variables, as in the daemon.
    VarValue& globalVar(const VarName& name) override { return Controller::getInstance()->getGlobalVarSlot(name); }
    bool hasGlobalPosition(const std::string& name) override { return globals.count(name) != 0; }
    // An unknown name leaves out as it was. A test that fills globals must give each name at least
    // 14 values, because that many are read by index.
    bool getGlobalPosition(const std::string& name, double out[14]) override
    {
        auto it = globals.find(name);
        if (it == globals.end()) return false;
        for (int i = 0; i < 14; ++i) out[i] = it->second[i];
        return true;
    }

    // Only names that already exist can be written; an unknown one is refused and not created.
    bool setGlobalPosition(const std::string& name, const double values[14]) override
    {
        if (!globals.count(name)) return false;
        globals[name].assign(values, values + 14);
        return true;
    }

    // Position conversions: the converter when set (false: unreachable), else a shift of
    // 1000 * (to - from) on every axis value, which a round trip undoes.
    bool convertPosition(int from, const double* in, int to, double* out, int shape) override
    {
        // The request is logged before the converter can refuse it, so failed conversions appear
        // as well, as "1>3". Without a converter that step adds 2000 to each value, so 5 becomes
        // 2005, and "3>1" takes it back to 5.
        conversionLog.push_back(std::to_string(from) + ">" + std::to_string(to));
        if (converter) return converter(from, in, to, out, shape);
        for (int i = 0; i < 7; ++i) out[i] = in[i] + 1000.0 * (to - from);
        return true;
    }
    // current is held in coordinate type 0, and the shift is the one convertPosition applies from
    // 0. With 10 in current, type 2 reads 2010, so both calls agree on where the robot is.
    bool currentPosition(int coordType, double* out) override
    {
        for (int i = 0; i < 7; ++i) out[i] = current[static_cast<size_t>(i)] + 1000.0 * coordType;
        return true;
    }
    int currentShape() override { return shape; }
    // Writes no more than max values and returns how many were written, which is 0 while external
    // is empty.
    int externalAxisPositions(double* out, int max) override
    {
        int n = 0;
        for (; n < max && n < static_cast<int>(external.size()); ++n) out[n] = external[static_cast<size_t>(n)];
        return n;
    }
    void reportMotionCalcError() override { ++calcErrors; }
    std::function<bool(int, const double*, int, double*, int)> converter;
    std::vector<std::string> conversionLog;
    std::vector<double> current = std::vector<double>(7, 0.0);
    std::vector<double> external;
    int shape = 0;
    int calcErrors = 0;

    // External-axis sections, as text: "follow 0 1 0.500000", "end follow", "gear 2 1 0.5", ...
    void followStart(int mode, int axis, double value) override
    {
        followCalls.push_back("follow " + std::to_string(mode) + " " + std::to_string(axis) + " " +
                              std::to_string(value));
    }
    void followEnd() override { followCalls.push_back("end follow"); }
    // std::to_string prints six decimals, so a ratio of 0.5 is logged as "gear 2 1 0.500000", and
    // tests have to compare with that text.
    void gearStart(int follower, int master, double ratio) override
    {
        followCalls.push_back("gear " + std::to_string(follower) + " " + std::to_string(master) + " " +
                              std::to_string(ratio));
    }
    void gearEnd() override { followCalls.push_back("end gear"); }
    void linearSpeedStart(const VarName& v) override { followCalls.push_back("linear " + v.toString()); }
    void linearSpeedEnd() override { followCalls.push_back("end linear"); }
    int syncGroupCount() override { return syncGroups; }
    // The request is logged even when selectOk makes it fail, so a test can tell a refused group
    // from one never asked for.
    bool selectSyncGroup(int group) override
    {
        followCalls.push_back("sync " + std::to_string(group));
        return selectOk;
    }
    // Axes count from 1 while the vector counts from 0. With the default map axis 1 gives 1, and
    // axis 0 or 7 gives -1.
    int masterServoOf(int axis) override
    {
        return axis >= 1 && axis <= static_cast<int>(masterMap.size()) ? masterMap[static_cast<size_t>(axis - 1)] : -1;
    }
    std::vector<std::string> followCalls;
    int syncGroups = 0;
    bool selectOk = true;
    std::vector<int> masterMap = {1, 2, 3, 4, 5, 6};

    // The call stack as the job manager keeps it, when stack is used.
    std::vector<std::shared_ptr<JobRun>> callStack() override { return stack; }
    // The return value is the depth before the pop. From a called job at depth 2 the stack drops
    // to 1 and 2 is returned; at depth 1 the main job stays and 1 is returned.
    int quitJobFromCall() override
    {
        const int depth = static_cast<int>(stack.size());
        if (depth >= 2) stack.pop_back();
        ++callReturns;
        return depth;
    }
    std::vector<std::shared_ptr<JobRun>> stack;
    int callReturns = 0;

    // The seven values are copied, so the caller may reuse its buffer as soon as this returns. By
    // then the calculation already counts as done.
    int startTeachMoveDirectTask(const double* values, int count, const SpeedSet& j, int coordType, int unit,
                                 const MoveWords& words) override
    {
        return plan({1, {values, values + 7}, count, j, SpeedSet{}, coordType, unit, words});
    }
    int startTeachMoveLinearTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o, int coordType,
                                 int unit, const MoveWords& words) override
    {
        return plan({2, {values, values + 7}, count, c, o, coordType, unit, words});
    }

    bool followRunning() override { return following; }
    bool syncPositionerCalibrated() override { return positionerCalibrated; }
    int startTeachMoveDirectSyncTask(const double* values, int count, const SpeedSet& j, int coordType, int unit,
                                     const MoveWords& words) override
    {
        return plan({32, {values, values + 14}, count, j, SpeedSet{}, coordType, unit, words});
    }
    int startTeachMoveDirectCooperativeTask(const double* values, int count, const SpeedSet& j, int coordType, int unit,
                                            const MoveWords& words) override
    {
        return plan({54, {values, values + 14}, count, j, SpeedSet{}, coordType, unit, words});
    }
    int startTeachMoveLinearSyncTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                     int coordType, int unit, int sync, const MoveWords& words) override
    {
        PlannedMove m{33, {values, values + 14}, count, c, o, coordType, unit, words};
        m.sync = sync;
        return plan(m);
    }
    int startTeachMoveArcSyncTask(const double* mid, const double* end, const double* midExt, const double* endExt,
                                  int count, const SpeedSet& c, const SpeedSet& o, int coordType, int unit, int sync,
                                  const MoveWords& words) override
    {
        // The external axes follow the arm in both lists: entries 0 to 6 are the arm's and 7 to 13
        // the external ones, for the end point as for the auxiliary point.
        PlannedMove m{34, {end, end + 7}, count, c, o, coordType, unit, words};
        m.mid.assign(mid, mid + 7);
        m.values.insert(m.values.end(), endExt, endExt + 7);
        m.mid.insert(m.mid.end(), midExt, midExt + 7);
        m.sync = sync;
        return plan(m);
    }

    // Base-frame poses: Cartesian values as they are, joints as seven zeros.
    bool posToMCS(int coordType, const double* values, double* basePose) override
    {
        // A type outside 0 to 3 is refused before basePose is touched.
        if (coordType < 0 || coordType > 3) return false;
        for (int i = 0; i < 7; ++i) basePose[i] = coordType == 0 ? 0.0 : values[i];
        return true;
    }
    int startTeachMoveArcTask(const double* mid, const double* end, int count, const SpeedSet& c, const SpeedSet& o,
                              int coordType, int unit, bool fullCircle, int circleMode, const MoveWords& words) override
    {
        return plan(
            {fullCircle ? 4 : 3, {end, end + 7}, count, c, o, coordType, unit, words, {mid, mid + 7}, circleMode});
    }
    // count is the number of points here, with nine values each, so three points copy 27 values.
    int startTeachMoveSplineTask(const double* points, int count, const SpeedSet& c, const MoveWords& words) override
    {
        return plan({6, {points, points + 9 * count}, count, c, SpeedSet{}, 0, 0, words});
    }

    // The value is only a snapshot, as another thread may post or wait right after it is read.
    static int semValue(sem_t& sem)
    {
        int v = 0;
        sem_getvalue(&sem, &v);
        return v;
    }
    int freeSlotCount() { return semValue(freeSlots); }

    // The sequence numbers shown after each report (0 past the end), when tracked is set.
    std::vector<int> shownLineTrace()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return shownSeq;
    }
    std::vector<DoneReport> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    // Sum of the reported line counts: how far the shown line has moved.
    int reportedLines()
    {
        int sum = 0;
        for (const DoneReport& r : reports()) sum += r.count;
        return sum;
    }

    // Frame instructions, as text: "tool 2", "user 3", "set user 1 2 5.000000", "compose 3 1 2".
    bool switchFrame(bool user, int number) override
    {
        frameCalls.push_back(std::string(user ? "user " : "tool ") + std::to_string(number));
        return true;
    }
    bool setFrameComponent(bool user, int number, int component, double value) override
    {
        frameCalls.push_back(std::string(user ? "set user " : "set tool ") + std::to_string(number) + " " +
                             std::to_string(component) + " " + std::to_string(value));
        return true;
    }
    bool composeUserFrames(int a, int b, int c) override
    {
        frameCalls.push_back("compose " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
        return true;
    }
    std::vector<std::string> frameCalls;

    JobRunState rs;
    InterpRunState is;
    std::atomic<bool> cancel{false};
    // Set when planFails refuses a move, and left set until the test clears it. The name does not
    // hide the namespace interp, because a name in front of :: is looked up among namespaces and
    // types only.
    std::atomic<bool> interp{false};
    std::atomic<int> remainPoints{0};
    int type = 1;  // R_GENERAL_6S
    bool servo = true;
    int externalAxes = 0;
    bool following = false;
    bool positionerCalibrated = true;
    double commandSpeed = 1.0;
    unsigned buffered = 0;
    bool convertOk = true;
    // The calculation fails like a refused plan: interpError, slot given back, done posted.
    bool planFails = false;
    // The motion side consumes the planned segment at once (the cycle gives the slot back).
    bool outputAtOnce = true;
    // Called in the interpreter's thread from the blocking call, after the counter has gone up.
    std::function<void(FakeRunHost&)> onBlock;
    // While this is null, reports are only recorded and shownSeq stays empty.
    JobRun* tracked = nullptr;
    std::vector<int> shownSeq;
    // Runs after the move is in moves but before either semaphore is posted, so a stop or failure
    // set here is in place before the calculation counts as done.
    std::function<void(FakeRunHost&)> onPlan;
    sem_t freeSlots;
    sem_t calcDone;
    std::vector<std::shared_ptr<JobRun>> loaded;
    std::map<std::string, std::vector<double>> globals;
    std::vector<std::string> calls;
    std::vector<std::string> shownLines;
    std::vector<double> waited;
    std::vector<PlannedMove> moves;
    std::atomic<int> blocks{0};
    int postWaits = 0;
    int instructions = 0;
    int manEnds = 0;
    int bufferClears = 0;
    int conversions = 0;
    int mainPauses = 0;
    int mainRestarts = 0;
    int stopTasks = 0;
    int restartTasks = 0;
    int pthreadPauses = 0;

private:
    // The order matters: the error flag and the slot are settled before calcDone is posted, so
    // whoever wakes on it already sees the outcome. A failed plan gives its slot back even with
    // outputAtOnce false. If the plan succeeds with that flag off, the slot stays taken, so after
    // six such moves the interpreter finds none free until the test posts one or the buffers are
    // cleared.
    int plan(const PlannedMove& move)
    {
        moves.push_back(move);
        if (onPlan) onPlan(*this);
        if (planFails) {
            interp = true;
            sem_post(&freeSlots);
        } else if (outputAtOnce) {
            sem_post(&freeSlots);
        }
        sem_post(&calcDone);
        return 0;
    }
    // The mutex is held while the shown line moves, so each entry in shownSeq matches the report
    // before it even when reports come from several threads.
    void addReport(const DoneReport& r)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(r);
        if (!tracked) return;
        // The post-treatment task's part: move the shown line, note the line now shown.
        interp::jumpShowLine(*tracked, r.count);
        const CmdRun* shown = tracked->shown();
        // Past the last instruction shown() gives null, and 0 is noted in place of a sequence
        // number.
        shownSeq.push_back(shown ? shown->seqNum : 0);
    }

    int m_robot;
    // Guards the reports, shown lines and their sequence numbers, the waited times and the global
    // program names. The other logs, such as moves, calls and frameCalls, are written without it
    // and are meant to be read when the run has ended.
    std::mutex m_mutex;
    std::vector<DoneReport> m_reports;
    std::set<std::string> m_globalPrograms;  // registered global background programs
};

}  // namespace testsupport
