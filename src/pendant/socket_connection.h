#pragma once
// One TCP server channel to the teach pendant, one client at a time. Five tasks serve it, each
// asleep until it has work: init (listen and accept one client), explain (reads the client's
// requests, hands each frame to onCommand and writes the replies that the socket takes at
// once), check-link (waits for a break, runs onBreak, listens again), and per connection send
// (replies queued by other threads, or that had to wait) and receive (watches for the end of
// the link while a handler runs), which the owner's connect callback starts with
// startConnectionTasks().
//
// Every detector of a break (receive or send error, failed listen or accept, the link
// watchdog, closing for good) signals the link it saw; a signal from a link that is already
// gone is ignored, so a late detector never breaks the next connection.
#include <semaphore.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pendant/cmd_list.h"

class FrameReceiver;
struct CmdData;
struct TaskInfo;

constexpr int PENDANT_COMMAND_PORT = 6000;
constexpr int RECV_RING_BYTES = 10240;
constexpr int RECV_CHUNK_BYTES = 2176;
constexpr int DEFAULT_LINK_TIMEOUT_MS = 20000;

class SocketConnection {
public:
    explicit SocketConnection(const std::string& channelName, int listenPort = PENDANT_COMMAND_PORT);
    // Closes the channel for good (the break callback runs once more if a link was up) and
    // waits until every task of the channel has ended.
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // Bind address in host byte order (0 = any) and TCP port (0 = an ephemeral port, kept
    // for every later listening attempt of this channel).
    void setAddress(uint32_t address, int listenPort);

    // Starts the init, explain and check-link tasks; false when one could not be started.
    // "net" gets the link watchdog. Set the address, callbacks and relink first.
    bool start();
    // Starts the send and receive tasks of the client just accepted; for the connect callback.
    bool startConnectionTasks();

    // Queues a command for onCommand, connected or not (how other parts inject commands).
    void pushRecvCmd(int command, int length, const char* data, bool atFront);
    // Frames and queues data for the client; dropped without a report while none is connected.
    void pushSendCmd(int command, uint16_t length, const char* data, bool atFront);

    // Signals a break of the current link. Closing for good: relink = 0 first.
    void giveLinkLost();
    // Link watchdog: the current link ends linkTimeoutMs after the last arming, unless it is
    // disarmed first. Without the watchdog (other channels, or no time-out) nothing.
    void armLinkWatchdog();
    void disarmLinkWatchdog();
    bool hasLinkWatchdog() const { return m_hasWatchdog; }
    // For the break callback: drops every queued frame and pending send post, under sendListMutex.
    void resetSendQueue();

    // Port of the current or last listening socket, 0 before the first bind.
    int boundPort() const { return m_boundPort.load(); }
    int getState() const { return state.load(); }

    // Bodies of the tasks (entries below).
    void connectionInit();
    void cmdExplain();
    void netCheckLink();

    const std::string name;
    CmdList lists;
    std::atomic<bool> connected{false};
    std::atomic<bool> stop{false};
    uint32_t ip = 0;
    int port = 0;
    std::atomic<int> state{2};  // 2 no socket, 0 listening, 1 connected
    std::atomic<int> relink{0};  // 1 listen again after a break, 0 close for good
    int linkTimeoutMs = DEFAULT_LINK_TIMEOUT_MS;

    std::function<void()> onConnect;
    std::function<void()> onBreak;
    std::function<void(CmdNode*)> onCommand;  // the node is valid until it returns

    std::mutex sendListMutex;  // send task around send and pop; break callback around teardown
    std::mutex recvListMutex;  // explain task while onCommand runs

    struct Link;
    // How a write of queued frames went.
    enum class Sent { ALL, NONE_WOULD_BLOCK, FAILED };

private:
    friend void* cmdSendTask(void*);
    friend void* cmdRecvTask(void*);
    friend void* connectionInitTask(void*);
    friend void* cmdExplainTask(void*);
    friend void* netCheckLinkTask(void*);

    void cmdSend(const std::shared_ptr<Link>& link);
    void cmdRecv(const std::shared_ptr<Link>& link);
    void writeQueuedReplies();
    Sent writeSendList(const Link& link, bool mayWait);
    void answerBeforeClosing(const Link& link);
    bool roomToRead();
    void handleQueued();
    void explainReceived(const CmdData& record);
    void writeEveryBurst();
    void wakeExplain();
    void retryLater(uint64_t generation);
    // error 0: listening on listenPort; else why the port could not be listened on.
    void reportListening(int listenPort, int error);
    void signalLinkLost(uint64_t generation);
    bool isCurrent(const Link& link);
    bool spawn(const TaskInfo& info, void* (*entry)(void*), void* arg);
    void taskEnded();
    // Sleeps ms unless the channel is being destroyed; true when it is.
    bool pauseMs(int ms);
    bool closing();
    // The check-link task's wait for a break signal or the watchdog's deadline.
    void waitForLinkLost();

    int listenSock = -1;
    int clientSock = -1;
    int m_recvEvent = -1;  // commands queued for the explain task
    sem_t semSend;
    sem_t semCmdLink;

    std::mutex m_linkMutex;  // link, generation changes, sockets; signals post under it
    std::shared_ptr<Link> m_link;
    std::atomic<uint64_t> m_linkGeneration{1};  // advanced at every handled break
    std::atomic<uint64_t> m_watchdogGeneration{0};
    std::atomic<int64_t> m_watchdogDeadlineNs{0};  // steady clock; 0 disarmed
    std::atomic<int> m_boundPort{0};
    std::atomic<int> m_listenResult{0};  // last told on standard error: 0 nothing, 1 listening, 2 failed

    bool m_hasWatchdog = false;
    // The explain task's own: replies its handlers queued, not yet written, and the commands
    // handled since the last write; the node of a frame handled as it is read, and its room.
    bool m_repliesQueued = false;
    int m_sinceWrite = 0;
    CmdNode m_frame;
    int m_frameRoom = 0;
    std::shared_ptr<Link> m_explainLink;  // the link the explain task reads
    // Under sendListMutex: the frame whose first bytes alone went out, and how many.
    CmdNode* m_partSent = nullptr;
    size_t m_partSentBytes = 0;
    uint64_t m_partSentGeneration = 0;

    std::mutex m_taskMutex;
    std::condition_variable m_taskCv;
    int m_runningTasks = 0;
    std::atomic<bool> m_closing{false};  // set under m_taskMutex, read without it
};

// Task entries. The init task takes a heap record it frees; send and receive take the
// record that startConnectionTasks makes; the others the channel.
void* connectionInitTask(void* arg);
void* cmdExplainTask(void* channel);
void* netCheckLinkTask(void* channel);
void* cmdSendTask(void* arg);
void* cmdRecvTask(void* arg);
