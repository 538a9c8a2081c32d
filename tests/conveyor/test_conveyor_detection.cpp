// Workpieces from a camera and from a PLC: the duplicate filter between two photos of the
// moving conveyor, and the match of the PLC's position list to its trigger with its growing
// wait; and the tracking's two-minute wait for a workpiece. The waits run on a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../remote/modbus_comm_fixture.h"
#include "conveyor/convey_track.h"
#include "conveyor/conveyor.h"
#include "conveyor/encoder.h"
#include "conveyor/track_pos_handler.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/ms_clock.h"
#include "interpolation/robot_model_param.h"
#include "pendant_recorder.h"
#include "platform/os_clock.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace {

using ModbusSpace::ModbusComm;
using R = MbRow::Row;
using TrackSpace::Conveyor;
using TrackSpace::TrackPosHandler;
using TrackSpace::TrackPosition;
using TrackSpace::WorkpiecePos;

std::atomic<int> g_detectCounter{0};
int detectCounter() { return g_detectCounter.load(); }

class ConveyorDetection : public ::testing::Test {
protected:
    ConveyorDetection()
    {
        if (TrackSpace::Encoder* e = TrackSpace::Encoder::getInstance()) e->setRawSource(&detectCounter);
        conveyor = std::make_unique<Conveyor>(1, 1);
        handler = std::make_unique<TrackPosHandler>(conveyor.get());
    }
    ~ConveyorDetection() override
    {
        handler.reset();
        conveyor->closeTask();
        conveyor.reset();
    }

    testsupport::TempDir dir{true};
    std::unique_ptr<Conveyor> conveyor;
    std::unique_ptr<TrackPosHandler> handler;
};

TrackPosition target(double x, double y, double c)
{
    TrackPosition p{};
    p[0] = 3;
    p[7] = x;
    p[8] = y;
    p[12] = c;
    return p;
}

TEST_F(ConveyorDetection, APhotoDropsOnlyTheTargetsThePreviousPhotoShowedMovedByTheTravel)
{
    ASSERT_GT(conveyor->encoderResolution(), 0.0);
    // 100 mm of travel between the two photos.
    const int64_t counts = std::llround(100.0 * conveyor->encoderResolution());
    const double travel = static_cast<double>(counts) / conveyor->encoderResolution();
    const struct {
        const char* name;
        std::vector<TrackPosition> first;
        std::vector<TrackPosition> second;
        size_t kept;  // of the second photo, from its front
    } cases[] = {
        {"the same workpiece moved on", {target(0, 20, 0.5)}, {target(travel, 20, 0.5)}, 0},
        {"just inside every tolerance", {target(0, 20, 0.5)}, {target(travel + 9.99, 24.99, 0.599)}, 0},
        {"10 mm further in X", {target(0, 20, 0.5)}, {target(travel + 10, 20, 0.5)}, 1},
        {"10 mm behind in X", {target(0, 20, 0.5)}, {target(travel - 10, 20, 0.5)}, 1},
        {"5 mm aside in Y", {target(0, 20, 0.5)}, {target(travel, 25, 0.5)}, 1},
        {"turned by 0.1 rad", {target(0, 20, 0.5)}, {target(travel, 20, 0.6001)}, 1},
        {"not moved: left behind by the conveyor", {target(0, 20, 0.5)}, {target(0, 20, 0.5)}, 1},
        {"two on one old target: the first dropped",
         {target(0, 20, 0.5)},
         {target(travel, 20, 0.5), target(travel + 1, 21, 0.5)},
         1},
    };
    for (const auto& c : cases) {
        std::vector<TrackPosition> previous;
        WorkpiecePos record;
        record.encoderValue = 1000;
        // The first photo is never filtered.
        std::vector<TrackPosition> current = c.first;
        EXPECT_TRUE(handler->filterOverlappedPos(record, previous, current));
        EXPECT_EQ(current.size(), c.first.size()) << c.name;
        EXPECT_EQ(previous, c.first) << c.name;
        record.encoderValue = 1000 + counts;
        current = c.second;
        EXPECT_TRUE(handler->filterOverlappedPos(record, previous, current));
        ASSERT_EQ(current.size(), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(current.front(), c.second.back()) << c.name;
        }
        // The next photo is compared with this one as received, duplicates included.
        EXPECT_EQ(previous, c.second) << c.name;
    }
}

// A camera's base-frame targets become poses of the conveyor's user frame (frame 1 here, the
// base moved by (100, 50, 0)); a list that starts in the user frame is left as it is.
TEST_F(ConveyorDetection, CameraTargetsInTheBaseFrameMoveIntoTheConveyorsFrame)
{
    SlaveManager slaves;
    const RobotModelParam p = testsupport::simpleModelParam(6, 0);
    auto robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
    FrameValues frame;
    frame.x = 100.0;
    frame.y = 50.0;
    robot->userFrames().setFrame(0, frame);
    installRobot(1, robot);
    ASSERT_EQ(conveyor->userCoord(), 1);
    const auto typed = [](double type, double x, double y) {
        TrackPosition t = target(x, y, 0.25);
        t[0] = type;
        return t;
    };
    const struct {
        const char* name;
        std::vector<TrackPosition> in;
        std::vector<TrackPosition> out;
    } cases[] = {
        {"base and tool types converted, joints kept",
         {typed(1, 110, 70), typed(2, 90, 40), typed(0, 10, 20)},
         {typed(3, 10, 20), typed(3, -10, -10), typed(0, 10, 20)}},
        {"a list that starts in the user frame",
         {typed(3, 110, 70), typed(1, 110, 70)},
         {typed(3, 110, 70), typed(1, 110, 70)}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<TrackPosition> list = c.in;
        handler->convertVisionPosToUserFrame(list);
        ASSERT_EQ(list.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i][0], c.out[i][0]) << c.name << " " << i;
            for (size_t k = 7; k <= 13; ++k)
                EXPECT_NEAR(list[i][k], c.out[i][k], 1e-9) << c.name << " " << i << " " << k;
        }
    }
    installRobot(1, nullptr);
}

