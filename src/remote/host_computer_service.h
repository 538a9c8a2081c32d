#pragma once
// The host-computer service: a cell PC or line controller on TCP (one client at a time) or
// UDP, speaking the pendant's 'N' 'f' frames with JSON data. It reads robot data, variables,
// IO and torque sensors once or periodically, writes variables and outputs, feeds the
// MOVCOMM instruction's queue and streams joint points into the motion segments. Every
// socket, timer and request runs on the one event-loop task; only the servo switch replies
// from a task of its own.
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "joblang/var_value.h"
#include "remote/comm_position.h"

struct event;
struct event_base;
class CycleBuffer;
struct CmdData;
class TorqueSensorTable;

namespace Json {
class Value;
}

namespace HostServiceSpace {

constexpr int HOST_SERVICE_PORT = 7000;
constexpr int HOST_RECV_RING = 10240;
constexpr int QUERY_CHANNELS = 9;
constexpr int HOST_ROBOTS = 4;

enum QueryItem {
    Q_SERIAL_NUM,
    Q_REAL_POS_ACS,
    Q_REAL_POS_MCS,
    Q_REAL_POS_PCS,
    Q_REAL_POS_UCS,
    Q_AXIS_VEL,
    Q_AXIS_ACC,
    Q_TORQUE,
    Q_ELECTRIC,
    Q_NUM_GVAR,
    Q_IO,
    Q_DETAILED_MOTION_POS,
    Q_SHENTUO_TORQUE_SENSOR,
    Q_ITEM_COUNT
};

struct QueryChannel {
    int number = 1;
    int robot = 1;
    int mode = 0;  // 0 and 2 one reply, 1 periodic
    int interval = 1000;  // ms, 10..60000
    std::array<bool, Q_ITEM_COUNT> items{};
    std::vector<VarName> varList;
    std::array<std::map<int, std::string>, 4> ioMaps;  // DI, DO, AI, AO
    unsigned motionNum = 1;
    bool motionTime = false;
    bool motionACS = false;
    bool motionMCS = false;
    bool motionReset = false;
    std::vector<int> sensorList;
    event* timer = nullptr;
    unsigned replyCounter = 0;
};

struct RunControlState {
    int targetMode = 0;
    int sendMode = 0;
    int runMode = 0;
    int coord = 0;
    int timeout = 100;
    int lastCount = 0;
    int sum = 0;
    bool started = false;
    CommQueueRecord request;
    event* timer = nullptr;
    void reset();
};

class HostComputerService {
public:
    static HostComputerService& getInstance();
    HostComputerService();
    virtual ~HostComputerService();
    HostComputerService(const HostComputerService&) = delete;
    HostComputerService& operator=(const HostComputerService&) = delete;

    // Opens the socket on port and starts the event-loop task; false (nothing running) when
    // the socket cannot be opened. Once per object.
    bool start(int port);
    bool running() const { return m_base != nullptr; }
    // The port the socket is bound to (the chosen one for port 0), 0 when not started.
    int boundPort() const;

    // Sends one frame to the current peer; nothing while none is known.
    void sendFrame(uint16_t command, int length, const void* data);
    // Decodes and dispatches one received frame's JSON text.
    void cmdParsing(uint16_t command, const std::string& text);
    // Builds a channel's data reply (0x9513 payload) and sends it.
    void replyQueryData(int channelIndex);
    // The reply's JSON text, built as replyQueryData does, without sending it.
    std::string buildQueryReply(int channelIndex);

    int socketType = 0;  // 0 TCP, 1 UDP
    bool checkCRC = true;
    // TCP: a client that has sent no complete frame for this long is dropped when it holds half
    // a frame or another client waits to connect (one that only listens to its periodic
    // replies keeps the link while nobody else wants it).
    int idleTimeoutMs = 5000;

    struct TimerContext {
        HostComputerService* service;
        int index;
    };

