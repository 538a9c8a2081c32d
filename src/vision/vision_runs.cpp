// The camera instructions of jobs and background programs.
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/var_value.h"
#include "joblang/vision_commands.h"
#include "vision/vision.h"
#include "vision/vision_runs.h"

namespace VisionSpace {

namespace {

// The six numbers must stay consecutive and in this order: registerVisionRuns loops from the first
// to the last, and logStart uses the distance from the first as an index into its name table.
constexpr int T_VISION_RUN = 77;
constexpr int T_VISION_TRG = 78;
constexpr int T_VISION_POSNUM = 79;
constexpr int T_VISION_POS = 80;
constexpr int T_VISION_CLEAR = 81;
constexpr int T_VISION_END = 82;

// One class serves all six camera instructions, and the inherited type decides what each object
// does. check pairs a VISION_RUN with its VISION_END. run and pthreadRun then both go through
// execute, for a job and a background program respectively, and differ in how they treat its
// result.
class VisionCmdRun : public CmdRun {
public:
    explicit VisionCmdRun(const Command& command) : CmdRun(command)
    {
        // The cast is unchecked, so this class may only be registered for instruction types whose
        // command really is a VisionCommand.
        const auto& c = static_cast<const VisionCommand&>(command);
        visionNum = c.ID;
        if (type == T_VISION_POS) posName = interp::makePositionName(static_cast<uint32_t>(c.m_positionId));
        if (type == T_VISION_POSNUM) countVar.parse(c.M_STRPOSNUM);
    }

    // A VISION_RUN searches forward for the VISION_END of its own number and writes the partner
    // index into both objects. With RUN 1, RUN 2, END 1 at indices 0 to 2, the first skips index 1
    // because the number differs, then stores 2 in itself and 0 in the END. A second RUN of the
    // same number before the END breaks off the search and fails the check.
    bool check(int robot, JobRun& run) override
    {
        if (type != T_VISION_RUN && type != T_VISION_END) return true;
        int self = -1;
        for (int i = 0; i < run.runSize(); ++i)
            if (run.entry(i) == this) self = i;
        if (type == T_VISION_RUN) {
            for (int i = self + 1; i < run.runSize(); ++i) {
                auto* other = dynamic_cast<VisionCmdRun*>(run.entry(i));
                if (!other || other->visionNum != visionNum) continue;
                if (other->type == T_VISION_END) {
                    partner = i;
                    other->partner = self;
                    return true;
                }
                if (other->type == T_VISION_RUN) break;
            }
            interp::reportRunMessage(MessageRecord(0x4371, robot, visionNum));
            return false;
        }
        // A VISION_END does not search by itself: it depends on the check of its VISION_RUN having
        // run before. In teach mode an unpaired END passes.
        if (partner < 0 && !interp::inTeachMode(run)) {
            interp::reportRunMessage(MessageRecord(0x4372, robot, visionNum));
            return false;
        }
        return true;
    }

    void run(int robot, JobRun& run) override
    {
        IRunHost* h = run.host();
        if (!h || !interp::shortPrologue(*h)) return;
        // Without advance the job stays on this instruction, which is how a foreground trigger
        // gets repeated.
        if (!execute(robot, run, false)) return;
        interp::reportLinesDone(run, 1);
        run.advance();
    }

