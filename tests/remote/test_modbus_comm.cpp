// The robot control's register exchange on an image of its own: texts, job names, the error
// message, variables, servo requests, run speed steps and the position lists.
#include <gtest/gtest.h>
#include <json/value.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/controller_state.h"
#include "interpreter/movcomm_run.h"
#include "jobs/controller.h"
#include "modbus_comm_fixture.h"

using ModbusSpace::CommPosList;
using ModbusSpace::CommPosRecord;
using ModbusSpace::ModbusComm;
using R = MbRow::Row;

namespace {

using mbtest::Request;

// Tests the register exchange by playing the PLC's part. A test writes holding registers with
// setHr, calls the one step it is about, and then reads back registers, the requests recorded for
// the pendant or the controller's global variables. SetUp sets up a single robot and then opens
// the slave bed. ModbusComm, like the controller and its states, is one shared instance that
// outlives a test, so a test has to put back formats, flags, variables and queued lists that would
// change the next one.
class ModbusExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControllerState::get().m_robotSum = 1;
        ControllerState::get().m_robotNumber = 1;
        m_bed = std::make_unique<mbtest::SlaveBed>();
    }
    // Dropped here and not left to the destructor: members are destroyed in reverse order, so
    // m_pendant would go before the bed.
    void TearDown() override { m_bed.reset(); }
    static ModbusComm& comm() { return ModbusComm::getInstance(); }
    uint16_t in(R row, int k = 0) { return comm().ir(row, k); }
    void startTraffic() { m_bed->startTraffic(); }

    std::unique_ptr<mbtest::SlaveBed> m_bed;
    mbtest::RequestRecorder m_pendant;
};

}  // namespace

TEST_F(ModbusExchange, TextsAreEncodedByTheCharacterFormat)
{
    // Format 1 puts one character into a register as its Unicode value: the bytes E4 B8 AD become
    // 0x4E2D. Format 0 packs two bytes into a register, the first in the low half: "AB", 0x41 and
    // 0x42, gives 0x4241, and the odd "C" of "ABC" stands alone as 0x0043.
    struct Case {
        int format;
        std::string text;
        std::vector<uint16_t> regs;
    } cases[] = {
        {1, "AB", {0x0041, 0x0042, 0, 0, 0}},
        {0, "AB", {0x4241, 0, 0, 0, 0}},
        {0, "ABC", {0x4241, 0x0043, 0, 0, 0}},
        {0, "ABCDEFGHIJKL", {0x4241, 0x4443, 0x4645, 0x4847, 0x4A49}},
        {1, "\xE4\xB8\xAD\x41", {0x4E2D, 0x0041, 0, 0, 0}},
        {1,
         "A\xFF"
         "B",
         {0x0041, 0, 0, 0, 0}},  // cut at the invalid byte
    };
    StartupStatus& status = StartupStatus::get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        comm().setHr(R::characterEncodingFormat, 0, c.format);
        status.externProgramNames[0][0] = c.text;
        // Selects whose names go into the curRobot rows. With robot 1 selected both lists start
        // with the same name.
        comm().setIr(R::currentRobot, 0, 1);
        comm().updateJobNameLists();
        for (size_t i = 0; i < c.regs.size(); ++i)
            EXPECT_EQ(in(R::curRobotAllJobNameList, static_cast<int>(i)), c.regs[i]) << i;
        EXPECT_EQ(in(R::allRobotAllJobNameList), c.regs[0]);
    }
    status.externProgramNames[0][0].clear();
    comm().setHr(R::characterEncodingFormat, 0, 0);
    // The array counts from 0 and getModbusJobName from 1, so index 299 is job 300, the last one.
    // Job 301, job 0 and robot 65535 have to give an empty text and not read beside the array.
    status.externProgramNames[0][299] = "LAST";
    EXPECT_EQ(comm().getModbusJobName(1, 300), "LAST");
    EXPECT_EQ(comm().getModbusJobName(1, 301), "");
    EXPECT_EQ(comm().getModbusJobName(1, 0), "");
    EXPECT_EQ(comm().getModbusJobName(65535, 1), "");
    status.externProgramNames[0][299].clear();
}

