#pragma once
// The instruction base class, the catalogue of instruction type ids and the factory that
// builds an instruction from its JSON. Instruction classes are added one family at a time:
// a family registers its classes (and its statement forms with the parser); a type id
// without a class yet is refused with its own status, never built half-way.
#include <string>

namespace Json {
class Value;
}
class ProgramJOB;
class RobotPos;

enum class CommandFamily {
    NONE = 0,
    MOTION,
    POSITION,
    FRAME,
    EXTERNAL_AXIS,
    FLOW,
    TIMING,
    IO,
    VARIABLE,
    CLOCK,
    VISION,
    WELD,
    SEAM,
    LASER,
    PROCESS,
    MESSAGE,
};

class Command {
public:
    explicit Command(int type);
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The job-file line without its line end.
    virtual std::string toString() const = 0;
    // {"type", "logout"} plus the class's own keys.
    virtual Json::Value toJson() const;
    // Reads "logout" and the class's own keys; a missing key gives 0, false or "". Returns
    // false when the object holds a value the instruction cannot keep (a number that is not
    // finite, a job name that could leave the job folder); the factory then refuses it.
    virtual bool fromJson(const Json::Value& json, ProgramJOB* program);
    // The line of this instruction as a job file keeps it once read back: its own line, but
    // for an instruction that holds more than its line reader keeps (ARCBUILTIN, five values).
    virtual std::string keptLine() const;
    virtual RobotPos* getRobotPos() const;
    virtual int getPositionId() const;
    virtual bool isVarDefine() const;

    // " DISABLE" when the instruction is disabled, else "".
    std::string disableSuffix() const;

    std::string text;  // "NOP" or "END" for the program marks, else empty
    int line;  // job-file line stored by the parser; 0 otherwise
    bool logout;  // disabled
    int type;  // catalogue type id
};

struct CommandCatalogEntry {
    int typeId;
    const char* keyword;  // the first keyword of the id ("" for the comment line)
    const char* className;
    CommandFamily family;
};

enum CommandJsonStatus {
    CMD_JSON_OK = 0,
    CMD_JSON_NOT_OBJECT = 1,  // the value is no JSON object
    CMD_JSON_UNKNOWN_TYPE = 2,  // no instruction is made from this type id
    CMD_JSON_NO_CLASS = 3,  // a catalogued instruction that this build cannot hold yet
    CMD_JSON_BAD_VALUE = 4,  // a value the instruction refuses (see Command::fromJson)
    CMD_JSON_UNREADABLE_LINE = 5,  // the job-file line would not read back as this one line
};

namespace joblang {

const char* commandFamilyName(CommandFamily family);

constexpr int kMaxCommandType = 171;

// The catalogue row of a type id, or null for the unused ids (0, 29, 67, 98) and ids
// outside 1 to 171.
const CommandCatalogEntry* commandCatalogEntry(int typeId);

// Registration of an instruction class for a type id (done by each family's
// registration function, once).
using CommandConstructor = Command* (*)(int typeId);
// The constructor of an instruction class T, taking the type id.
template <class T>
Command* construct(int typeId)
{
    return new T(typeId);
}
void registerCommandClass(int typeId, CommandConstructor make);
bool hasCommandClass(int typeId);
// A new instruction of the id with its constructor defaults, or null without a class.
Command* makeCommand(int typeId);

const char* commandJsonStatusText(int status);

// The instruction of json["type"] filled from json, owned by the caller; null when refused.
// An instruction is accepted only when its job-file line reads back as exactly this one
// instruction, so text received as JSON can neither add lines to a job file nor make it
// unreadable. The position table of program is touched only for an accepted instruction.
Command* createCommandFromJson(const Json::Value& json, ProgramJOB* program);
Command* createCommandFromJson(const Json::Value& json, ProgramJOB* program, int* status);

// True when the instruction's line parses as exactly one instruction whose line is the one it
// keeps (Command::keptLine).
bool commandLineReadsBack(const Command& command);

// Makes sure every family present in this build has registered (thread-safe, once).
void ensureCommandFamilies();

}  // namespace joblang
