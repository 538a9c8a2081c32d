/*
 * Runs the real dispatcher on a live command channel against an in-memory robot table, so a test
 * can send a request as the pendant would and check both the frames that come back and the actions
 * asked for. FakeDispatch is that table: it records actions and answers queries from public fields
 * a test may set. DispatcherTestT starts the channel with cmdParsing as its handler, and
 * exchange() returns the frames of one request, which refusal(), replies() and messageCodes() sort
 * by code. The robot table, the language and ControllerState are shared beyond the fixture object,
 * so SetUp puts them in place before a request is sent.
 */
#pragma once
// The dispatcher behind the real command channel, with a robot table and module stand-in
// that records every action, and a pendant client connected on loopback.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <array>
#include <string>
#include <vector>

#include "../pendant/command_channel_fixture.h"
#include "dispatcher/cmd_parsing.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/messages/message_table.h"
#include "jobs/job_start_request.h"
#include "temp_dir.h"

namespace dsptest {

using pendanttest::Frame;
using pendanttest::PendantClient;

// The remote default of 15 differs from the run speed of 10, so a test can tell which of the two a
// handler used.
struct FakeSpeeds {
    int run = 10;
    int jog = 10;
    int microDot = 0;
    double remoteDefault = 15.0;
};

// Robot numbers start at 1 and index the four-slot arrays as r - 1, so a handler must have checked
// the number before it calls in here. Calls that concern no single robot are recorded with 0 in
// its place.
class FakeDispatch : public pendanttest::FakeRobotsT<DispatchRobots> {
public:
    FakeDispatch() { installDispatchRobots(this); }
    // A destructor body runs before the members are destroyed, so the table is withdrawn while its
    // arrays still exist.
    ~FakeDispatch() override { installDispatchRobots(nullptr); }

    void requestServoStatus(int r, int s) override { record("requestServoStatus", r, s); }
    // The record puts the robot first, against the parameter order: mode 1 for robot 2 reads
    // setRobotModeAndNumber(2,1).
    void setRobotModeAndNumber(int mode, int r) override { record("setRobotModeAndNumber", r, mode); }
    void sendServoStatus(int r) override { record("sendServoStatus", r); }
    void cancelAppendRun(int r) override { record("cancelAppendRun", r); }
    void setMotionHold(int r, int h) override { record("setMotionHold", r, h); }
    void requestJogStop(int r) override { record("requestJogStop", r); }
    bool checkIOResetEnable(int, int) override { return ioResetEnabled; }
    void setIOResetOutput(int r, int t) override { record("setIOResetOutput", r, t); }
    void resetRemoteProgQueue() override { record("resetRemoteProgQueue", 0); }
    void punchModeChanged(int r, int m) override { record("punchModeChanged", r, m); }
    void leaveDynamicsModes(int r) override { record("leaveDynamicsModes", r); }
    int teachType(int r) override { return teachTypes[static_cast<size_t>(r - 1)]; }
    void setTeachType(int r, int t) override
    {
        teachTypes[static_cast<size_t>(r - 1)] = t;
        record("setTeachType", r, t);
    }
    bool dragStartedFromIo(int) override { return dragFromIo; }
    int coordSelect(int r) override { return coords[static_cast<size_t>(r - 1)]; }
    // Stored but not recorded: a test finds the new value in coords, not in the call list.
    void setCoordSelect(int r, int c) override { coords[static_cast<size_t>(r - 1)] = c; }
    void threeDMouseReadParams() override { record("threeDMouseReadParams", 0); }
    void initThreeDMouse() override { record("initThreeDMouse", 0); }
    bool dynamicsIdentified() override { return identified; }
    void setDragMode(int m) override { record("setDragMode", 0, m); }
    void startDragTeach() override { record("startDragTeach", 0); }

    void startRobotJobTask(const JobStartRequest& q) override
    {
        // The whole request is kept because the recorded call holds only its robot number.
        starts.push_back(q);
        record("startRobotJobTask", q.robot);
    }
    void setReportResetLine(int r) override { record("setReportResetLine", r); }
    void setJogSpeedRun(int r) override { record("setJogSpeedRun", r); }
    void stopIdentification() override { record("stopIdentification", 0); }
    void stopWeldingAndLaserCut() override { record("stopWeldingAndLaserCut", 0); }

    double remoteDefaultSpeed(int r) override { return speeds[static_cast<size_t>(r - 1)].remoteDefault; }
    int runSpeed(int r) override { return speeds[static_cast<size_t>(r - 1)].run; }
    void setRunSpeedStage(int r, int s) override
    {
        // Storing the stage lets a handler that reads the speed back see its own write; the record
        // also shows a write that left the value unchanged.
        speeds[static_cast<size_t>(r - 1)].run = s;
        record("setRunSpeedStage", r, s);
    }
    int jogSpeed(int r) override { return speeds[static_cast<size_t>(r - 1)].jog; }
    void setJogSpeedStage(int r, int s) override
    {
        speeds[static_cast<size_t>(r - 1)].jog = s;
        record("setJogSpeedStage", r, s);
    }
    int microDotSpeed(int r) override { return speeds[static_cast<size_t>(r - 1)].microDot; }
    void setMicroDotSpeed(int r, int s) override
    {
        speeds[static_cast<size_t>(r - 1)].microDot = s;
        record("setMicroDotSpeed", r, s);
    }
    void sendSpeed(int r) override { record("sendSpeed", r); }
    bool appendRunMode(int) override { return appendRun; }
    bool speedAdjustInProgress(int) override { return adjusting; }
    bool checkSpeedModifiable(int) override { return speedModifiable; }
    void startAdjustSpeedTask(int r) override { record("startAdjustSpeedTask", r); }
    void punchSyncRunSpeed(int r) override { record("punchSyncRunSpeed", r); }

