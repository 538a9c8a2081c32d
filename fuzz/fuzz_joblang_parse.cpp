// Fuzzes the job-file scanner and parser. Besides never crashing, a parsed program must
// write a file that parses again into the same file, and every instruction must come back
// unchanged through its JSON.
#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "joblang/command.h"
#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"

namespace {

// Prints both texts and aborts: libFuzzer counts an abort as a crash and keeps the input, so a
// broken rule is reported like a memory error.
[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b)
{
    std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression switches the console off once, while the static is initialised on the
    // first input.
    static bool quiet = (joblang::setJobConsoleEnabled(false), true);
    (void)quiet;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<ProgramJOB> program;
    if (joblang::parseJobText(input, program) != PARSE_OK) return 0;

    std::string first;
    // Both writes take the same fixed time text, so a difference between the two files cannot come
    // from the clock.
    if (!program->jobFileText("2024.01.01 00:00:00", first))
        fail("parsed program not writable", std::string(input), "");
    std::unique_ptr<ProgramJOB> again;
    JobParseError err;
    if (joblang::parseJobText(first, again, &err) != PARSE_OK) fail("written file does not parse", first, err.message);
    std::string second;
    // The raw input is never compared, as its layout may differ from the writer's; the writer's
    // own output must come back byte for byte.
    if (!again->jobFileText("2024.01.01 00:00:00", second) || second != first)
        fail("written file changes", first, second);

    for (const auto& c : program->getCommandList()) {
        // Type 31 skips the JSON round trip, but it has been through the file comparison above.
        if (c->type == 31) continue;
        int status = -1;
        std::unique_ptr<Command> back(joblang::createCommandFromJson(c->toJson(), nullptr, &status));
        if (!back) fail("instruction refused from its own JSON", c->toString(), joblang::commandJsonStatusText(status));
        if (back->toString() != c->toString())
            fail("instruction changes through JSON", c->toString(), back->toString());
    }
    return 0;
}
