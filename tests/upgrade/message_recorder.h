#pragma once
// A pendant link that keeps every operator message it is handed.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/message_record.h"
#include "foundation/ports/pendant_port.h"

struct SentMessage {
    MessageRecord record;
    bool keep;
};

class MessageRecorder : public PendantPort {
public:
    MessageRecorder() { installPendantPort(this); }
    ~MessageRecorder() override { installPendantPort(nullptr); }

    void sendMsgToTeachBox(const MessageRecord& record, bool keep) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({record, keep});
    }
    void pushSendCmd(int code, uint16_t len, const char* data, bool) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(std::to_string(code) + " " + std::string(data, len));
    }
    void pushRecvCmd(int, int, const char*, bool) override {}
    bool isConnected() override { return false; }
    void restartLink(int) override {}
    void deadmanOffHandle() override {}
    void giveSemForJog(void*) override {}

    std::vector<SentMessage> messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> frames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    std::vector<SentMessage> m_messages;
    std::vector<std::string> m_frames;
};
