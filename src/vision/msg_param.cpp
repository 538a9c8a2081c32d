/*
 * Keeps the settings of the message channels in step between the JSON file, one in-memory object
 * per channel and the pendant. An object fills itself from the file when it is first asked for. A
 * change goes the other way round: it is validated, written to the file, the live channel object
 * is dropped, and the members are then reloaded from the file. Array index 0 holds the server side
 * and index 1 the client side, the same numbering as the type value. Inquiries combine these
 * members with the controller's current addresses and the link state of the channel.
 */
#include "vision/msg_param.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <vector>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "jobs/controller.h"
#include "platform/net_interfaces.h"
#include "vision/msg_channel.h"

namespace VisionSpace {

namespace {

constexpr int MSG_STATUS_TEXT = 12;
constexpr int MSG_FILE_GROUP = 7;
constexpr size_t MAX_FRAME_TEXT = 16;

MessageRecord msgFileRecord(int code) { return jsonutil::configFileRecord(code, MSG_FILE_GROUP, MSG_STATUS_TEXT); }

// The lock and the list it guards are heap objects that are not destroyed, so threads still
// running at process exit can use them.
std::mutex& registryLock()
{
    static auto* const lock = new std::mutex;
    return *lock;
}

std::vector<std::shared_ptr<SockParam>>& registry()
{
    static auto* const list = new std::vector<std::shared_ptr<SockParam>>;
    return *list;
}

// The controller's interface addresses; false when the network settings give none.
bool controllerAddresses(std::vector<std::string>& out)
{
    // Both low flag bits and at least one record are required. Addresses are appended to out, so
    // callers pass an empty list.
    std::vector<sys::NetInterface> records;
    Controller* controller = Controller::getInstance();
    const int flags = controller ? controller->readNetAddress(records) : 0;
    if ((flags & 1) == 0 || (flags & 2) == 0 || records.empty()) return false;
    for (const sys::NetInterface& r : records) out.push_back(r.address);
    return true;
}

Json::Value defaultSide(const std::string& ip, int port)
{
    Json::Value s(Json::objectValue);
    s["ip"] = ip;
    s["port"] = port;
    s["frameHeader"] = "@";
    s["separator"] = ",";
    s["terminator"] = "!";
    s["numberSystem"] = 0;
    return s;
}

void readSide(const Json::Value& side, MsgEndpoint& endpoint, MsgFrameFormat& frame)
{
    endpoint.ip = jsonString(jsonMember(side, "ip"));
    endpoint.port = jsonInt(jsonMember(side, "port"));
    endpoint.allowedPeer = jsonString(jsonMember(side, "allowedPeer"));
    frame.frameHeader = jsonString(jsonMember(side, "frameHeader"));
    frame.separator = jsonString(jsonMember(side, "separator"));
    frame.terminator = jsonString(jsonMember(side, "terminator"));
    frame.numberSystem = jsonInt(jsonMember(side, "numberSystem"));
}

// The address is a separate argument because the server reply puts a list of the controller's
// addresses there instead of the stored one.
Json::Value sideJson(const MsgEndpoint& endpoint, const MsgFrameFormat& frame, const std::string& ip)
{
    Json::Value s(Json::objectValue);
    s["ip"] = ip;
    s["port"] = endpoint.port;
    s["frameHeader"] = frame.frameHeader;
    s["separator"] = frame.separator;
    s["terminator"] = frame.terminator;
    s["numberSystem"] = frame.numberSystem;
    return s;
}

// Expects the channel number counted from 1. The record's text serves as both format and
// destination, so setMsg has to come before formatMessage.
void sendLinkStateMsg(int channel, int statusText)
{
    MessageRecord record;
    record.setMsg(0x434A, 0);
    formatMessage(record.text, record.text, channel, getStatusText(statusText).c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg("msgComm", record);
}

}  // namespace

// Builds out key by key from checked values. After a refusal out may be partly filled, so it is
// usable only when the result is true.
bool validMsgSide(const Json::Value& side, Json::Value& out)
{
    if (!side.isObject()) return false;
    out = Json::Value(Json::objectValue);
    const Json::Value& ip = jsonMember(side, "ip");
    in_addr address{};
    // inet_pton with AF_INET takes dotted IPv4 only, so a host name or an IPv6 address is refused.
    if (!ip.isString() || ::inet_pton(AF_INET, ip.asCString(), &address) != 1) return false;
    out["ip"] = ip.asString();
    int port = 0;
    if (!jsonIsIntegral(jsonMember(side, "port")) || !jsonToInt(jsonMember(side, "port"), port, 1, 65535)) return false;
    out["port"] = port;
    for (const char* key : {"frameHeader", "separator", "terminator"}) {
        const Json::Value& v = jsonMember(side, key);
        // The limit counts bytes of the stored, still escaped text, not characters: a UTF-8
        // character of three bytes uses three of the 16.
        if (!v.isString() || v.asString().size() > MAX_FRAME_TEXT) return false;
        out[key] = v.asString();
    }
    int numberSystem = 0;
    if (!jsonIsIntegral(jsonMember(side, "numberSystem")) ||
        !jsonToInt(jsonMember(side, "numberSystem"), numberSystem, 0, 1))
        return false;
    out["numberSystem"] = numberSystem;
    const Json::Value& allowed = jsonMember(side, "allowedPeer");
    // The key is optional: when absent it is left out of the result, and an empty string is
    // accepted as it stands.
    if (!allowed.isNull()) {
        if (!allowed.isString()) return false;
        if (!allowed.asString().empty() && ::inet_pton(AF_INET, allowed.asCString(), &address) != 1) return false;
        out["allowedPeer"] = allowed.asString();
    }
    return true;
}

SockParam::SockParam(int robot, int channel) : m_robot(robot), m_channel(channel) { loadParam(); }

// Unsigned arguments let one upper-bound test also refuse negative values that were converted.
std::shared_ptr<SockParam> SockParam::getInstance(unsigned robot, unsigned channel)
{
    if (robot > 3 || channel > 8) return nullptr;
    std::lock_guard<std::mutex> lock(registryLock());
    // Only the channel is compared, so the object keeps the robot of its first caller: after (0,
    // 2), a call with (3, 2) returns the object whose m_robot is 0. Search and creation share one
    // lock, so two threads cannot create the same channel twice; the file is read under it too.
    for (const auto& p : registry())
        if (p->m_channel == static_cast<int>(channel)) return p;
    try {
        auto p = std::make_shared<SockParam>(static_cast<int>(robot), static_cast<int>(channel));
        registry().push_back(p);
        return p;
    } catch (const std::bad_alloc&) {
        log_e("msgComm", "网络参数对象%d创建失败", channel);
        return nullptr;
    }
}

// The parent directory must be made before its child. The mkdir results are ignored because the
// directories may already exist.
void SockParam::createConfigFile(const char* path)
{
    ::mkdir("craft", 0755);
    ::mkdir("craft/msg_comm", 0755);
    std::vector<std::string> addresses;
    const std::string own = controllerAddresses(addresses) ? addresses.front() : FALLBACK_CONTROLLER_IP;
    Json::Value root = jsonutil::configFileHeader(MSG_FILE_VERSION);
    // Each entry sits at the zero-based channel index that loadParam looks up. New channels start
    // as clients, with a server side filled in ready for a switch of type.
    for (int k = 0; k < MSG_CHANNELS; ++k) {
        Json::Value& c = root["commParm"][k];
        c["vendor"] = "brevant";
        c["type"] = 1;
        c["client"] = defaultSide(DEFAULT_DEVICE_IP, 9000);
        c["server"] = defaultSide(own, 9001);
    }
    log_i("msgComm", "创建MSG通讯配置文件！");
    jsonutil::writeJsonFile(path, root);
}

void SockParam::loadParam()
{
    MessageRecord missing = msgFileRecord(0x4001);
    MessageRecord bad = msgFileRecord(0x4002);
    Json::Value root;
    jsonutil::readOrCreateJsonFile(createConfigFile, MSG_FILE, &missing, &bad, root);
    // On a version mismatch the members keep what they had: a new object stays at its initial
    // values (type 0, port 0, empty texts), an existing one at its earlier settings.
    if (!jsonutil::hasConfigVersion(root, MSG_FILE_VERSION)) {
        MessageRecord record = msgFileRecord(0x4003);
        ilog_msg("msgComm", record);
        sendMsgToTeachBox(record, false);
        return;
    }
    const Json::Value& c = jsonElement(jsonMember(root, "commParm"), static_cast<Json::ArrayIndex>(m_channel));
    m_vendor = jsonString(jsonMember(c, "vendor"));
    m_type = jsonInt(jsonMember(c, "type"));
    readSide(jsonMember(c, "server"), m_endpoint[0], m_frame[0]);
    readSide(jsonMember(c, "client"), m_endpoint[1], m_frame[1]);
}

int SockParam::inquireParam(const Json::Value& request, Json::Value& reply)
{
    reply["robot"] = m_robot + 1;
    reply["craft"] = m_channel + 1;
    reply["vendor"] = m_vendor;
    const int asked = jsonInt(jsonMember(request, "type"), 1);
    // Type 2 resolves to the stored type: with m_type 0, a request for 2 is answered with type 0
    // and a "server" object. Other requests get their own type echoed.
    const int type = asked == 2 ? m_type : asked;
    reply["type"] = asked == 2 ? Json::Value(m_type) : jsonMember(request, "type");
    if (type != 0) {
        reply["client"] = sideJson(m_endpoint[1], m_frame[1], m_endpoint[1].ip);
    } else {
        std::vector<std::string> addresses;
        std::string list = m_endpoint[0].ip;
        if (controllerAddresses(addresses)) {
            // The stored address first when it is one of the controller's (matched whole).
            const std::string& stored = m_endpoint[0].ip;
            std::vector<std::string> ordered;
            bool found = false;
            // Moves the stored address to the front and keeps the order of the rest: with B
            // stored, A B C becomes "B A C". If B is already first or not in the list, the order
            // stays as read, and an address not found is not added.
            for (size_t i = 0; i < addresses.size(); ++i) {
                if (!found && i > 0 && addresses[i] == stored && addresses[0] != stored) {
                    found = true;
                    continue;
                }
                ordered.push_back(addresses[i]);
            }
            if (found) ordered.insert(ordered.begin(), stored);
            list.clear();
            for (size_t i = 0; i < ordered.size(); ++i) list += (i ? " " : "") + ordered[i];
        } else {
            // Without network settings the reply falls back to the stored address alone, and the
            // pendant gets a message.
            MessageRecord record;
            record.setMsg(0x1031, 0);
            sendMsgToTeachBox(record, false);
        }
        reply["server"] = sideJson(m_endpoint[0], m_frame[0], list);
    }
    std::shared_ptr<TCPCommunication> channel = TCPCommunication::getInstance(m_robot + 1, m_channel + 1);
    const int state = channel ? channel->m_linkState.load() : 0;
    // Any state but closed counts as active here, so a closing link (3) still gives true. Only
    // opening and connected also send a state message, and the opening text follows the stored
    // type, not the one asked for.
    reply["netState"] = state != 0;
    if (state == 1) sendLinkStateMsg(m_channel + 1, m_type == 0 ? 0 : 1);
    if (state == 2) sendLinkStateMsg(m_channel + 1, 2);
    log_i("msgComm", "查询MSG通讯配置参数!");
    return 1;
}

bool SockParam::setParam(const Json::Value& request)
{
    // Checked whole before anything is written: a refused value leaves the file as it was.
    int type = 0;
    const Json::Value& typeValue = jsonMember(request, "type");
    if (!jsonIsIntegral(typeValue) || !jsonToInt(typeValue, type, 0, 1)) return false;
    Json::Value side;
    if (!validMsgSide(jsonMember(request, type == 0 ? "server" : "client"), side)) return false;
    Json::Value root;
    // isObject() must be tested first, since JsonCpp does not allow a key lookup on an array or
    // plain value. The size test keeps the later index from growing the array.
    if (jsonutil::readJsonFile(MSG_FILE, root) < 0 || !root.isObject() || !root["commParm"].isArray() ||
        root["commParm"].size() <= static_cast<Json::ArrayIndex>(m_channel)) {
        log_i("msgComm", "读取MSG通讯配置文件失败！");
        return false;
    }
    if (!jsonutil::hasConfigVersion(root, MSG_FILE_VERSION)) {
        // A file of another version is never written.
        MessageRecord record = msgFileRecord(0x4003);
        ilog_msg("msgComm", record);
        sendMsgToTeachBox(record, false);
        return false;
    }
    Json::Value& c = root["commParm"][m_channel];
    // An entry that is not an object is replaced, because setting a key on it would fail in
    // JsonCpp.
    if (!c.isObject()) c = Json::Value(Json::objectValue);
    c["type"] = type;
    // The chosen side is replaced whole, so stored keys absent from the request disappear; the
    // other side is left alone.
    c[type == 0 ? "server" : "client"] = side;
    c["vendor"] = "brevant";
    log_i("msgComm", "设置MSG通讯配置参数！");
    jsonutil::writeJsonFile(MSG_FILE, root);
    // The channel object was constructed from the earlier settings, so it is removed before the
    // members are read again.
    TCPCommunication::deleteInstance(m_channel + 1);
    loadParam();
    return true;
}

}  // namespace VisionSpace
