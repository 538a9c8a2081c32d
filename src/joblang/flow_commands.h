#pragma once
// Flow control: IF blocks, loops, labels and jumps, calls, background programs and the
// two marks that open and close every program.
#include <memory>
#include <string>

#include "joblang/command.h"
#include "joblang/command_condition.h"

class IFCommand : public Command {
public:
    explicit IFCommand(int type);  // 9 IF, 10 ELSE, 11 ELSEIF, 12 ENDIF
    ~IFCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::unique_ptr<CommandCondition> condition;
};

class WHILECommand : public Command {
public:
    explicit WHILECommand(int type);  // 13 WHILE, 14 ENDWHILE
    ~WHILECommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::unique_ptr<CommandCondition> condition;
};

class UNTILCommand : public Command {
public:
    explicit UNTILCommand(int type);  // 85 UNTIL, 86 ENDUNTIL
    ~UNTILCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::unique_ptr<CommandCondition> condition;
};

class JUMPCommand : public Command {
public:
    explicit JUMPCommand(int type);  // 50 LABEL, 51 JUMP
    ~JUMPCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string label;  // with its star
    bool jumpConditionFlag;
    std::unique_ptr<CommandCondition> jumpCondition;
};

class CallCommand : public Command {
public:
    explicit CallCommand(int type = 15);
    ~CallCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    // Refuses a job name that could leave the job folder.
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int lineNoToCall;
    std::string jobName;
};

class PTHREADCommand : public Command {
public:
    explicit PTHREADCommand(int type);  // 88 PTHREAD_START, 89 PTHREAD_END, 112 PTHREAD_ENDALL
    ~PTHREADCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    // Refuses a job name that could leave the job folder.
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string jobName;
    int localOrGlobal;  // 0 local, 1 global
};

// The "NOP" and "END" marks (type 31); the text member holds the mark.
class DummyCommand : public Command {
public:
    explicit DummyCommand(const std::string& mark);
    ~DummyCommand() override;
    std::string toString() const override;
};

namespace joblang {

void registerFlowCommands();

}  // namespace joblang
