#pragma once
// One text message channel (1..9) between jobs and an outside device over TCP: a server that
// serves one peer per open, or a client that connects and, once its link was lost, retries
// silently until closed. Its tasks (open, check, receive, close) run on threads of the
// channel, which joins them before it goes; the last received text waits for the jobs.
//
// Any task: the job and background-program tasks, the dispatcher and the job clear.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages/message_record.h"
#include "foundation/tasks/task.h"
#include "joblang/var_value.h"
#include "vision/msg_param.h"
#include "vision/msg_protocol.h"

namespace VisionSpace {

// A signal given at most once until taken (giving twice is taken once).
class MsgSignal {
public:
    void give();
    // False on time-out; a negative limit waits until given or cancelled.
    bool take(int limitMs);
    bool tryTake();
    void reset();
    // Every wait returns at once from now on.
    void cancel();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_given = false;
    bool m_cancelled = false;
};

// The records of a received text (its separator decoded): a count, then 14 values per
// record; the number in out. A count that does not match, or a value that does not convert,
// reports 0x4349 and keeps the records completed before it.
int parseMsgPositions(std::string text, const std::string& separator, int channelNumber,
                      std::vector<std::array<double, 14>>& out);

class TCPCommunication {
public:
    explicit TCPCommunication(const SockParam& settings);
    virtual ~TCPCommunication();
    TCPCommunication(const TCPCommunication&) = delete;
    TCPCommunication& operator=(const TCPCommunication&) = delete;

    // robot 1..4, channel 1..9; one object per channel number whatever the robot.
    static std::shared_ptr<TCPCommunication> getInstance(int robot, int channel);
    static void deleteInstance(int channel);
    // Channel indexes (0..8) of every link established and not closed.
    static std::vector<int> connectedChannels();

    // An open takes effect after every close asked before it (a close runs on a task of its own).
    bool openConnection();
    bool closeConnection(bool reportIfClosed);
    void sendMsg(const std::string& text);
    bool isSendBusy();
    // The last text's numbers into consecutive global variables from first on.
    void parseMsgToNum(VarName first, int clear);
    // Records of 14 values from the last text (always taken); their number.
    int parseMsgToPos(std::vector<std::array<double, 14>>& out);
    // The last received text (tests).
    std::string receivedText();

    int m_robot;
    int m_channel;
    std::atomic<int> m_linkState{0};  // 0 closed, 1 opening, 2 connected, 3 closing
    std::atomic<bool> m_silent{false};

private:
    bool startTask(void (TCPCommunication::*body)());
    void initSocketTask();
    int initServerSocket();
    int initClientSocket();
    bool connectNonblocking(int fd);
    void checkLink();
    void recvData();
    // waitForOpenTask: an open task still running (its listener or connect just ended by this
    // close) is waited for, within a bound, so that its end does not touch the next open's link.
    void closeSocket(bool waitForOpenTask = false);
    void closeTask();
    void closeEnded();
    void countOpenTask(int change);
    void reportMsg(MessageRecord& record);
    void reportState(int statusText);
    void reportConnected();
    void reportLinkDown();
    void closeFd(std::atomic<int>& fd);
    void linkLost();

    std::atomic<int> m_sock{-1};
    std::atomic<int> m_listenSock{-1};
    int m_type;
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_sockClosed{false};
    std::atomic<bool> clientUnconnAbnormally{false};
    std::atomic<bool> endClientReconnection{false};
    std::atomic<bool> m_serverSetupFailed{false};
    std::atomic<bool> m_abortCheck{false};
    std::atomic<bool> m_destroying{false};
    ReconnectBackoff m_backoff;
    std::string m_vendor;
    std::mutex m_recvMutex;
    std::string m_recvText;
    MsgSignal m_openSem;
    MsgSignal m_linkDownSem;
    MsgSignal m_recvEndSem;
    MsgSignal m_checkEndSem;
    MsgSignal m_closeReqSem;
    std::mutex m_sendLock;
    MsgEndpoint m_endpoint;
    MsgFrameFormat m_format;
    // The one peer a server channel serves (see servedPeer).
    std::string m_servedPeer;
    std::unique_ptr<ISocket> m_socket;
    std::unique_ptr<IProtocol> m_protocol;

    struct Task {
        JoinableTask task;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_taskLock;
    std::list<Task> m_tasks;
    // The closes asked (their tasks started) and ended: an open waits for those asked before it.
    // And the open tasks started and not ended.
    std::mutex m_closeLock;
    std::condition_variable m_closeEnd;
    uint64_t m_closesAsked = 0;
    uint64_t m_closesEnded = 0;
    int m_openTasks = 0;
};

}  // namespace VisionSpace
