#pragma once
// The READCOMM run: a list of positions sent by a host over Modbus (or a text message channel)
// stored into consecutive position variables from the instruction's first one, and the list's
// length into a count variable, written before the positions.
#include <cstdint>
#include <string>

#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class ReadCommCmdRun : public CmdRun {
public:
    explicit ReadCommCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    int channel = 1;  // message channel of the robot, 1 to 9
    int commType = 0;  // 0 text message channel, 1 Modbus
    int letter = 0;
    uint32_t firstNumber = 0;
    VarName countVariable;
    std::string firstName;

private:
    enum class Outcome { DONE, FAILED, INTERRUPTED };
    Outcome execute(int robot, JobRun& run, bool background);
};

namespace interp {

void registerReadCommCmdRun(void (*reg)(int, CmdRunFactory));

}  // namespace interp
