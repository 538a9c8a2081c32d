// The value replies of a job's point, position variable and numeric variable. While the job
// open in the editor runs (or the servo runs in teach mode), the values are the run's; else
// they are the edited program's.
#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "foundation/controller_state.h"
#include "interpreter/job_run.h"
#include "joblang/program_job.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/robot_job.h"
#include "kinematics/units.h"
#include "robot/robot.h"

namespace {

// Elements 10 to 13 of a Cartesian record in degrees.
Json::Value degreesOf(const double* values, int n)
{
    Json::Value out(Json::arrayValue);
    for (int i = 0; i < n; ++i) {
        // Element 0 is the coordinate type, and joint records (type 0) pass unchanged. Coordinates
        // start at element 7, so 10 is the fourth one, the first angle. With type 1, a value of
        // 3.1416 at index 10 becomes about 180, while 100 at index 7 stays 100.
        const bool angle = values[0] != 0.0 && i >= 10 && i <= 13;
        out.append(angle ? values[i] * DEG_PER_RAD : values[i]);
    }
    return out;
}

Json::Value listOf(const double* values, int n)
{
    Json::Value out(Json::arrayValue);
    for (int i = 0; i < n; ++i) out.append(values[i]);
    return out;
}

// Letter and number of a four-character point name; false for any other name.
bool pointOf(const std::string& name, char& letter, int& number)
{
    // "P012" gives the letter P and the number 12. The first character is not checked, so any
    // character counts as a letter. Both outputs are written only on success.
    if (name.size() != 4) return false;
    for (size_t i = 1; i < 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    letter = name[0];
    number = (name[1] - '0') * 100 + (name[2] - '0') * 10 + (name[3] - '0');
    return true;
}

}  // namespace

// The run context that values come from, or null for the editor's program.
static std::shared_ptr<JobRun> valueRun(RobotJob& job, bool& runState)
{
    const std::shared_ptr<Robot> robot = job.getRobot();
    // Reported to the caller separately from the returned run: it can be true while the result is
    // null, for instance when another job is on top of the call stack.
    runState =
        job.m_state.programRunStatus.load() != 0 || (ControllerState::get().m_teachState.load() == MODE_TEACH &&
                                                     robot && robot->getServoState() == Controller::SERVO_RUNNING);
    const JobEdit* edit = JobEdit::getJobEdit(job.getRobotNumber());
    // A copy of the shared pointer, so the program stays alive during the checks even if the job
    // replaces its own.
    const std::shared_ptr<RobotJob::JobRunProgram> holder = job.fileProgram;
    if (!runState || !edit || !holder || holder->callStack.empty()) return nullptr;
    // Only the innermost call counts. If the edited job A has called B, B is on top, the names
    // differ and the result is null until B returns.
    std::shared_ptr<JobRun> top = holder->callStack.back();
    return top && top->jobName_ == edit->jobName() ? top : nullptr;
}

void RobotJob::sendJobPositionValue(const std::string& name, Json::Value& reply)
{
    // Starts as zeros, so a malformed name or an unknown point still gets a complete reply, with
    // every value 0.
    double values[kRobotPosValues] = {};
    const JobEdit* edit = JobEdit::getJobEdit(robotNumber);
    bool runState = false;
    const std::shared_ptr<JobRun> run = valueRun(*this, runState);
    std::string jobName = run ? run->jobName_ : (edit ? edit->jobName() : std::string());
    char letter = 0;
    int number = 0;
    if (pointOf(name, letter, number)) {
        // The run's program is asked first. A point that it does not have is then looked up in the
        // editor, even though the reply names the run's job.
        const RobotPos* found = run && run->program_ ? run->program_->findPos(letter, number) : nullptr;
        RobotPos edited;
        if (found) {
            std::copy(found->data, found->data + kRobotPosValues, values);
        } else if (edit && edit->findPosition(letter, number, edited)) {
            std::copy(edited.data, edited.data + kRobotPosValues, values);
        }
    }
    reply["robot"] = robotNumber;
    reply["jobname"] = jobName;
    reply["varname"] = name;
    reply["pos"] = listOf(values, kRobotPosValues);
    reply["posDeg"] = degreesOf(values, kRobotPosValues);
}

void RobotJob::sendPositionVarValue(const std::string& name, Json::Value& reply)
{
    double values[14] = {};
    const JobEdit* edit = JobEdit::getJobEdit(robotNumber);
    bool runState = false;
    const std::shared_ptr<JobRun> run = valueRun(*this, runState);
    std::string jobName = run ? run->jobName_ : (edit ? edit->jobName() : std::string());
    char letter = 0;
    int number = 0;
    if (pointOf(name, letter, number)) {
        bool fromRun = false;
        // The run's own variables are searched by the full name and win over the editor's point,
        // which is used only when the run has no such entry.
        if (run) {
            const auto it = run->positionVars_.find(name);
            fromRun = it != run->positionVars_.end();
            if (fromRun) std::copy(it->second.begin(), it->second.end(), values);
        }
        RobotPos edited;
        if (!fromRun && edit && edit->findPosition(letter, number, edited))
            std::copy(edited.data, edited.data + 14, values);
    }
    reply["robot"] = robotNumber;
    reply["jobname"] = jobName;
    reply["varname"] = name;
    reply["pos"] = listOf(values, 14);
    reply["posDeg"] = degreesOf(values, 14);
}

void RobotJob::sendJobVarValue(const std::string& name, Json::Value& reply)
{
    double value = 0.0;
    std::string jobName;
    bool runState = false;
    const std::shared_ptr<JobRun> run = valueRun(*this, runState);
    // Outside the run state neither source is asked, and the reply carries an empty job name and
    // the value 0.0.
    if (runState) {
        VarName var;
        const bool parsed = var.parse(name) && var.isValid();
        if (run) {
            jobName = run->jobName_;
            // A name that does not parse leaves the value at 0.0, but the job name is still filled
            // in. The same holds for the editor's branch below.
            if (parsed) value = run->localVar(var).toDouble();
        } else if (const JobEdit* edit = JobEdit::getJobEdit(robotNumber); edit && edit->hasJob()) {
            jobName = edit->jobName();
            if (parsed) value = edit->getJobVarValue(var).toDouble();
        }
    }
    reply["robot"] = robotNumber;
    reply["jobname"] = jobName;
    reply["varname"] = name;
    reply["value"] = value;
}
