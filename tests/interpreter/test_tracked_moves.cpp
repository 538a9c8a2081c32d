// The seam-tracked roads of the motion runs: a laser-tracked move is planned by the laser
// tracker in place of the run's own planning, from a record of the programmed move, and its
// result decides how the job goes on; a weaving move hands its seam to the arc tracker before
// it is planned.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "interpreter/move_runs.h"
#include "job_fixture.h"
#include "robot/process_hooks.h"

using namespace testsupport;

namespace {

const char* kPositions =
    "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 1,1,2,1,0,0,0,400,0,600,3.1,0,1.5,0\n"
    "P003 = 1,1,2,1,0,0,0,450,50,600,3.1,0,1.5,0\n"
    "P004 = 1,1,2,1,0,0,0,500,0,600,3.1,0,1.5,0\n"
    "P005 = 1,1,2,1,0,0,0,550,-50,600,3.1,0,1.5,0\n";

const char* kMovj = "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n";

// Where the next move starts, and the weaving plans (each with the arc paths set before it).
class TrackHost : public FakeRunHost {
public:
    bool lastPlannedPos(double* out, bool cartesian, bool planned) override
    {
        starts.push_back(planned);
        if (noStart) return false;
        for (int i = 0; i < 6; ++i) out[i] = cartesian ? start[i] : 0.0;
        return true;
    }
    bool planFromActual() override { return fromActual; }
    int startTeachMoveLineWeldingTask(const double*, int, const SpeedSet&, const SpeedSet&, int, int,
                                      const MoveWords&) override
    {
        return weave();
    }
    int startTeachMoveArcWeldingTask(const double*, const double*, int, const SpeedSet&, const SpeedSet&, int, int,
                                     bool, int, const MoveWords&) override
    {
        return weave();
    }
    int weave()
    {
        weavePlans.push_back(*arcSets);
        sem_post(&freeSlots);
        sem_post(&calcDone);
        return 0;
    }

    double start[6] = {100, 200, 300, 0.1, 0.2, 0.3};
    bool fromActual = false;
    bool noStart = false;  // no robot to say where the move starts
    std::vector<bool> starts;
    const int* arcSets = nullptr;
    std::vector<int> weavePlans;
};

class RecordingTracker : public SeamSpace::ITrack {
public:
    void setAbsoluteTrackParams(const SeamSpace::AbsoluteTrackParams& p) override
    {
        ++sets;
        params = p;
        spline = p.splinePoints ? *p.splinePoints : std::vector<std::array<double, 9>>{};
        params.splinePoints = nullptr;
    }
    int calcMotion(int pl, int reserved, double vel, double acc, double dec, double jerk) override
    {
        calls.push_back({static_cast<double>(pl), static_cast<double>(reserved), vel, acc, dec, jerk});
        return result;
    }
    void setArcTrackPath(const SeamSpace::AbsoluteTrackParams& p) override
    {
        ++arcSets;
        arcParams = p;
    }
    int sets = 0;
    int arcSets = 0;
    int result = 0;
    SeamSpace::AbsoluteTrackParams params;
    SeamSpace::AbsoluteTrackParams arcParams;
    std::vector<std::array<double, 9>> spline;
    std::vector<std::vector<double>> calls;
};

class Trackers : public ITrackerSource {
public:
    SeamSpace::ITrack* activeTracker(int robot, int number, int type, bool set) override
    {
        asked.push_back({robot, number, type, set ? 1 : 0});
        return track;
    }
    SeamSpace::ITrack* track = nullptr;
    std::vector<std::array<int, 4>> asked;
};

class TrackedMoves : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        trackers.track = &tracker;
        ProcessHooks::get().setTrackerSource(&trackers);
        th.arcSets = &tracker.arcSets;
        th.rs.speedRatio = 0.5;
        th.rs.maxCartAcc = 2000;
        th.is.maxCartDec = 4000;
        th.is.maxCartJerk = 8000;
        th.rs.seamTracking = true;
        th.rs.seamTrackTable = 4;
        laser();
    }
    void TearDown() override { ProcessHooks::get().clear(); }
    void laser()
    {
        th.rs.weldKind = 3;
        th.rs.seamTrackKind = 1;
    }
    void weaving()
    {
        th.rs.weldKind = 1;
        th.rs.seamTrackKind = 2;
    }
    std::shared_ptr<JobRun> ready(const std::string& body)
    {
        bool ok = false;
        auto run = prepare(body, ok, kPositions);
        EXPECT_TRUE(ok) << body;
        return run;
    }
    // Runs the entry at index by itself, after a joint move planned the way there.
    void stepAfterMovj(JobRun& run, int index)
    {
        run.curEntry_ = 0;
        run.entry(0)->run(1, run);
        run.curEntry_ = index;
        run.entry(index)->run(1, run);
    }

    TrackHost th;  // registered after the fixture's own host: the runs reach this one
    RecordingTracker tracker;
    Trackers trackers;
};

