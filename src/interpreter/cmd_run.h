#pragma once
// Run objects: one per executable instruction of a program, made from its Command by the
// factory of the run registry, checked once before the program runs and then run by the run
// loop. Every run moves the run context's current entry itself; a run that returns without
// moving it is executed again.
#include <list>

#include <memory>
#include <string>

class Command;
class JobRun;

class CmdRun {
public:
    // Copies the disabled flag and the type id; seqNum 0.
    explicit CmdRun(const Command& command);
    virtual ~CmdRun();
    CmdRun(const CmdRun&) = delete;
    CmdRun& operator=(const CmdRun&) = delete;

    // robot is 1-based. True lets the instruction run; a failing check reports its message.
    virtual bool check(int robot, JobRun& run);
    virtual void run(int robot, JobRun& run) = 0;
    // In a background program; by default the instruction has no effect there.
    virtual void pthreadRun(int robot, JobRun& run);
    virtual void preTreatment(int robot, JobRun& run);
    virtual void postTreatment(int robot, JobRun& run);
    // A pallet move along an arc: the partner of a MOVC, and two entries on the shown side.
    virtual bool isCircularPalletMove() const { return false; }
    // The joint target of a circular pallet move as the partner of a MOVC (14 values); false
    // when this run has none (the pallet craft's runs override it).
    virtual bool getJointTarget(int /*robot*/, JobRun& /*run*/, double /*target*/[14]) { return false; }

    bool logout;  // disabled
    int seqNum;  // instruction number in the program (disabled and comment lines counted)
    int type;  // instruction type id
};

// The comment line: never in a run list.
class CMDNOTECmdRun : public CmdRun {
public:
    using CmdRun::CmdRun;
    void run(int robot, JobRun& run) override;
};

namespace interp {

// Run registry. A type id without a factory gives no run object, which makes the program
// unrunnable. Craft libraries register their classes before any job is parsed.
using CmdRunFactory = CmdRun* (*)(const Command& command);
// The factory of a run class T.
template <class T>
CmdRun* make(const Command& command)
{
    return new T(command);
}
void registerCmdRun(int typeId, CmdRunFactory factory);
bool hasCmdRun(int typeId);

// The run object of the command's type id (owned by the caller), or null.
CmdRun* createCmdRun(const Command& command);
CmdRun* createCmdRun(JobRun& run, const Command& command);

// Rebuilds the run list of run from the commands (without the first and last, the program
// marks, when skipEnds). Numbers every command from 1 and keeps the enabled, non-comment
// ones. False at the first command without a run class (the entries before it stay).
bool buildRunList(JobRun& run, const std::list<std::unique_ptr<Command>>& commands, bool skipEnds);

}  // namespace interp
