/*
 * RemoteBed assembles the environment in its constructor and takes the installed fakes out again
 * in its destructor. The code under test then reads ports and time from FakeIo, reaches robots
 * through FakeRobots, and leaves its queued commands in QueueRecorder. A test drives it by setting
 * inputs, advancing the clock or editing the global file, then inspects what was recorded.
 * FakeIo's state is static and shared by the whole process, so beds must follow one another, not
 * overlap.
 */
#pragma once
// A remote-IO test bed: a working directory with config/global.json, a fake IO image and
// clock, a recorder of queued pendant commands and messages, and fake robots.
#include <json/value.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "io/io_function_table.h"
#include "io/logical_io.h"
#include "pendant_recorder.h"
#include "remote/io_control.h"
#include "remote/io_control_task.h"
#include "temp_dir.h"

namespace remotetest {

struct FakeIo {
    static std::map<int, int>& inputs()
    {
        static std::map<int, int> m;
        return m;
    }
    static std::map<int, int>& outputs()
    {
        static std::map<int, int> m;
        return m;
    }
    static std::vector<std::pair<int, int>>& writes()
    {
        static std::vector<std::pair<int, int>> w;
        return w;
    }
    static uint64_t& now()
    {
        static uint64_t t = 1000;
        return t;
    }
    static int readIn(int port)
    {
        const auto it = inputs().find(port);
        // Ports run from 1 to 64: an unset one reads 0, while port 65 gives -1 even if the map
        // holds a value for it.
        return port >= 1 && port <= 64 ? (it == inputs().end() ? 0 : it->second) : -1;
    }
    static int readOut(int port)
    {
        const auto it = outputs().find(port);
        return port >= 1 && port <= 64 ? (it == outputs().end() ? 0 : it->second) : -1;
    }
    static int write(int port, int value)
    {
        // The log takes every write, in range or not. Writing port 70 shows up in writes() but
        // leaves outputs() unchanged, and 0 is returned either way.
        writes().emplace_back(port, value);
        if (port >= 1 && port <= 64) outputs()[port] = value;
        return 0;
    }
    static uint64_t nowMs() { return now(); }
    // Sleeping only moves the fake clock: from 1000, sleepMs(250) makes nowMs() return 1250
    // without any real delay.
    static void sleepMs(int ms) { now() += static_cast<uint64_t>(ms); }
    static void reset()
    {
        inputs().clear();
        outputs().clear();
        writes().clear();
        now() = 1000;
    }
};

// Keeps the commands queued for the dispatcher and reports a connected pendant.
class QueueRecorder : public testsupport::PendantRecorder {
public:
    void pushRecvCmd(int code, int len, const char* data, bool) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The text is built from the given length, so it does not depend on a terminating zero.
        m_queued.emplace_back(code, std::string(data, static_cast<size_t>(len)));
    }
    bool isConnected() override { return true; }
    std::vector<std::pair<int, std::string>> queued()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_queued;
    }
    // "0x2101 {...}" lines in order.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        // Works on the copy from queued(), which has released the lock by then; formatting does
        // not hold up pushRecvCmd().
        for (const auto& q : queued()) {
            char code[16];
            // Four digits is a minimum width. A full 32-bit code needs 11 characters and the
            // terminator, which still fits.
            std::snprintf(code, sizeof code, "0x%04x ", q.first);
            std::string text = q.second;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            out.push_back(code + text);
        }
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queued.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<int, std::string>> m_queued;
};

// The robot index is ignored throughout, so all robots of a bed share one state and one set of
// positions.
class FakeRobots : public RemoteRobotAccess {
public:
    RemoteRobotState s;
    double joints[7] = {};
    double sync[5] = {};
    // The answer fileInstruction() gives; the instruction is recorded even when this is false.
    bool taken = true;
    std::vector<Json::Value> instructions;
    int faultResets = 0;
    FakeRobots()
    {
        s.exists = true;
        s.hasJob = true;
        s.robotAxes = 6;
        s.servoState = 1;
    }
    RemoteRobotState state(int) override { return s; }
    bool positions(int, double* j, double* y) override
    {
        // Exactly 7 joint and 5 sync values are written, so the caller's arrays must be at least
        // that long.
        for (int i = 0; i < 7; ++i) j[i] = joints[i];
        for (int i = 0; i < 5; ++i) y[i] = sync[i];
        return true;
    }
    void quickStopFaultReset(int) override { ++faultResets; }
    void clearCurrentRunName(int) override {}
    bool fileInstruction(int, const Json::Value& instruction) override
    {
        instructions.push_back(instruction);
        return taken;
    }
};

class RemoteBed {
public:
    explicit RemoteBed(int robots = 1) : dir(true)
    {
        ::mkdir("config", 0755);
        createGlobalFile(GLOBAL_FILE_PATH);
        ControllerState::get().resetToDefaults();
        // Stored after resetToDefaults(), which would otherwise overwrite the robot count and the
        // mode.
        ControllerState::get().m_robotSum.store(robots);
        ControllerState::get().m_teachState.store(MODE_REMOTE);
        // The destructor does not restore these flags, so each bed sets them for itself.
        IoRemoteSettings& f = StartupStatus::get().ioRemote;
        f.remoteUseReserveModeFlag = false;
        f.remoteAllowContinueRunFlag = true;
        f.remoteAllowCurrentRunFlag = false;
        f.remoteSwitchModeEnable = true;
        f.allowReserveRunningPro = true;
        FakeIo::reset();
        remoteIo() = RemoteIoAccess{FakeIo::readIn, FakeIo::readOut, FakeIo::write, FakeIo::nowMs, FakeIo::sleepMs};
        installRemoteRobotAccess(&robots_);
        clearIoControlRecords();
        createIoControlRecords(robots);
        resetIOTriggerTables();
        resetIoLayer();
        // Sized after resetIoLayer() so that the reset cannot undo it.
        ioLayerState().map.entries[IO_KIND_DI].resize(16);
        ioLayerState().map.entries[IO_KIND_DO].resize(16);
        ioLayerState().map.entries[IO_KIND_AI].resize(4);
        ioLayerState().map.entries[IO_KIND_AO].resize(4);
    }
    ~RemoteBed()
    {
        // Runs while robots_ still exists, since members are destroyed only after this body; the
        // installed pointer never outlives its object.
        installRemoteRobotAccess(nullptr);
        resetRemoteIo();
        clearIoControlRecords();
        resetIoLayer();
        clearIoFunctions();
        ControllerState::get().resetToDefaults();
    }
    Json::Value file()
    {
        Json::Value v;
        jsonutil::readJsonFile(GLOBAL_FILE_PATH, v);
        return v;
    }
    void writeFile(const Json::Value& v) { jsonutil::writeJsonFile(GLOBAL_FILE_PATH, v); }
    // Edits the file and loads it.
    template <typename F>
    void edit(F change)
    {
        // The whole file is read, changed and written back, so untouched keys survive. The
        // callable must take its argument by reference, or its edit is lost; loading comes last to
        // pick up the new content.
        Json::Value v = file();
        change(v);
        writeFile(v);
        loadIOControlData();
    }
    std::shared_ptr<IoControl> io(int index = 0) { return ioControlOf(index); }

    testsupport::TempDir dir;
    QueueRecorder pendant;
    FakeRobots robots_;
};

inline Json::Value parse(const std::string& text)
{
    Json::Value v;
    jsonutil::parseJsonText(text, v);
    return v;
}

}  // namespace remotetest