std::string moves(const char* kind, std::initializer_list<const char*> points, const char* tail = " 0\n")
{
    std::string out;
    for (const char* p : points) out += std::string(kind) + " " + p + " V = 100 mm/s PL = 2 ACC = 20 DEC = 30" + tail;
    return out;
}

}  // namespace

TEST_F(TrackedMoves, TheLaserTrackerPlansEachKindOfMoveFromItsRecord)
{
    struct Case {
        const char* name;
        std::string body;
        int moveType;
        int entries;
        double middleX;  // 0: no middle point
        double endX;
        int mode;
        bool spline;
        bool fromActual;
    };
    const std::vector<Case> cases = {
        {"MOVL", moves("MOVL", {"P002"}), 0, 1, 0, 400, 0, false, false},
        {"MOVC", moves("MOVC", {"P002", "P003"}), 1, 2, 400, 450, 0, false, false},
        {"MOVCA", moves("MOVCA", {"P002", "P003"}, " SPIN = 1 0\n"), 2, 2, 400, 450, 1, false, true},
        {"MOVS", moves("MOVS", {"P002", "P003", "P004", "P005"}), 3, 4, 0, 550, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker = RecordingTracker();
        th.moves.clear();
        th.starts.clear();
        th.fromActual = c.fromActual;
        th.rs.quitJob = false;
        auto run = ready(std::string(kMovj) + c.body + "TIMER T = 0.01\n");
        stepAfterMovj(*run, 1);

        // The joint move was planned by the run, the tracked move by nobody but the tracker.
        EXPECT_EQ(th.moves.size(), 1u);
        ASSERT_EQ(tracker.sets, 1);
        ASSERT_EQ(tracker.calls.size(), 1u);
        const SeamSpace::AbsoluteTrackParams& p = tracker.params;
        EXPECT_EQ(p.moveType, c.moveType);
        EXPECT_EQ(p.pl, 2);
        EXPECT_EQ(p.mode, c.mode);
        // The start is where the plan ends (or the robot stands), as a base pose.
        ASSERT_EQ(th.starts.size(), 1u);
        EXPECT_EQ(th.starts[0], !c.fromActual);
        EXPECT_EQ(p.startPoint[0], 1);
        EXPECT_EQ(p.startPoint[1], 1);
        for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(p.startPoint[static_cast<size_t>(7 + i)], th.start[i]) << i;
        EXPECT_EQ(p.endPoint[0], 1);
        EXPECT_DOUBLE_EQ(p.endPoint[7], c.endX);
        EXPECT_DOUBLE_EQ(p.endPoint[9], 600);
        EXPECT_DOUBLE_EQ(p.middlePoint[7], c.middleX);
        if (c.spline) {
            ASSERT_EQ(tracker.spline.size(), 4u);
            EXPECT_DOUBLE_EQ(tracker.spline[0][0], 400);
            EXPECT_DOUBLE_EQ(tracker.spline[3][1], -50);
            EXPECT_EQ(tracker.spline[3][7], 1);
        } else {
            EXPECT_TRUE(tracker.spline.empty());
        }
        // The instruction's speeds, scaled; a spline has no jerk.
        const double jerk = c.spline ? 0.0 : 8000.0 / 100 * 0.5 * 100;
        const std::vector<double> expected = {2, 0, 50, 2000.0 / 100 * 0.5 * 20, 4000.0 / 100 * 0.5 * 30, jerk};
        EXPECT_EQ(tracker.calls[0], expected);
        EXPECT_DOUBLE_EQ(p.motion.speed, 50);
        EXPECT_DOUBLE_EQ(p.motion.jerk, jerk);

        // The laser tracker of the job's table was asked, the selection left as it was.
        ASSERT_FALSE(trackers.asked.empty());
        EXPECT_EQ(trackers.asked.back(), (std::array<int, 4>{1, 4, 1, 0}));
        EXPECT_EQ(run->curEntry_.load(), 1 + c.entries);
        EXPECT_EQ(th.rs.lastMotionType.load(), 83);
        EXPECT_FALSE(th.rs.quitJob.load());
        EXPECT_FALSE(th.rs.suppressDoneReport.load());
        EXPECT_EQ(th.freeSlotCount(), 6);
    }
}

TEST_F(TrackedMoves, TheTrackersResultDecidesHowTheJobGoesOn)
{
    struct Case {
        int result;
        bool quits;
        bool advances;
        bool reports;
        int waits;  // waits for the motion to drain, the run's own first one included
        // Line reports stay off: a stopped move's segments run out after its resume and are
        // still the move's, which reports once when its resume is done.
        bool staysSuppressed;
    };
    for (const Case& c : {Case{0, false, true, true, 2, false}, Case{-61, true, false, false, 2, false},
                          Case{-62, false, false, false, 1, true}, Case{-63, false, false, true, 1, false},
                          Case{-45, true, false, false, 1, false}}) {
        SCOPED_TRACE(c.result);
        tracker.result = c.result;
        th.rs.quitJob = false;
        auto run = ready(moves("MOVL", {"P002"}) + "TIMER T = 0.01\n");
        const size_t reportsBefore = th.reports().size();
        const int blocksBefore = th.blocks.load();
        run->curEntry_ = 0;
        run->entry(0)->run(1, *run);
        EXPECT_EQ(th.rs.quitJob.load(), c.quits);
        EXPECT_EQ(run->curEntry_.load(), c.advances ? 1 : 0);
        const std::vector<DoneReport> reports = th.reports();
        EXPECT_EQ(reports.size() - reportsBefore, c.reports ? 1u : 0u);
        if (c.reports) {
            EXPECT_EQ(reports.back(), (DoneReport{false, 1}));
        }
        EXPECT_EQ(th.blocks.load() - blocksBefore, c.waits);
        EXPECT_EQ(th.rs.suppressDoneReport.load(), c.staysSuppressed);
        th.rs.suppressDoneReport = false;
        EXPECT_TRUE(th.moves.empty());
    }
}

TEST_F(TrackedMoves, ALaserTrackedMoveWithoutItsTrackerOrItsStartEndsTheJobUnmoved)
{
    struct Case {
        const char* name;
        int table;
        bool tracker;
        bool start;  // where the move starts is known
        bool asked;
    };
    for (const Case& c :
         {Case{"table without a holder", 0, true, true, false}, Case{"table 100", 100, true, true, false},
          Case{"no tracker selected", 4, false, true, true}, Case{"no start known", 4, true, false, false}}) {
        SCOPED_TRACE(c.name);
        th.noStart = !c.start;
        trackers.asked.clear();
        trackers.track = c.tracker ? &tracker : nullptr;
        th.rs.seamTrackTable = c.table;
        th.rs.quitJob = false;
        auto run = ready(std::string(kMovj) + moves("MOVC", {"P002", "P003"}));
        stepAfterMovj(*run, 1);
        EXPECT_EQ(th.moves.size(), 1u);
        EXPECT_TRUE(th.rs.quitJob.load());
        EXPECT_EQ(trackers.asked.empty(), !c.asked);
        EXPECT_TRUE(tracker.calls.empty());
        EXPECT_FALSE(th.rs.suppressDoneReport.load());
        EXPECT_EQ(run->curEntry_.load(), 1);
        th.moves.clear();
    }
}

TEST_F(TrackedMoves, AWeavingMoveHandsTheArcTrackerItsSeamBeforeItIsPlanned)
{
    weaving();
    struct Case {
        const char* name;
        std::string body;
        bool tracking;
        int kind;
        int moveType;  // -1: no seam handed over
        double middleX;
    };
    const std::vector<Case> cases = {
        {"line", moves("MOVL", {"P002"}), true, 2, 0, 0},
        {"arc", moves("MOVC", {"P002", "P003"}), true, 2, 1, 400},
        {"full circle", moves("MOVCA", {"P002", "P003"}, " SPIN = 1 0\n"), true, 2, 2, 400},
        {"arc tracking off", moves("MOVL", {"P002"}), false, 2, -1, 0},
        {"the laser tracker's section", moves("MOVL", {"P002"}), true, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker = RecordingTracker();
        th.weavePlans.clear();
        th.rs.seamTracking = c.tracking;
        th.rs.seamTrackKind = c.kind;
        th.rs.quitJob = false;
        auto run = ready(std::string(kMovj) + c.body);
        stepAfterMovj(*run, 1);
        EXPECT_FALSE(th.rs.quitJob.load());
        // Planned once, with the seam (when there is one) set before.
        EXPECT_EQ(th.weavePlans, (std::vector<int>{c.moveType < 0 ? 0 : 1}));
        EXPECT_EQ(tracker.sets, 0);
        if (c.moveType < 0) {
            EXPECT_EQ(tracker.arcSets, 0);
            continue;
        }
        ASSERT_EQ(tracker.arcSets, 1);
        const SeamSpace::AbsoluteTrackParams& p = tracker.arcParams;
        EXPECT_EQ(p.moveType, c.moveType);
        EXPECT_DOUBLE_EQ(p.length, 50);  // speed
        EXPECT_DOUBLE_EQ(p.value, 2000.0 / 100 * 0.5 * 20);  // acceleration
        EXPECT_EQ(p.endPoint[0], 1);
        EXPECT_DOUBLE_EQ(p.endPoint[7], c.moveType == 0 ? 400 : 450);
        EXPECT_DOUBLE_EQ(p.middlePoint[7], c.middleX);
        EXPECT_EQ(trackers.asked.back(), (std::array<int, 4>{1, 4, 2, 0}));
    }
    // No tracker for the arc section: the job ends, the move unplanned and its slot given back.
    trackers.track = nullptr;
    th.rs.seamTracking = true;
    th.rs.seamTrackKind = 2;
    th.weavePlans.clear();
    auto run = ready(std::string(kMovj) + moves("MOVC", {"P002", "P003"}));
    stepAfterMovj(*run, 1);
    EXPECT_TRUE(th.rs.quitJob.load());
    EXPECT_TRUE(th.weavePlans.empty());
    EXPECT_EQ(th.freeSlotCount(), 6);
}
