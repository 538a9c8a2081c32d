/*
 * Parses job text by recursive descent into a ProgramJOB or a plain list of commands. One current
 * token, m_tok, is the whole look-ahead, and each helper that takes a token moves on to the next.
 * statement picks a parse function from a table by the kind of that token; these functions are
 * registered by the command families and call back into helpers such as expect, integer, clause
 * and condition. An error is first recorded with its place and then thrown as ParseFailure, which
 * parseFile and parseStatements turn into a result code.
 */
#include "joblang/job_parser.h"

#include <algorithm>
#include <cmath>

#include "joblang/command.h"
#include "joblang/command_condition.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"

namespace {

// Thrown inside a parse only; parseFile and parseStatements turn it into a result code.
struct ParseFailure {
    // Carries just the code; message, token and line are already in m_error when this is thrown.
    int result;
};

// Written only while the families register (inside ensureCommandFamilies' call_once).
joblang::StatementParser g_statementParsers[TOK_COUNT] = {};

int statementFamily(int kind)
{
    // A comment line starts with no keyword, so its family is named here instead of being looked
    // up.
    if (kind == TOK_COMMENT) return static_cast<int>(CommandFamily::MESSAGE);
    return joblang::jobKeywordFamily(kind);
}

int comparisonCode(int kind)
{
    switch (kind) {
    case KW_CMP_EQ: return 1;
    case KW_CMP_LT: return 2;
    case KW_CMP_GT: return 3;
    case KW_CMP_LE: return 4;
    case KW_CMP_GE: return 5;
    case KW_CMP_NE: return 6;
    // Tells condition that the token is no comparison; valid codes start at 1.
    default: return -1;
    }
}

// Operand kind and text prefix of DIN, AIN and READ_DOUT.
bool portOperand(int kind, int& operand, const char*& prefix)
{
    // On false both outputs stay unset, so a caller may read them only after true.
    switch (kind) {
    case KW_DIN:
        operand = CommandCondition::DIGITAL_IN;
        prefix = "DIN";
        return true;
    case KW_AIN:
        operand = CommandCondition::ANALOG_IN;
        prefix = "AIN";
        return true;
    case KW_READ_DOUT:
        operand = CommandCondition::DIGITAL_OUT_READBACK;
        prefix = "READ_DOUT";
        return true;
    default: return false;
    }
}

// A refused line is named by at most this many bytes of it.
constexpr size_t kLineTextMax = 200;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The line that holds the byte at offset (the last written line when offset is the end), as
// the number counted from 1 and its text.
void locateLine(std::string_view text, size_t offset, JobParseError& error)
{
    if (offset >= text.size()) {
        offset = text.size();
        while (offset > 0 && isBlank(text[offset - 1])) offset--;
        if (offset > 0) offset--;
    }
    size_t begin = offset;
    while (begin > 0 && text[begin - 1] != '\n') begin--;
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    // Files with CR LF line ends must not leave the CR in the reported text.
    if (end > begin && text[end - 1] == '\r') end--;
    if (end - begin > kLineTextMax) {
        // The cut makes end smaller than the text size, so text[end] can be read below. If a
        // three-byte character starts at byte 199, bytes 200 and 201 are continuation bytes; end
        // steps back to 199 and the character is left out whole.
        end = begin + kLineTextMax;
        // UTF-8 continuation bytes belong to the character before them.
        while (end > begin && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
    }
    // The line ends before begin are counted, so the first line has none and becomes 1.
    error.fileLine = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(begin), '\n')) + 1;
    error.lineText.assign(text.substr(begin, end - begin));
}

std::string portText(const char* prefix, int n)
{
    std::string out = prefix;
    joblang::appendJobInt(out, n);
    return out;
}

}  // namespace

namespace joblang {

void registerStatementParser(int tokenKind, StatementParser parse)
{
    // Kinds outside the table, and the end token, are ignored without a report. A second
    // registration for the same kind replaces the first.
    if (tokenKind > TOK_EOF && tokenKind < TOK_COUNT) g_statementParsers[tokenKind] = parse;
}

}  // namespace joblang

JobParser::JobParser(std::string_view text, PositionTable* positions)
    : m_text(text), m_scanner(text.data(), text.size()), m_positions(positions)
{
    // Fills the statement table before the first lookup. positions may be null: lookupPosition
    // then finds nothing until parseFile sets the program's own table.
    joblang::ensureCommandFamilies();
}

