#pragma once
// The seam-tracking lines: laser tracking (LASERTRACK_ON ... LASERTRACK_OFF) and arc tracking
// across the weave (ARCTRACKON ... ARCTRACKOFF).
#include <string>

#include "joblang/command.h"

class TRACKCommand : public Command {
public:
    // 83 LASERTRACK_ON, 84 LASERTRACK_OFF
    explicit TRACKCommand(int type);
    ~TRACKCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int ID = 1;
    int segmentParam = 1;
    double delay = 0;
};

class ARCTRACKCommand : public Command {
public:
    // 156 ARCTRACKON, 157 ARCTRACKOFF
    explicit ARCTRACKCommand(int type);
    ~ARCTRACKCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int ID = 1;
};

namespace joblang {

void registerTrackCommands();

}  // namespace joblang
