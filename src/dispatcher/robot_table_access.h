#pragma once
// The pendant link's and the dispatcher's access to the robots of the robot table and their
// job managers. Every question about a number without a robot (or without a job manager)
// answers like the inert default; process modules this build does not have keep the
// default too.
#include <array>
#include <atomic>
#include <memory>

#include "dispatcher/dispatch_robots.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/task_slot.h"

class Robot;

class RobotTableAccess : public DispatchRobots {
public:
    RobotTableAccess();

    RobotFacts robotFacts(int robot) override;
    RobotStatus robotStatus(int robot) override;
    RobotType robotType(int robot) override;
    void manBeg(int robot) override;
    void manEnd(int robot) override;
    void setRunState(int robot, int state) override;
    void jobStop(int robot) override;
    void jobClear(int robot) override;
    void jobClearRunStatus(int robot) override;
    void pauseLocalBackgroundPrograms(int robot) override;

    void checkServoMapError(int robot) override;
    void reportServoNotOpOnConnect() override;
    bool isQuickStopTriggered(int robot) override;
    void reportServoError(int robot) override;
    void reportCraftConditions() override;

    void requestServoStatus(int robot, int status) override;
    void setTeachState(int mode) override;
    void setRobotModeAndNumber(int mode, int robot) override;
    void sendServoStatus(int robot) override;
    void cancelAppendRun(int robot) override;
    int teachType(int robot) override;
    void setTeachType(int robot, int type) override;
    bool dragStartedFromIo(int robot) override;
    int coordSelect(int robot) override;
    void setCoordSelect(int robot, int coord) override;

    void startRobotJobTask(const JobStartRequest& request) override;
    void setReportResetLine(int robot) override;

    double remoteDefaultSpeed(int robot) override;
    int runSpeed(int robot) override;
    void setRunSpeedStage(int robot, int speed) override;
    int jogSpeed(int robot) override;
    void setJogSpeedStage(int robot, int speed) override;
    int microDotSpeed(int robot) override;
    void setMicroDotSpeed(int robot, int speed) override;
    void sendSpeed(int robot) override;
    bool appendRunMode(int robot) override;
    // Live speed change of a running job (run_speed_access.cpp).
    bool speedAdjustInProgress(int robot) override;
    bool checkSpeedModifiable(int robot) override;
    void startAdjustSpeedTask(int robot) override;

    bool hasExternalAxes(int robot) override;
    void setJogCommand(int robot, int group, int index, double value) override;
    void clearJogCommands(int robot) override;
    bool jogBlocked(int robot) override;
    bool tryTakeJogSem() override;
    bool takeJogRanDry(int robot) override;
    void setMotionHold(int robot, int hold) override;
    void requestJogStop(int robot) override;
    void setJogSpeedRun(int robot) override;
    // Starts one jog of the current robot in the task "JogMove"; ignored while one runs.
    void dotMove(int groupIndex, int direction, int group) override;

    bool readModelFile(int robot, Json::Value& out) override;
    bool modifyModelFile(int robot, const Json::Value& file) override;
    std::string modelFileProblem(int robot, const Json::Value& file) override;
    bool checkJogParam(int robot, JogParamKind kind, const Json::Value& value) override;
    void refreshRobotParameter(int robot) override;
    void modifyRobotParameter(int robot, const Json::Value& request) override;

    // Positions, conversions and monitors (robot_position_access.cpp).
    bool currentPos(int robot, int kind, double* pos) override;
    int posture(int robot, const double* joints) override;
    bool convertPosCoord(int robot, int from, const double* in, int to, double* out, const IkConfig& posture) override;
    bool axisMonitors(int robot, AxisMonitorRows& rows) override;
    bool motorOverload(int robot, double* robotAxes, double* externalAxes) override;
    int syncGroupNum(int robot) override;
    int syncGroupAxisNum(int robot, int g) override;

    // --- Robots rebuilt in their slots (robot_rebuild.cpp) ---
    void recreateRobot(int index) override;
    void recreateAllRobots(const Json::Value& request) override;
    void rebuildAllRobots() override;
    // The start-up's own holders of the robots and of the current robot, kept in step with
    // the table so that a replaced robot is released.
    void setSlotHolders(std::array<std::shared_ptr<Robot>, MAX_ROBOT_NUM>* robots, std::shared_ptr<Robot>* current)
    {
        m_slotHolders = robots;
        m_currentHolder = current;
    }

    // A jog task started by dotMove has not returned yet.
    bool jogTaskRunning() const { return m_jogTask.busy(); }

private:
    struct JogTaskArgs;
    static void* jogMoveEntry(void* arg);

    // A pendant jog is not active, per robot slot.
    TaskSlot m_jogTask;
    std::array<std::shared_ptr<Robot>, MAX_ROBOT_NUM>* m_slotHolders = nullptr;
    std::shared_ptr<Robot>* m_currentHolder = nullptr;
    void rebuildSlot(int index);
    void rebuildAll(bool carryParamValid);
};
