#pragma once
// The TCP link between one robot and one camera: connects to the camera or listens for it,
// triggers it by a text or a pulse on a digital output, waits for its answer under a
// watchdog, and queues the targets the camera reports until the job takes them.
//
// Threads: the caller's (job thread or pendant task) operations; a connection thread that
// sets the link up and supervises it; per connection a send and a receive thread. The link
// joins all of them before it is destroyed.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/link_faults.h"
#include "foundation/tasks/task.h"
#include "vision/vision.h"

namespace VisionSpace {

// Per answer: where the targets of a frame start and how many fields each takes.
struct TargetLayout {
    int count = 1;
    int first = 0;
    int perTarget = 3;
};

class CameraLink : public Vision {
public:
    // Received texts are cut at this many bytes and a partial frame is kept at most this long.
    static constexpr size_t MAX_PENDING = 4096;

    explicit CameraLink(VisionParam* param);
    ~CameraLink() override;

    int initVision() override;
    void closeVision() override;
    void clearTargets() override;
    void closeSocket() override;
    int triggerVision() override;
    void stopTriggerVision() override;
    int getPostionNumber() override;
    int getPosition(JobPosition& pos) override;
    int getTrackPos(std::vector<JobPosition>& list) override;
    void takeTargets(std::string& text, std::vector<std::unique_ptr<VisionTarget>>& targets) override;
    int getLinkState() override { return m_linkState.load(); }

    // The parsers of the three protocol kinds (receive thread; public for tests).
    bool analyzeRecvData(const std::string& text, int errorCount);
    bool parseAdtechData(const std::string& text);
    void parsePalletData(const std::string& text);
    // Settings as the link uses them (tests set them directly).
    VisionSettings& linkSettings() { return m_settings; }
    size_t queueLength();
    // Messages the link raised, oldest first (tests read them; the pendant gets them anyway).
    std::vector<int> raisedMessages();
    // Texts the link sent to the camera, oldest first.
    std::vector<std::string> sentTexts();

private:
    enum { STATE_CONNECTING = 0, STATE_CLOSED = 1, STATE_CONNECTED = 2 };

    void reloadSettings();
    void connectionThread();
    int setUp();
    int serverInit();
    int clientInit();
    bool connectNonblocking(int fd, int port);
    bool cancelTest() const;
    void startIoThreads();
    void stopIoThreads();
    void sendLoop();
    void recvLoop();
    bool sendText(int fd, const std::string& text);
    int sendSocket() const;
    void handleText(const std::string& text, int& errorCount);
    void postTrigger();
    void signalLost();
    void fireTrigger();
    void stopJob();
    void raise(int code, const char* tag, bool toPendant = true);
    void reportVisionFault(const std::string& text);
    void recvDataToPosition(const std::vector<std::string>& fields, const TargetLayout& layout);
    void signalTrackTargets(size_t count);
    bool checkPosInvalid(const VisionTarget& target);
    void toJobPosition(const VisionTarget& target, JobPosition& pos);
    void closeFds();

    int m_robot;
    int m_visionNum;
    VisionSettings m_settings;
    std::mutex m_settingsLock;

    std::atomic<int> m_fdOne{-1};
    std::atomic<int> m_fdTwo{-1};
    std::atomic<int> m_fdListen{-1};
    std::atomic<int> m_initResult{0};
    std::atomic<bool> m_resultPending{false};
    std::atomic<bool> m_replyPending{false};
    std::atomic<bool> m_triggerActive{false};
    std::atomic<bool> m_linkBroken{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_continuous{false};
    // Replies that cannot be parsed: told once while they repeat (kinds: the message codes).
    LinkFaults m_faults;
    std::atomic<bool> m_faultTold{false};
    std::atomic<bool> m_faultStopped{false};  // the job was stopped for failures since the last start
    ReconnectBackoff m_backoff;
    std::atomic<int> m_linkState{STATE_CLOSED};
    // Watchdog deadline (steady ms, 0 none) of the current trigger.
    std::atomic<long long> m_watchdogDeadline{0};

    std::mutex m_queueLock;
    std::deque<std::unique_ptr<VisionTarget>> m_queue;
    std::string m_lastText;
    std::string m_palletText;  // kind 2: a message split over several receives
    std::vector<std::string> m_fields;  // kind 0: the fields of the frame being parsed

    std::mutex m_signalLock;
    std::condition_variable m_signal;
    bool m_triggerPosted = false;
    bool m_lost = false;

    std::mutex m_threadLock;
    JoinableTask m_connThread;
    JoinableTask m_sendThread;
    JoinableTask m_recvThread;

    std::mutex m_recordLock;
    std::vector<int> m_messages;
    std::vector<std::string> m_sent;
};

}  // namespace VisionSpace
