#pragma once
// The pendant command dispatcher: the command handler of the command channel. Each request
// is copied, logged, keeps the link watchdog alive and runs the handler of its code; a
// request that its handler refuses (parseState 1 format, 2 parameter, 3 unknown code) is
// answered by one operator message MSG_COMMAND_REFUSED. A code that none of its groups
// handles goes to the craft that registered it (robot/craft_commands.h), if any. Only the channel's explain task runs it, so its
// state needs no lock.
#include <json/value.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "foundation/messages/message_codes.h"

struct CmdNode;

constexpr int PARSE_OK = 0;
constexpr int PARSE_FORMAT_ERROR = 1;
constexpr int PARSE_PARAM_ERROR = 2;
constexpr int PARSE_UNKNOWN_COMMAND = 3;
constexpr int USER_COMMAND_FIRST = 0x9200;
constexpr int USER_COMMAND_LAST = 0x920E;
constexpr int PAYLOAD_FIXED_BYTES = 1024;

class Dispatcher {
public:
    using Handler = void (*)(Dispatcher&);

    static Dispatcher& get();

    // Entry steps, the handler of the node's code and the epilogue.
    void dispatch(const CmdNode& node);

    // --- For the handlers ---
    int code() const { return m_code; }
    const char* payload() const { return m_payload; }
    int payloadLength() const { return m_length; }
    bool payloadOnHeap() const { return m_payload != m_fixed; }

    // Parses the payload into requestJson; false (parseState 1) when it is no JSON object.
    bool parseRequest();
    // Integer, number and boolean members of requestJson. A missing key or a value of
    // another JSON type (or beyond 32 bits) sets parseState 2 and gives false.
    bool intArg(const char* key, int& out);
    // As intArg, but only a JSON integer (a bool is refused) within lo..hi.
    bool strictIntArg(const char* key, int& out, int lo, int hi);
    bool doubleArg(const char* key, double& out);
    bool boolArg(const char* key, bool& out);
    bool stringArg(const char* key, std::string& out);
    // Optional keys: present in requestJson.
    bool hasArg(const char* key) const { return requestJson.isObject() && requestJson.isMember(key); }
    // "robot" within 1..bound (0: the robot count) naming an existing robot (and job manager
    // when needJob); false with parseState 2 otherwise.
    bool checkRobotNumber(int& robot, int bound = 0, bool needJob = false);
    // When the robot's job is paused or running: message MSG_JOB_RUNNING and a log line; true then.
    bool refuseIfJobRunning(int robot);
    // Writes replyJson (an empty object when nothing was written) and queues it at the back.
    void sendReply(int replyCode);
    // Operator message of the table for the robot, not kept while offline.
    void sendMsg(int messageCode, int robot);

    int parseState = PARSE_OK;
    Json::Value requestJson;
    Json::Value replyJson;
    Json::Value fileJson;

    // Adds or replaces the handler of a code (the groups register theirs at construction).
    void addHandler(int commandCode, Handler handler) { m_handlers[commandCode] = handler; }
    bool hasHandler(int commandCode) const { return m_handlers.count(commandCode) != 0; }
    // Withdraws (and logs) every craft registration of a code that the dispatcher handles
    // itself; run at construction. The number withdrawn.
    int refuseCraftCoreCodes();
    // Requests whose handler threw (each refused as a parameter error).
    unsigned long thrownCount() const { return m_thrown; }

    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

private:
    Dispatcher();
    void copyPayload(const CmdNode& node);
    void runUserCommand();
    bool runCraftCommand();
    void epilogue();
    bool memberOf(const char* key, const Json::Value*& out);

    int m_code = 0;
    int m_length = 0;
    char m_fixed[PAYLOAD_FIXED_BYTES];
    std::unique_ptr<char[]> m_heap;
    char* m_payload = m_fixed;
    std::string m_replyText;
    std::map<int, Handler> m_handlers;
    unsigned long m_thrown = 0;
};

// The command handler installed on the command channel.
void cmdParsing(CmdNode* node);

// Handlers of the user commands 0x9200..0x920E, given the payload text.
using UserCommandHandler = void (*)(const std::string& payload);
// -101 for a code outside 0x9200..0x920E, else 0 (null empties the slot).
int registerUserCommand(int code, UserCommandHandler handler);

// Command groups; each adds its handlers.
void registerServoModeCommands(Dispatcher& dispatcher);
void registerSpeedJogCommands(Dispatcher& dispatcher);
void registerRobotConfigCommands(Dispatcher& dispatcher);
void registerJobControlCommands(Dispatcher& dispatcher);
void registerMonitorCommands(Dispatcher& dispatcher);
// Tool and user frames (frame_commands.cpp).
void registerFrameCommands(Dispatcher& dispatcher);
// IO page, IO boards and functions, remote-IO settings, version exchange (io_commands.cpp).
void registerIoCommands(Dispatcher& dispatcher);
// Job files and job editing (job_edit_commands.cpp).
void registerJobEditCommands(Dispatcher& dispatcher);
// Robot configuration: controller file, link and joint parameters, presets, positioners.
void registerControllerConfigCommands(Dispatcher& dispatcher);
void registerRobotSetupCommands(Dispatcher& dispatcher);
void registerPositionerCommands(Dispatcher& dispatcher);
// Robot mode, cycle counts, run information; operating parameters; cooperation and pendant state.
void registerRunInfoCommands(Dispatcher& dispatcher);
void registerOperatingParamCommands(Dispatcher& dispatcher);
void registerCooperationCommands(Dispatcher& dispatcher);
// Global variables and positions, a job's point and variable values (global_var_commands.cpp).
void registerGlobalVarCommands(Dispatcher& dispatcher);
// Reboot, factory reset, backups; network settings; file and job-file commands.
void registerSystemCommands(Dispatcher& dispatcher);
void registerFileCommands(Dispatcher& dispatcher);
void registerNetworkCommands(Dispatcher& dispatcher);
// Background programs and the append run (background_commands.cpp).
void registerBackgroundCommands(Dispatcher& dispatcher);
// Moves without a job: point moves, single instructions, direct moves (point_move_commands.cpp).
void registerPointMoveCommands(Dispatcher& dispatcher);
// The checked operating-mode change of 0x2101: every robot's run and append run end first.
void changeOperatingMode(int mode);
// The production-data upload's settings (upload_commands.cpp).
void registerUploadCommands(Dispatcher& dispatcher);
// Servo drives and encoders: alarm reset, encoder zeroing, single-turn values (drive_commands.cpp).
void registerDriveCommands(Dispatcher& dispatcher);
// Twenty-point and four-point kinematic calibrations (calibration_commands.cpp).
void registerCalibrationCommands(Dispatcher& dispatcher);
// Extern program table, Modbus settings, switch and link state (modbus_commands.cpp).
void registerModbusCommands(Dispatcher& dispatcher);
void registerThreeDMouseCommands(Dispatcher& dispatcher);
// Brake anti-crush, per-joint encoder and brake settings (brake_commands.cpp; registered with the drive commands).
void registerBrakeSettingCommands(Dispatcher& dispatcher);