    bool isQuickStopTriggered(int) override { return quickStop; }
    bool jogBlocked(int) override { return blocked; }
    bool hasExternalAxes(int r) override { return at(r).externalAxisNum > 0; }
    void setJogCommand(int r, int g, int i, double v) override
    {
        // Group and index share one number, so group 1 with index 3 is recorded as 103. The value
        // is a double and goes to lastJogValue instead, where the latest call wins.
        record("setJogCommand", r, g * 100 + i);
        lastJogValue = v;
    }
    void clearJogCommands(int r) override { record("clearJogCommands", r); }
    bool tryTakeJogSem() override
    {
        record("tryTakeJogSem", 0);
        return true;
    }
    // The first recorded number is the index, not a robot; group 2 with direction 1 gives 201 as
    // the second.
    void dotMove(int index, int direction, int group) override { record("dotMove", index, group * 100 + direction); }

    bool readModelFile(int r, Json::Value& out) override
    {
        // A failed read leaves out untouched and is not recorded.
        if (!modelFileReadable) return false;
        out = modelFiles[static_cast<size_t>(r - 1)];
        return true;
    }
    bool modifyModelFile(int r, const Json::Value& file) override
    {
        // Replaces the whole stored document, so references into the old one end here. The write
        // succeeds even while modelFileReadable is false.
        modelFiles[static_cast<size_t>(r - 1)] = file;
        record("modifyModelFile", r);
        return true;
    }
    bool checkJogParam(int, JogParamKind, const Json::Value&) override { return jogParamAccepted; }
    // Takes a zero-based index, unlike its neighbours: robot 1 appears as recreateRobot(0).
    void recreateRobot(int index) override { record("recreateRobot", index); }
    void refreshRobotParameter(int r) override { record("refreshRobotParameter", r); }
    void modifyRobotParameter(int r, const Json::Value&) override { record("modifyRobotParameter", r); }
    void recreateAllRobots(const Json::Value&) override { record("recreateAllRobots", 0); }

    std::array<int, 4> teachTypes{{0, 0, 0, 0}};
    std::array<int, 4> coords{{0, 0, 0, 0}};
    std::array<FakeSpeeds, 4> speeds{};
    std::array<Json::Value, 4> modelFiles{};
    bool ioResetEnabled = false;
    bool dragFromIo = false;
    bool identified = false;
    bool appendRun = false;
    bool adjusting = false;
    bool speedModifiable = true;
    bool quickStop = false;
    bool blocked = false;
    bool modelFileReadable = true;
    bool jogParamAccepted = true;
    double lastJogValue = 0.0;
    std::vector<JobStartRequest> starts;
};

// The outcome of the parse is not reported, so malformed text shows only in the checks made on the
// returned value. Arrays are accepted at the top level, which the tests use for expected param
// lists.
inline Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// One request as the pendant sends it: code and JSON text.
struct Request {
    int code;
    std::string data;
};

// The dispatcher behind a channel with two robots of the fake Dispatch (FakeDispatch or a
// test's own extension of it).
template <class Dispatch>
class DispatcherTestT : public pendanttest::CommandChannelTestT<Dispatch> {
protected:
    void SetUp() override
    {
        pendanttest::CommandChannelTestT<Dispatch>::SetUp();
        // Refusals are compared as text, so the language is fixed here and does not depend on what
        // ran before.
        currentLanguage = 1;
        this->robots.addRobots(2);
        ControllerState::get().m_robotSum = 2;
        // The connected-pendant command belongs to a group not served here.
        this->startChannel([](CmdNode* node) {
            if (node->command != CMD_PENDANT_CONNECTED) cmdParsing(node);
        });
        this->connect(client);
        // Comes last, so that calls made while connecting do not count as actions of the first
        // request.
        this->robots.clearCalls();
    }

    // Sends the request and returns every frame it caused.
    std::vector<Frame> exchange(const Request& request)
    {
        // Earlier handler work has to be finished first, or its frames and calls would be taken
        // for those of this request.
        this->syncWithHandlers();
        client.sendFrame(static_cast<uint16_t>(request.code), request.data);
        return this->framesBeforeProbe(client);
    }

    // The text of the refusal message a request caused, or "" when it caused none.
    static std::string refusal(const std::vector<Frame>& frames)
    {
        for (const Frame& f : frames) {
            const Json::Value m = parse(f.data);
            // Other operator messages share code 0x2b03, so the message code decides too. An empty
            // result therefore does not mean that no message came.
            if (f.command == 0x2b03 && m["code"].asInt() == MSG_COMMAND_REFUSED) return m["data"].asString();
        }
        return "";
    }

    // The reply frames (not operator messages).
    static std::vector<Frame> replies(const std::vector<Frame>& frames)
    {
        std::vector<Frame> out;
        for (const Frame& f : frames)
            if (f.command < 0x2b03 || f.command > 0x2b05) out.push_back(f);
        return out;
    }

    // Keeps the order of arrival and includes refusals. Comparing the result with a one-element
    // vector thus also proves that no second message was sent.
    static std::vector<int> messageCodes(const std::vector<Frame>& frames)
    {
        std::vector<int> out;
        for (const Frame& f : frames)
            if (f.command >= 0x2b03 && f.command <= 0x2b05) out.push_back(parse(f.data)["code"].asInt());
        return out;
    }

    // Declared ahead of client, so it is created first and outlives the client's connection.
    testsupport::TempDir dir{true};
    PendantClient client;
};

using DispatcherTest = DispatcherTestT<FakeDispatch>;

}  // namespace dsptest
