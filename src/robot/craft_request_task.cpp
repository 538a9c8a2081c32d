#include "robot/craft_request_task.h"

#include <exception>
#include <utility>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"

namespace {

constexpr const char* TAG = "teachBox";
// "操作过快,请稍候": the requests came faster than the device answers them.
constexpr int STATUS_TOO_FAST = 6;

// The answer of a request that runs at once: the request's own.
class AnswerNow : public ICraftAnswer {
public:
    explicit AnswerNow(ICraftRequest& request) : m_request(request) {}
    int code() const override { return m_request.code(); }
    void reply(int replyCode, const Json::Value& body) override { m_request.reply(replyCode, body); }
    void refuse(CraftCommandResult) override {}

private:
    ICraftRequest& m_request;
};

// The replies of a queued request, held back until its work has ended: the answer then goes
// out in one piece, before the next request of the craft may answer.
class HeldAnswer : public ICraftAnswer {
public:
    explicit HeldAnswer(int code) : m_code(code) {}
    int code() const override { return m_code; }
    void reply(int replyCode, const Json::Value& body) override { m_replies.emplace_back(replyCode, body); }
    void refuse(CraftCommandResult) override {}
    void sendTo(ICraftAnswer& answer, CraftCommandResult result)
    {
        for (const auto& r : m_replies) answer.reply(r.first, r.second);
        answer.refuse(result);
    }

private:
    const int m_code;
    std::vector<std::pair<int, Json::Value>> m_replies;
};

CraftCommandResult guardedRun(const CraftRequestTask::Work& work, ICraftAnswer& answer)
{
    // A task that serves outside input never ends of one request.
    try {
        return work(answer);
    } catch (const std::exception& e) {
        log_e(TAG, "0x%04x: %s", answer.code(), e.what());
    } catch (...) {
        log_e(TAG, "0x%04x: unknown exception", answer.code());
    }
    return CraftCommandResult::PARAM_ERROR;
}

// A request the full queue cannot take never reached the device: the refusal says the device
// is busy, in the form of the dispatcher's refusals, and is the handler's whole answer.
CraftCommandResult refuseBusy(int code)
{
    MessageRecord record;
    record.setMsgParam(MSG_COMMAND_REFUSED, 0, code);
    formatMessage(record.text, record.text, code, getStatusText(STATUS_TOO_FAST).c_str());
    sendMsgToTeachBox(record, false);
    return CraftCommandResult::OK;
}

}  // namespace

CraftRequestTask::CraftRequestTask(const TaskInfo& info, size_t capacity) : m_info(info), m_capacity(capacity) {}

CraftCommandResult CraftRequestTask::handle(ICraftRequest& request, bool talksToDevice, const Work& work)
{
    std::unique_lock<std::mutex> answering(m_answerLock);
    std::shared_ptr<ICraftAnswer> later;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (talksToDevice || m_pending > 0) later = request.answerLater();
        if (later) {
            if (m_pending >= m_capacity) {
                log_e(TAG, "0x%04x: %zu requests still wait for the device", request.code(), m_pending);
                return refuseBusy(request.code());
            }
            if (!m_started) m_started = createTask(m_info, entry, this) != nullptr;
            if (m_started) {
                m_queue.push_back(Job{later, work});
                ++m_pending;
                m_wake.notify_one();
                return CraftCommandResult::OK;
            }
        }
    }
    // No answer for later (or no task): the request runs here as it comes.
    AnswerNow now(request);
    return guardedRun(work, now);
}

size_t CraftRequestTask::pending()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending;
}

void* CraftRequestTask::entry(void* self)
{
    static_cast<CraftRequestTask*>(self)->serve();
    return nullptr;
}

void CraftRequestTask::serve()
{
    // The task lives as long as the process, as its owner does.
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return !m_queue.empty(); });
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        finish(job);
    }
}

void CraftRequestTask::finish(Job& job)
{
    HeldAnswer held(job.answer->code());
    const CraftCommandResult result = guardedRun(job.work, held);
    std::lock_guard<std::mutex> answering(m_answerLock);
    held.sendTo(*job.answer, result);
    std::lock_guard<std::mutex> guard(m_lock);
    --m_pending;
}
