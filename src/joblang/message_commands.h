#pragma once
// Message and comment lines: texts sent, parsed, read and printed on the controller's text
// channels, and the comment block that is kept as written and never runs.
#include <cstdint>
#include <string>

#include "joblang/command.h"

class SENDMSGCommand : public Command {
public:
    explicit SENDMSGCommand(int type = 92);
    ~SENDMSGCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string sendChar;  // the text without its enclosing "#"
    int id;  // channel
};

class MSG_CONN_STCommand : public Command {
public:
    explicit MSG_CONN_STCommand(int type = 93);
    ~MSG_CONN_STCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int varType;  // 0 local bool, 1 global
    std::string valueName;
    int id;
};

class PARSEMSGCommand : public Command {
public:
    explicit PARSEMSGCommand(int type = 94);
    ~PARSEMSGCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int expvarType;  // 0 GI, 1 GD
    std::string explainValue;
    int id;
    int clearCache;
};

class READCOMMCommand : public Command {
public:
    explicit READCOMMCommand(int type = 108);
    ~READCOMMCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int id;
    int commType;  // 0 Ethernet, 1 Modbus
    uint32_t positionId;  // (letter << 16) | number
    std::string varName;
};

class OPENCLOSEMSGCommand : public Command {
public:
    explicit OPENCLOSEMSGCommand(int type);  // 113 OPENMSG, 114 CLOSEMSG
    ~OPENCLOSEMSGCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int id;
};

class PRINTMSGCommand : public Command {
public:
    explicit PRINTMSGCommand(int type = 118);
    ~PRINTMSGCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string printChar;
};

class CMDNOTECommand : public Command {
public:
    explicit CMDNOTECommand(int type = 125);
    ~CMDNOTECommand() override;
    // The block as written, delimiters and line ends included.
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string note;
};

namespace joblang {

void registerMessageCommands();

}  // namespace joblang