    // The result of execute is not used here: a background program moves on after a failed
    // instruction too, and fatal cases end it through quitJob. The flag is read again afterwards
    // so that a stop during the instruction leaves the position unchanged.
    void pthreadRun(int robot, JobRun& run) override
    {
        if (run.stopFlag_.load()) return;
        execute(robot, run, true);
        if (!run.stopFlag_.load()) run.advance();
    }

private:
    // False: the run stops here (error stop, or a trigger to repeat).
    bool execute(int robot, JobRun& run, bool background)
    {
        const unsigned r = static_cast<unsigned>(robot - 1);
        const unsigned v = static_cast<unsigned>(visionNum - 1);
        logStart(robot, run, background);
        // Returns what execute shall return when there is no camera object. A failed VISION_RUN or
        // a VISION_END only reports and lets the program go on. For the others a background
        // program is told to quit, while a job fails with the record and stays on the line.
        const auto missing = [&](int code) {
            MessageRecord record(code, robot);
            if (code == 0x4373 || type == T_VISION_END) {
                interp::reportRunMessage(record);
                return true;
            }
            if (background) {
                interp::reportRunMessage(record);
                if (IRunHost* h = run.host()) h->runState().quitJob = true;
                return true;
            }
            interp::failRunWith(run, record);
            return false;
        };
        if (type == T_VISION_RUN) {
            std::shared_ptr<Vision> link = createVisionObj(r, v);
            if (!link) return missing(0x4373);
            link->m_tryPhotoMode = 0;
            link->initVision();
            // Forgets the count variable of an earlier session, so updateCount writes nothing
            // until a VISION_POSNUM names one again.
            link->m_posNumVar.clear();
            return true;
        }
        std::shared_ptr<Vision> link = getVisionObj(r, v);
        if (!link) return missing(0x4374);
        switch (type) {
        case T_VISION_TRG:
            // A background program triggers once and goes on whatever the result, whereas a job
            // acts on it below.
            if (background) {
                link->triggerVision();
                return true;
            }
            switch (link->triggerVision()) {
            case 0: return false;
            case Vision::TRIGGER_TIMED_OUT:
                // Its message is out: the job ends here.
                if (IRunHost* h = run.host()) h->runState().quitJob = true;
                return false;
            default: return true;
            }
        case T_VISION_POSNUM: {
            if (!countVar.isValid()) {
                MessageRecord record(0x4375, robot);
                if (background) {
                    interp::reportRunMessage(record);
                    if (IRunHost* h = run.host()) h->runState().quitJob = true;
                    return true;
                }
                interp::failRunWith(run, record);
                return false;
            }
            // The count is written at once, and the name is then kept in the camera object as
            // text, because the later VISION_POS and VISION_CLEAR are other run objects and find
            // the variable only there.
            writeCount(run, *link, countVar);
            link->m_posNumVar = countVar.toString();
            return true;
        }
        case T_VISION_POS: {
            JobPosition pos{};
            // Without a position the global position and the count variable keep their old values.
            // A background program carries on with the next instruction, a job quits.
            if (!link->getPosition(pos)) {
                if (background) return true;
                if (IRunHost* h = run.host()) h->runState().quitJob = true;
                return false;
            }
            log_i("robotJob", "视觉点位%s:coord=%f,unit=%f,tool=%f,user=%f,pos=%f,%f,%f,%f,%f,%f", posName.c_str(),
                  pos[0], pos[1], pos[3], pos[4], pos[7], pos[8], pos[9], pos[10], pos[11], pos[12]);
            if (IRunHost* h = run.host()) h->setGlobalPosition(posName, pos.data());
            updateCount(run, *link);
            return true;
        }
        case T_VISION_CLEAR:
            link->clearTargets();
            updateCount(run, *link);
            return true;
        case T_VISION_END: link->closeVision(); return true;
        default: return true;
        }
    }

    // The name is taken by value, so forcing it to global changes neither countVar nor the text
    // kept in the camera object.
    static void writeCount(JobRun& run, Vision& link, VarName name)
    {
        // The count goes to the global variable of the name's kind and number.
        name.global = true;
        interp::writeVariable(run, name, static_cast<double>(link.getPostionNumber()));
    }

    // Does nothing when no count variable was named since the last VISION_RUN or when the kept
    // text does not parse to a valid name.
    static void updateCount(JobRun& run, Vision& link)
    {
        VarName name;
        if (!link.m_posNumVar.empty() && name.parse(link.m_posNumVar) && name.isValid()) writeCount(run, link, name);
    }

    void logStart(int robot, JobRun& run, bool background) const
    {
        static const char* const names[] = {"VISION_RUN", "VISION_TRG",   "VISION_POSNUM",
                                            "VISION_POS", "VISION_CLEAR", "VISION_END"};
        // Type 80, for example, gives index 80 - 77 = 3, VISION_POS.
        const char* name = names[type - T_VISION_RUN];
        std::string extra;
        if (type == T_VISION_POSNUM) extra = ", PosNumName:" + countVar.toString();
        if (background) {
            if (type == T_VISION_POS) extra = ", PosName:" + posName;
            log_i("robotJob", "机器人%d后台程序%s开始执行指令%s(工艺号:%d)%s", robot, run.jobName_.c_str(), name,
                  visionNum, extra.c_str());
        } else if (type == T_VISION_POS) {
            log_i("robotJob", "机器人%d作业文件开始执行指令VISION_POS(%d)", robot, visionNum);
        } else {
            log_i("robotJob", "机器人%d作业文件开始执行指令%s(工艺号:%d)%s", robot, name, visionNum, extra.c_str());
        }
    }

    std::string posName;
    VarName countVar;
    int visionNum = 1;
    // Index of the paired instruction in the job run, -1 while unpaired.
    int partner = -1;
};

}  // namespace

void registerVisionRuns()
{
    for (int t = T_VISION_RUN; t <= T_VISION_END; ++t) interp::registerCmdRun(t, interp::make<VisionCmdRun>);
}

}  // namespace VisionSpace
