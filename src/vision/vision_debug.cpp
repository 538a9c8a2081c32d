// The pendant's try photos, position-debug photos, grab pose and moves to photographed points.
#include <json/json.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "robot/jog_state.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"
#include "vision/vision.h"
#include "vision/vision_param.h"

namespace VisionSpace {

namespace {

void debugMsg(int code)
{
    MessageRecord record;
    record.setMsg(code, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("vision", record);
}

void pushReply(int code, const Json::Value& body)
{
    const std::string text = Json::FastWriter().write(body);
    pushSendCmd(code, static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)), text.c_str(), false);
}

}  // namespace

void VisionParam::startTakePhotoTask(int mode)
{
    // The flag is taken before the task starts: a second request cannot start a second task.
    bool idle = false;
    if (!m_photoRunning.compare_exchange_strong(idle, true)) {
        MessageRecord record;
        record.setMsg(0x436B, 0);
        sendMsgToTeachBox(record, false);
        ilog_msg("vision", record);
        return;
    }
    m_photoMode = mode;
    // The record's stack: a default thread stack is 8 MB, all of it resident in the
    // controller's locked memory.
    const TaskEntry entry = [](void* arg) -> void* {
        auto* param = static_cast<VisionParam*>(arg);
        param->takePhoto();
        param->m_photoRunning = false;
        return nullptr;
    };
    if (!createTask(TaskInfos::Vision_TakePhoto, entry, this)) m_photoRunning = false;
}

void VisionParam::takePhoto()
{
    std::shared_ptr<Vision> link = createVisionObj(static_cast<unsigned>(m_robot), static_cast<unsigned>(m_visionNum));
    if (!link) {
        debugMsg(0x436F);
        return;
    }
    link->m_tryPhotoMode = 1;
    link->initVision();
    std::string raw;
    std::vector<std::unique_ptr<VisionTarget>> targets;
    if (link->getLinkState() == 2) {
        link->triggerVision();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        link->takeTargets(raw, targets);
        link->closeSocket();
    }
    if (targets.empty()) {
        debugMsg(0x4370);
        return;
    }
    if (m_photoMode == 0)
        sendTryCamPoint(raw, targets);
    else
        sendPosDebugPoint(targets);
}

void VisionParam::sendTryCamPoint(const std::string& raw, std::vector<std::unique_ptr<VisionTarget>>& targets)
{
    log_i("vision", "视觉试拍照:开始");
    m_tryTarget.reset();
    Json::Value reply(Json::objectValue);
    Json::Value root;
    if (jsonutil::readJsonFile(VISION_FILE, root) < 0) {
        log_e("file", "读取视觉配置文件失败");
        for (int i = 0; i < 6; ++i) reply["cameraPoint"][i] = 0;
    } else {
        reply["cameraPoint"] = jsonMember(
            jsonElement(jsonMember(root, "position"), static_cast<Json::ArrayIndex>(m_visionNum)), "cameraPoint");
        if (!reply["cameraPoint"].isArray()) reply["cameraPoint"] = Json::Value(Json::arrayValue);
    }
    const VisionTarget& t = *targets.front();
    m_tryTarget = std::make_unique<VisionTarget>(t);
    reply["protocol"]["type"] = m_settings.protocol.type;
    Json::Value& cp = reply["cameraPoint"];
    if (m_settings.protocol.type == 2) {
        const double v[6] = {t.x, t.y, t.z, t.a, t.b, t.c};
        for (int i = 0; i < 6; ++i) cp[i] = v[i];
    } else {
        const double v[4] = {t.x, t.y, t.z, t.angle};
        for (int i = 0; i < 4; ++i) cp[i] = v[i];
    }
    reply["cameraData"] = raw;
    pushReply(0x4113, reply);
    targets.clear();
    log_i("vision", "视觉试拍照结束！");
}

void VisionParam::sendPosDebugPoint(std::vector<std::unique_ptr<VisionTarget>>& targets)
{
    long long encoder = 0;
    int circle = 0;
    if (IEncoderSource* enc = encoderSource()) enc->getEncoderValue(m_robot, m_conveyorNum, encoder, circle);
    std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
    for (const auto& t : targets) {
        VisionPoint p{};
        targetToVisionPoint(p, *t);
        if (static_cast<int>(p[0]) == 1 && robot) {
            double base[7] = {p[7], p[8], p[9], p[10], p[11], p[12], p[13]};
            double user[7] = {};
            robot->MCStoUCS(base, m_conveyorNum, user);
            for (size_t i = 0; i < 7; ++i) p[7 + i] = user[i];
        }
        p[0] = 3;
        p[1] = 1;
        VisionDebugPoint d;
        d.origin = p;
        d.current = p;
        d.circle = circle;
        d.encoder = encoder;
        m_debugPoints.push_back(d);
    }
    targets.clear();
    Json::Value reply(Json::objectValue);
    inquirePosDebugParams(reply);
    pushReply(0x4108, reply);
    log_i("vision", "视觉位置调试拍照结束");
}

