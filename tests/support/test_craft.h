#pragma once
// A craft that fills every ProcessHooks slot and records each call it gets, in order, into a
// fixed ring of small records: lock-free and allocation-free, so the cycle's slots may record
// too. The tracker and conveyor give empty corrections (the cycle measures only the doors).
// A failing craft: failOn names a call whose handler returns an error and then throws.
// Its one pendant code is the press-tending switches' query.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "robot/craft_commands.h"
#include "robot/process_hooks.h"

namespace testcraft {

struct CallRecord {
    const char* name;
    int robot;
    int arg;
};

class CallRing {
public:
    static constexpr int SIZE = 4096;
    void record(const char* name, int robot, int arg = 0)
    {
        const int i = m_next.fetch_add(1, std::memory_order_relaxed);
        if (i >= SIZE) return;
        m_records[i] = CallRecord{name, robot, arg};
        m_done[i].store(true, std::memory_order_release);
    }
    int count() const
    {
        const int n = m_next.load(std::memory_order_acquire);
        return n < SIZE ? n : SIZE;
    }
    // Records from first on that are complete, as "name robot arg" lines.
    std::string lines(int first, int* end) const
    {
        std::string out;
        int i = first;
        for (; i < count() && m_done[i].load(std::memory_order_acquire); ++i) {
            char line[160];
            std::snprintf(line, sizeof line, "%s %d %d\n", m_records[i].name, m_records[i].robot, m_records[i].arg);
            out += line;
        }
        if (end) *end = i;
        return out;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < count(); ++i)
            if (m_done[i].load(std::memory_order_acquire)) out.emplace_back(m_records[i].name);
        return out;
    }
    void reset()
    {
        for (auto& d : m_done) d.store(false);
        m_next.store(0);
    }

private:
    CallRecord m_records[SIZE] = {};
    std::atomic<bool> m_done[SIZE] = {};
    std::atomic<int> m_next{0};
};

class TestCraft;

