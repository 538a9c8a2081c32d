#include "interpreter/io_runs.h"

#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "io/logical_io.h"
#include "io/pulse_io.h"
#include "joblang/io_commands.h"
#include "joblang/job_text.h"
#include "jobs/robot_job.h"

namespace {

enum IoType { T_DOUT = 16, T_DIN = 17, T_AITOON = 18, T_AITOOFF = 19, T_AOUT = 20, T_AIN = 21, T_READ_DOUT = 97 };

constexpr int kAitoPeriodMs = 200;

// The UNTIL break taken instead of the instruction; true when the run is to return.
bool takeUntilBreak(IRunHost& h)
{
    JobRunState& rs = h.runState();
    if (!rs.untilTriggered.load()) return false;
    rs.untilCut = true;
    h.sendDoneMsgNoDelay(1);
    h.waitLineJumpComplete();
    return true;
}

int groupKindOf(int type, const std::string& prefix)
{
    if (type == T_DOUT || type == T_READ_DOUT) {
        if (prefix == "OGH#") return 1;
        if (prefix == "OG#") return 2;
    } else if (type == T_DIN) {
        if (prefix == "IGH#") return 1;
        if (prefix == "IG#") return 2;
    }
    return 0;
}

double variableValue(JobRun& run, const VarName& name)
{
    return (name.global ? run.globalVar(name) : run.localVar(name)).toDouble();
}

void storeVariable(JobRun& run, const VarName& name, double x)
{
    (name.global ? run.globalVar(name) : run.localVar(name)).assignDouble(x);
}

// The run ends: message to the pendant and the log, the job manager told to quit.
void failRun(IRunHost& h, const MessageRecord& record)
{
    interp::reportRunMessage(record);
    h.runState().quitJob = true;
}

bool startResetTask(const IoRunTimerArgs& args)
{
    auto* record = new IoRunTimerArgs(args);
    TaskInfo info = TaskInfos::IORunTimer;
    char name[48];
    std::snprintf(name, sizeof name, "IORunTimer%" PRIdPTR, reinterpret_cast<intptr_t>(record));
    info.name = name;
    if (createTask(info, ioRunTimerTask, record)) return true;
    delete record;
    return false;
}

// The analog mapping per robot: a generation number that each AITOON and AITOOFF raises, so
// that a mapping task ends at the next one (or at the run's end); and the live tasks.
std::array<std::atomic<unsigned>, MAX_ROBOT_NUM> g_aitoGeneration{};
std::array<std::atomic<int>, MAX_ROBOT_NUM> g_aitoTasks{};

struct AitoArgs {
    int robot;
    unsigned generation;
    int aiPort;
    int aoPort;
    double a, b, c;
};

void* aitoMappingTask(void* arg)
{
    std::unique_ptr<AitoArgs> m(static_cast<AitoArgs*>(arg));
    const size_t r = static_cast<size_t>(m->robot - 1);
    for (;;) {
        IRunHost* h = interp::runHost(m->robot);
        if (g_aitoGeneration[r].load() != m->generation || !h || h->runState().programRunStatus.load() == JOB_STOPPED)
            break;
        const double v = Ana_IO_Read_In(m->aiPort);
        if (v != -1) (void)Ana_IO_Out(m->aoPort, m->a * v * v + m->b * v + m->c);
        sleepMs(kAitoPeriodMs);
    }
    --g_aitoTasks[r];
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- DOUT, DIN, AOUT, AIN, READ_DOUT

IOCmdRun::IOCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* io = dynamic_cast<const IOCommand*>(&command)) {
        groupKind = groupKindOf(type, io->groupType);
        port = io->portId;
        valueFromVar = io->valueIsVariant;
        time = io->time;
        value = io->portValue;
        (void)variable.parse(io->varName);
    }
}

bool IOCmdRun::check(int robot, JobRun& run)
{
    if (type == T_DIN || type == T_AIN || type == T_READ_DOUT) valueFromVar = true;
    if (!valueFromVar || variable.isValid()) return true;
    interp::reportRunCode(run.mode_ == 1 ? MSG_BACKGROUND_UNKNOWN_VARIABLE : MSG_UNKNOWN_VARIABLE,
                          run.mode_ == 1 ? robot : 0);
    interp::reportCurrentLine(run);
    return false;
}

void IOCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    if (takeUntilBreak(*h)) return;
    if (mustReturn(*h)) return;
    const std::string varText = variable.toString();
    switch (type) {
    case T_DOUT: {
        log_i("robotJob", "机器人%d作业文件开始执行指令DOUT (type=%d,port=%d,value=%d,var=%s,time=%f)", robot,
              groupKind, port, joblang::truncToInt(value), varText.c_str(), time);
        const int v = joblang::truncToInt(valueFromVar ? variableValue(run, variable) : value);
        log_i("robotJob", "机器人%d作业文件DOUT指令输出的值为%d", robot, v);
        const int ok = groupKind == 0 ? Dig_IO_Out(port, v != 0 ? 1 : 0) : Dig_IO_Group_Out(groupKind, port, v);
        if (!ok) {
            failRun(*h, MessageRecord(MSG_IO_OUTPUT_FAILED, robot));
            return;
        }
        if (time != 0.0) {
            IoRunTimerArgs args;
            args.robot = robot;
            args.value = groupKind == 0 ? (v != 0 ? 1 : 0) : v;
            args.groupKind = groupKind;
            args.port = port;
            args.time = time;
            args.globalProgram = false;
            args.jobName = run.jobName_;
            if (!startResetTask(args)) log_e("robotJob", "机器人%d的DOUT定时复位任务创建失败", robot);
        }
        break;
    }
    case T_DIN: {
        log_i("robotJob", "机器人%d作业文件开始执行指令DIN (type=%d,port=%d,var=%s)", robot, groupKind, port,
              varText.c_str());
        int in = 0;
        const bool ok =
            groupKind == 0 ? (in = Dig_IO_Read_In(port)) != -1 : Dig_IO_Group_Read_In(groupKind, port, in) > 0;
        if (!ok) {
            // Only to the pendant.
            sendMsgToTeachBox(MessageRecord(MSG_DIN_NOT_READ, robot, port), false);
            h->runState().quitJob = true;
            return;
        }
        if (valueFromVar) storeVariable(run, variable, in);
        log_i("robotJob", "机器人%d作业文件DIN指令读取到的值为%d", robot, in);
        break;
    }
    case T_AOUT: {
        log_i("robotJob", "机器人%d作业文件开始执行指令AOUT (port=%d,value=%f,var=%s)", robot, port, value,
              varText.c_str());
        const double x = valueFromVar ? variableValue(run, variable) : value;
        log_i("robotJob", "机器人%d作业文件AOUT指令输出的值为%f", robot, x);
        if (!Ana_IO_Out(port, x)) {
            failRun(*h, MessageRecord(MSG_IO_OUTPUT_FAILED, robot));
            return;
        }
        break;
    }
    case T_AIN: {
        log_i("robotJob", "机器人%d作业文件开始执行指令AIN (port=%d,var=%s)", robot, port, varText.c_str());
        const double x = Ana_IO_Read_In(port);
        if (x == -1) {
            failRun(*h, MessageRecord(MSG_AIN_VALUE_NOT_READ, robot));
            return;
        }
        if (valueFromVar) storeVariable(run, variable, x);
        log_i("robotJob", "机器人%d作业文件AIN指令读取到的值为%f", robot, x);
        break;
    }
    case T_READ_DOUT: {
        log_i("robotJob", "机器人%d作业文件开始执行指令READ_DOUT (type=%d,port=%d,var=%s)", robot, groupKind, port,
              varText.c_str());
        int out = 0;
        const bool ok =
            groupKind == 0 ? (out = Dig_IO_Read_Out(port)) != -1 : Dig_IO_Group_Read_Out(groupKind, port, out) > 0;
        if (!ok) {
            failRun(*h, MessageRecord(MSG_DOUT_NOT_READ, robot, port));
            return;
        }
        if (valueFromVar) storeVariable(run, variable, out);
        log_i("robotJob", "机器人%d作业文件READDOUT指令读取到的值为%d", robot, out);
        break;
    }
    default: break;
    }
    interp::reportLinesDone(run, 1);
    run.advance();
}

