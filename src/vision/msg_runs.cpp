// The message channel instructions of jobs and background programs: OPENMSG, CLOSEMSG,
// MSG_CONN_ST, PARSEMSG and SENDMSG, and READCOMM's Ethernet source.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/util/text_util.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/message_runs.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/message_commands.h"
#include "joblang/var_value.h"
#include "robot/process_hooks.h"
#include "vision/msg_channel.h"
#include "vision/vision_runs.h"

namespace VisionSpace {

namespace {

constexpr int T_SENDMSG = 92;
constexpr int T_MSG_CONN_ST = 93;
constexpr int T_PARSEMSG = 94;
constexpr int T_OPENMSG = 113;
constexpr int T_CLOSEMSG = 114;
constexpr int KIND_BOOL = 1;
constexpr int MAX_FORMAT_DIGITS = 3;

bool refuseLine(int robot, JobRun& run, int jobCode, int bgCode)
{
    interp::reportRunCode(interp::runModeCode(run, jobCode, bgCode), robot);
    interp::reportCurrentLine(run);
    return false;
}

std::shared_ptr<TCPCommunication> connectedChannel(int robot, int channel)
{
    std::shared_ptr<TCPCommunication> c = TCPCommunication::getInstance(robot, channel);
    return c && c->m_linkState.load() == 2 ? c : nullptr;
}

void logNotConnected(int robot, int channel)
{
    log_e("msgComm", "%s", ("机器人" + std::to_string(robot) + "通讯" + std::to_string(channel) + "未连接！").c_str());
}

// Moves on after a job line, or after a background program's.
void finish(JobRun& run, bool background)
{
    if (!background) interp::reportLinesDone(run, 1);
    run.advance();
}

// A line that does its work at once and moves on, in a job as in a background program.
class ImmediateMsgRun : public CmdRun {
public:
    using CmdRun::CmdRun;
    void run(int robot, JobRun& run) override
    {
        IRunHost* h = run.host();
        if (!h || !interp::shortPrologue(*h)) return;
        execute(robot, run);
        finish(run, false);
    }
    void pthreadRun(int robot, JobRun& run) override
    {
        if (run.stopFlag_.load()) return;
        execute(robot, run);
        finish(run, true);
    }

protected:
    virtual void execute(int robot, JobRun& run) const = 0;
};

class MSGOPCmdRun : public ImmediateMsgRun {
public:
    explicit MSGOPCmdRun(const Command& command) : ImmediateMsgRun(command)
    {
        if (const auto* c = dynamic_cast<const OPENCLOSEMSGCommand*>(&command)) channel = c->id;
    }
    bool check(int, JobRun&) override { return true; }

private:
    void execute(int robot, JobRun&) const override
    {
        const bool open = type == T_OPENMSG;
        log_i(
            "robotJob",
            open ? "机器人%d作业文件开始执行指令OPENMSG (craft=%d)" : "机器人%d作业文件开始执行指令CLOSEMSG (craft=%d)",
            robot, channel);
        std::shared_ptr<TCPCommunication> c = TCPCommunication::getInstance(robot, channel);
        if (!c) {
            log_i("robotJob", "网络通讯%d对象创建失败", channel);
        } else {
            c->m_silent = true;
            if (open)
                c->openConnection();
            else
                c->closeConnection(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int channel = 1;
};

class MsgsCmdRun : public ImmediateMsgRun {
public:
    explicit MsgsCmdRun(const Command& command) : ImmediateMsgRun(command)
    {
        if (const auto* c = dynamic_cast<const MSG_CONN_STCommand*>(&command)) {
            varType = c->varType;
            channel = c->id;
            valueName.parse(c->valueName);
        }
    }
    bool check(int robot, JobRun& run) override
    {
        if (valueName.isValid() && valueName.kind == KIND_BOOL) return true;
        if (valueName.isValid()) {
            interp::reportRunCode(0x166b, robot);
            interp::reportCurrentLine(run);
            return false;
        }
        return refuseLine(robot, run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE);
    }

private:
    void execute(int robot, JobRun& run) const override
    {
        log_i("robotJob", "机器人%d开始执行指令MSG_CONN_ST(craft=%d,varName=%s,type=%d)", robot, channel,
              valueName.toString().c_str(), varType);
        interp::writeVariable(run, valueName, connectedChannel(robot, channel) ? 1.0 : 0.0);
    }
    int varType = 0;
    int channel = 1;
    VarName valueName;
};

class ParseMsgCmdRun : public ImmediateMsgRun {
public:
    explicit ParseMsgCmdRun(const Command& command) : ImmediateMsgRun(command)
    {
        if (const auto* c = dynamic_cast<const PARSEMSGCommand*>(&command)) {
            channel = c->id;
            clearCache = c->clearCache != 0;
            first.parse(c->explainValue);
        }
    }
    bool check(int robot, JobRun& run) override
    {
        if (first.isValid()) return true;
        return refuseLine(robot, run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE);
    }

private:
    void execute(int robot, JobRun&) const override
    {
        log_i("robotJob", "机器人%d作业文件开始执行指令PARSEMSG(m_craft=%d)", robot, channel);
        if (std::shared_ptr<TCPCommunication> c = connectedChannel(robot, channel))
            c->parseMsgToNum(first, clearCache ? 1 : 0);
        else
            logNotConnected(robot, channel);
    }
    int channel = 1;
    bool clearCache = false;
    VarName first;
};

// A format's width and precision: at most three digits each.
bool shortFormat(const std::string& text)
{
    int digits = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++digits > MAX_FORMAT_DIGITS) return false;
        } else if (c == '.' || c == '-') {
            digits = 0;
        } else {
            break;
        }
    }
    return true;
}

class SendCmdRun : public CmdRun {
public:
    explicit SendCmdRun(const Command& command) : CmdRun(command)
    {
        if (const auto* c = dynamic_cast<const SENDMSGCommand*>(&command)) {
            channel = c->id;
            text = c->sendChar;
        }
    }
    bool check(int robot, JobRun& run) override
    {
        if (text.empty()) return refuseLine(robot, run, MSG_PRINT_TEXT_EMPTY, MSG_BACKGROUND_PRINT_TEXT_EMPTY);
        parts.clear();
        std::vector<MsgTemplatePiece> pieces;
        if (!parseMsgTemplate(textutil::unescapeString(text), pieces))
            return refuseLine(robot, run, MSG_PRINT_TEXT_FORMAT, MSG_BACKGROUND_PRINT_TEXT_FORMAT);
        for (const MsgTemplatePiece& piece : pieces) {
            PRINTCmdRun::Part part{piece.text, VarName()};
            if (!piece.name.empty()) {
                if (!part.variable.parse(piece.name) || !part.variable.isValid())
                    return refuseLine(robot, run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE);
                if (!shortFormat(piece.text))
                    return refuseLine(robot, run, MSG_PRINT_TEXT_FORMAT, MSG_BACKGROUND_PRINT_TEXT_FORMAT);
            }
            parts.push_back(std::move(part));
        }
        return true;
    }
    void run(int robot, JobRun& run) override
    {
        IRunHost* h = run.host();
        if (!h || !interp::shortPrologue(*h)) return;
        log_i("robotJob", "机器人%d作业文件开始执行指令SENDMSG (craft=%d)", robot, channel);
        if (!connectedChannel(robot, channel)) {
            logNotConnected(robot, channel);
            finish(run, false);
            return;
        }
        const std::string message = buildText(run);
        if (interp::runHeld(*h)) return;
        if (std::shared_ptr<TCPCommunication> c = TCPCommunication::getInstance(robot, channel)) c->sendMsg(message);
        finish(run, false);
    }
    void pthreadRun(int robot, JobRun& run) override
    {
        if (run.stopFlag_.load()) return;
        if (std::shared_ptr<TCPCommunication> c = connectedChannel(robot, channel))
            c->sendMsg(buildText(run));
        else
            logNotConnected(robot, channel);
        finish(run, true);
    }

private:
    std::string buildText(JobRun& run) const
    {
        std::string out;
        for (const PRINTCmdRun::Part& part : parts)
            out += part.variable.kind == 0 ? part.text
                                           : formatMsgPiece(part.text, interp::readVariable(run, part.variable));
        return out;
    }
    int channel = 1;
    std::string text;
    std::vector<PRINTCmdRun::Part> parts;
};

}  // namespace

void registerMessageRuns()
{
    interp::registerCmdRun(T_OPENMSG, interp::make<MSGOPCmdRun>);
    interp::registerCmdRun(T_CLOSEMSG, interp::make<MSGOPCmdRun>);
    interp::registerCmdRun(T_MSG_CONN_ST, interp::make<MsgsCmdRun>);
    interp::registerCmdRun(T_PARSEMSG, interp::make<ParseMsgCmdRun>);
    interp::registerCmdRun(T_SENDMSG, interp::make<SendCmdRun>);
}

}  // namespace VisionSpace