JobParser::~JobParser() = default;

void JobParser::recordError(const char* message)
{
    m_error.line = lineNo();
    m_error.token = tokenText();
    m_error.message = message;
    const char* at = m_tok.text.data();
    // The token's text normally points into the job text, so subtracting the pointers gives its
    // offset. At the end token, or when the text lies elsewhere, the error is placed at the last
    // written line.
    const bool inText = m_tok.kind != TOK_EOF && at && at >= m_text.data() && at < m_text.data() + m_text.size();
    locateLine(m_text, inText ? static_cast<size_t>(at - m_text.data()) : m_text.size(), m_error);
}

void JobParser::recordMemoryExhausted()
{
    // Recording copies strings and may run out of memory itself; then just the line number is
    // kept, and no second exception leaves the handler.
    try {
        recordError("memory exhausted");
    } catch (const std::bad_alloc&) {
        m_error.line = lineNo();
    }
}

void JobParser::fail(int result, const char* message)
{
    // Must come before the throw, while m_tok still is the token that was refused. As fail does
    // not return, callers need no return after it.
    recordError(message);
    throw ParseFailure{result};
}

void JobParser::syntaxError() { fail(PARSE_SYNTAX_ERROR, "syntax error"); }

bool JobParser::accept(int k)
{
    // For optional tokens: a mismatch consumes nothing and is no error, unlike in expect.
    if (m_tok.kind != k) return false;
    advance();
    return true;
}

void JobParser::expect(int k)
{
    if (m_tok.kind != k) syntaxError();
    advance();
}

int JobParser::integer()
{
    if (m_tok.kind != TOK_INTEGER) syntaxError();
    // Copied first, because advance overwrites the token.
    int v = m_tok.ival;
    advance();
    return v;
}

double JobParser::number()
{
    double v;
    if (m_tok.kind == TOK_INTEGER) {
        // An integer is accepted wherever a real is, so a clause "T = 2" gives 2.0.
        v = m_tok.ival;
    } else if (m_tok.kind == TOK_REAL) {
        // A real too large for a double would be written back as "inf", which never reads.
        if (!std::isfinite(m_tok.dval)) syntaxError();
        v = m_tok.dval;
    } else {
        syntaxError();
    }
    advance();
    return v;
}

double JobParser::clause(int keyword)
{
    expect(keyword);
    expect(KW_EQ);
    return number();
}

uint32_t JobParser::positionRef()
{
    if (m_tok.kind != TOK_POSLETTER) syntaxError();
    // The letter and the number are two tokens, so the letter has to be saved before moving on to
    // the number.
    char letter = m_tok.cval;
    advance();
    // The key has 16 bits for the number; a larger one would alias another position.
    if (m_tok.kind != TOK_INTEGER || m_tok.ival < 0 || m_tok.ival > static_cast<int>(joblang::kMaxPositionNumber))
        syntaxError();
    uint32_t number = static_cast<uint32_t>(m_tok.ival);
    advance();
    return joblang::makePositionKey(letter, number);
}

std::string JobParser::name()
{
    // Returns the text without its brackets, one character at each end for a bracket name and two
    // for a wide one: "[AB]" has size 4 and gives the 2 characters from index 1. The token is not
    // consumed, so the caller must advance.
    std::string_view t = m_tok.text;
    std::string inner;
    if (m_tok.kind == TOK_BRACKETNAME)
        inner.assign(t.substr(1, t.size() - 2));
    else if (m_tok.kind == TOK_WIDENAME)
        inner.assign(t.substr(2, t.size() - 4));
    else
        syntaxError();
    return inner;
}

std::string JobParser::jobName()
{
    // name leaves the token in place, so a refused name is still the current token when the error
    // is recorded; advance follows only after the check.
    std::string inner = name();
    // The name becomes a file name in the job folder; it must not lead out of it.
    if (!joblang::isSafeJobName(inner)) fail(PARSE_UNSAFE_NAME, "job name outside the job folder");
    advance();
    return inner;
}

