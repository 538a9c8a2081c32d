/*
 * Checks the free functions that pass pendant calls to whichever PendantPort is installed, and do
 * nothing without one. Recorder turns each forwarded call into a line of text, so one comparison
 * covers order, arguments and unexpected extra calls. callAll sends the same set of calls in both
 * the linked and the unlinked case. The installed port is a plain pointer to a local object, so
 * each test uninstalls it before that object is destroyed.
 */
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Recorder : public PendantPort {
public:
    void sendMsgToTeachBox(const MessageRecord& record, bool keep) override
    {
        add("msg " + std::to_string(record.code) + (keep ? " keep" : ""));
    }
    void pushSendCmd(int code, uint16_t len, const char* data, bool front) override
    {
        add("send " + line(code, len, data, front));
    }
    void pushRecvCmd(int code, int len, const char* data, bool front) override
    {
        add("recv " + line(code, len, data, front));
    }
    bool isConnected() override
    {
        // Counted but not logged, so connection queries do not disturb the expected list of lines.
        m_calls.fetch_add(1);
        return m_connected;
    }
    void restartLink(int mode) override { add("restart " + std::to_string(mode)); }
    void deadmanOffHandle() override { add("deadmanOff"); }
    void giveSemForJog(void* arg) override { add(arg ? "jog arg" : "jog null"); }

    std::vector<std::string> log()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    bool m_connected = true;
    std::atomic<int> m_calls{0};

private:
    static std::string line(int code, int len, const char* data, bool front)
    {
        // The text is built from the given length, not up to a terminator, and null data is shown
        // as "-". For example, (0x2301, 3, "abc", true) becomes "8961 3 abc front".
        return std::to_string(code) + " " + std::to_string(len) + " " + (data ? std::string(data, len) : "-") +
               (front ? " front" : "");
    }
    void add(const std::string& line)
    {
        m_calls.fetch_add(1);
        // Several threads may log at once in the install test, so the vector needs the lock. The
        // call counter is atomic and stays outside it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(line);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

void callAll()
{
    MessageRecord none;
    sendMsgToTeachBox(none, true);  // code 0: never delivered
    MessageRecord record;
    record.code = 0x4001;
    sendMsgToTeachBox(record, true);
    pushSendCmd(0x2b03, 5, "hello", false);
    pushRecvCmd(0x2301, 3, "abc", true);
    restartLink(0);
    deadmanOffHandle();
    giveSemForJog(nullptr);
}

}  // namespace

TEST(PendantPort, WithoutALinkCallsDoNothing)
{
    installPendantPort(nullptr);
    EXPECT_EQ(pendantPort(), nullptr);
    callAll();
    pushRecvCmd(0x7278, 0, nullptr, false);
    EXPECT_FALSE(isConnected());
}

TEST(PendantPort, CallsReachTheInstalledLink)
{
    Recorder recorder;
    installPendantPort(&recorder);
    EXPECT_EQ(pendantPort(), &recorder);
    callAll();
    // Any non-null address will do: the recorder only tells null from non-null.
    int x = 0;
    giveSemForJog(&x);
    EXPECT_TRUE(isConnected());
    recorder.m_connected = false;
    EXPECT_FALSE(isConnected());
    installPendantPort(nullptr);
    callAll();  // after uninstalling, nothing more arrives
    // The codes appear in decimal: 0x4001 is 16385 and 0x2b03 is 11011. The record with code 0 has
    // no line.
    const std::vector<std::string> expected = {
        "msg 16385 keep", "send 11011 5 hello", "recv 8961 3 abc front", "restart 0", "deadmanOff", "jog null",
        "jog arg",
    };
    EXPECT_EQ(recorder.log(), expected);
}

TEST(PendantPort, InstallWhileOtherTasksCall)
{
    // Declared before the threads and destroyed after the join, so a caller still inside a
    // recorder never outlives it.
    Recorder a;
    Recorder b;
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            while (!stop.load()) {
                pushRecvCmd(1, 0, nullptr, false);
                isConnected();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) installPendantPort(i % 3 == 0 ? nullptr : (i % 3 == 1 ? &a : &b));
    // The loop ends at i = 1999, where 1999 % 3 = 1 installs a, so the port has to be cleared
    // explicitly. The callers are still running at this point.
    installPendantPort(nullptr);
    stop.store(true);
    for (auto& t : callers) t.join();
    EXPECT_EQ(pendantPort(), nullptr);
}
