#pragma once
// The job-file parser: one pass over the scanner's tokens with one token of lookahead.
// All of its state lives in the parser object, so parses may run at once; the job-file
// reader still takes its process-wide lock around a whole read (it publishes whole_program
// and may rewrite the file).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "joblang/job_scanner.h"

class Command;
class CommandCondition;
class PositionTable;
class ProgramJOB;
class RobotPos;

enum JobParseResult {
    PARSE_OK = 0,
    PARSE_SYNTAX_ERROR = 1,
    PARSE_MEMORY_EXHAUSTED = 2,
    PARSE_UNSUPPORTED = 3,  // an instruction of a family this build cannot hold yet
    PARSE_UNSAFE_NAME = 4,  // a job name that could leave the job folder
};

struct JobParseError {
    int line = 0;  // the line counter at the offending token
    std::string token;  // the offending token's text
    std::string message;  // "syntax error", ...
    // Where the operator finds it: the line (from 1) that holds the token's start, or the last
    // written line when the text ended too early, and that line without its line end (only its
    // first bytes when long, never cut inside a character).
    int fileLine = 0;
    std::string lineText;
};

namespace joblang {

// Parses a whole job file's text. On PARSE_OK program holds the new program (its name
// empty). Otherwise the error goes into error when given; reporting it is the caller's.
int parseJobText(std::string_view text, std::unique_ptr<ProgramJOB>& program, JobParseError* error = nullptr);

// Parses text that holds only instruction lines, looking positions up in no table and
// reporting nothing; the instructions are appended to out.
int parseStatementText(std::string_view text, std::vector<std::unique_ptr<Command>>& out,
                       JobParseError* error = nullptr);

}  // namespace joblang

// What the statement forms of the instruction families use.
class JobParser {
public:
    JobParser(std::string_view text, PositionTable* positions);
    ~JobParser();

    int kind() const { return m_tok.kind; }
    const JobTokenValue& tok() const { return m_tok; }
    std::string tokenText() const { return std::string(m_tok.text); }
    bool at(int k) const { return m_tok.kind == k; }
    void advance() { m_tok = m_scanner.next(); }
    bool accept(int k);
    void expect(int k);
    int lineNo() const { return m_scanner.lineNo(); }

    // An integer token (or ON, OFF).
    int integer();
    // An integer or a real token, as a double.
    double number();
    // keyword "=" number.
    double clause(int keyword);
    // A position letter and its number: the key (letter << 16) | number.
    uint32_t positionRef();
    // The current token's bracketed or wide bracketed name without its brackets (the token
    // stays current).
    std::string name();
    // A name as above that must be a safe job name; consumed.
    std::string jobName();
    // "(" left operand and any number of comparison and right-operand items.
    std::unique_ptr<CommandCondition> condition();
    // The record stored under a key in the position table of the parse, or null.
    RobotPos* lookupPosition(uint32_t key) const;

    [[noreturn]] void syntaxError();
    [[noreturn]] void fail(int result, const char* message);

    // Runs the parse; the members below hold the outcome.
    int parseFile(ProgramJOB& program);
    int parseStatements(std::vector<std::unique_ptr<Command>>& out);
    const JobParseError& error() const { return m_error; }

private:
    std::unique_ptr<Command> statement();
    void positionLine(ProgramJOB& program);
    void variableLine(ProgramJOB& program);
    void recordError(const char* message);
    void recordMemoryExhausted();

    std::string_view m_text;
    JobScanner m_scanner;
    JobTokenValue m_tok;
    PositionTable* m_positions;
    JobParseError m_error;
};

namespace joblang {

// The statement forms of one keyword (or of the comment-block token): called with the
// keyword as the current token; returns the instruction with the token after it current.
using StatementParser = std::unique_ptr<Command> (*)(JobParser& parser);
void registerStatementParser(int tokenKind, StatementParser parse);

// The text of the current variable-name token, consumed; any other token is a syntax error.
inline std::string varNameToken(JobParser& p)
{
    if (!p.at(TOK_VARNAME)) p.syntaxError();
    std::string name = p.tokenText();
    p.advance();
    return name;
}

}  // namespace joblang
