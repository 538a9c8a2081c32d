#pragma once
// The press-line link of one press-tending robot: a server toward the previous machine of
// the line and a client toward the next one, 'N' 'f' frames whose command is the message
// type and whose data is a JSON object, heartbeats on both sides, and the line messages
// (numbering, breaks, orders, reports, neighbour signals).
//
// The event loop runs in the link's own task. Sends come from any task: each connection has
// its own lock around send and close, so a frame is never cut by a close and never written
// to a reused descriptor. A stop from another task is handed to the loop through its pipe.
#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/log/link_faults.h"

struct event_base;
struct event;
class CycleBuffer;
struct CmdData;

namespace press {

// Log tag of press tending.
constexpr const char* PRESS_TAG = "punch";

struct PressLineEvent {
    int code = 0;
    int a = 0;
    int b = 0;
};

// What the link needs of its owner.
class IPunchCommOwner {
public:
    virtual ~IPunchCommOwner() = default;
    virtual int robotNumber() const = 0;
    virtual int lineMode() const = 0;
};

// The version text that every machine of a line must share.
std::string pressLineVersion();

class PunchComm {
public:
    static constexpr int RING_BYTES = 10240;
    static constexpr int READ_BYTES = 2175;
    static constexpr int HEARTBEAT_MS = 250;
    static constexpr int BASE_PORT = 7099;
    static constexpr const char* DEFAULT_PREV_IP = "127.0.0.1";

    // port: the first port of the robots' servers less one (7099); tests pass their own.
    explicit PunchComm(IPunchCommOwner& owner, int basePort = BASE_PORT);
    ~PunchComm();
    PunchComm(const PunchComm&) = delete;
    PunchComm& operator=(const PunchComm&) = delete;

    void set_notify_callback(std::function<void(const PressLineEvent&)> handler);

    void set_next_controller(bool flag) { m_nextController.store(flag); }
    bool get_next_controller() const { return m_nextController.load(); }
    void set_next_ip(const std::string& ip);
    std::string get_next_ip() const;
    // Numbers outside 1-4 are refused (false).
    bool set_next_robot_num(int n);
    int get_next_robot_num() const { return m_nextRobotNum.load(); }
    // The only peer address the server accepts.
    void set_prev_ip(const std::string& ip);
    std::string get_prev_ip() const;
    int get_online_id() const { return m_onlineId.load(); }
    int get_online_sum() const { return m_onlineSum.load(); }
    bool get_online_normal() const { return m_onlineNormal.load(); }
    bool get_version_match() const { return m_versionMatch.load(); }
    bool running() const { return m_running.load(); }
    int serverPort() const { return m_basePort + m_robot; }

    // Neighbour signals (latest of each).
    bool prevInterfere() const { return m_prevInterfere.load(); }
    bool prevLay() const { return m_prevLay.load(); }
    bool prevPunchSuccess() const { return m_prevPunchSuccess.load(); }
    bool prevUpperLimit() const { return m_prevUpperLimit.load(); }
    bool nextInterfere() const { return m_nextInterfere.load(); }
    bool nextPick() const { return m_nextPick.load(); }
    bool serverConnected() const;
    bool clientConnected() const;

    void start_network_connect();
    // Returns once the loop has ended (bounded wait) and the state is reset.
    void stop_network_connect();
    void restart_network_connect();

    // One frame to the previous (server) or next (client) machine; nothing when unconnected.
    void server_send_data(uint16_t type, const std::string& data);
    void client_send_data(uint16_t type, const std::string& data);

