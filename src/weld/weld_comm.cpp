#include "weld/weld_comm.h"

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"

WeldCommunication::WeldCommunication()
{
    (void)initSem(&arcOnSem, 0, 0);
    (void)initSem(&arcOffSem, 0, 0);
}

WeldCommunication::~WeldCommunication()
{
    sem_destroy(&arcOnSem);
    sem_destroy(&arcOffSem);
}

bool WeldCommunication::waitArcOnSuccess(double seconds)
{
    if (seconds <= 0.0) return true;
    waitingArcOn = true;
    const int r = takeSem(&arcOnSem, seconds);
    waitingArcOn = false;
    return r == 0;
}

bool WeldCommunication::waitArcOffFinish(double seconds)
{
    if (seconds <= 0.0) return true;
    waitingArcOff = true;
    const int r = takeSem(&arcOffSem, seconds);
    waitingArcOff = false;
    return r == 0;
}

// Exact comparisons: only a line through two equal points is degenerate.
double AnalogMatch::toVolts(double x) const
{
    if (setA == setB || factA == factB) return 0.0;
    return setA + (x - factA) * (setB - setA) / (factB - factA);
}

double AnalogMatch::toValue(double v) const
{
    if (v == -1.0 || setA == setB || factA == factB) return 0.0;
    return factA + (v - setA) * (factB - factA) / (setB - setA);
}

void WeldCommIOPort::weldCommTaskStart()
{
    if (m_started) return;
    m_started = true;
    log_i("weld", "准备启动模拟控制焊机任务");
    (void)createTask(TaskInfos::WeldComm_IO_Recv, &WeldCommIOPort::recvLoop, this);
}

void* WeldCommIOPort::recvLoop(void* arg)
{
    auto* link = static_cast<WeldCommIOPort*>(arg);
    for (;;) {
        (void)sleepMs(20);
        const int arc = Dig_IO_Read_In(link->arcStableIn);
        if (link->waitingArcOn && arc == 1)
            giveSem(&link->arcOnSem);
        else if (link->waitingArcOff && arc == 0)
            giveSem(&link->arcOffSem);
    }
    return nullptr;
}

void WeldCommIOPort::setGasOn() { (void)Dig_IO_Out(gasOut, 1); }
void WeldCommIOPort::setGasOff() { (void)Dig_IO_Out(gasOut, 0); }
int WeldCommIOPort::getGasState() { return Dig_IO_Read_Out(gasOut); }
void WeldCommIOPort::setWireFeedOn() { (void)Dig_IO_Out(feedWireOut, 1); }
void WeldCommIOPort::setWireFeedOff() { (void)Dig_IO_Out(feedWireOut, 0); }
int WeldCommIOPort::getWireFeedState() { return Dig_IO_Read_Out(feedWireOut); }
void WeldCommIOPort::setWireReturnOn() { (void)Dig_IO_Out(returnWireOut, 1); }
void WeldCommIOPort::setWireReturnOff() { (void)Dig_IO_Out(returnWireOut, 0); }
int WeldCommIOPort::getWireReturnState() { return Dig_IO_Read_Out(returnWireOut); }
void WeldCommIOPort::setArcOn() { (void)Dig_IO_Out(arcOut, 1); }
void WeldCommIOPort::setArcOff() { (void)Dig_IO_Out(arcOut, 0); }
int WeldCommIOPort::getArcState() { return Dig_IO_Read_Out(arcOut) == 1 ? 1 : 0; }
bool WeldCommIOPort::checkArcOnSuccess() { return Dig_IO_Read_In(arcStableIn) == 1; }

bool WeldCommIOPort::checkArcOffFinish()
{
    log_i("weld", "checkArcOffFinish 111 IO_In(%d)=%d", arcStableIn, Dig_IO_Read_In(arcStableIn));
    return Dig_IO_Read_In(arcStableIn) == 0;
}

void WeldCommIOPort::setSearchModeOn() { (void)Dig_IO_Out(searchOut, 1); }
void WeldCommIOPort::setSearchModeOff() { (void)Dig_IO_Out(searchOut, 0); }
bool WeldCommIOPort::isSearchMode() { return Dig_IO_Read_Out(searchOut) == 1; }
void WeldCommIOPort::setCurrent(double current) { (void)Ana_IO_Out(currentAo, currentMatch.toVolts(current)); }
void WeldCommIOPort::setVoltage(double voltage) { (void)Ana_IO_Out(voltageAo, voltageMatch.toVolts(voltage)); }

void WeldCommIOPort::setCurrentAndVoltage(double current, double voltage)
{
    setCurrent(current);
    setVoltage(voltage);
}

double WeldCommIOPort::getCommandCurrent() { return currentMatch.toValue(Ana_IO_Read_Out(currentAo)); }
double WeldCommIOPort::getCommandVoltage() { return voltageMatch.toValue(Ana_IO_Read_Out(voltageAo)); }
double WeldCommIOPort::getActualCurrent() { return currentMatch.toValue(Ana_IO_Read_In(currentAi)); }
// The machine reports no measured voltage on this link: the setpoint stands for it.
double WeldCommIOPort::getActualVoltage() { return getCommandVoltage(); }
bool WeldCommIOPort::getSearchSign() { return Dig_IO_Read_In(seekSuccessIn) == 1; }

void WeldCommIOPort::clearCurrentVoltage()
{
    (void)Ana_IO_Out(currentAo, 0.0);
    (void)Ana_IO_Out(voltageAo, 0.0);
}
