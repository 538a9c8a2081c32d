#pragma once
// Timing and program control: TIMER, WAIT and the pause, continue, stop and restart of
// running programs.
#include <memory>
#include <string>

#include "joblang/command.h"
#include "joblang/command_condition.h"

class TimerCommand : public Command {
public:
    explicit TimerCommand(int type = 7);
    ~TimerCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    // Refuses a duration that is not a finite number.
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    double duration;
    std::string desValue;
    int desType;  // 0 constant, 1 I, 2 D, 3 GI, 4 GD
};

class WaitCommand : public TimerCommand {
public:
    explicit WaitCommand(int type = 8);
    ~WaitCommand() override;
    // Without a condition (only possible from JSON) the line is "WAIT" and its clauses,
    // which does not read back.
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int now;
    bool hasNow;
    std::unique_ptr<CommandCondition> waitCondition;
};

class PROGRAMRUNCommand : public Command {
public:
    explicit PROGRAMRUNCommand(int type);  // 109 PAUSERUN, 110 CONTINUERUN, 111 STOPRUN, 117 RESTARTRUN
    ~PROGRAMRUNCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    // Refuses a named program whose name could leave the job folder.
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int programtype;  // 0 all, 1 main, 2 the named program
    std::string jobname;
};

namespace joblang {

void registerTimingCommands();

}  // namespace joblang
