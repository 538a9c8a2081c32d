/*
 * The overridden port calls append to two lists under one mutex, and the test reads them back as
 * copies, so it can inspect a result while other threads still send. Nothing is removed between
 * reads, so entries accumulate for the recorder's whole life. Received frames and link control
 * calls are accepted and dropped.
 */
#pragma once
// A pendant link for tests: installed while it lives, it keeps every operator message and
// every frame queued for the pendant.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

namespace testsupport {

struct SentMessage {
    MessageRecord record;
    bool keep;
};

class PendantRecorder : public PendantPort {
public:
    PendantRecorder() { installPendantPort(this); }
    // Passes null, not an earlier port, so keep only one recorder alive at a time.
    ~PendantRecorder() override { installPendantPort(nullptr); }
    PendantRecorder(const PendantRecorder&) = delete;
    PendantRecorder& operator=(const PendantRecorder&) = delete;

    void sendMsgToTeachBox(const MessageRecord& record, bool keep) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({record, keep});
    }
    void pushSendCmd(int code, uint16_t len, const char* data, bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes exactly len bytes, so embedded zeros survive. Code 5 with "ab" gives "5 ab", and
        // with null data "5 " with the space kept.
        m_frames.push_back(std::to_string(code) + " " + (data ? std::string(data, len) : std::string()));
    }
    void pushRecvCmd(int, int, const char*, bool) override {}
    bool isConnected() override { return false; }
    void restartLink(int) override {}
    void deadmanOffHandle() override {}
    void giveSemForJog(void*) override {}

    std::vector<SentMessage> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<SentMessage> sent() { return messages(); }
    std::vector<int> codes()
    {
        std::vector<int> out;
        // Loops over a copy; messages() takes the lock itself, and m_mutex is not recursive, so
        // don't lock here.
        for (const SentMessage& m : messages()) out.push_back(m.record.code);
        return out;
    }
    std::vector<bool> keeps()
    {
        std::vector<bool> out;
        for (const SentMessage& m : messages()) out.push_back(m.keep);
        return out;
    }
    std::vector<std::string> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    std::vector<SentMessage> m_messages;
    std::vector<std::string> m_frames;
};

}  // namespace testsupport
