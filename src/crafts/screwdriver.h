#pragma once
// The electric screwdriver, driven as a Modbus master (TCP or RTU): its tightening programs,
// its control and status words and the screwing results it reports after each action.
//
// Thread use: the job thread runs the actions, the screwdriver's request task the pendant's
// program transfers and reads; the link serialises single requests, the settings and the link pointer sit
// under one lock, the program image under another, the results under a third.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/modbus_comm.h"

class ModbusMaster;
namespace Json {
class Value;
}

struct TighteningProgram {
    struct Tighten {
        int rotationDir = 0;
        float targetTorque = 0;
        int tightenMode = 0;
        float initDetectionAmount = 0;
        float initTapTorque = 0;
        float torqueHoldTime = 0;
        float antiLimit = 0;
        float positiveLimit = 0;
        float addTightenAngle = 0;
        float floatTightenAngle = 0;
        float velSwitchTorqueRatio = 0;
        float speedAfterSwitch = 0;
        // In the order of the bits of register 130.
        bool flags[9] = {};
        float rounds[9] = {};
        int speed[9] = {};
    } tighten;
    struct Loosen {
        int rotationDir = 0;
        float targetTorque = 0;
        float rounds[2] = {};
        int speed[2] = {};
    } loosen;
    struct FreeRotation {
        int rotationDir = 0;
        int speed = 0;
    } freeRotation;
};

struct ScrewResult {
    int proNum = 0;
    float rounds = 0;
    float torque = 0;
    float tightenTime = 0;  // seconds
    int result = 0;  // 1 good, 0 not good
    int error = 0;
};

namespace screw {

constexpr int IMAGE_FIRST = 128;
constexpr int IMAGE_COUNT = 64;
constexpr int MAX_PROGRAM = 15;
// The results kept (the oldest go first).
constexpr size_t MAX_RESULTS = 1000;

// The image of registers 128-191 from a program, and back.
void encodeProgram(const TighteningProgram& program, uint16_t image[IMAGE_COUNT]);
void decodeProgram(const uint16_t image[IMAGE_COUNT], TighteningProgram& program);
// The program's JSON (the 0x5733 reply without "proNum" and "torqueCorrection").
void programToJson(const TighteningProgram& program, Json::Value& out);
// A whole request of 0x5731: false, with nothing taken, for a missing or wrong-typed value,
// an array of another length or a program number outside 0-15.
bool programFromJson(const Json::Value& json, TighteningProgram& program, int& proNum, int16_t& torqueCorrection);

}  // namespace screw

class Screwdriver : public ModbusSpace::IModbusMasterClient {
public:
    using StopTest = bool (*)(int arg);

    static Screwdriver& getInstance();

    // Settings and link.
    void setMasterParam(const ::ModbusSetting& settings) override;
    bool startMaster() override { return start(); }
    void stopMaster() override;
    void setMasterEnable(bool enable) override { m_enable = enable; }
    bool getMasterEnable() override { return m_enable.load(); }
    bool isMasterConnected() override;
    bool start();

    // Device operations: false at once unless a link exists, the master is enabled and the
    // role is master.
    bool runScrewAction(int program, int action, int timeMs, StopTest stopTest, int arg);
    bool readProgram(int number);
    bool writeProgram(int number);
    bool readTorqueCorrection();
    bool writeTorqueCorrection();
    bool readIoState();
    bool readScrewResult();

    // Pendant handlers; false after errorMsg (device) or for a refused request.
    bool inquireProgram(const Json::Value& request, Json::Value& reply);
    bool setProgram(const Json::Value& request);
    bool inquireIOState(Json::Value& reply);
    // The 0x5739 messages, newest result first; none without results.
    std::vector<Json::Value> screwResultMessages();
    static void errorMsg();

    bool busy() const { return m_busy.load(); }
    TighteningProgram program();
    void setProgramImage(const TighteningProgram& program, int16_t torqueCorrection);
    int16_t torqueCorrection() const { return m_torqueCorrection.load(); }
    uint16_t controlWord() const { return m_controlWord.load(); }
    uint16_t statusWord() const { return m_statusWord.load(); }
    std::vector<ScrewResult> results();
    // Tests: back to the initial state, the link released.
    void reset();

private:
    Screwdriver() = default;
    std::shared_ptr<ModbusMaster> usableLink();
    // Runs the exchanges of one operation; meanwhile the link's state is the last one seen.
    template <class Exchanges>
    bool exchanging(Exchanges exchanges);
    bool handshake(ModbusMaster& link, uint16_t command);
    bool action(ModbusMaster& link, int program, int action, int timeMs, StopTest stopTest, int arg);

    std::mutex m_settingsLock;
    std::shared_ptr<ModbusMaster> m_link;
    std::atomic<bool> m_enable{false};
    int m_type = 2;
    std::atomic<int> m_masterSlave{2};
    std::string m_ip = "192.168.1.100";
    int m_port = 502;
    int m_slaveId = 1;
    int m_serialPort = 1;
    int m_baudRate = 115200;

    std::atomic<bool> m_busy{false};
    // Operations on the link: a silent device holds it a time-out per request.
    std::atomic<int> m_exchanges{0};
    std::atomic<bool> m_linkUp{false};
    std::mutex m_resultsLock;
    std::deque<ScrewResult> m_results;
    std::mutex m_programLock;
    TighteningProgram m_program;
    std::atomic<int16_t> m_torqueCorrection{0};
    std::atomic<uint16_t> m_controlWord{0};
    std::atomic<uint16_t> m_statusWord{0};
};
