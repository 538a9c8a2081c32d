// The output that tells the cell whether a teach pendant is attached.
#include "foundation/log/elog.h"
#include "io/logical_io.h"
#include "robot/robot.h"

void Robot::setTeachBoxStateOut(int port, int value)
{
    m_teachBoxStatePort = port;
    m_teachBoxStateValue = value;
}

int Robot::teachBoxStateOutValue(bool on) const
{
    if (on) return m_teachBoxStateValue;
    return m_teachBoxStateValue != 0 ? 0 : 1;
}

void Robot::outputTeachBoxState(bool on)
{
    const int value = teachBoxStateOutValue(on);
    log_i("teachBox", "机器人%d示教盒状态输出端口%d=%d", m_robotNum, m_teachBoxStatePort, value);
    if (m_teachBoxStatePort > 0) Dig_IO_Out(m_teachBoxStatePort, value);
}