std::unique_ptr<CommandCondition> JobParser::condition()
{
    // Reads "(", a left operand and then comparison and right operand. The closing parenthesis is
    // taken together with the right operand, not by a check at the end.
    expect(KW_LPAREN);
    auto cond = std::make_unique<CommandCondition>();
    int operand;
    const char* prefix;
    if (m_tok.kind == TOK_VARNAME) {
        cond->key = tokenText();
        int k = CommandCondition::varOperandKind(cond->key);
        // A name that varOperandKind does not know keeps the default keyType; its text is stored
        // all the same.
        if (k >= 0) cond->keyType = k;
        advance();
    } else if (portOperand(m_tok.kind, operand, prefix)) {
        advance();
        int n = integer();
        cond->keyType = operand;
        cond->inNumLeft = n;
        cond->key = portText(prefix, n);
    } else {
        syntaxError();
    }
    // Each item overwrites what earlier ones wrote; the condition ends at the first token
    // that begins no item.
    for (;;) {
        // With I1 compared for equality to 5, the first pass sets logicType 1, the second takes 5
        // and ")" and stores "5" as a constant, and the third meets a token that begins no item
        // and stops.
        int cmp = comparisonCode(m_tok.kind);
        if (cmp >= 0) {
            advance();
            cond->logicType = cmp;
            // A port is recognised as right operand only directly after a comparison. DIN, AIN and
            // READ_DOUT also begin instructions, so elsewhere such a token ends the condition and
            // is left for the next statement.
            if (portOperand(m_tok.kind, operand, prefix)) {
                advance();
                int n = integer();
                expect(KW_RPAREN);
                cond->desType = operand;
                cond->inNumRight = n;
                cond->desValue = portText(prefix, n);
            }
            continue;
        }
        if (m_tok.kind == TOK_VARNAME) {
            // Copied before advance, since the token text is replaced by the next token.
            std::string value = tokenText();
            advance();
            expect(KW_RPAREN);
            int k = CommandCondition::varOperandKind(value);
            if (k >= 0) cond->desType = k;
            cond->desValue = std::move(value);
            continue;
        }
        if (m_tok.kind == TOK_INTEGER) {
            int v = m_tok.ival;
            advance();
            expect(KW_RPAREN);
            // appendJobInt adds to the string, so the text left by an earlier item has to go
            // first.
            cond->desValue.clear();
            joblang::appendJobInt(cond->desValue, v);
            cond->desType = CommandCondition::CONSTANT;
            continue;
        }
        if (m_tok.kind == TOK_REAL) {
            // Read through number so that a real too large for a double is refused here too.
            double v = number();
            expect(KW_RPAREN);
            cond->desValue = joblang::formatJobNumber(v);
            cond->desType = CommandCondition::CONSTANT;
            continue;
        }
        break;
    }
    return cond;
}

RobotPos* JobParser::lookupPosition(uint32_t key) const { return m_positions ? m_positions->findKey(key) : nullptr; }

std::unique_ptr<Command> JobParser::statement()
{
    // The keyword is still the current token when the parse function is called; each function has
    // to step over it itself.
    joblang::StatementParser parse = g_statementParsers[m_tok.kind];
    if (!parse) {
        // A known instruction without a registered parse function is reported as unsupported,
        // anything else as a syntax error, so that the caller can tell the two apart.
        if (statementFamily(m_tok.kind) != static_cast<int>(CommandFamily::NONE))
            fail(PARSE_UNSUPPORTED, "instruction not supported");
        syntaxError();
    }
    std::unique_ptr<Command> command = parse(*this);
    while (accept(KW_DISABLE)) command->logout = true;
    // Stored once the token after the statement has been read, as the line counter then is.
    command->line = lineNo();
    return command;
}

void JobParser::positionLine(ProgramJOB& program)
{
    // Saved before positionRef consumes it; the record and the table both need the letter later.
    char letter = m_tok.cval;
    uint32_t key = positionRef();
    expect(KW_EQ);
    auto pos = std::make_unique<RobotPos>();
    pos->key = key;
    pos->ctype = letter;
    for (;;) {
        // A record holds 21 values; a longer line is refused rather than cut.
        if (pos->valueCount >= kRobotPosValues) syntaxError();
        // At least one value is required. The count is checked before each read, so 21 values fill
        // the record and a comma after the last of them leads to a syntax error.
        pos->data[pos->valueCount++] = number();
        if (!accept(KW_COMMA)) break;
    }
    // The table takes the record only when it stores it ("G" and duplicates it does not).
    if (letter != 'G' && program.addPos(letter, static_cast<int>(joblang::positionKeyNumber(key)), pos.get()) == 1)
        (void)pos.release();  // the table owns it now
}

