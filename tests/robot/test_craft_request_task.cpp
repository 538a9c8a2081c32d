// A craft's request task: device requests answer from the task, the others at once unless the
// craft still has requests to answer, every answer in the order of the requests; a full queue
// and a throwing request are refused, the full queue as the device being busy.
#include "robot/craft_request_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tasks/task_table.h"
#include "pendant_recorder.h"
#include "wait_for.h"

namespace {

using Result = CraftCommandResult;

// What reached the pendant, in order: "reply CODE" and "refuse CODE STATE".
class Pendant {
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(line);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

class LaterAnswer : public ICraftAnswer {
public:
    LaterAnswer(Pendant& pendant, int code) : m_pendant(pendant), m_code(code) {}
    int code() const override { return m_code; }
    void reply(int replyCode, const Json::Value&) override { m_pendant.add("reply " + std::to_string(replyCode)); }
    void refuse(Result result) override
    {
        if (result != Result::OK)
            m_pendant.add("refuse " + std::to_string(m_code) + " " + std::to_string(static_cast<int>(result)));
    }

private:
    Pendant& m_pendant;
    const int m_code;
};

class Request : public ICraftRequest {
public:
    Request(Pendant& pendant, int code, bool canWait = true) : m_pendant(pendant), m_code(code), m_canWait(canWait) {}
    int code() const override { return m_code; }
    const char* payload() const override { return "{}"; }
    int payloadLength() const override { return 2; }
    const Json::Value* json() override { return &m_json; }
    void reply(int replyCode, const Json::Value&) override { m_pendant.add("reply " + std::to_string(replyCode)); }
    void sendMsg(int, int) override {}
    std::shared_ptr<ICraftAnswer> answerLater() override
    {
        return m_canWait ? std::make_shared<LaterAnswer>(m_pendant, m_code) : nullptr;
    }

private:
    Pendant& m_pendant;
    const int m_code;
    const bool m_canWait;
    Json::Value m_json{Json::objectValue};
};

class CraftRequestTaskTest : public ::testing::Test {
protected:
    // Replies replyCode from the thread it runs on once the gate is open (a device that answers late).
    CraftRequestTask::Work gated(int replyCode, Result result = Result::OK)
    {
        return [this, replyCode, result](ICraftAnswer& answer) {
            ranOn = std::this_thread::get_id();
            for (int i = 0; i < 20000 && !open.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            answer.reply(replyCode, Json::Value());
            return result;
        };
    }
    static CraftRequestTask::Work replying(int replyCode, Result result = Result::OK)
    {
        return [replyCode, result](ICraftAnswer& answer) {
            answer.reply(replyCode, Json::Value());
            return result;
        };
    }
    bool lines(size_t n)
    {
        return testsupport::waitFor([&] { return pendant.lines().size() >= n; }, 20000);
    }

    Pendant pendant;
    std::atomic<bool> open{false};
    std::thread::id ranOn;
};

TEST_F(CraftRequestTaskTest, DeviceRequestsAnswerFromTheTaskAndTheOthersQueueBehindThemInOrder)
{
    static auto* const task = new CraftRequestTask(TaskInfos::Screwdriver_Requests, 8);
    // Nothing queued: a request without a device runs here and now.
    Request idle(pendant, 0x11);
    EXPECT_EQ(task->handle(idle, false, replying(0x12, Result::PARAM_ERROR)), Result::PARAM_ERROR);
    EXPECT_EQ(pendant.lines(), std::vector<std::string>{"reply 18"});

    Request device(pendant, 0x21);
    Request after(pendant, 0x31);
    Request refused(pendant, 0x41);
    EXPECT_EQ(task->handle(device, true, gated(0x22)), Result::OK);
    EXPECT_EQ(task->handle(after, false, replying(0x32)), Result::OK);
    EXPECT_EQ(task->handle(refused, false, replying(0x42, Result::FORMAT_ERROR)), Result::OK);
    EXPECT_EQ(task->pending(), 3u);
    EXPECT_EQ(pendant.lines().size(), 1u);
    open = true;
    ASSERT_TRUE(lines(5));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(testsupport::waitFor([&] { return task->pending() == 0; }, 20000));
    EXPECT_EQ(pendant.lines(),
              (std::vector<std::string>{"reply 18", "reply 34", "reply 50", "reply 66", "refuse 65 1"}));

    // Answered: at once again.
    Request later(pendant, 0x51);
    EXPECT_EQ(task->handle(later, false, replying(0x52)), Result::OK);
    EXPECT_EQ(pendant.lines().back(), "reply 82");
}

TEST_F(CraftRequestTaskTest, AFullQueueAndAThrowingRequestAreRefused)
{
    static auto* const task = new CraftRequestTask(TaskInfos::LaserSensor_Requests, 2);
    testsupport::PendantRecorder messages;
    Request first(pendant, 0x61);
    Request second(pendant, 0x62);
    Request third(pendant, 0x63);
    EXPECT_EQ(task->handle(first, true, gated(0x71)), Result::OK);
    EXPECT_EQ(
        task->handle(second, true,
                     [](ICraftAnswer&) -> Result { throw std::runtime_error("the device's answer is no number"); }),
        Result::OK);
    // The one the full queue cannot take: told as the device being busy, the handler's whole
    // answer (no second refusal).
    EXPECT_EQ(task->handle(third, true, replying(0x73)), Result::OK);
    ASSERT_EQ(messages.codes(), std::vector<int>{0x63b4});
    EXPECT_NE(messages.messages()[0].record.text.find("0x0063"), std::string::npos)
        << messages.messages()[0].record.text;
    EXPECT_NE(messages.messages()[0].record.text.find("请稍候"), std::string::npos)
        << messages.messages()[0].record.text;
    open = true;
    ASSERT_TRUE(lines(2));
    EXPECT_TRUE(testsupport::waitFor([&] { return task->pending() == 0; }, 20000));
    EXPECT_EQ(pendant.lines(), (std::vector<std::string>{"reply 113", "refuse 98 2"}));

    // A caller that cannot wait for an answer gets it before the handler returns.
    Request noLater(pendant, 0x65, false);
    EXPECT_EQ(task->handle(noLater, true, replying(0x75, Result::PARAM_ERROR)), Result::PARAM_ERROR);
    EXPECT_EQ(pendant.lines().back(), "reply 117");
}

}  // namespace
