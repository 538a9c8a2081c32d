#include "app/io_wiring.h"

#include "ethercat/ec_job_task.h"
#include "interpreter/run_condition.h"
#include "io/logical_io.h"
#include "motion/robot_status.h"

namespace {

// The conditions' seam reads an absent output as 255.
int readOutputForCondition(int port)
{
    const int v = Dig_IO_Read_Out(port);
    return v == -1 ? 255 : v;
}

class IoStatusPorts : public RobotStatusPorts {
public:
    int readDigitalInput(int port) override { return Dig_IO_Read_In(port); }
    void writeDigitalOutput(int port, int value) override { (void)Dig_IO_Out(port, value); }
    bool jobTimes(int& curr, int& min, int& max, int& avg) override
    {
        const JobTimes t = ecatGetJobTimes();
        curr = t.curr;
        min = t.min;
        max = t.max;
        avg = t.avg;
        return true;
    }
    int cycleCpu() override { return ecatJobTaskCpu(); }
};

}  // namespace

void installIoLayerSeams()
{
    interp::ConditionIo io;
    io.digitalIn = Dig_IO_Read_In;
    io.analogIn = Ana_IO_Read_In;
    io.digitalOut = readOutputForCondition;
    interp::setConditionIo(io);
    // Never destroyed: the status task, a thread that is never joined, reads it every pass
    // until the process is gone, exit and its static destructors included.
    static IoStatusPorts* const ports = new IoStatusPorts;
    installRobotStatusPorts(ports);
}