void JobParser::variableLine(ProgramJOB& program)
{
    // Decides below which kind of value the line must have; the keyword itself is consumed next.
    int k = m_tok.kind;
    advance();
    if (m_tok.kind != TOK_VARNAME) syntaxError();
    std::string var = tokenText();
    advance();
    expect(KW_EQ);
    if (k == KW_INTV) {
        program.setIntVar(var, integer());
    } else if (k == KW_BOOLV) {
        // Only 1 means true; 0 and any other integer give false.
        program.setBoolVar(var, integer() == 1);
    } else {
        // A float variable needs a real, so "3" is refused although number would take it.
        // jobFileText writes four decimals, 3.0000, which keeps its own output readable here.
        if (m_tok.kind != TOK_REAL) syntaxError();
        program.setFloatVar(var, number());
    }
}

int JobParser::parseFile(ProgramJOB& program)
{
    // Set before the first token is read, so that statements can look up the positions this same
    // file defines.
    m_positions = &program.getPositionTable();
    try {
        // Loads the first token. The sections then follow in fixed order: positions, variables,
        // robot header, version, instructions. Each may be missing, but one out of its place falls
        // through to statement and is refused there unless it begins an instruction.
        advance();
        while (m_tok.kind == TOK_POSLETTER) positionLine(program);
        while (m_tok.kind == KW_INTV || m_tok.kind == KW_FLOATV || m_tok.kind == KW_BOOLV) variableLine(program);
        // The two header lines may come in either order or repeatedly; the last value of each
        // wins.
        while (m_tok.kind == KW_ROBOTTYPE || m_tok.kind == KW_DOUBLEROBOT) {
            int k = m_tok.kind;
            advance();
            expect(KW_EQ);
            if (m_tok.kind != TOK_BRACKETNAME) syntaxError();
            std::string value = name();
            advance();
            if (k == KW_ROBOTTYPE)
                program.setCmdRobotType(value);
            else
                program.setCmdRobotWetherDB(value);
        }
        while (m_tok.kind == KW_PROVERSION) {
            advance();
            expect(KW_EQ);
            if (m_tok.kind != TOK_VERSION) syntaxError();
            // Takes off the brackets around the version.
            std::string version(m_tok.text.substr(1, m_tok.text.size() - 2));
            advance();
            program.setProVersion(version);
            joblang::jobConsole("proVersion =%s\n", version.c_str());
        }
        // Has to be taken here, before the first statement moves the line counter on.
        program.instructionStartLine = lineNo() + 1;
        auto& list = program.getCommandList();
        while (m_tok.kind != TOK_EOF) list.push_back(statement());
    } catch (const ParseFailure& failure) {
        // The program keeps what was read up to the error, so a caller must not use it after a
        // failure.
        return failure.result;
    } catch (const std::bad_alloc&) {
        recordMemoryExhausted();
        return PARSE_MEMORY_EXHAUSTED;
    }
    joblang::jobConsole("\n======Program analyse finished[4].======\n");
    return PARSE_OK;
}

int JobParser::parseStatements(std::vector<std::unique_ptr<Command>>& out)
{
    try {
        // Expects instructions from the first token on; there are no header, position or variable
        // lines here. Commands are appended to out, which is not cleared, and those before a bad
        // statement stay in it after a failure.
        advance();
        while (m_tok.kind != TOK_EOF) out.push_back(statement());
    } catch (const ParseFailure& failure) {
        return failure.result;
    } catch (const std::bad_alloc&) {
        recordMemoryExhausted();
        return PARSE_MEMORY_EXHAUSTED;
    }
    return PARSE_OK;
}

namespace joblang {

int parseJobText(std::string_view text, std::unique_ptr<ProgramJOB>& program, JobParseError* error)
{
    // Built apart and handed over only on success, so the caller's program is untouched when the
    // text is refused and the partial one is freed.
    auto result = std::make_unique<ProgramJOB>();
    JobParser parser(text, nullptr);
    int rc = parser.parseFile(*result);
    if (rc != PARSE_OK) {
        // Copied out because the parser that holds the error ends with this function; error may be
        // null.
        if (error) *error = parser.error();
        return rc;
    }
    program = std::move(result);
    return PARSE_OK;
}

int parseStatementText(std::string_view text, std::vector<std::unique_ptr<Command>>& out, JobParseError* error)
{
    JobParser parser(text, nullptr);
    // Parses straight into the caller's list, so unlike parseJobText a failure can leave new
    // entries in it.
    int rc = parser.parseStatements(out);
    if (rc != PARSE_OK && error) *error = parser.error();
    return rc;
}

}  // namespace joblang
