// The robot's current tool and user frame and their transforms in the kinematic model.
#include <string>

#include <json/json.h>

#include "foundation/cfg_file_buff.h"
#include "foundation/elog.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "foundation/ports/pendant_port.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"

namespace {

void sendCurrentFrame(int code, const char* key, int robotNum, int number)
{
    if (!pendantPort()) return;
    Json::Value v;
    v["robot"] = robotNum;
    v[key] = number;
    const std::string text = writeFastJson(v);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

int currentNumberOf(const UserFrameVector& frames, const char* section, const char* key)
{
    Json::Value file;
    if (!CfgFileBuff::getInstance()->readFileValue(frames.fileName(), frames.fileID(), file)) return 0;
    return jsonInt(jsonMember(jsonMember(file, section), key));
}

}  // namespace

void Robot::setCurToolNum(int tool)
{
    m_curToolNum = tool;
    sendCurrentFrame(0x380c, "curToolNum", m_robotNum, tool);
}

void Robot::setCurUserNum(int user)
{
    m_curUserNum = user;
    sendCurrentFrame(0x3c0c, "curUserNum", m_robotNum, user);
}

void Robot::loadCurTool()
{
    setCurToolNum(currentNumberOf(m_toolFrames, "Tool", "curToolNum"));
    updateToolTransMatrix();
}

void Robot::loadCurUserFrame()
{
    setCurUserNum(currentNumberOf(m_userFrames, "User", "curUserNum"));
    updateUserTransMatrix();
}

void Robot::updateToolTransMatrix()
{
    log_i("robot", "机器人%d工具手更新为%d", m_robotNum, m_curToolNum);
    updateToolTransMatrix(m_toolFrames.readOneFrame(m_curToolNum - 1));
}

void Robot::updateToolTransMatrix(const FrameValues& f)
{
    log_i("robot", "机器人%d工具坐标更新为%f,%f,%f,%f,%f,%f", m_robotNum, f.x, f.y, f.z, f.A, f.B, f.C);
    const double frame[6] = {f.x, f.y, f.z, f.A, f.B, f.C};
    if (m_modelProxy) m_modelProxy->updateToolTransMatrix(frame);
}

void Robot::updateUserTransMatrix()
{
    log_i("robot", "机器人%d用户坐标更新为%d", m_robotNum, m_curUserNum);
    updateUserTransMatrix(m_userFrames.readOneFrame(m_curUserNum - 1));
}

void Robot::updateUserTransMatrix(const FrameValues& f)
{
    log_i("robot", "机器人%d用户坐标更新为%f,%f,%f,%f,%f,%f", m_robotNum, f.x, f.y, f.z, f.A, f.B, f.C);
    const double frame[6] = {f.x, f.y, f.z, f.A, f.B, f.C};
    if (m_modelProxy) m_modelProxy->updateUserTransMatrix(frame);
}
