/*
 * Handles the pendant commands that teach, calibrate, store and report the geometry of a seam
 * where two cylinders meet, for workpieces 1 to 3 of the current robot. A request is checked and
 * its robot and workpiece are kept in members, then a handler loads the robot's model file into a
 * shared working copy, reads or edits the workpiece's entry and writes the file back if it
 * changed. Loading must come before any access to the entry, or the data of an earlier request
 * would be used. Calibration works on the six points that earlier requests recorded in the file.
 */
#include "weld/weld_saddle_commands.h"

#include <json/value.h>

#include <cmath>
#include <memory>

#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "kinematics/joint_vector.h"
#include "robot/craft_commands.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace weldcraft {
namespace {

constexpr const char* SADDLE_CRAFT = "weld";
constexpr int SADDLE_WORKPIECES = 3;
constexpr int SADDLE_POINTS = 6;
constexpr int SADDLE_POSE_VALUES = 6;
constexpr int MSG_SADDLE_GEOMETRY = 0x4324;
constexpr int SADDLE_MSG_PARAM = 13;
constexpr int STATUS_R_NOT_BELOW_R = 55;
constexpr int STATUS_R_PLUS_E = 56;
constexpr double SADDLE_DEG_PER_RAD = 180.0 / 3.141592653589793;

// The type test comes first because JsonCpp's asDouble() raises an error on a value it cannot
// convert. Infinity and NaN are refused as well.
bool saddleNumber(const Json::Value& v) { return (v.isDouble() || jsonIsIntegral(v)) && std::isfinite(v.asDouble()); }

// The length must match exactly: five or seven values fail where six are asked for.
bool saddleNumbers(const Json::Value& v, Json::ArrayIndex count)
{
    if (!v.isArray() || v.size() != count) return false;
    for (Json::ArrayIndex i = 0; i < count; ++i)
        if (!saddleNumber(v[i])) return false;
    return true;
}

// Checks the named members alone, so an object with further members passes too.
bool saddleMembersAreNumbers(const Json::Value& v, std::initializer_list<const char*> keys)
{
    if (!v.isObject()) return false;
    for (const char* key : keys)
        if (!saddleNumber(jsonMember(v, key))) return false;
    return true;
}

void sendGeometryMessage(int statusText)
{
    MessageRecord record;
    record.setMsgParam(MSG_SADDLE_GEOMETRY, 0, SADDLE_MSG_PARAM);
    // The record's text is both an input and the target of the formatting, so setMsgParam() has to
    // run first.
    formatMessage(record.text, record.text, getStatusText(statusText).c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg("weld", record);
}

class SaddleCommands : public ICraftCommand {
public:
    CraftCommandResult handle(ICraftRequest& request) override
    {
        const Json::Value* req = request.json();
        if (!req) return CraftCommandResult::FORMAT_ERROR;
        int piece = 0;
        // The range is 1 to 3, so 0 and 4 are refused before any file is touched.
        if (!jsonToInt(jsonMember(*req, "workPieceNum"), piece, 1, SADDLE_WORKPIECES))
            return CraftCommandResult::PARAM_ERROR;
        const int robotNumber = ControllerState::get().m_robotNumber.load();
        // This shared_ptr keeps the robot alive for the whole request, as the handlers get a plain
        // reference.
        const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber);
        if (!robot) return CraftCommandResult::PARAM_ERROR;
        // Robot numbers count from 1 and file indices from 0: robot 1 uses index 0. Both members
        // must be set before the dispatch, since the file helpers read them.
        m_robotIndex = robotNumber - 1;
        m_piece = static_cast<Json::ArrayIndex>(piece);
        // These cases and kSaddleCodes must list the same codes: a code missing there is not
        // registered by this file, and one missing here ends as PARAM_ERROR.
        switch (request.code()) {
        case 0x4051: return calibrate(request, *robot);
        case 0x4052: return recordPoint(request, *req, *robot);
        case 0x4055: return enterGeometry(request, *req);
        case 0x4056: return queryGeometry(request);
        case 0x4061: return enterGun(request, *req);
        case 0x4062: return queryGun(request);
        case 0x4065: return enterSyncFlag(request, *req);
        case 0x4066: return querySyncFlag(request);
        default: return CraftCommandResult::PARAM_ERROR;
        }
    }

private:
    // Runs on the dispatcher's task only, one request at a time.
    int m_robotIndex = 0;
    // Used directly as the index into "data", so workpiece 1 is element 1 and element 0 is not
    // used by these commands.
    Json::ArrayIndex m_piece = 1;
    // A working copy of the whole model file. It outlives a request, so a handler refreshes it
    // through readFile() before using it.
    Json::Value m_file;

    // On failure it sends the message itself, which is why its callers can still return OK. A file
    // that parses to something other than an object counts as a failure, since member access needs
    // one.
    bool readFile(ICraftRequest& request)
    {
        if (readRobotModelFile(m_robotIndex, 0, m_file) >= 0 && m_file.isObject()) return true;
        request.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return false;
    }
    void writeFile() { modifyRobotModelFile(m_robotIndex, 0, m_file); }
    // For writing: JsonCpp's operator[] creates the members and elements that are missing. Writing
    // workpiece 2 into an empty "data" also makes null elements 0 and 1.
    Json::Value& entry() { return m_file["CylinderIntersectWelding"]["data"][m_piece]; }
    // For reading: it goes through the const lookups, so a query adds no empty entries to the
    // working copy.
    const Json::Value& storedEntry() const
    {
        return jsonElement(jsonMember(jsonMember(m_file, "CylinderIntersectWelding"), "data"), m_piece);
    }

    // Works out the workpiece frame and the cylinder sizes from the stored points. Failure is
    // answered with the same reply code and result false, and nothing is written.
    CraftCommandResult calibrate(ICraftRequest& request, Robot& robot)
    {
        if (!readFile(request)) return CraftCommandResult::OK;
        const Json::Value& points = jsonMember(storedEntry(), "pointArray");
        double p[SADDLE_POINTS][3] = {};
        bool usable = true;
        // The first three values of each of the six points are used. One missing or non-numeric
        // value ends both loops.
        for (int k = 0; k < SADDLE_POINTS && usable; ++k) {
            const Json::Value& point = jsonElement(points, static_cast<Json::ArrayIndex>(k));
            for (int i = 0; i < 3 && usable; ++i) {
                const Json::Value& v = jsonElement(point, static_cast<Json::ArrayIndex>(i));
                usable = saddleNumber(v);
                if (usable) p[k][i] = v.asDouble();
            }
        }
        JointVector frame;
        double param[4] = {};
        Json::Value reply(Json::objectValue);
        // The order of the test matters: the robot's calculation is not called with points that
        // were only partly filled.
        if (!usable || robot.calibrateCylinderIntersectParam(p[0], p[1], p[2], p[3], p[4], p[5], frame, param) != 0) {
            reply["result"] = false;
            request.reply(0x4054, reply);
            return CraftCommandResult::OK;
        }
        Json::Value& e = entry();
        Json::Value coord(Json::arrayValue);
        for (int i = 0; i < SADDLE_POSE_VALUES; ++i) coord.append(frame[i]);
        e["WorkPieceCoord"] = coord;
        Json::Value& line = e["CylinderIntersectLineParam"];
        line["R"] = param[0];
        line["r"] = param[1];
        line["e"] = param[2];
        // The angle is stored in degrees, so a result of pi/2 becomes 90. The frame above is
        // stored as it comes; queryGeometry() converts its angles when asked.
        line["alpha"] = param[3] * SADDLE_DEG_PER_RAD;
        // The reference "line" stays valid here, because JsonCpp keeps object members in a
        // std::map and adding one does not move the others.
        m_file["CylinderIntersectWelding"]["curWorkPieceNum"] = static_cast<int>(m_piece);
        writeFile();
        reply["result"] = true;
        reply["cylinderIntersectLineParam"] = line;
        reply["workPieceNum"] = static_cast<int>(m_piece);
        reply["WorkPieceCoord"] = coord;
        request.reply(0x4054, reply);
        return CraftCommandResult::OK;
    }

    CraftCommandResult recordPoint(ICraftRequest& request, const Json::Value& req, Robot& robot)
    {
        int pointNum = 0;
        // Points count from 0, unlike workpieces: 0 to 5 are accepted.
        if (!jsonToInt(jsonMember(req, "pointNum"), pointNum, 0, SADDLE_POINTS - 1))
            return CraftCommandResult::PARAM_ERROR;
        // The buffer has 16 slots, of which the first six are stored and sent back.
        double pos[16] = {};
        // A position that cannot be read is not stored as a taught point.
        if (!robot.getCurrentPos(pos, 1)) return CraftCommandResult::PARAM_ERROR;
        Json::Value values(Json::arrayValue);
        for (int i = 0; i < SADDLE_POSE_VALUES; ++i) values.append(pos[i]);
        // The position is sent to the pendant even when the file cannot be read; readFile() has
        // then reported the error.
        if (readFile(request)) {
            Json::Value& point = entry()["pointArray"][static_cast<Json::ArrayIndex>(pointNum)];
            for (int i = 0; i < SADDLE_POSE_VALUES; ++i) point[static_cast<Json::ArrayIndex>(i)] = pos[i];
            writeFile();
        }
        Json::Value reply(Json::objectValue);
        reply["pos"] = values;
        reply["pointNum"] = pointNum;
        reply["workPieceNum"] = static_cast<int>(m_piece);
        request.reply(0x4053, reply);
        return CraftCommandResult::OK;
    }

    CraftCommandResult enterGeometry(ICraftRequest& request, const Json::Value& req)
    {
        const Json::Value& line = jsonMember(req, "cylinderIntersectLineParam");
        const Json::Value& coord = jsonMember(req, "WorkPieceCoord");
        // Both parts are checked before the file is read, so a bad request changes nothing. The
        // objects are then stored whole, replacing the old ones.
        if (!saddleMembersAreNumbers(line, {"R", "r", "e", "alpha"}) || !saddleNumbers(coord, SADDLE_POSE_VALUES))
            return CraftCommandResult::PARAM_ERROR;
        if (!readFile(request)) return CraftCommandResult::OK;
        entry()["CylinderIntersectLineParam"] = line;
        entry()["WorkPieceCoord"] = coord;
        writeFile();
        return CraftCommandResult::OK;
    }

    CraftCommandResult queryGeometry(ICraftRequest& request)
    {
        if (!readFile(request)) return CraftCommandResult::OK;
        const Json::Value& e = storedEntry();
        const Json::Value& line = jsonMember(e, "CylinderIntersectLineParam");
        const Json::Value& coord = jsonMember(e, "WorkPieceCoord");
        Json::Value deg = coord;
        // Elements 3 to 5 are angles in radians: 1.5708 becomes about 90. The array and size tests
        // let an entry without coordinates, or with fewer than six, pass without adding elements.
        // The conversion is done on a copy, so the reply carries both forms.
        for (Json::ArrayIndex i = 3; i < SADDLE_POSE_VALUES && deg.isArray() && i < deg.size(); ++i)
            deg[i] = jsonDouble(coord[i]) * SADDLE_DEG_PER_RAD;
        Json::Value reply(Json::objectValue);
        reply["cylinderIntersectLineParam"] = line;
        reply["workPieceNum"] = static_cast<int>(m_piece);
        reply["WorkPieceCoord"] = coord;
        reply["WorkPieceCoordDeg"] = deg;
        request.reply(0x4057, reply);
        const double bigR = jsonDouble(jsonMember(line, "R"));
        const double r = jsonDouble(jsonMember(line, "r"));
        const double e2 = jsonDouble(jsonMember(line, "e"));
        // The reply has already gone out, so this adds a warning and does not withhold the data.
        // With R=100, r=110 gives the first text; r=60 and e=50 add up to 110 and give the second.
        // At most one of them is sent.
        if (r > bigR)
            sendGeometryMessage(STATUS_R_NOT_BELOW_R);
        else if (r + e2 > bigR)
            sendGeometryMessage(STATUS_R_PLUS_E);
        return CraftCommandResult::OK;
    }

    CraftCommandResult enterGun(ICraftRequest& request, const Json::Value& req)
    {
        const Json::Value& gun = jsonMember(req, "WeldingGunParam");
        // The object test comes first in the chain, so "pos_hf_hq" is looked up in a gun already
        // known to be an object.
        if (!saddleMembersAreNumbers(gun, {"alpha", "beta", "gama"}) ||
            !saddleNumbers(jsonMember(gun, "pos_hf_hq"), 3) || !saddleNumber(jsonMember(req, "startAngle")) ||
            !saddleNumber(jsonMember(req, "totalAngle")))
            return CraftCommandResult::PARAM_ERROR;
        if (!readFile(request)) return CraftCommandResult::OK;
        entry()["WeldingGunParam"] = gun;
        // The checks above have shown that both angles are present and finite numbers.
        entry()["startAngle"] = req["startAngle"];
        entry()["totalAngle"] = req["totalAngle"];
        writeFile();
        return CraftCommandResult::OK;
    }

    CraftCommandResult queryGun(ICraftRequest& request)
    {
        if (!readFile(request)) return CraftCommandResult::OK;
        const Json::Value& e = storedEntry();
        Json::Value reply(Json::objectValue);
        reply["WeldingGunParam"] = jsonMember(e, "WeldingGunParam");
        reply["startAngle"] = jsonMember(e, "startAngle");
        reply["totalAngle"] = jsonMember(e, "totalAngle");
        reply["workPieceNum"] = static_cast<int>(m_piece);
        request.reply(0x4063, reply);
        return CraftCommandResult::OK;
    }

    CraftCommandResult enterSyncFlag(ICraftRequest& request, const Json::Value& req)
    {
        int flag = 0;
        // No range is passed here, in contrast to the workpiece and point numbers.
        if (!jsonToInt(jsonMember(req, "withSyncPosFlag"), flag)) return CraftCommandResult::PARAM_ERROR;
        if (!readFile(request)) return CraftCommandResult::OK;
        entry()["withSyncPosFlag"] = flag;
        writeFile();
        return CraftCommandResult::OK;
    }

    CraftCommandResult querySyncFlag(ICraftRequest& request)
    {
        if (!readFile(request)) return CraftCommandResult::OK;
        Json::Value reply(Json::objectValue);
        reply["withSyncPosFlag"] = jsonMember(storedEntry(), "withSyncPosFlag");
        reply["workPieceNum"] = static_cast<int>(m_piece);
        request.reply(0x4067, reply);
        return CraftCommandResult::OK;
    }
};

// One object serves all the codes and is registered by its address, so it has to live as long as
// the registry may call it. That is why it stands at namespace scope.
SaddleCommands g_saddleCommands;

// Request codes alone; 0x4053, 0x4054, 0x4057, 0x4063 and 0x4067 are replies sent by the handlers.
constexpr int kSaddleCodes[] = {0x4051, 0x4052, 0x4055, 0x4056, 0x4061, 0x4062, 0x4065, 0x4066};

}  // namespace

void registerSaddleCommands()
{
    for (int code : kSaddleCodes) (void)CraftCommands::get().add(code, SADDLE_CRAFT, &g_saddleCommands);
}

}  // namespace weldcraft
