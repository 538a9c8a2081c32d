#include "interpreter/message_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/text_util.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/message_commands.h"

namespace {

constexpr size_t kPieceBuffer = 1024;
// The width and precision a template may ask for. A wider field than the cut text cannot
// show; a precision past what any double has to say spells out noise, and the C library
// builds those digits on the calling task's stack (a background program's too).
constexpr unsigned kMaxFieldWidth = kPieceBuffer - 1;
constexpr unsigned kMaxPrecision = 64;

bool isKindLetter(char c) { return c == 'A' || c == 'B' || c == 'I' || c == 'D'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Steps 4 to 8 of a reference piece (it starts with "$").
bool referencePiece(const std::string& piece, MsgTemplatePiece& out)
{
    size_t p = std::string::npos;
    for (size_t i = 1; i < piece.size(); ++i) {
        if (isKindLetter(piece[i]) || (piece[i] == 'G' && i + 1 < piece.size() && isKindLetter(piece[i + 1]))) {
            p = i;
            break;
        }
    }
    if (p == std::string::npos) return false;
    const std::string id = piece.substr(p, piece[p] == 'G' ? 5 : 4);
    if (id.size() < 4) return false;
    const bool isDouble = id[0] == 'D' || id[1] == 'D';
    const std::string spec = piece.substr(1, p - 1);
    std::string format;
    if (spec.empty()) {
        format = isDouble ? "%f" : "%d";
    } else {
        const char c = spec.back();
        std::string conversion;
        if (c == 'x' || c == 'X') {
            if (isDouble) return false;
            conversion = std::string(1, c);
        } else if (isDigit(c) || c == '.') {
            conversion = std::string(1, c) + (isDouble ? "f" : "d");
        } else {
            return false;
        }
        const std::string flags = spec.substr(0, spec.size() - 1);
        if (!flags.empty()) {
            if (!(flags[0] == '.' || flags[0] == '-' || isDigit(flags[0]))) return false;
            for (size_t i = 1; i < flags.size(); ++i)
                if (!isDigit(flags[i]) && flags[i] != '.') return false;
        }
        format = "%" + flags + conversion;
        size_t dots = 0;
        for (char f : format) dots += f == '.' ? 1 : 0;
        if (dots > 1) return false;
    }
    std::string rest;
    for (char r : piece.substr(p + id.size())) {
        rest += r;
        if (r == '%') rest += '%';
    }
    out.name = id;
    out.text = format + rest;
    return true;
}

// The message of a check by run mode; the line shown in a job.
bool refuse(int robot, JobRun& run, int jobCode, int bgCode)
{
    interp::reportRunCode(interp::runModeCode(run, jobCode, bgCode), robot);
    interp::reportCurrentLine(run);
    return false;
}

// The digits from at on as a number no larger than most; at moves past them.
std::string boundedNumber(const std::string& text, size_t& at, unsigned most)
{
    unsigned value = 0;
    const size_t from = at;
    for (; at < text.size() && isDigit(text[at]); ++at)
        value = std::min(most, value * 10 + static_cast<unsigned>(text[at] - '0'));
    return at == from ? std::string() : std::to_string(value);
}

// A piece's format ("%", "-", zeros, width, "." precision, conversion) with its width and
// precision held to their bounds.
std::string boundedFormat(const std::string& format)
{
    size_t at = 1;
    std::string out = "%";
    while (at < format.size() && (format[at] == '-' || format[at] == '0')) out += format[at++];
    out += boundedNumber(format, at, kMaxFieldWidth);
    if (at < format.size() && format[at] == '.') {
        ++at;
        out += "." + boundedNumber(format, at, kMaxPrecision);
    }
    return out + format.substr(at);
}

}  // namespace

int parseMsgTemplate(const std::string& text, std::vector<MsgTemplatePiece>& pieces)
{
    pieces.clear();
    size_t i = 0;
    while (i < text.size()) {
        std::string piece;
        if (text.compare(i, 2, "$$") == 0) {
            piece = "$$";
            i += 2;
        } else {
            size_t next = text.find('$', i + 1);
            if (next == std::string::npos) next = text.size();
            piece = text.substr(i, next - i);
            i = next;
        }
        if (piece == "$") return 0;
        if (piece == "$$") {
            pieces.push_back({"", "$"});
        } else if (piece.find('$') == std::string::npos) {
            pieces.push_back({"", piece});
        } else {
            MsgTemplatePiece ref;
            if (!referencePiece(piece, ref)) return 0;
            pieces.push_back(std::move(ref));
        }
    }
    return 1;
}

std::string formatMsgPiece(const std::string& text, double value)
{
    // "%", flags of digits, "." and "-", one conversion.
    size_t end = 1;
    while (end < text.size() && (isDigit(text[end]) || text[end] == '.' || text[end] == '-')) ++end;
    if (text.empty() || text[0] != '%' || end >= text.size() || end > 24) return text;
    const char conversion = text[end];
    const std::string format = boundedFormat(text.substr(0, end + 1));
    char buf[kPieceBuffer];
    int n = -1;
    if (conversion == 'f') {
        n = std::snprintf(buf, sizeof buf, format.c_str(), value);
    } else if (conversion == 'd' || conversion == 'x' || conversion == 'X') {
        const int v =
            std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0 ? static_cast<int>(value) : 0;
        if (conversion == 'd')
            n = std::snprintf(buf, sizeof buf, format.c_str(), v);
        else
            n = std::snprintf(buf, sizeof buf, format.c_str(), static_cast<unsigned>(v));
    } else {
        return text;
    }
    std::string out = n < 0 ? std::string() : std::string(buf);
    // The literal text after the conversion, "%%" back to "%".
    for (size_t i = end + 1; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

PRINTCmdRun::PRINTCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* p = dynamic_cast<const PRINTMSGCommand*>(&command)) text = p->printChar;
}

bool PRINTCmdRun::check(int robot, JobRun& run)
{
    if (text.empty()) return refuse(robot, run, MSG_PRINT_TEXT_EMPTY, MSG_BACKGROUND_PRINT_TEXT_EMPTY);
    parts.clear();
    std::vector<MsgTemplatePiece> pieces;
    if (!parseMsgTemplate(textutil::unescapeString(text), pieces))
        return refuse(robot, run, MSG_PRINT_TEXT_FORMAT, MSG_BACKGROUND_PRINT_TEXT_FORMAT);
    for (const MsgTemplatePiece& piece : pieces) {
        Part part{piece.text, VarName()};
        if (!piece.name.empty() && (!part.variable.parse(piece.name) || !part.variable.isValid()))
            return refuse(robot, run, MSG_PRINT_TEXT_EMPTY, MSG_BACKGROUND_PRINT_TEXT_EMPTY);
        parts.push_back(std::move(part));
    }
    return true;
}

std::string PRINTCmdRun::buildText(JobRun& run) const
{
    std::string out;
    for (const Part& part : parts) {
        if (part.variable.kind == 0)
            out += part.text;
        else
            out += formatMsgPiece(part.text, interp::readVariable(run, part.variable));
    }
    return out;
}

void PRINTCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令PRINT", robot);
    const std::string shown = buildText(run);
    MessageRecord record;
    record.setMsg(MSG_PRINT_TEXT, robot);
    formatMessage(record.text, record.text, shown.c_str());
    sendMsgToTeachBox(record, false);
    interp::reportLinesDone(run, 1);
    run.advance();
}

void PRINTCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    if (interp::logsBackground(run))
        log_i("robotJob", "机器人%d后台程序%s开始执行指令PRINT", robot, run.jobName_.c_str());
    const std::string shown = buildText(run);
    MessageRecord record;
    record.setMsg(MSG_PRINT_TEXT, robot);
    formatMessage(record.text, record.text, shown.c_str());
    sendMsgToTeachBox(record, false);
    run.advance();
}

namespace interp {

namespace {

CmdRun* makePrint(const Command& command) { return new PRINTCmdRun(command); }

}  // namespace

void registerMessageCmdRuns(void (*reg)(int, CmdRunFactory)) { reg(118, makePrint); }

}  // namespace interp
