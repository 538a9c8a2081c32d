// Drag teaching by a digital input (custom IO tables stand for the board): the input's task
// switches the 3D mouse in teach mode only, ends it when the input is released or the
// controller leaves teach mode, and refuses torque dragging it cannot do.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "io/logical_io.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot_file_fixture.h"

namespace {

// The 3D mouse as the remote control runs it: started and stopped from the file's "enable".
class MouseHooks : public IRemoteHooks {
public:
    void initThreeDMouse() override
    {
        Json::Value ctl;
        jsonutil::readJsonFile(CONTROLLER_FILE_PATH, ctl);
        running = ctl["3DMouse"]["enable"].asBool();
    }
    bool threeDMouseEnabled() override { return running.load(); }
    std::atomic<bool> running{false};
};

class DragIoTest : public robottest::RobotFileTest {
protected:
    DragIoTest()
    {
        StartupStatus::get().robotsReady = true;
        ioLayerState().serialIoMode = SERIAL_IO_CUSTOM;
        setCustomIoOutputs(16, outputs);
        setCustomIoInputs(16, inputs);
        createControllerFile(CONTROLLER_FILE_PATH);
        installRemoteHooks(&mouse);
    }
    ~DragIoTest() override
    {
        if (m_robot) {
            m_robot->setDragIOPort(0, 0);
            waitUntil([&] { return !m_robot->dragTaskRunning.load(); });
        }
        installRobot(1, nullptr);
        installRemoteHooks(nullptr);
        ControllerState::get().m_teachState = MODE_TEACH;
        resetIoLayer();
    }
    // A robot of the type with drag_mode and the drag input on input 3 (active 1).
    std::shared_ptr<Robot> robot(const char* typeName, int type, int dragMode)
    {
        const RobotConfig c = robottest::configOf("A", 1, typeName, type, 6);
        readyRobot(c);
        Json::Value v = file();
        v["drag_mode"] = dragMode;
        v["dragIOPort"] = 3;
        v["dragIOValue"] = 1;
        store(v);
        m_robot = createRobot(c, &slaves);
        m_robot->getRobotPara();
        installRobot(1, m_robot);
        return m_robot;
    }
    static bool waitUntil(const std::function<bool()>& pred)
    {
        for (int i = 0; i < 300; ++i) {
            if (pred()) return true;
            sleepMs(10);
        }
        return pred();
    }
    int teachTypeFrames(int type)
    {
        const std::string text = "\"teachType\":" + std::to_string(type);
        int n = 0;
        for (const std::string& f : pendant.frames())
            if (f.rfind(std::to_string(0x2106) + " ", 0) == 0 && f.find(text) != std::string::npos) ++n;
        return n;
    }
    static bool mouseEnabled()
    {
        Json::Value ctl;
        jsonutil::readJsonFile(CONTROLLER_FILE_PATH, ctl);
        return ctl["3DMouse"]["enable"].asBool();
    }
    bool hasMessage(int code)
    {
        const std::vector<int> codes = pendant.codes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    int outputs[16] = {};
    int inputs[16] = {};
    MouseHooks mouse;
    std::shared_ptr<Robot> m_robot;
};

TEST_F(DragIoTest, TheInputSwitchesTheThreeDMouseInTeachMode)
{
    std::shared_ptr<Robot> r = robot("R_GENERAL_6S", 1, 1);
    EXPECT_EQ(r->dragIOPort.load(), 3);  // from the model file
    r->startDragIOTask();
    ASSERT_TRUE(waitUntil([&] { return r->dragTaskRunning.load(); }));
    sleepMs(30);
    EXPECT_EQ(teachTypeFrames(1), 0);  // input still at 0

    inputs[2] = 1;
    ASSERT_TRUE(waitUntil([&] { return teachTypeFrames(1) == 1; }));
    EXPECT_TRUE(r->draggingByIO.load());
    EXPECT_EQ(r->teachType.load(), 1);
    EXPECT_TRUE(mouseEnabled());
    sleepMs(50);
    EXPECT_EQ(teachTypeFrames(1), 1);  // once per press

    inputs[2] = 0;
    ASSERT_TRUE(waitUntil([&] { return teachTypeFrames(0) == 1; }));
    EXPECT_FALSE(r->draggingByIO.load());
    EXPECT_EQ(r->teachType.load(), 0);
    EXPECT_FALSE(mouseEnabled());
}

TEST_F(DragIoTest, OutsideTeachModeTheInputNeverDragsAndAnActiveMouseIsEnded)
{
    std::shared_ptr<Robot> r = robot("R_GENERAL_6S", 1, 1);
    ControllerState::get().m_teachState = MODE_RUN;
    inputs[2] = 1;
    r->startDragIOTask();
    ASSERT_TRUE(waitUntil([&] { return r->dragTaskRunning.load(); }));
    sleepMs(50);
    EXPECT_EQ(teachTypeFrames(1), 0);
    EXPECT_FALSE(r->draggingByIO.load());

    // The file's flag alone is not a running mouse.
    Json::Value ctl;
    ASSERT_GE(jsonutil::readJsonFile(CONTROLLER_FILE_PATH, ctl), 0);
    ctl["3DMouse"]["enable"] = true;
    ASSERT_GE(jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, ctl), 0);
    sleepMs(50);
    EXPECT_EQ(teachTypeFrames(0), 0);
    EXPECT_TRUE(mouseEnabled());

    // The mouse switched on from the pendant is switched off once the mode is not teach.
    mouse.initThreeDMouse();
    ASSERT_TRUE(mouse.threeDMouseEnabled());
    ASSERT_TRUE(waitUntil([&] { return !mouseEnabled(); }));
    EXPECT_TRUE(waitUntil([&] { return !mouse.threeDMouseEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return teachTypeFrames(0) == 1; }));
    sleepMs(50);
    EXPECT_EQ(teachTypeFrames(0), 1);  // not repeated every poll
}

TEST_F(DragIoTest, TorqueDraggingAndAMissingModeEndTheTaskWithTheirMessage)
{
    struct Case {
        const char* type;
        int typeNumber;
        int dragMode;
        int message;
    };
    const Case cases[] = {
        {"R_GENERAL_6S", 1, 2, MSG_DRAG_MODEL_UNSUPPORTED},
        {"R_GENERAL_6S_1", 7, 2, MSG_DRAG_NOT_IDENTIFIED},  // no identified dynamics here
        {"R_GENERAL_6S", 1, 0, MSG_NO_DRAG_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::string(" mode ") + std::to_string(c.dragMode));
        std::shared_ptr<Robot> r = robot(c.type, c.typeNumber, c.dragMode);
        inputs[2] = 1;
        r->startDragIOTask();
        ASSERT_TRUE(waitUntil([&] { return hasMessage(c.message); }));
        ASSERT_TRUE(waitUntil([&] { return !r->dragTaskRunning.load(); }));
        EXPECT_FALSE(r->draggingByIO.load());
        EXPECT_EQ(teachTypeFrames(1), 0);
        inputs[2] = 0;
        installRobot(1, nullptr);
        m_robot.reset();
    }
}

TEST_F(DragIoTest, SettingThePortRestartsTheTaskAndPortZeroEndsIt)
{
    std::shared_ptr<Robot> r = robot("R_GENERAL_6S", 1, 1);
    r->setDragIOPort(4, 0);  // input 4 active at 0: pressed at once
    ASSERT_TRUE(waitUntil([&] { return teachTypeFrames(1) == 1; }));
    r->setDragIOPort(0, 0);
    EXPECT_TRUE(waitUntil([&] { return !r->dragTaskRunning.load(); }));
}

}  // namespace
