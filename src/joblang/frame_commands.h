#pragma once
// Frame lines: the active tool or user frame switched, a frame component set, a user frame
// composed of two others, the synchronisation group, and the offset of the moves that follow.
#include <string>

#include "joblang/command.h"

// 47 SWITCHTOOL, 48 SWITCHUSER, 115 USERCOORD_TRANS.
class COORDCommand : public Command {
public:
    explicit COORDCommand(int type = 47);
    ~COORDCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int coordNum;
    int coordType;  // 0 tool, 1 user
    int varType;  // 0 constant, 1 local integer, 2 global integer variable
    std::string valueName;
    int CoordA;
    int CoordB;
    int CoordC;  // receives CoordA * CoordB
};

class SWITCHSYNCCommand : public Command {
public:
    explicit SWITCHSYNCCommand(int type = 49);
    ~SWITCHSYNCCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int syncgroup;
};

// One component of a user (95, USERFRAME_SET) or tool (96, TOOLFRAME_SET) frame.
class FrameSetCommand : public Command {
public:
    explicit FrameSetCommand(int type);
    ~FrameSetCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int ID;
    int varType;  // 0 constant, 1 I, 2 D, 3 GI, 4 GD
    std::string m_newValue;
    std::string coord;  // UX.. or TX..TC as written
    std::string m_varName;
};

class UserCommand : public FrameSetCommand {
public:
    explicit UserCommand(int type = 95) : FrameSetCommand(type) {}
};

class ToolCommand : public FrameSetCommand {
public:
    explicit ToolCommand(int type = 96) : FrameSetCommand(type) {}
};

// 139 TOFFSETON, 140 TOFFSETOFF.
class TOFFSETCommand : public Command {
public:
    static constexpr int kValues = 7;
    explicit TOFFSETCommand(int type = 139);
    ~TOFFSETCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string coord;
    std::string calData[kValues];
    int datatype[kValues];
    int valueCount;  // values the parsed line gave; not in JSON
};

namespace joblang {

void registerFrameCommands();

}  // namespace joblang