TEST_F(ModbusExchange, ErrorTextReachesThePlcOnlyWhileItTalksAndIsCut)
{
    comm().writeErrorMsgContent("offline");
    EXPECT_EQ(in(R::errorMsgContent), 0);
    startTraffic();
    // A fatal failure inside a helper leaves only the helper, so the test has to ask for it and
    // return by itself.
    if (HasFatalFailure()) return;
    // The text gets 50 registers. Packed in pairs, 100 of the 120 characters fit: register 49
    // holds "xx", 0x7878, and register 50 stays 0. With one character to a register, 50 of the 60
    // fit.
    const std::string longText(120, 'x');
    ModbusSpace::showModbusMessage(longText);
    EXPECT_EQ(in(R::errorMsgContent, 49), 0x7878);
    EXPECT_EQ(in(R::errorMsgContent, 50), 0);
    comm().setHr(R::characterEncodingFormat, 0, 1);
    ModbusSpace::showModbusMessage(std::string(60, 'y'));
    EXPECT_EQ(in(R::errorMsgContent, 49), 'y');
    EXPECT_EQ(in(R::errorMsgContent, 50), 0);
    comm().setHr(R::characterEncodingFormat, 0, 0);
    EXPECT_TRUE(ModbusSpace::isModbusSlaveConnected());
}

// The remote-IO inputs give way to a PLC that talks on the slave, unless that PLC's program
// commands go through the remote-IO control.
TEST_F(ModbusExchange, ATalkingPlcHoldsTheRemoteIoUnlessBothCoexist)
{
    EXPECT_FALSE(ModbusSpace::modbusHoldsRemoteIo());
    startTraffic();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(ModbusSpace::modbusHoldsRemoteIo());
    comm().coexistIOControl = true;
    EXPECT_FALSE(ModbusSpace::modbusHoldsRemoteIo());
    // Put back by hand, as the flag would otherwise stay set for the tests that follow.
    comm().coexistIOControl = false;
}

TEST_F(ModbusExchange, ServoRowsQueueRequestsAndAreCleared)
{
    // Robot 1 has no drives here: its servo state reads off.
    comm().setHr(R::serveControlSingle, 0, 1);
    comm().setHr(R::serveControlSingle, 1, 2);  // beyond the robot count: left alone
    comm().setHr(R::serveControlAll, 0, 2);
    comm().setHr(R::clearError, 0, 1);
    comm().setHr(R::clearErrorAll, 0, 3);  // a trigger of 1 only
    comm().modifyServoState();
    // Value 1 asks for status 1 and value 2 for status 0. Three rows are acted on, and their
    // requests come in the order single, all, clear.
    const std::vector<Request> got = m_pendant.requests();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 0x2001);
    EXPECT_EQ(got[0].payload["status"], 1);
    EXPECT_EQ(got[1].code, 0x2001);
    EXPECT_EQ(got[1].payload["status"], 0);
    EXPECT_EQ(got[2].code, 0x3201);
    EXPECT_EQ(got[2].payload["robot"], 1);
    // A row that was acted on goes back to 0, so the next pass does not ask again. The two that
    // were not keep their 2 and 3.
    EXPECT_EQ(comm().hr(R::serveControlSingle, 0), 0);
    EXPECT_EQ(comm().hr(R::serveControlSingle, 1), 2);
    EXPECT_EQ(comm().hr(R::serveControlAll), 0);
    EXPECT_EQ(comm().hr(R::clearError), 0);
    EXPECT_EQ(comm().hr(R::clearErrorAll), 3);
}

TEST_F(ModbusExchange, RunSpeedStepsFollowTheLadder)
{
    comm().setHr(R::runSpeedAddSingle, 0, 1);
    comm().modifyRunSpeed();
    comm().setHr(R::runSpeedSetSingle, 0, 150);  // above 100: kept, nothing asked
    comm().modifyRunSpeed();
    comm().setHr(R::runSpeedSubSingle, 0, 1);
    comm().modifyRunSpeed();
    const std::vector<Request> got = m_pendant.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 0x2601);
    EXPECT_EQ(got[0].payload["speed"], 5);  // the robot runs at 0 here: the first step up
    // The step down from 0 asks for 1, not for something below it. The set register then shows
    // this 1 in place of the 150.
    EXPECT_EQ(got[1].payload["speed"], 1);
    EXPECT_EQ(comm().hr(R::runSpeedSetSingle), 1);
    EXPECT_EQ(comm().hr(R::runSpeedAddSingle), 0);
}

