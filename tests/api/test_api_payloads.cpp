// The commands the interface queues for the dispatcher, byte for byte, on a recorder in place
// of the pendant link; no controller runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/zylAPI.h"
#include "foundation/controller_state.h"
#include "foundation/ports/pendant_port.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"

namespace {

struct QueuedCommand {
    int code;
    int length;
    std::string data;
    bool front;
};

class QueueRecorder : public PendantPort {
public:
    void sendMsgToTeachBox(const MessageRecord&, bool) override {}
    void pushSendCmd(int, uint16_t, const char*, bool) override {}
    void pushRecvCmd(int code, int len, const char* data, bool front) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        queued.push_back({code, len, std::string(data, static_cast<size_t>(len)), front});
    }
    bool isConnected() override { return false; }
    void restartLink(int) override {}
    void deadmanOffHandle() override {}
    void giveSemForJog(void*) override {}

    std::vector<QueuedCommand> take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<QueuedCommand> out;
        out.swap(queued);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<QueuedCommand> queued;
};

class ApiPayloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        installPendantPort(&recorder);
        StartupStatus::get().robotsReady = true;
        controller = Controller::getInstance();
        robotJobs[0] = std::make_shared<RobotJob>(1);
    }
    void TearDown() override { installPendantPort(nullptr); }

    QueueRecorder recorder;
};

TEST_F(ApiPayloads, QueuedCommandsAreCompactJsonInKeyOrderWithOneLineFeed)
{
    struct Case {
        const char* what;
        std::function<int()> call;
        std::vector<std::pair<int, std::string>> queued;
    };
    const std::vector<Case> cases = {
        {"jog stop", [] { return Zyl_JogStop(2); }, {{0x2902, "{\"axis\":2}\n"}}},
        {"coord", [] { return Zyl_SetCurrentCoord(3); }, {{0x2201, "{\"coord\":3,\"robot\":1}\n"}}},
        {"servo enable", [] { return Zyl_ServoEnable(); }, {{0x2301, "{\"deadman\":1}\n"}}},
        {"servo disable", [] { return Zyl_ServoDisable(); }, {{0x2301, "{\"deadman\":0}\n"}}},
        {"power on", [] { return Zyl_PowerOn(); }, {{0x2311, "{\"robot\":1}\n"}}},
        {"power off", [] { return Zyl_PowerOff(); }, {{0x2314, "{\"robot\":1}\n"}}},
        {"pause", [] { return Zyl_PauseRunJobfile(); }, {{0x2401, "{\"robot\":1,\"type\":1}\n"}}},
        {"pause no file", [] { return Zyl_PauseRunNoFileRunqueue(); }, {{0x2401, "{\"robot\":1,\"type\":1}\n"}}},
        {"stop keep power", [] { return Zyl_StopRunJobfileNotPoweroff(); }, {{0x2401, "{\"robot\":1,\"type\":5}\n"}}},
        {"stop",
         [] { return Zyl_StopRunJobfile(); },
         {{0x2401, "{\"robot\":1,\"type\":1}\n"},
          {0x2001, "{\"robot\":1,\"status\":0}\n"},
          {0x2001, "{\"robot\":1,\"status\":1}\n"}}},
        {"stop no file",
         [] { return Zyl_StopRunNoFileRunqueue(); },
         {{0x2401, "{\"robot\":1,\"type\":1}\n"},
          {0x2001, "{\"robot\":1,\"status\":0}\n"},
          {0x2001, "{\"robot\":1,\"status\":1}\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), 0);
        const std::vector<QueuedCommand> got = recorder.take();
        ASSERT_EQ(got.size(), c.queued.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, c.queued[i].first);
            EXPECT_EQ(got[i].data, c.queued[i].second);
            EXPECT_EQ(got[i].length, static_cast<int>(c.queued[i].second.size()));
            EXPECT_FALSE(got[i].front);
        }
    }
}

TEST_F(ApiPayloads, RefusedCallsQueueNothing)
{
    const std::vector<std::function<int()>> refused = {
        [] { return Zyl_JogMove(0, 1); },
        [] { return Zyl_JogMove(1, 2); },
        [] { return Zyl_SetCurrentCoord(4); },
        [] { return Zyl_SetOperationMode(3); },
        [] { return Zyl_StepRunJobfile("J", 0); },
        [] { return Zyl_StartRunJobfile("J"); },  // teach mode
        [] { return Zyl_SetServoReadyStatus(2); },
        // No robot here, so no axis to jog, and no job file to step.
        [] { return Zyl_JogMove(3, -1); },
        [] { return Zyl_StepRunJobfile("JOB \"q\"", 4); },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_NE(refused[i](), 0) << i;
        EXPECT_TRUE(recorder.take().empty()) << i;
    }
    // Not ready: nothing either.
    StartupStatus::get().robotsReady = false;
    EXPECT_EQ(Zyl_JogMove(1, 1), -103);
    EXPECT_EQ(Zyl_StopRunJobfile(), -103);
    EXPECT_TRUE(recorder.take().empty());
    // Without the link: -102.
    installPendantPort(nullptr);
    StartupStatus::get().robotsReady = true;
    EXPECT_EQ(Zyl_JogMove(1, 1), -102);
    EXPECT_EQ(Zyl_PauseRunJobfile(), -102);
}

}  // namespace