// The PLC's lists arrive in the slave's registers; the handler matches them on a virtual clock,
// so its 30 s and 90 s waits pass at once.
class ModbusMatch : public ConveyorDetection {
protected:
    ModbusMatch()
    {
        ControllerState::get().m_robotSum = 1;
        ControllerState::get().m_robotNumber = 1;
        bed = std::make_unique<mbtest::SlaveBed>();
        comm().setHr(R::commPosClearQue, 0, 1);
        comm().getCommPosDataFromModbus();
        os::installClock(&clock);
    }
    ~ModbusMatch() override
    {
        os::installClock(nullptr);
        bed.reset();
    }
    static ModbusComm& comm() { return ModbusComm::getInstance(); }
    // One list of one Cartesian position at x, in a frame of its own.
    void sendList(float x)
    {
        comm().setHr(R::commPosBuf, 0, 1);
        comm().setHr(R::commPosBuf, 1, 0);
        for (int i = 0; i < 6; ++i) comm().writeFloat(R::commPosBuf, 2 + 2 * i, true, i == 0 ? x : 0.0f);
        comm().setHr(R::commPosPartNum, 0, 1);
        comm().setHr(R::commPosPackNum, 0, ++frame);
        comm().setHr(R::commPosWholeFlag, 0, 2);
        comm().setHr(R::commPosPartFlag, 0, 1);
        comm().getCommPosDataFromModbus();
    }
    int latestId()
    {
        int id = 0;
        std::vector<ModbusSpace::CommPosRecord> list;
        return comm().getLatestCommPos(id, list) ? id : 0;
    }

    os::VirtualClock clock;
    std::unique_ptr<mbtest::SlaveBed> bed;
    int frame = 0;
};

TEST_F(ModbusMatch, AListOlderThanTheTriggerIsNotTakenAndEachTimeOutWaitsLonger)
{
    sendList(11.0f);
    const int old = latestId();
    ASSERT_GT(old, 0);
    int id = 0;
    double pos[14] = {};
    // Waits, in virtual time, and how long each took.
    for (const int limitSec : {30, 90, 150}) {
        EXPECT_EQ(handler->modbusWaitLimitSec(), limitSec);
        const int64_t start = getTimeMs();
        EXPECT_FALSE(handler->getMatchedCommPos(id, pos));
        const int64_t waited = getTimeMs() - start;
        EXPECT_GT(waited, limitSec * 1000);
        EXPECT_LT(waited, limitSec * 1000 + 100);
    }
    EXPECT_EQ(handler->modbusWaitLimitSec(), 210);

    // A list that arrives 5 s into the wait is the trigger's; the wait is 30 s again after it.
    const int64_t start = getTimeMs();
    std::thread plc([&] {
        while (getTimeMs() - start < 5000) std::this_thread::yield();
        sendList(42.5f);
    });
    const bool matched = handler->getMatchedCommPos(id, pos);
    plc.join();
    ASSERT_TRUE(matched);
    EXPECT_EQ(id, old + 1);
    EXPECT_EQ(pos[0], 1.0);
    EXPECT_EQ(pos[7], 42.5);
    EXPECT_GE(getTimeMs() - start, 5000);
    EXPECT_EQ(handler->modbusWaitLimitSec(), 30);

    // A stop ends the wait and sets it back to 30 s too.
    EXPECT_FALSE(handler->getMatchedCommPos(id, pos));
    EXPECT_EQ(handler->modbusWaitLimitSec(), 90);
    handler->terminateCheck();
    EXPECT_FALSE(handler->getMatchedCommPos(id, pos));
    EXPECT_EQ(handler->modbusWaitLimitSec(), 30);
}

class CheckJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

// The tracking waits two minutes for a workpiece while the check runs, and refuses at once
// when none runs.
TEST_F(ConveyorDetection, TheTrackingWaitsTwoMinutesForAWorkpiece)
{
    SlaveManager slaves;
    const RobotModelParam p = testsupport::simpleModelParam(6, 0);
    auto robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
    CheckJob job;
    robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
    installRobot(1, robot);
    testsupport::PendantRecorder pendant;
    os::VirtualClock clock;
    os::installClock(&clock);
    TrackSpace::ConveyTrack track(nullptr, 1, 1);
    const auto count = [&](int code) {
        int n = 0;
        for (const auto& m : pendant.messages()) n += m.record.code == code ? 1 : 0;
        return n;
    };

    EXPECT_FALSE(track.startTrack());
    EXPECT_EQ(count(0x4378), 1);
    EXPECT_EQ(count(0x4379), 0);

    job.state.conveyorCheck = true;
    const int64_t start = getTimeMs();
    EXPECT_FALSE(track.startTrack());
    const int64_t waited = getTimeMs() - start;
    EXPECT_GT(waited, 120000);
    EXPECT_LT(waited, 120100);
    ASSERT_EQ(count(0x4379), 1);
    for (const auto& m : pendant.messages()) {
        if (m.record.code != 0x4379) continue;
        EXPECT_EQ(m.record.robot, 1);
        EXPECT_EQ(m.record.param, std::vector<int>{1});
        EXPECT_FALSE(m.keep);
    }
    os::installClock(nullptr);
    installRobot(1, nullptr);
}

}  // namespace