void* ioRunTimerTask(void* arg)
{
    std::unique_ptr<IoRunTimerArgs> r(static_cast<IoRunTimerArgs*>(arg));
    if (r->globalProgram) {
        // Running time of the global program; a program stopped meanwhile leaves the output set.
        std::shared_ptr<RobotJob> job = getRobotJob(r->robot);
        if (!job || job->getPthreadStatus(true, r->jobName) == 0) return nullptr;
        job->waitGlobalPthread(r->time, r->jobName);
        if (job->getPthreadStatus(true, r->jobName) == 0) return nullptr;
    } else if (IRunHost* h = interp::runHost(r->robot)) {
        h->waitRunTime(r->time);
    }
    const int ok = r->groupKind == 0 ? Dig_IO_Out(r->port, r->value == 0 ? 1 : 0)
                                     : Dig_IO_Group_Out(r->groupKind, r->port, ~r->value);
    if (!ok) {
        interp::reportRunMessage(MessageRecord(MSG_IO_OUTPUT_FAILED, r->robot));
        if (IRunHost* h = interp::runHost(r->robot)) h->runState().quitJob = true;
    }
    return nullptr;
}

void IOCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    const bool logs = interp::logsBackground(run);
    const char* program = run.jobName_.c_str();
    const std::string varText = variable.toString();
    auto fail = [&](const MessageRecord& record, bool logged) {
        if (logged)
            interp::reportRunMessage(record);
        else
            sendMsgToTeachBox(record, false);
        if (!run.stopFlag_.load()) interp::endBackgroundProgram(run);
    };
    switch (type) {
    case T_DOUT: {
        if (logs)
            log_i("robotJob", "机器人%d后台程序%s开始执行指令DOUT (type=%d,port=%d,value=%d,var=%s)", robot, program,
                  groupKind, port, joblang::truncToInt(value), varText.c_str());
        const int v = joblang::truncToInt(valueFromVar ? variableValue(run, variable) : value);
        if (logs) log_i("robotJob", "机器人%d后台程序DOUT指令输出的值为%d", robot, v);
        const int ok = groupKind == 0 ? Dig_IO_Out(port, v != 0 ? 1 : 0) : Dig_IO_Group_Out(groupKind, port, v);
        if (!ok) return fail(MessageRecord(MSG_IO_OUTPUT_FAILED, robot), true);
        if (time != 0.0) {
            IoRunTimerArgs args;
            args.robot = robot;
            args.value = groupKind == 0 ? (v != 0 ? 1 : 0) : v;
            args.groupKind = groupKind;
            args.port = port;
            args.time = time;
            args.globalProgram = run.mode_ == 2;
            args.jobName = run.jobName_;
            if (!startResetTask(args)) log_e("robotJob", "机器人%d的DOUT定时复位任务创建失败", robot);
        }
        break;
    }
    case T_DIN: {
        if (logs)
            log_i("robotJob", "机器人%d后台程序%s开始执行指令DIN (type=%d,port=%d,var=%s)", robot, program, groupKind,
                  port, varText.c_str());
        int in = 0;
        const bool ok =
            groupKind == 0 ? (in = Dig_IO_Read_In(port)) != -1 : Dig_IO_Group_Read_In(groupKind, port, in) > 0;
        if (!ok) return fail(MessageRecord(MSG_DIN_NOT_READ, robot, port), false);
        if (valueFromVar) storeVariable(run, variable, in);
        if (logs) log_i("robotJob", "机器人%d后台程序DIN指令读取到的值为%d", robot, in);
        break;
    }
    case T_AOUT: {
        if (logs)
            log_i("robotJob", "机器人%d后台程序%s开始执行指令AOUT (port=%d,value=%f,var=%s)", robot, program, port,
                  value, varText.c_str());
        const double x = valueFromVar ? variableValue(run, variable) : value;
        if (logs) log_i("robotJob", "机器人%d后台程序AOUT指令输出的值为%f", robot, x);
        if (!Ana_IO_Out(port, x)) return fail(MessageRecord(MSG_IO_OUTPUT_FAILED, robot), true);
        break;
    }
    case T_AIN: {
        if (logs)
            log_i("robotJob", "机器人%d后台程序%s开始执行指令AIN (port=%d,var=%s)", robot, program, port,
                  varText.c_str());
        const double x = Ana_IO_Read_In(port);
        if (x == -1) return fail(MessageRecord(MSG_AIN_VALUE_NOT_READ, robot), true);
        if (valueFromVar) storeVariable(run, variable, x);
        if (logs) log_i("robotJob", "机器人%d后台程序AIN指令读取到的值为%f", robot, x);
        break;
    }
    case T_READ_DOUT: {
        if (logs)
            log_i("robotJob", "机器人%d后台程序%s开始执行指令READ_DOUT (type=%d,port=%d,var=%s)", robot, program,
                  groupKind, port, varText.c_str());
        int out = 0;
        const bool ok =
            groupKind == 0 ? (out = Dig_IO_Read_Out(port)) != -1 : Dig_IO_Group_Read_Out(groupKind, port, out) > 0;
        if (!ok) return fail(MessageRecord(MSG_DOUT_NOT_READ, robot, port), true);
        if (valueFromVar) storeVariable(run, variable, out);
        if (logs) log_i("robotJob", "机器人%d后台程序%s的READDOUT指令读取到的值为%d", robot, program, out);
        break;
    }
    default: break;
    }
    if (!run.stopFlag_.load()) run.advance();
}

