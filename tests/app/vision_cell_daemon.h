#pragma once
// The sample cell with the pendant linked, for the vision and message-channel settings codes:
// each request is followed by a range query of vision unit 8 (robot 4), whose answer shows the
// request was handled.
#include <json/json.h>

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include "pendant_tool.h"
#include "sample_cell_daemon.h"

namespace daemontest {

class VisionCellPendantTest : public SampleCellPendantTest {
protected:
    static constexpr int kHandledWaitMs = 20000;

    // Sends the request, then the range query; the frames in between.
    std::vector<pendanttest::Frame> send(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        EXPECT_TRUE(pendant.send(0x3f05, R"({"robot":4,"visionNum":8})"));
        EXPECT_TRUE(pendant.waitFrame(
            0x3f06, mark, [](const Json::Value&) { return true; }, kHandledWaitMs))
            << std::hex << code;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        return std::vector<pendanttest::Frame>(all.begin() + static_cast<long>(mark), all.end());
    }
    // Teach mode with the servo on, as background programs run and triggers fire: the servo's
    // state seen from mark on, within waitMs.
    void teachModeServoOn(size_t mark, int waitMs)
    {
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), waitMs)) << logSinceLaunch();
    }
    // Starts the background program of that name.
    void startBackgroundProgram(const std::string& name)
    {
        send(0x50c1, R"({"robot":1,"name":")" + name + R"("})");
        send(0x50c4, R"({"robot":1,"type":true})");
    }
    // Whether an operator message of code whose text holds text is among the frames.
    static bool hasMessage(const std::vector<pendanttest::Frame>& frames, int code, const std::string& text = "")
    {
        for (const pendanttest::Frame& f : frames) {
            if (f.command < 0x2b03 || f.command > 0x2b05) continue;
            const Json::Value v = parse(f.data);
            if (v["code"].asInt() == code && v["data"].asString().find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The first answer of code among the frames; null when there is none.
    static Json::Value reply(const std::vector<pendanttest::Frame>& frames, uint16_t code)
    {
        for (const pendanttest::Frame& f : frames)
            if (f.command == code) return parse(f.data);
        return Json::Value();
    }
};

}  // namespace daemontest
