#pragma once
// POLISH_CONTINUE and POLISH_OFF: further back-and-forth passes over the edge that a
// POLISH_EDGE move started, and the end of that edge. They carry values only; the polishing
// craft's run does the work.
#include <string>

#include "joblang/command.h"

class POLISHCommand : public Command {
public:
    enum { POLISH_CONTINUE = 129, POLISH_OFF = 130 };

    explicit POLISHCommand(int type = POLISH_CONTINUE);
    ~POLISHCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int times = 0;
    int angle = 0;  // degrees, a whole number
    int polishID = 1;  // parameter set
    int time = 0;
};

namespace joblang {

void registerPolishCommands();

}  // namespace joblang