// ---------------------------------------------------------------- PULSEOUT

PulseCmdRun::PulseCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* io = dynamic_cast<const IOCommand*>(&command)) {
        count = io->sum;
        frequency = io->rate;
    }
}

void PulseCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    if (takeUntilBreak(*h)) return;
    if (h->cancelRobotTask()) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令PULSEOUT (count=%d,freq=%d)", robot, count, frequency);
    IO_Pulse_Out(frequency, count);
    interp::reportLinesDone(run, 1);
    run.advance();
}

// ---------------------------------------------------------------- AITOON, AITOOFF

AITOCmdRun::AITOCmdRun(const Command& command) : CmdRun(command)
{
    const auto* aito = dynamic_cast<const AITOCommand*>(&command);
    if (aito && type == T_AITOON) {
        aiPort = aito->ain;
        aoPort = aito->aout;
        a = aito->para1;
        b = aito->para2;
        c = aito->para3;
    }
}

bool AITOCmdRun::check(int robot, JobRun& run)
{
    const int self = run.curEntry_.load();
    if (type == T_AITOON) {
        for (int i = self + 1; i < run.runSize(); ++i) {
            CmdRun* other = run.entry(i);
            if (!other || (other->type != T_AITOON && other->type != T_AITOOFF)) continue;
            if (other->type == T_AITOON) break;
            auto* off = dynamic_cast<AITOCmdRun*>(other);
            if (!off) break;
            partner = i;
            off->partner = self;
            return true;
        }
        interp::reportRunCode(MSG_AITO_MISSING_OFF, robot);
    } else {
        if (partner >= 0 || interp::inTeachMode(run)) return true;
        interp::reportRunCode(MSG_AITO_MISSING_ON, robot);
    }
    interp::reportLineAnyMode(run, self + 1);
    return false;
}

void AITOCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    if (takeUntilBreak(*h)) return;
    if (h->cancelRobotTask()) return;
    if (robot >= 1 && robot <= MAX_ROBOT_NUM) {
        const size_t r = static_cast<size_t>(robot - 1);
        const unsigned generation = ++g_aitoGeneration[r];
        if (type == T_AITOON) {
            log_i("robotJob", "机器人%d作业文件开始执行指令AITOON (ain=%d,aout=%d,a=%f,b=%f,c=%f)", robot, aiPort,
                  aoPort, a, b, c);
            auto* args = new AitoArgs{robot, generation, aiPort, aoPort, a, b, c};
            TaskInfo info{"AITOMapping" + std::to_string(robot), 80, 0x10000};
            ++g_aitoTasks[r];
            if (!createTask(info, aitoMappingTask, args)) {
                delete args;
                --g_aitoTasks[r];
            }
        } else {
            log_i("robotJob", "机器人%d作业文件开始执行指令AITOOFF", robot);
        }
    }
    interp::reportLinesDone(run, 1);
    run.advance();
}

namespace interp {

bool aitoMappingActive(int robot)
{
    return robot >= 1 && robot <= MAX_ROBOT_NUM && g_aitoTasks[static_cast<size_t>(robot - 1)].load() > 0;
}

void registerIoCmdRuns(void (*reg)(int, CmdRunFactory))
{
    const CmdRunFactory io = [](const Command& c) -> CmdRun* { return new IOCmdRun(c); };
    for (int id : {16, 17, 20, 21, 97}) reg(id, io);
    reg(22, [](const Command& c) -> CmdRun* { return new PulseCmdRun(c); });
    for (int id : {18, 19}) reg(id, [](const Command& c) -> CmdRun* { return new AITOCmdRun(c); });
}

}  // namespace interp