void VisionParam::targetToVisionPoint(VisionPoint& point, const VisionTarget& t) const
{
    point.fill(0);
    point[0] = t.coordType;
    point[1] = t.header;
    point[3] = t.tool;
    point[4] = t.user;
    point[7] = t.x + m_settings.xExcursion;
    point[8] = t.y + m_settings.yExcursion;
    point[9] = t.z + m_settings.zExcursion;
    const double toRad = m_settings.protocol.angleUnit == 0 ? M_PI / 180.0 : 1.0;
    if (m_settings.protocol.type == 2) {
        point[10] = t.a * toRad;
        point[11] = t.b * toRad;
        point[12] = t.c * toRad;
    } else {
        // The grab pose re-expressed for the target's tool or user frame.
        double pose[7] = {m_grabPose[7],  m_grabPose[8],  m_grabPose[9], m_grabPose[10],
                          m_grabPose[11], m_grabPose[12], m_grabPose[13]};
        std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
        if (robot && t.coordType == 1) {
            const int tool = t.tool != 0 ? t.tool : robot->curToolNum();
            if (tool != static_cast<int>(m_grabPose[3]))
                robot->changePosTool(tool, static_cast<int>(m_grabPose[3]), pose);
        } else if (robot && t.coordType == 3) {
            const int user = t.user != 0 ? t.user : robot->curUserNum();
            double out[7] = {};
            robot->MCStoUCS(pose, user, out);
            std::copy(out, out + 7, pose);
        }
        point[10] = pose[3];
        point[11] = pose[4];
        point[12] = (t.angle + m_settings.angleExcursion) * toRad + pose[5];
    }
    normalizeVisionPose(point);
}

void VisionParam::calibrateGrabGesture(Json::Value& reply)
{
    log_i("vision", "视觉位置参数：标定抓取姿态");
    m_grabPose.fill(0);
    std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
    double pose[7] = {};
    if (robot) robot->getCurrentPos(pose, 1);
    for (size_t i = 0; i < 7; ++i) m_grabPose[7 + i] = pose[i];
    m_grabPose[0] = 1;
    m_grabPose[1] = 1;
    m_grabPose[3] = robot ? robot->curToolNum() : 0;
    for (int i = 0; i < 6; ++i) {
        reply["datumPoint"][i] = m_grabPose[static_cast<size_t>(7 + i)];
        reply["datumPointDeg"][i] = m_grabPose[static_cast<size_t>(7 + i)] * (i >= 3 ? 180.0 / M_PI : 1.0);
    }
}

void VisionParam::moveToSelectedPoint(const Json::Value& request)
{
    int type = -1;
    jsonToInt(jsonMember(request, "type"), type);
    VisionPoint point{};
    if (type == 0) {
        log_i("vision", "视觉试拍照：移动到该点");
        if (!m_tryTarget) {
            debugMsg(0x436C);
            return;
        }
        targetToVisionPoint(point, *m_tryTarget);
    } else if (type == 1) {
        log_i("vision", "视觉位置调试：移动到该点");
        int n = 0;
        jsonToInt(jsonMember(request, "posNum"), n);
        const size_t entry = static_cast<size_t>(n > 10 ? n - 11 : n - 1);
        if (n < 1 || n > 20 || entry >= std::min<size_t>(10, m_debugPoints.size())) {
            debugMsg(0x436D);
            return;
        }
        point = n > 10 ? m_debugPoints[entry].current : m_debugPoints[entry].origin;
    } else if (type == 2) {
        log_i("vision", "视觉位置：移动到基准点");
        point = m_grabPose;
    } else {
        debugMsg(0x436E);
        return;
    }
    // Robot moves from the pendant: only in teach mode with the servo on.
    std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
    const int servo = robot ? robot->servoState() : SERVO_STOPPED;
    if (!robot || ControllerState::get().m_teachState.load() != MODE_TEACH ||
        (servo != SERVO_READY && servo != SERVO_RUNNING)) {
        log_w("vision", "视觉移动未执行:需示教模式且伺服上电(robot=%d)", m_robot + 1);
        return;
    }
    RobotPos target;
    target.ctype = 'P';
    for (double& v : target.data) v = 0.0;
    for (size_t i = 0; i < 14; ++i) target.data[i] = point[i];
    target.valueCount = 14;
    const int speed = robot->jogState().jogSpeedStage.load();
    if (Controller* c = Controller::getInstance()) c->runMoveInstruction(m_robot + 1, 1, target, speed, speed, speed);
}

}  // namespace VisionSpace
