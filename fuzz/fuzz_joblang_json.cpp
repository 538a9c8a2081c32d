// Fuzzes the instruction factory with JSON text (an object, or an array of objects). An
// accepted instruction must write one line that parses back as the line it keeps (itself, but
// for an ARCBUILTIN of more values than a line keeps), and a program holding it must write a
// file that parses again and, once read, is written the same way again.
#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "joblang/command.h"
#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b)
{
    std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

void tryOne(const Json::Value& json, ProgramJOB& program)
{
    int status = -1;
    std::unique_ptr<Command> cmd(joblang::createCommandFromJson(json, &program, &status));
    if ((cmd != nullptr) != (status == CMD_JSON_OK)) fail("status does not match the result", "", "");
    if (!cmd) return;
    std::string line = cmd->toString();
    std::vector<std::unique_ptr<Command>> parsed;
    if (joblang::parseStatementText(line, parsed) != PARSE_OK || parsed.size() != 1 ||
        parsed[0]->toString() != cmd->keptLine())
        fail("accepted instruction does not read back", line, cmd->keptLine());
    std::unique_ptr<Command> back(joblang::createCommandFromJson(cmd->toJson(), &program, &status));
    if (!back || back->toString() != line)
        fail("instruction changes through its JSON", line, back ? back->toString() : "");
    program.insertCommandAt(program.getCommandCount() - 1, cmd.release());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (joblang::setJobConsoleEnabled(false), true);
    (void)quiet;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    const char* begin = reinterpret_cast<const char*>(data);
    if (!reader->parse(begin, begin + size, &json, &errors)) return 0;

    std::unique_ptr<ProgramJOB> program(joblang::createProgramJOB("fuzz", "R_GENERAL_6S", "NoCooperative"));
    auto* pos = new RobotPos();
    pos->key = (uint32_t('P') << 16) | 1;
    program->addPos('P', 1, pos);
    if (json.isArray()) {
        for (Json::ArrayIndex i = 0; i < json.size() && i < 64; i++) tryOne(json[i], *program);
    } else {
        tryOne(json, *program);
    }
    std::string text;
    if (!program->jobFileText("2024.01.01 00:00:00", text))
        fail("program of accepted instructions not writable", "", "");
    std::unique_ptr<ProgramJOB> back;
    JobParseError err;
    if (joblang::parseJobText(text, back, &err) != PARSE_OK) fail("written file does not parse", text, err.message);
    back->name = program->name;
    std::string again;
    if (!back->jobFileText("2024.01.01 00:00:00", again)) fail("read file not writable", text, "");
    std::unique_ptr<ProgramJOB> third;
    if (joblang::parseJobText(again, third, &err) != PARSE_OK)
        fail("file written again does not parse", again, err.message);
    third->name = program->name;
    std::string last;
    if (!third->jobFileText("2024.01.01 00:00:00", last) || last != again) fail("written file changes", again, last);
    return 0;
}
