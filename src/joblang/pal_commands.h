#pragma once
// The palletizing lines: PALLET, PALON, PALGRIPPER, PALENTER, PALSHIFT, PALREAL, PALCLEAR and
// PALOFF. They carry values only; the pallet craft's runs check and use them.
#include <string>

#include "joblang/command.h"

class PALCommand : public Command {
public:
    explicit PALCommand(int type);
    ~PALCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int ID;  // pallet number
    int STACKTYPE;  // PALON: 0 stacking, other values unstacking
    int NUM;
    int MULTIPAL;
    int tool;  // PALGRIPPER: gripper number
    int xyOpt;  // PALENTER: optimise the entry path in X and Y
    int zOpt;  // PALENTER: and in Z
    std::string moveType;  // "MovJ", "MovL", "MovC" as written
    double V;
    int PL;
    double ACC;
    double DEC;
    int time;
    int vUnit;  // 0 cm/s, 1 mm/s, 2 %
    std::string VARNAME;  // PALOFF: the finished flag's variable
    std::string PalVar;  // PALON: the count, layer and place-in-layer variables
    std::string PalLevel;
    std::string PalNumber;
};

namespace joblang {

void registerPalletCommands();

}  // namespace joblang
