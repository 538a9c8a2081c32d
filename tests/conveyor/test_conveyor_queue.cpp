// The workpiece queue of a conveyor whose sensor is a digital input of a plain IO board: one
// workpiece per trigger edge with the encoder reading of its trigger, the start and the end
// of the check, and the rules for taking workpieces.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <memory>

#include "../io/io_fixture.h"
#include "conveyor/conveyor.h"
#include "conveyor/encoder.h"
#include "conveyor/track_pos_handler.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

using TrackSpace::Conveyor;
using TrackSpace::TrackPosHandler;
using TrackSpace::WorkpiecePos;

std::atomic<int> g_queueCounter{0};
int queueCounter() { return g_queueCounter.load(); }

Json::Value queueRequest(const char* text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

class ConveyorQueue : public iotest::IoLayerTest {
protected:
    ConveyorQueue() : board(iotest::korval())
    {
        checkout({board.get()});
        if (TrackSpace::Encoder* e = TrackSpace::Encoder::getInstance()) e->setRawSource(&queueCounter);
        conveyor = std::make_unique<Conveyor>(1, 1);
        EXPECT_TRUE(conveyor->setPosCheckParam(
            queueRequest(R"({"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":1}})")));
        handler = std::make_unique<TrackPosHandler>(conveyor.get());
    }
    ~ConveyorQueue() override
    {
        handler->terminateCheck();
        EXPECT_TRUE(testsupport::waitFor([&] { return handler->checkState() == 0; }, 5000));
        handler.reset();
        conveyor->closeTask();
        conveyor.reset();
    }
    void sensor(bool on) { board->setInWord(on ? 1u << 6 : 0u); }
    bool countIs(int n, int ms = 5000)
    {
        return testsupport::waitFor([&] { return handler->getPosCount() == n; }, ms);
    }

    testsupport::TempDir dir{true};
    std::unique_ptr<iotest::Module> board;
    std::unique_ptr<Conveyor> conveyor;
    std::unique_ptr<TrackPosHandler> handler;
};

TEST_F(ConveyorQueue, EachTriggerEdgeQueuesOneWorkpieceWithItsReading)
{
    handler->checkWorkpiecePos();
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->checkState() == 1; }, 5000));
    g_queueCounter.store(500);
    sensor(true);
    ASSERT_TRUE(countIs(1));
    // Held: still one.
    sleepMs(200);
    EXPECT_EQ(handler->getPosCount(), 1);
    sensor(false);
    sleepMs(100);
    g_queueCounter.store(900);
    sensor(true);
    ASSERT_TRUE(countIs(2));
    sensor(false);

    WorkpiecePos w;
    ASSERT_TRUE(handler->popWorkpiecePos(w));
    EXPECT_EQ(w.encoderValue, 500);
    EXPECT_EQ(w.pos[0], 3.0);
    EXPECT_EQ(w.id, 0);
    ASSERT_TRUE(handler->popWorkpiecePos(w));
    EXPECT_EQ(w.encoderValue, 900);
    EXPECT_FALSE(handler->popWorkpiecePos(w));

    // Chatter: never more workpieces than edges, and the check goes on.
    int edges = 0;
    for (int k = 0; k < 20; ++k) {
        sensor(k % 2 == 0);
        edges += k % 2 == 0 ? 1 : 0;
        sleepMs(10);
    }
    sensor(false);
    sleepMs(100);
    EXPECT_LE(handler->getPosCount(), edges);
    EXPECT_EQ(handler->checkState(), 1);
}

TEST_F(ConveyorQueue, StartEndAndEntryAccess)
{
    WorkpiecePos w;
    EXPECT_FALSE(handler->popWorkpiecePos(w));  // no check running
    handler->checkWorkpiecePos();
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->checkState() == 1; }, 5000));
    sensor(true);
    ASSERT_TRUE(countIs(1));
    sensor(false);
    sleepMs(100);  // the release is seen before the next edge
    double pos[14] = {};
    ASSERT_TRUE(handler->getPosAt(0, pos));
    pos[7] = 123.0;
    ASSERT_TRUE(handler->setPosAt(0, pos));
    double back[14] = {};
    ASSERT_TRUE(handler->getPosAt(0, back));
    EXPECT_EQ(back[7], 123.0);
    EXPECT_FALSE(handler->getPosAt(1, back));
    EXPECT_FALSE(handler->setPosAt(-1, pos));
    int indexMessages = 0;
    for (const auto& m : pendant.messages()) indexMessages += m.record.code == 0x4388 ? 1 : 0;
    EXPECT_EQ(indexMessages, 2);

    // A second start keeps the one task and empties the queue.
    handler->checkWorkpiecePos();
    EXPECT_EQ(handler->getPosCount(), 0);
    EXPECT_EQ(handler->checkState(), 1);
    sensor(true);
    ASSERT_TRUE(countIs(1));
    sensor(false);

    handler->terminateCheck();
    EXPECT_EQ(handler->getPosCount(), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return handler->checkState() == 0; }, 5000));
    handler->terminateCheck();
    sensor(true);
    sleepMs(100);
    EXPECT_EQ(handler->getPosCount(), 0);
    EXPECT_FALSE(handler->popWorkpiecePos(w));
    sensor(false);
    // Started again after the end.
    handler->checkWorkpiecePos();
    ASSERT_TRUE(testsupport::waitFor([&] { return handler->checkState() == 1; }, 5000));
    sensor(true);
    EXPECT_TRUE(countIs(1));
    sensor(false);
}

TEST_F(ConveyorQueue, TriggerSources)
{
    // The trigger level: an input that reads 0 triggers when the settings say 0.
    ASSERT_TRUE(conveyor->setPosCheckParam(
        queueRequest(R"({"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":0}})")));
    sensor(false);
    EXPECT_TRUE(handler->checkTrigger());
    sensor(true);
    EXPECT_FALSE(handler->checkTrigger());
    // A port the board does not have never triggers.
    ASSERT_TRUE(conveyor->setPosCheckParam(
        queueRequest(R"({"detectSrc":{"type":1,"DI_capturePos":200},"identification":{"type":1,"sensorTrg":0}})")));
    EXPECT_FALSE(handler->checkTrigger());
    // Without a controller no global variable triggers.
    ASSERT_TRUE(conveyor->setPosCheckParam(
        queueRequest(R"({"detectSrc":{"type":2,"globalVar":"GB001"},"identification":{"type":1,"sensorTrg":1}})")));
    EXPECT_FALSE(handler->checkTrigger());
}

}  // namespace
