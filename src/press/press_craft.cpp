/*
 * Connects the presses to the core: registerHooks hands over one craft object and a hook object
 * for each robot, and the core calls back into them. The callbacks look up the Punch by robot
 * number at the time of the call, so the hooks can be registered before any Punch exists.
 */
#include "press/press_craft.h"

#include "press/punch.h"
#include "press/punch_config.h"
#include "press/punch_runs.h"
#include "robot/process_hooks.h"

namespace press {

namespace {

class PressCraft : public ICraft {
public:
    const char* craftName() const override { return "press"; }
    int onStartStep(StartStep step, int robotSum) override
    {
        if (step == StartStep::PUNCH) init_punch_config(robotSum);
        return 0;
    }
    int onJobEvent(JobEvent event, int robot) override
    {
        Punch* p = findPunch(robot);
        // A job event of a robot without a Punch is no press work and passes without effect.
        if (!p) return 0;
        if (event == JobEvent::CYCLE_DONE)
            p->count_job_cycle();
        else if (event == JobEvent::RUN_END)
            p->set_run_end_status();
        return 0;
    }
};

// One robot's slot: a robot whose Punch was never created is left alone.
class PressHooks : public IPressHooks {
public:
    explicit PressHooks(int robot) : m_robot(robot) {}
    void quickStop() override
    {
        if (Punch* p = findPunch(m_robot)) p->quickStop();
    }
    void modeChanged(int mode) override
    {
        if (Punch* p = findPunch(m_robot)) p->modeChanged(mode);
    }
    void syncRunSpeed() override
    {
        if (Punch* p = findPunch(m_robot)) p->syncRunSpeed();
    }
    bool holdsServo() const override
    {
        const Punch* p = findPunch(m_robot);
        return p && p->servoHold();
    }

private:
    int m_robot;
};

}  // namespace

void registerHooks()
{
    // The static keeps a single PressCraft for the rest of the process, so the pointer given to
    // the core stays valid.
    static auto* const craft = new PressCraft;
    (void)ProcessHooks::get().addCraft(craft);
    for (int robot = 1; robot <= ProcessHooks::MAX_ROBOTS; ++robot)
        ProcessHooks::get().setPress(robot, new PressHooks(robot));
    registerPunchCommands();
    registerPunchRuns();
}

}  // namespace press
