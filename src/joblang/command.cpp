#include "joblang/command.h"

#include <json/json.h>

#include <memory>
#include <mutex>

#include "joblang/job_parser.h"
#include "joblang/json_read.h"

using namespace instrjson;

Command::Command(int t) : line(0), logout(false), type(t) {}

Command::~Command() = default;

Json::Value Command::toJson() const
{
    Json::Value json(Json::objectValue);
    json["type"] = type;
    json["logout"] = logout;
    return json;
}

bool Command::fromJson(const Json::Value& json, ProgramJOB* /*program*/)
{
    logout = jsonBool(json, "logout");
    return true;
}

std::string Command::keptLine() const { return toString(); }

RobotPos* Command::getRobotPos() const { return nullptr; }

int Command::getPositionId() const { return 0; }

bool Command::isVarDefine() const { return false; }

std::string Command::disableSuffix() const { return logout ? " DISABLE" : std::string(); }

namespace joblang {

const char* commandFamilyName(CommandFamily family)
{
    switch (family) {
    case CommandFamily::NONE: return "none";
    case CommandFamily::MOTION: return "motion";
    case CommandFamily::POSITION: return "position";
    case CommandFamily::FRAME: return "frame and coordinate";
    case CommandFamily::EXTERNAL_AXIS: return "external axis and follow";
    case CommandFamily::FLOW: return "flow control";
    case CommandFamily::TIMING: return "timing and program control";
    case CommandFamily::IO: return "IO";
    case CommandFamily::VARIABLE: return "variable and arithmetic";
    case CommandFamily::CLOCK: return "clock and setting";
    case CommandFamily::VISION: return "vision, conveyor and press tending";
    case CommandFamily::WELD: return "arc welding";
    case CommandFamily::SEAM: return "seam search and tracking";
    case CommandFamily::LASER: return "laser cutting";
    case CommandFamily::PROCESS: return "palletizing, spraying, polishing and screwing";
    case CommandFamily::MESSAGE: return "message and comment";
    }
    return "?";
}

namespace {

using F = CommandFamily;

const CommandCatalogEntry kCatalog[] = {
    {1, "MOVJ", "MoveCommand", F::MOTION},
    {2, "MOVL", "MoveCommand", F::MOTION},
    {3, "MOVC", "MoveCommand", F::MOTION},
    {4, "MOVCA", "MoveCommand", F::MOTION},
    {5, "IMOV", "MoveCommand", F::MOTION},
    {6, "MOVS", "MoveCommand", F::MOTION},
    {7, "TIMER", "TimerCommand", F::TIMING},
    {8, "WAIT", "WaitCommand", F::TIMING},
    {9, "IF", "IFCommand", F::FLOW},
    {10, "ELSE", "IFCommand", F::FLOW},
    {11, "ELSEIF", "IFCommand", F::FLOW},
    {12, "ENDIF", "IFCommand", F::FLOW},
    {13, "WHILE", "WHILECommand", F::FLOW},
    {14, "ENDWHILE", "WHILECommand", F::FLOW},
    {15, "CALL", "CallCommand", F::FLOW},
    {16, "DOUT", "IOCommand", F::IO},
    {17, "DIN", "IOCommand", F::IO},
    {18, "AITOON", "AITOCommand", F::IO},
    {19, "AITOOFF", "AITOCommand", F::IO},
    {20, "AOUT", "IOCommand", F::IO},
    {21, "AIN", "IOCommand", F::IO},
    {22, "PULSEOUT", "IOCommand", F::IO},
    {23, "ARCON", "ARCCommand", F::WELD},
    {24, "ARCOFF", "ARCCommand", F::WELD},
    {25, "ARCSET", "ARCCommand", F::WELD},
    {26, "WVON", "ARCCommand", F::WELD},
    {27, "WVOFF", "ARCCommand", F::WELD},
    {28, "CIL", "MoveCommand", F::MOTION},
    {30, "SPEED", "SysSettingCommand", F::CLOCK},
    {31, "NOP", "DummyCommand", F::FLOW},
    {32, "MOVJEXT", "MoveCommand", F::MOTION},
    {33, "MOVLEXT", "MoveCommand", F::MOTION},
    {34, "MOVCEXT", "MoveCommand", F::MOTION},
    {35, "INT", "VARCommand", F::VARIABLE},
    {36, "DOUBLE", "VARCommand", F::VARIABLE},
    {37, "BOOLEAN", "VARCommand", F::VARIABLE},
    {38, "SETINT", "VARCommand", F::VARIABLE},
    {39, "SETDOUBLE", "VARCommand", F::VARIABLE},
    {40, "SETBOOL", "VARCommand", F::VARIABLE},
    {41, "FORCESET", "FORCESETCommand", F::VARIABLE},
    {42, "ADD", "OPCommand", F::VARIABLE},
    {43, "SUB", "OPCommand", F::VARIABLE},
    {44, "MUL", "OPCommand", F::VARIABLE},
    {45, "DIV", "OPCommand", F::VARIABLE},
    {46, "MOD", "OPCommand", F::VARIABLE},
    {47, "SWITCHTOOL", "COORDCommand", F::FRAME},
    {48, "SWITCHUSER", "COORDCommand", F::FRAME},
    {49, "SWITCHSYNC", "SWITCHSYNCCommand", F::FRAME},
    {50, "LABEL", "JUMPCommand", F::FLOW},
    {51, "JUMP", "JUMPCommand", F::FLOW},
    {52, "CILEXT_BEGIN", "MoveCommand", F::MOTION},
    {53, "CILEXT_MOVE", "MoveCommand", F::MOTION},
    {54, "MOVJDOUBLE", "MoveCommand", F::MOTION},
    {55, "MOVLDOUBLE", "MoveCommand", F::MOTION},
    {56, "MOVCDOUBLE", "MoveCommand", F::MOTION},
    {57, "MOVCADOUBLE", "MoveCommand", F::MOTION},
    {58, "SAMOV", "MoveCommand", F::MOTION},
    {59, "LASER_ON", "LASERCommand", F::LASER},
    {60, "LASER_OFF", "LASERCommand", F::LASER},
    {61, "LASER_CIRCLE", "MoveCommand", F::MOTION},
    {62, "LASER_RECTANGLE", "MoveCommand", F::MOTION},
    {63, "LASER_MIDDLEHOLE", "MoveCommand", F::MOTION},
    {64, "LASER_HEX", "MoveCommand", F::MOTION},
    {65, "TIGWELDON", "TIGWeldCommand", F::WELD},
    {66, "TIGWELDOFF", "TIGWeldCommand", F::WELD},
    {68, "FEEDWIRE", "ARCCommand", F::WELD},
    {69, "PALON", "PALCommand", F::PROCESS},
    {70, "PALGRIPPER", "PALCommand", F::PROCESS},
    {71, "PALLET", "PALCommand", F::PROCESS},
    {72, "PALENTER", "PALCommand", F::PROCESS},
    {73, "PALSHIFT", "PALCommand", F::PROCESS},
    {74, "PALREAL", "PALCommand", F::PROCESS},
    {75, "PALCLEAR", "PALCommand", F::PROCESS},
    {76, "PALOFF", "PALCommand", F::PROCESS},
    {77, "VISION_RUN", "VisionCommand", F::VISION},
    {78, "VISION_TRG", "VisionCommand", F::VISION},
    {79, "VISION_POSNUM", "VisionCommand", F::VISION},
    {80, "VISION_POS", "VisionCommand", F::VISION},
    {81, "VISION_CLEAR", "VisionCommand", F::VISION},
    {82, "VISION_END", "VisionCommand", F::VISION},
    {83, "LASERTRACK_ON", "TRACKCommand", F::SEAM},
    {84, "LASERTRACK_OFF", "TRACKCommand", F::SEAM},
    {85, "UNTIL", "UNTILCommand", F::FLOW},
    {86, "ENDUNTIL", "UNTILCommand", F::FLOW},
    {87, "CRAFTLINE", "CRAFTLINECommand", F::CLOCK},
    {88, "PTHREAD_START", "PTHREADCommand", F::FLOW},
    {89, "PTHREAD_END", "PTHREADCommand", F::FLOW},
    {90, "READPOS", "READPOSCommand", F::POSITION},
    {91, "POSADD", "POSCALCommand", F::POSITION},
    {92, "SENDMSG", "SENDMSGCommand", F::MESSAGE},
    {93, "MSG_CONN_ST", "MSG_CONN_STCommand", F::MESSAGE},
    {94, "PARSEMSG", "PARSEMSGCommand", F::MESSAGE},
    {95, "USERFRAME_SET", "UserCommand", F::FRAME},
    {96, "TOOLFRAME_SET", "ToolCommand", F::FRAME},
    {97, "READ_DOUT", "IOCommand", F::IO},
    {99, "MOVCOMM", "MOVCOMMCommand", F::MOTION},
    {100, "SIN", "OPCommand", F::VARIABLE},
    {101, "COS", "OPCommand", F::VARIABLE},
    {102, "ATAN", "OPCommand", F::VARIABLE},
    {103, "CONVEYOR_ON", "CONYTRACKCommand", F::VISION},
    {104, "CONVEYOR_OFF", "CONYTRACKCommand", F::VISION},
    {105, "CONVEYOR_CHECKPOS", "CONYTRACKCommand", F::VISION},
    {106, "CONVEYOR_CHECKEND", "CONYTRACKCommand", F::VISION},
    {107, "POLISH_EDGE", "MoveCommand", F::MOTION},
    {108, "READCOMM", "READCOMMCommand", F::MESSAGE},
    {109, "PAUSERUN", "PROGRAMRUNCommand", F::TIMING},
    {110, "CONTINUERUN", "PROGRAMRUNCommand", F::TIMING},
    {111, "STOPRUN", "PROGRAMRUNCommand", F::TIMING},
    {112, "PTHREAD_ENDALL", "PTHREADCommand", F::FLOW},
    {113, "OPENMSG", "OPENCLOSEMSGCommand", F::MESSAGE},
    {114, "CLOSEMSG", "OPENCLOSEMSGCommand", F::MESSAGE},
    {115, "USERCOORD_TRANS", "COORDCommand", F::FRAME},
    {116, "COPYPOS", "COPYPOSCommand", F::POSITION},
    {117, "RESTARTRUN", "PROGRAMRUNCommand", F::TIMING},
    {118, "PRINTMSG", "PRINTMSGCommand", F::MESSAGE},
    {119, "LOGICAL_OP", "LOGICAL_OPCommand", F::VARIABLE},
    {120, "SPRAY_ON", "SPRAYCommand", F::PROCESS},
    {121, "SPRAY_OFF", "SPRAYCommand", F::PROCESS},
    {122, "SPRAY_CHANGE", "SPRAYCommand", F::PROCESS},
    {123, "SPRAY_MOVE", "SPRAYCommand", F::PROCESS},
    {124, "SPRAY_POSE", "SPRAYCommand", F::PROCESS},
    {125, "", "CMDNOTECommand", F::MESSAGE},
    {126, "CLKSTART", "ClkCommand", F::CLOCK},
    {127, "CLKSTOP", "ClkCommand", F::CLOCK},
    {128, "CLKRESET", "ClkCommand", F::CLOCK},
    {129, "POLISH_CONTINUE", "POLISHCommand", F::PROCESS},
    {130, "POLISH_OFF", "POLISHCommand", F::PROCESS},
    {131, "POS_REACHABLE", "POS_REACHABLECommand", F::POSITION},
    {132, "SEARCH_INITIALIZE", "SeamFindCommand", F::SEAM},
    {133, "SEARCH_MEASURE", "SeamFindCommand", F::SEAM},
    {134, "SEARCH_CORR", "SeamFindCommand", F::SEAM},
    {135, "SEARCH_CANCELCORR", "SeamFindCommand", F::SEAM},
    {136, "SEARCH_CALBR", "SeamFindCommand", F::SEAM},
    {137, "SEARCH_OFF", "SeamFindCommand", F::SEAM},
    {138, "POSADDALL", "POSCALALLCommand", F::POSITION},
    {139, "TOFFSETON", "TOFFSETCommand", F::FRAME},
    {140, "TOFFSETOFF", "TOFFSETCommand", F::FRAME},
    {141, "SCREW", "SCREWCommand", F::PROCESS},
    {142, "EXTMOV", "EXTMOVCommand", F::EXTERNAL_AXIS},
    {143, "ENDEXTMOV", "EXTMOVCommand", F::EXTERNAL_AXIS},
    {144, "READLINEAR", "READLINEARCommand", F::EXTERNAL_AXIS},
    {145, "ENDREADLINEAR", "READLINEARCommand", F::EXTERNAL_AXIS},
    {146, "GEARIN", "GEARINCommand", F::EXTERNAL_AXIS},
    {147, "MRESET", "MRESETCommand", F::CLOCK},
    {148, "ENDGEARIN", "GEARINCommand", F::EXTERNAL_AXIS},
    {149, "SEARCH_START", "SEARCHCommand", F::SEAM},
    {150, "SEARCH_STATIC", "SEARCHCommand", F::SEAM},
    {151, "SEARCH_DYNAMIC", "SEARCHCommand", F::SEAM},
    {152, "SEARCH_CALC", "SEARCHCommand", F::SEAM},
    {153, "SEARCH_END", "SEARCHCommand", F::SEAM},
    {154, "SEARCH_OFFSET", "SEARCHCommand", F::SEAM},
    {155, "SEARCH_OFFSETEND", "SEARCHCommand", F::SEAM},
    {156, "ARCTRACKON", "ARCTRACKCommand", F::SEAM},
    {157, "ARCTRACKOFF", "ARCTRACKCommand", F::SEAM},
    {158, "PUNCH", "PUNCHCommand", F::VISION},
    {159, "PUNCH_MOVE", "PUNCHCommand", F::VISION},
    {160, "PUNCH_PICK", "PUNCHCommand", F::VISION},
    {161, "PUNCH_PICKSAFEPOS", "PUNCHCommand", F::VISION},
    {162, "PUNCH_PICKUPPERPOS", "PUNCHCommand", F::VISION},
    {163, "PUNCH_PICKPOS", "PUNCHCommand", F::VISION},
    {164, "PUNCH_LAY", "PUNCHCommand", F::VISION},
    {165, "PUNCH_LAYSAFEPOS", "PUNCHCommand", F::VISION},
    {166, "PUNCH_LAYUPPERPOS", "PUNCHCommand", F::VISION},
    {167, "PUNCH_LAYPOS", "PUNCHCommand", F::VISION},
    {168, "ARCBUILTIN", "ARCBUILTINCommand", F::WELD},
    {169, "USERDEFINE", "USERDEFINECommand", F::CLOCK},
    {170, "DRAG_TRAJECTORY", "DragCommand", F::EXTERNAL_AXIS},
    {171, "READPOSMSG", "READPOSMSGCommand", F::POSITION},
};

struct CatalogIndex {
    const CommandCatalogEntry* byType[kMaxCommandType + 1] = {};
    CatalogIndex()
    {
        for (const auto& e : kCatalog) byType[e.typeId] = &e;
    }
};

const CatalogIndex& catalogIndex()
{
    static const CatalogIndex index;
    return index;
}

// Written only while the families register (inside ensureCommandFamilies' call_once).
CommandConstructor g_constructors[kMaxCommandType + 1] = {};

std::once_flag g_familiesOnce;

}  // namespace

// Defined with the list of families present in this build.
void registerCommandFamilies();

void ensureCommandFamilies() { std::call_once(g_familiesOnce, registerCommandFamilies); }

const CommandCatalogEntry* commandCatalogEntry(int typeId)
{
    if (typeId < 0 || typeId > kMaxCommandType) return nullptr;
    return catalogIndex().byType[typeId];
}

void registerCommandClass(int typeId, CommandConstructor make)
{
    if (typeId < 0 || typeId > kMaxCommandType) return;
    g_constructors[typeId] = make;
}

bool hasCommandClass(int typeId)
{
    ensureCommandFamilies();
    return typeId >= 0 && typeId <= kMaxCommandType && g_constructors[typeId] != nullptr;
}

Command* makeCommand(int typeId)
{
    if (!hasCommandClass(typeId)) return nullptr;
    return g_constructors[typeId](typeId);
}

const char* commandJsonStatusText(int status)
{
    switch (status) {
    case CMD_JSON_OK: return "ok";
    case CMD_JSON_NOT_OBJECT: return "instruction JSON is not an object";
    case CMD_JSON_UNKNOWN_TYPE: return "no instruction has this type id";
    case CMD_JSON_NO_CLASS: return "instruction not supported yet";
    case CMD_JSON_BAD_VALUE: return "instruction holds a value it cannot keep";
    case CMD_JSON_UNREADABLE_LINE: return "instruction line would not read back";
    default: return "?";
    }
}

bool commandLineReadsBack(const Command& command)
{
    std::string line = command.toString();
    std::vector<std::unique_ptr<Command>> parsed;
    if (parseStatementText(line, parsed) != PARSE_OK || parsed.size() != 1) return false;
    // The disabled flag too: a text ending in " DISABLE" would otherwise disable it unseen.
    return parsed[0]->type == command.type && parsed[0]->logout == command.logout &&
           parsed[0]->toString() == command.keptLine();
}

Command* createCommandFromJson(const Json::Value& json, ProgramJOB* program)
{
    return createCommandFromJson(json, program, nullptr);
}

Command* createCommandFromJson(const Json::Value& json, ProgramJOB* program, int* status)
{
    auto result = [status](int s) {
        if (status) *status = s;
    };
    if (!json.isObject()) {
        result(CMD_JSON_NOT_OBJECT);
        return nullptr;
    }
    int typeId = jsonInt(json, "type");
    // The program marks and PTHREAD_ENDALL never come from JSON.
    if (!commandCatalogEntry(typeId) || typeId == 31 || typeId == 112) {
        result(CMD_JSON_UNKNOWN_TYPE);
        return nullptr;
    }
    if (!hasCommandClass(typeId)) {
        result(CMD_JSON_NO_CLASS);
        return nullptr;
    }
    // Judge the instruction without a program first, so that a refused one leaves no
    // position behind in the program's table.
    std::unique_ptr<Command> probe(makeCommand(typeId));
    if (!probe->fromJson(json, nullptr)) {
        result(CMD_JSON_BAD_VALUE);
        return nullptr;
    }
    if (!commandLineReadsBack(*probe)) {
        result(CMD_JSON_UNREADABLE_LINE);
        return nullptr;
    }
    if (!program) {
        result(CMD_JSON_OK);
        return probe.release();
    }
    std::unique_ptr<Command> command(makeCommand(typeId));
    if (!command->fromJson(json, program)) {
        result(CMD_JSON_BAD_VALUE);
        return nullptr;
    }
    result(CMD_JSON_OK);
    return command.release();
}

}  // namespace joblang
