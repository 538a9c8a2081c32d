#pragma once
// LASER_ON and LASER_OFF. The four shape lines are motion instructions (move_commands.h).
#include <string>

#include "joblang/command.h"

class LASERCommand : public Command {
public:
    explicit LASERCommand(int type);
    ~LASERCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int ID;  // LASER_ON: the cut craft number
};

namespace joblang {

void registerLaserCommands();

}  // namespace joblang