TEST_F(ModbusExchange, GlobalVariablesFlowBothWays)
{
    Controller* c = Controller::getInstance();
    comm().connectionSetUp();
    c->setGlobalVar(VarName("GI001"), 40000);
    comm().exchangeGlobalVariables();
    // 40000 does not fit a signed 16-bit register: 40000 - 65536 = -25536, which has the same
    // bits.
    EXPECT_EQ(comm().hr(R::gIntVarOppSet), static_cast<uint16_t>(-25536));
    // A second pass with nothing new must not take the register back into the variable, or GI001
    // would change from 40000 to -25536.
    comm().exchangeGlobalVariables();
    EXPECT_EQ(c->getGlobalVar(2, 1).toInt(), 40000);

    // Offset 4 is GB005, as variables count from 1. The PLC's write goes to the controller first,
    // and then the controller's 0 comes back to the register.
    comm().setHr(R::gBoolVarOppSet, 4, 1);
    comm().exchangeGlobalVariables();
    EXPECT_TRUE(c->getGlobalVar(1, 5).toBool());
    c->setGlobalVar(VarName("GB005"), 0);
    comm().exchangeGlobalVariables();
    EXPECT_EQ(comm().hr(R::gBoolVarOppSet, 4), 0);

    comm().writeFloat(R::gDoubleVarOppSet, 2, true, 2.5f);
    comm().exchangeGlobalVariables();
    EXPECT_DOUBLE_EQ(c->getGlobalVar(3, 2).toDouble(), 2.5);
    // NaN is not taken over: the variable keeps 2.5, and the exchange writes 2.5 back over the
    // register pair.
    comm().writeFloat(R::gDoubleVarOppSet, 2, true, std::numeric_limits<float>::quiet_NaN());
    comm().exchangeGlobalVariables();
    EXPECT_DOUBLE_EQ(c->getGlobalVar(3, 2).toDouble(), 2.5);
    EXPECT_EQ(comm().readFloat(R::gDoubleVarOppSet, 2), 2.5f);
    c->setGlobalVar(VarName("GI001"), 0);
    c->setGlobalVar(VarName("GD002"), 0);
}

namespace {

void writePosition(ModbusComm& c, int k, int coord, int skip, float first)
{
    // A position takes 20 registers: the coordinate type, the skip mark, then six floats of two
    // registers each from offset 2. Position 3 thus starts at offset 60 and its floats at 62.
    c.setHr(R::commPosBuf, 20 * k, coord);
    c.setHr(R::commPosBuf, 20 * k + 1, skip);
    for (int i = 0; i < 6; ++i) c.writeFloat(R::commPosBuf, 20 * k + 2 + 2 * i, true, first + static_cast<float>(i));
}

void sendFrame(ModbusComm& c, int frame, int count, int whole)
{
    c.setHr(R::commPosPartNum, 0, count);
    c.setHr(R::commPosPackNum, 0, frame);
    c.setHr(R::commPosWholeFlag, 0, whole);
    // Written after the count, frame number and whole flag, since it marks the frame as ready to
    // read. The read sets it back to 0. A whole flag of 2 ends the list, and 1 leaves it open for
    // more frames.
    c.setHr(R::commPosPartFlag, 0, 1);
    c.getCommPosDataFromModbus();
}

}  // namespace