class RecordingTrack : public SeamSpace::ITrack {
public:
    explicit RecordingTrack(CallRing& ring) : m_ring(ring) {}
    int compensation(double values[7]) override
    {
        for (int i = 0; i < 7; ++i) values[i] = 0.0;
        compensations.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    int holdOn() override { return m_ring.record("tracker.holdOn", 0), 0; }
    int holdOff() override { return m_ring.record("tracker.holdOff", 0), 0; }
    void resetPathQueue() override { m_ring.record("tracker.resetPathQueue", 0); }
    // A laser-tracked move: its kind recorded, then the tracker "runs" it at once (its PL recorded).
    void setAbsoluteTrackParams(const SeamSpace::AbsoluteTrackParams& p) override
    {
        m_ring.record("tracker.setAbsoluteTrackParams", 0, p.moveType);
    }
    int calcMotion(int pl, int, double, double, double, double) override
    {
        return m_ring.record("tracker.calcMotion", 0, pl), 0;
    }
    void setArcTrackPath(const SeamSpace::AbsoluteTrackParams& p) override
    {
        m_ring.record("tracker.setArcTrackPath", 0, p.moveType);
    }
    std::atomic<long> compensations{0};

private:
    CallRing& m_ring;
};

class RecordingConveyor : public IConveyorFollow {
public:
    void updateFollowPos(double pos[7]) override
    {
        updates.fetch_add(1, std::memory_order_relaxed);
        for (int i = 0; i < 7; ++i) pos[i] = 0.0;
    }
    bool popCompensateValue(double&) override { return false; }
    bool caclFollowCompensateData(double) override { return false; }
    void shiftCompensateData(double) override {}
    void setFollowPos(const double*) override {}
    int userFrame() const override { return 1; }
    std::atomic<long> updates{0};
};

class TestCraft : public ICraft,
                  public IDynamicsHooks,
                  public ITrackerSource,
                  public IConveyorSource,
                  public IGroundAxle,
                  public IMessageChannels,
                  public IPalletPieces,
                  public ICraftCommand {
public:
    static constexpr int SWITCH_QUERY = 0x4908;
    static constexpr int SWITCH_REPLY = 0x4909;

    // One robot's weld, spray, laser-cut and press slots.
    struct RobotSlots : IWeldHooks, ISprayHooks, IPressHooks {
        RobotSlots(TestCraft& c, int n) : craft(c), robot(n) {}
        void stopWelding() override { craft.note("weld.stopWelding", robot); }
        // The arc strikes again on resume; the back-off stays off, no restart is left.
        bool arcOn() override { return craft.note("weld.arcOn", robot), true; }
        bool checkIsFlyArc(int paraNum) override { return craft.note("weld.checkIsFlyArc", robot, paraNum), false; }
        bool backRunSettings(double& distance, double& speed) override
        {
            craft.note("weld.backRunSettings", robot);
            distance = 0.0;
            speed = 0.0;
            return false;
        }
        bool restartCondition() override { return craft.note("weld.restartCondition", robot), false; }
        void requestRestart() override { craft.note("weld.requestRestart", robot); }
        bool runTIGWeldingMOVL(int coordType, const double*, const double*) override
        {
            return craft.note("weld.runTIGWeldingMOVL", robot, coordType), true;
        }
        bool runTIGWeldingMOVC(const double*, const double*, const double*) override
        {
            return craft.note("weld.runTIGWeldingMOVC", robot), true;
        }
        bool arcSequenceBusy() override { return craft.note("weld.arcSequenceBusy", robot), false; }
        void adjustSpeedDone() override { craft.note("weld.adjustSpeedDone", robot); }
        void stop() override { craft.note("spray.stop", robot); }
        void quickStop() override { craft.note("press.quickStop", robot); }
        void modeChanged(int mode) override { craft.note("press.modeChanged", robot, mode); }
        void syncRunSpeed() override { craft.note("press.syncRunSpeed", robot); }
        TestCraft& craft;
        int robot;
    };
    // Laser cutting's stop beside spraying's: a slot object of its own.
    struct LaserSlot : ILaserCutHooks {
        LaserSlot(TestCraft& c, int n) : craft(c), robot(n) {}
        bool laserOn(int craftNumber) override { return craft.note("laserCut.laserOn", robot, craftNumber), true; }
        void stop() override { craft.note("laserCut.stop", robot); }
        TestCraft& craft;
        int robot;
    };

    explicit TestCraft(const char* failOn = nullptr) : track(ring), m_failOn(failOn)
    {
        for (int n = 1; n <= ProcessHooks::MAX_ROBOTS; ++n) {
            m_robots.push_back(std::make_unique<RobotSlots>(*this, n));
            m_lasers.push_back(std::make_unique<LaserSlot>(*this, n));
        }
    }

    // Fills every slot of hooks but the synchronised moves' planners, which plan into the ring
    // and are the sync craft's own: without them the daemon shows their absent answer.
    void install(ProcessHooks& hooks)
    {
        hooks.addCraft(this);
        hooks.setDynamics(this);
        hooks.setTrackerSource(this);
        hooks.setConveyorSource(this);
        hooks.setGroundAxle(this);
        hooks.setMessageChannels(this);
        hooks.setPalletPieces(this);
        for (int n = 1; n <= ProcessHooks::MAX_ROBOTS; ++n) {
            RobotSlots* r = m_robots[static_cast<size_t>(n - 1)].get();
            hooks.setWeld(n, r);
            hooks.setSpray(n, r);
            hooks.setPress(n, r);
            hooks.setLaserCut(n, m_lasers[static_cast<size_t>(n - 1)].get());
        }
    }

    void registerCommands(CraftCommands& commands) { commands.add(SWITCH_QUERY, craftName(), this); }

    // ICraftCommand: "robot" 1..4 answers every switch off; recorded as "command" with the
    // robot (0 when refused) and the code.
    CraftCommandResult handle(ICraftRequest& request) override
    {
        const Json::Value* json = request.json();
        if (json == nullptr) return CraftCommandResult::FORMAT_ERROR;
        const Json::Value& robot = (*json)["robot"];
        if (!robot.isInt() || robot.asInt() < 1 || robot.asInt() > ProcessHooks::MAX_ROBOTS) {
            note("command", 0, request.code());
            return CraftCommandResult::PARAM_ERROR;
        }
        note("command", robot.asInt(), request.code());
        Json::Value body(Json::objectValue);
        body["robot"] = robot.asInt();
        for (const char* key : {"enable", "forcedPick", "forcedLay", "emptyRun"}) body[key] = false;
        request.reply(SWITCH_REPLY, body);
        return CraftCommandResult::OK;
    }

    // ICraft
    const char* craftName() const override { return "testCraft"; }
    int onJobEvent(JobEvent event, int robot) override { return note(jobEventName(event), robot); }
    int onStartStep(StartStep step, int robotSum) override { return note(startStepName(step), 0, robotSum); }
    bool continueRunCraftDeal(int robot) override { return note("continueRunCraftDeal", robot) == 0; }
    int stopWeldingAndLaserCut() override { return note("stopWeldingAndLaserCut", 0); }
    int robotsRebuilt() override { return note("robotsRebuilt", 0); }
    // IDynamicsHooks
    void initDynamics() override { note("initDynamics", 0); }
    bool checkIdentified() override { return note("dynamics.checkIdentified", 0), false; }
    bool inDragMode(int robot) override { return note("dynamics.inDragMode", robot), false; }
    void setDragMode(int mode) override { note("dynamics.setDragMode", 0, mode); }
    void startDragTeach() override { note("dynamics.startDragTeach", 0); }
    void stopIdentification() override { note("dynamics.stopIdentification", 0); }
    void leaveDynamicsModes(int robot) override { note("dynamics.leaveDynamicsModes", robot); }
    void dragIOTaskStarted(int robot) override { note("startDragIOTask", robot); }
    // ITrackerSource, IConveyorSource: looked up every cycle, not recorded.
    SeamSpace::ITrack* activeTracker(int, int, int, bool) override { return &track; }
    IConveyorFollow* conveyorFollow(int, int) override { return &conveyor; }
    // IGroundAxle
    bool hasGroundAxle(int robot) override { return note("hasGroundAxle", robot), false; }
    void subtractGroundAxle(int, double[]) override {}
    // IMessageChannels: no channel.
    int readPositions(int robot, int channel, std::vector<std::array<double, 14>>&) override
    {
        return note("readPositions", robot, channel), 2;
    }

    // IPalletPieces: pallets 1-8 with the counts and kinds a test sets (-1: no count); any run
    // entry is pallet 0's opener.
    bool palletOf(const CmdRun&, int& pallet) override { return note("pallet.palletOf", 0), pallet = 0, true; }
    bool pieceCount(int robot, int pallet, int& count, int& type) override
    {
        note("pallet.pieceCount", robot, pallet);
        if (pallet < 1 || pallet > PALLETS) return false;
        count = palletCount[pallet - 1].load();
        type = palletType[pallet - 1].load();
        return count >= 0;
    }
    void setPieceCount(int robot, int pallet, int count) override
    {
        note("pallet.setPieceCount", robot, count);
        if (pallet >= 1 && pallet <= PALLETS) palletCount[pallet - 1].store(count);
    }
    static constexpr int PALLETS = 8;
    std::atomic<int> palletCount[PALLETS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::atomic<int> palletType[PALLETS] = {};

    // Records the call; the failing call returns an error once, then throws.
    int note(const char* name, int robot, int arg = 0)
    {
        ring.record(name, robot, arg);
        if (!m_failOn || std::strcmp(m_failOn, name) != 0) return 0;
        if (m_failures.fetch_add(1) == 0) return -7;
        throw std::runtime_error("test craft failure");
    }

    CallRing ring;
    RecordingTrack track;
    RecordingConveyor conveyor;

private:
    const char* m_failOn;
    std::atomic<int> m_failures{0};
    std::vector<std::unique_ptr<RobotSlots>> m_robots;
    std::vector<std::unique_ptr<LaserSlot>> m_lasers;
};

}  // namespace testcraft
