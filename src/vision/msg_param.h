#pragma once
// The settings of the nine text message channels (craft/msg_comm/msg_comm.json), one shared
// object per channel, and the pendant's view and change of them.
//
// Task side. Objects are created on first use and live for the whole process; the fields are
// written when an object is created and by setParam (the dispatcher's task).
#include <json/value.h>

#include <memory>
#include <mutex>
#include <string>

namespace VisionSpace {

constexpr int MSG_CHANNELS = 9;
constexpr const char* MSG_FILE = "craft/msg_comm/msg_comm.json";
constexpr const char* MSG_FILE_VERSION = "1.0.3";
// The device address of a new file and the controller's own when it has no network settings.
constexpr const char* DEFAULT_DEVICE_IP = "192.168.1.200";
constexpr const char* FALLBACK_CONTROLLER_IP = "192.168.1.10";

struct MsgEndpoint {
    int port = 0;
    std::string ip;
    // A listening channel serves only this peer address; empty: any.
    std::string allowedPeer;
};

struct MsgFrameFormat {
    std::string frameHeader;
    std::string separator;
    std::string terminator;
    int numberSystem = 0;  // 0 decimal, 1 hexadecimal
};

class SockParam {
public:
    SockParam(int robot, int channel);
    virtual ~SockParam() = default;

    // robot 0..3, channel 0..8; null out of range. One object per channel whatever the robot.
    static std::shared_ptr<SockParam> getInstance(unsigned robot, unsigned channel);
    static void createConfigFile(const char* path);

    void loadParam();
    // Fills the 0x4182 reply; 1.
    int inquireParam(const Json::Value& request, Json::Value& reply);
    // False when the request is refused (nothing written) or the file cannot be read.
    bool setParam(const Json::Value& request);

    int m_robot;
    int m_channel;
    int m_type = 0;
    std::string m_vendor;
    MsgEndpoint m_endpoint[2];
    MsgFrameFormat m_frame[2];
};

// The request's side object ("server" for type 0, "client" for 1) as it may be stored: every
// key checked and unknown keys dropped; false when any value is refused.
bool validMsgSide(const Json::Value& side, Json::Value& out);

}  // namespace VisionSpace
