#pragma once
// SPRAY_ON, SPRAY_OFF, SPRAY_CHANGE, SPRAY_MOVE and SPRAY_POSE: the spray gun's switching
// and the moves along a taught spray trajectory. They carry values only; the spraying
// craft's run does the work.
#include <string>

#include "joblang/command.h"

class SPRAYCommand : public Command {
public:
    enum { SPRAY_ON = 120, SPRAY_OFF = 121, SPRAY_CHANGE = 122, SPRAY_MOVE = 123, SPRAY_POSE = 124 };

    explicit SPRAYCommand(int type = SPRAY_ON);
    ~SPRAYCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int gunID = 1;
    int seqID = 1;
    int traID = 1;
    int colorID = 1;
    int anaID = 1;  // 0: the three explicit values
    double flow = 0;
    double sector = 0;
    double atom = 0;
    double V = 0;  // mm/s
    int PL = 0;
    double ACC = 0;
    double DEC = 0;
    int time = 0;
};

namespace joblang {

void registerSprayCommands();

}  // namespace joblang