    // --- Line messages (senders) ---
    void send_online_id_to_next();
    void send_in_interfere(int direction, int flag);  // direction 0 previous, 1 next
    void send_pick_success_to_prev();
    void send_lay_success_to_next();
    void send_punch_success_to_next();
    void send_in_punch_upper_limit_to_next(int flag);
    void send_inquire_can_first_run();
    void reply_inquire_can_first_run(int flag);
    void order_online_first_run();
    void send_first_run_complete();
    void send_inquire_can_cycle_run();
    void reply_inquire_can_cycle_run(int flag);
    void order_online_cycle_run();
    void send_cycle_run_complete();
    void order_online_program_continue_run();
    void order_online_program_stop();
    void order_online_program_pause();
    void order_online_program_restart();
    void order_all_online_program_stop();
    void modify_online_target_yield(unsigned yield);
    void send_actual_yield_to_prev(int yield);
    void send_process_workpiece_num_to_next(unsigned count);
    void send_workpiece_process_status_to_next();
    void send_single_run_cycle_to_prev(unsigned timeMs);
    void send_run_speed_to_next(unsigned speed);
    void modify_online_punch_enable(bool flag);
    void modify_online_empty_run(bool flag);

private:
    struct Side;
    static void* taskEntry(void* self);
    void network_connect();
    void create_server_listen_client_ev();
    void create_client_connect_server_ev();
    bool check_and_set_next_server_param();
    int client_connect_server();
    void create_client_recv_server_data_ev();
    void onAccept();
    void onRead(bool server);
    void onHeartbeat(bool server);
    void onRetry();
    // The next connect attempt toward the next machine, after the back-off's wait.
    void scheduleRetry();
    void onExit();
    void server_connect_break();
    void client_connect_break();
    void closeSide(Side& side);
    void freeEvent(event*& ev);
    void resetOnlineState(bool clearIdKnown);
    void sendFrame(Side& side, uint16_t type, const std::string& data, bool server);
    void server_cmd_parsing(uint16_t type, const std::string& data);
    void client_cmd_parsing(uint16_t type, const std::string& data);
    // The message's JSON object; false (logged) when it is none.
    bool parseMessage(bool server, uint16_t type, const std::string& data, Json::Value& root);
    void recv_prev_online_id(const Json::Value& root);
    void recv_next_online_id(const Json::Value& root);
    void deliver(int code, int a = 0, int b = 0);
    void send_online_id_to_prev();
    void send_prev_comm_break_to_next();
    void send_next_comm_break_to_prev();
    void sendTo(bool next, uint16_t type, const Json::Value& root);

    IPunchCommOwner& m_owner;
    const int m_robot;
    const int m_basePort;
    std::mutex m_handlerLock;
    std::function<void(const PressLineEvent&)> m_handler;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_onlineId{1};
    std::atomic<int> m_onlineSum{1};
    std::atomic<bool> m_onlineNormal{false};
    std::atomic<bool> m_idKnown{false};
    std::atomic<bool> m_prevOnline{false};
    std::atomic<bool> m_nextOnline{false};
    std::atomic<bool> m_versionMatch{true};
    std::atomic<bool> m_nextController{false};
    mutable std::mutex m_settingsLock;
    std::string m_nextIp;
    std::string m_prevIp{DEFAULT_PREV_IP};
    std::atomic<int> m_nextRobotNum{1};
    int m_listenFd = -1;  // loop task only
    std::unique_ptr<Side> m_server;
    std::unique_ptr<Side> m_client;
    event* m_listenEv = nullptr;
    event* m_retryEv = nullptr;
    event* m_exitEv = nullptr;
    bool m_retryLogged = false;
    ReconnectBackoff m_backoff;  // loop task only
    int m_exitPipe[2] = {-1, -1};
    event_base* m_base = nullptr;
    std::atomic<bool> m_loopRunning{false};
    std::mutex m_stopLock;  // one start or stop at a time
    std::mutex m_loopLock;
    std::condition_variable m_loopEnded;
    bool m_taskLive = false;  // under m_loopLock

    std::atomic<bool> m_prevInterfere{true};
    std::atomic<bool> m_prevLay{false};
    std::atomic<bool> m_prevPunchSuccess{false};
    std::atomic<bool> m_prevUpperLimit{false};
    std::atomic<bool> m_nextInterfere{true};
    std::atomic<bool> m_nextPick{true};
};

}  // namespace press