TEST_F(ModbusExchange, PositionListsArriveInFramesAndQueue)
{
    ModbusComm& c = comm();
    // Empties the queue first, because lists left by an earlier test would spoil the counts.
    c.setHr(R::commPosClearQue, 0, 1);
    c.getCommPosDataFromModbus();
    ASSERT_EQ(c.countCommPosLists(), 0);
    for (int k = 0; k < 34; ++k) writePosition(c, k, k == 0 ? 7 : 1, 0, 10.0f * static_cast<float>(k));
    writePosition(c, 3, 1, 1, 0);  // skipped
    sendFrame(c, 11, 40, 1);  // 40 positions: 32 read, one skipped
    sendFrame(c, 11, 40, 2);  // the same frame number again: ignored, list not ended
    EXPECT_EQ(c.hr(R::commPosPartFlag), 0);
    EXPECT_EQ(c.countCommPosLists(), 0);
    writePosition(c, 0, 3, 0, std::numeric_limits<float>::infinity());  // not finite: not taken
    writePosition(c, 1, 2, 0, 500.0f);
    // Adds one record, as the infinite position is dropped: 31 from the first frame and this one
    // make 32. The whole flag of 2 ends the list, and it enters the queue.
    sendFrame(c, 12, 2, 2);
    EXPECT_EQ(c.hr(R::commPosWholeFlag), 0);
    ASSERT_EQ(c.countCommPosLists(), 1);

    CommPosList first;
    ASSERT_TRUE(c.peekCommPosList(first));
    ASSERT_EQ(first.records.size(), 32u);
    EXPECT_EQ(first.records[0][0], 0.0);  // type 7 reads as joints
    EXPECT_EQ(first.records[0][1], 0.0);
    EXPECT_EQ(first.records[1][1], 1.0);
    EXPECT_EQ(first.records[31][0], 2.0);
    EXPECT_EQ(first.records[31][7], 500.0);
    // With position 3 skipped, later ones move down by one, so k = 31 is record 30. The six values
    // lie at index 7 to 12, which makes index 12 the sixth.
    EXPECT_EQ(first.records[30][12], 315.0);  // position 32 of the first frame: 310 + 5

    // Two more lists; erase up to the third's id.
    for (int frame : {13, 14}) {
        // The frame number doubles as the first value, which is how the list left over is
        // recognised below: 14.0.
        writePosition(c, 0, 0, 0, static_cast<float>(frame));
        sendFrame(c, frame, 1, 2);
    }
    ASSERT_EQ(c.countCommPosLists(), 3);
    // An id that is not in the queue gives -2 and erases nothing. A known one erases the lists
    // before it and keeps its own, so three become one. On an empty queue the answer is -1, see
    // the last line.
    EXPECT_EQ(c.eraseMismatchPos(first.id - 1), -2);
    EXPECT_EQ(c.countCommPosLists(), 3);
    EXPECT_EQ(c.eraseMismatchPos(first.id + 2), 0);
    EXPECT_EQ(c.countCommPosLists(), 1);
    // MOVCOMM takes the list as one complete record of its positions.
    CommQueueRecord record;
    ASSERT_TRUE(ModbusSpace::takeModbusCommRecord(1, record));
    ASSERT_EQ(record.points.size(), 1u);
    EXPECT_EQ(record.points[0].pos[7], 14.0);
    EXPECT_TRUE(record.closed);
    EXPECT_FALSE(record.points[0].hasTime);
    std::vector<CommPosRecord> records;
    // Taking the record removed the list, so both ways of fetching one now find nothing.
    EXPECT_FALSE(c.popCommPosVec(records));
    EXPECT_FALSE(ModbusSpace::takeModbusCommRecord(1, record));
    EXPECT_EQ(c.eraseMismatchPos(1), -1);
}

TEST_F(ModbusExchange, RequestValuesIndexNothingOutOfRange)
{
    ControllerState::get().m_robotNumber = 1;
    // 65535 is the largest value a register can hold, and far beyond any robot, job or position
    // here.
    comm().setHr(R::robotSelect, 0, 65535);
    comm().setHr(R::robotJobSet, 0, 65535);
    comm().setHr(R::commPosPartNum, 0, 65535);
    comm().setHr(R::robotIndexConfirm, 0, 1);
    comm().setHr(R::robotIndexSelect, 0, 65535);
    comm().runPass();
    sendFrame(comm(), 40, 65535, 1);
    // The invalid choice is replaced by the current robot, 1. The job number is shown as sent, but
    // no job has it, so the name stays empty.
    EXPECT_EQ(comm().hr(R::robotSelect), 1);
    EXPECT_EQ(in(R::robotJobNum), 65535);
    EXPECT_EQ(in(R::jobNameCurrent), 0);
    // The frame above left its list open with a whole flag of 1, so it is cleared away for the
    // tests that follow.
    comm().setHr(R::commPosClearQue, 0, 1);
    comm().getCommPosDataFromModbus();
}