    // Event-loop callbacks.
    void onSocketEvent();
    void onTcpRead();
    void onHousekeeping();
    void onQueryTimer(int channelIndex);
    void onRunControlTimeout(int robotIndex);
    // Servo switch task bodies.
    void openServoPosControl(int robotIndex);
    void closeServoPosControl(int robotIndex);

    const QueryChannel& channel(int index) const { return m_channels[static_cast<size_t>(index)]; }
    const RunControlState& runControl(int index) const { return m_runControl[static_cast<size_t>(index)]; }
    int servoPosState(int index) const { return m_servoPosState[static_cast<size_t>(index)].load(); }

private:
    bool initTcpSocket(int port);
    bool initUdpSocket(int port);
    void tcpAccept();
    void udpRead();
    void dropClient();
    void analysisMsg();
    // Frames that cannot be served, counted and logged at most once a second per kind.
    enum BadFrameKind { BAD_HEAD, BAD_CRC, BAD_JSON, BAD_COMMAND, BAD_FRAME_KINDS };
    void badFrame(BadFrameKind kind, unsigned command = 0);
    void logBadFrame(BadFrameKind kind, unsigned command, unsigned count);
    // Writes the counts of every kind whose second is over.
    void flushBadFrames();
    // The housekeeping timer runs only while it has work: a client's idle time-out to watch or
    // bad frames left to count; an idle service sleeps on its socket alone.
    void armHousekeeping();
    bool housekeepingNeeded() const;

    void parsingQueryData(const Json::Value& req);
    void queryProcessing(int channelIndex);
    void parsingWriteData(const Json::Value& req);
    void parsingRunControlData(const Json::Value& req);
    void parsingServoPosSwitch(const Json::Value& req);
    void parsingServoPosData(const Json::Value& req);
    void replyResult(uint16_t command, int robot, bool success, const char* cause);
    void addRunControlTimer(int robotIndex, int timeoutMs);
    void removeRunControlTimer(int robotIndex);
    void resetRunControl(int robotIndex);
    bool checkServoSequence(int robotIndex, const std::vector<std::vector<double>>& points);

    struct CacheEntry {
        int count = 0;
        int64_t lastMs = -1;
        double values[7] = {};
    };
    struct TimedValue {
        int64_t lastMs = -1;
        double value = 0;
    };
    void refreshRobotEntry(int robot, int item, CacheEntry& entry);

    int m_listenSock = -1;
    int m_sock = 0;
    sockaddr_in m_peer{};
    std::mutex m_sendLock;
    std::unique_ptr<CycleBuffer> m_recvBuffer;
    std::unique_ptr<CmdData> m_frame;
    event_base* m_base = nullptr;
    event* m_listenEvent = nullptr;
    event* m_clientEvent = nullptr;
    event* m_housekeeping = nullptr;
    bool m_housekeepingArmed = false;
    std::chrono::steady_clock::time_point m_lastFrame{};
    struct BadFrameCount {
        std::chrono::steady_clock::time_point lastLine{};
        unsigned unlogged = 0;
        unsigned lastCommand = 0;
    };
    std::array<BadFrameCount, BAD_FRAME_KINDS> m_badFrames{};
    std::array<QueryChannel, QUERY_CHANNELS> m_channels;
    std::array<RunControlState, HOST_ROBOTS> m_runControl;
    std::array<std::atomic<int>, HOST_ROBOTS> m_servoPosState{};
    std::array<std::array<CacheEntry, 8>, HOST_ROBOTS> m_robotCache;
    std::map<VarName, TimedValue> m_varCache;
    std::array<std::map<int, TimedValue>, 4> m_ioCache;
    std::unique_ptr<TorqueSensorTable> m_torque;
    std::array<TimerContext, QUERY_CHANNELS> m_channelCtx{};
    std::array<TimerContext, HOST_ROBOTS> m_robotCtx{};
};

}  // namespace HostServiceSpace

// The port the service listens on (7000 unless the daemon's instance settings change it).
void setHostServicePort(int port);
int hostServicePort();
// Reads the settings and starts the service (the start-up's call).
void startHostComputerService();
