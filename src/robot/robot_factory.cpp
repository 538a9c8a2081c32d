#include "robot/robot_factory.h"

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/robot_model.h"
#include "robot/robot_config_file.h"
#include "robot/virtual_robot.h"

RobotModelProxy* createRobotModel(const RobotModelParam& param)
{
    RobotModelProxy* proxy = nullptr;
    const int rc = createRobotModelProxy(param, &proxy);
    if (rc == 3)
        log_e("robot", "%s的DH参数第%d行不在逆解支持的范围内,笛卡尔运动被拒绝", param.name.c_str(),
              proxy->getRobotModel()->refusedLinkRow());
    else if (rc != 0)
        log_e("robot", "机器人模型创建失败(%d)", rc);
    return proxy;
}

namespace {

template <typename RobotClass>
std::shared_ptr<Robot> buildRobot(const RobotConfig& config, bool isVirtual, SlaveManager* slaves)
{
    createConfigFile(config, isVirtual);
    RobotModelParam param;
    readModelParam(config, param);
    std::unique_ptr<RobotModelProxy> proxy(createRobotModel(param));
    return std::make_shared<RobotClass>(proxy.release(), config, param, slaves);
}

void setUpRobot(Robot& robot)
{
    robot.countAxisServos();
    robot.paramIsValidStartUp();
    robot.initEncoderOverflow();
    robot.allocAxisSeqBuffers();
    robot.getRobotPara();
    robot.updateRobotRange();
    robot.loadInterferRanges();
    robot.loadCurTool();
    robot.loadCurUserFrame();
    robot.initSyncPositionerCoord();
    robot.refreshRobotParameter();
    robot.getUserFrames().readFrames();
    robot.getToolFrames().readFrames();
    robot.loadPalletDynamicLimit();
    robot.initCurJointPos();
    if (!robot.isVirtual()) {
        robot.setAxesCspMode();
        robot.syncTargetToActualPos();
    }
}

}  // namespace

std::shared_ptr<Robot> createRobot(const RobotConfig& config, SlaveManager* slaves)
{
    return buildRobot<Robot>(config, false, slaves);
}

std::shared_ptr<Robot> createVirtualRobot(const RobotConfig& config, SlaveManager* slaves)
{
    return buildRobot<VirtualRobot>(config, true, slaves);
}

RobotSlotSetup robotSlotSetup(int index)
{
    const StartupStatus& st = StartupStatus::get();
    const size_t i = static_cast<size_t>(index);
    RobotSlotSetup setup;
    setup.config = st.robotConfigs[i];
    setup.servoMap = st.robotServoMaps[i];
    setup.drivenShaftMap = st.robotDrivenShaftMaps[i];
    setup.setUp = !st.configFileVersionMismatch.load();
    return setup;
}

std::shared_ptr<Robot> createRobotForSlot(const RobotSlotSetup& setup, std::shared_ptr<Robot> previous,
                                          SlaveManager* slaves, bool forceVirtual)
{
    const RobotConfig& config = setup.config;
    const std::vector<int>& servoMap = setup.servoMap;
    const std::vector<std::vector<int>>& drivenMap = setup.drivenShaftMap;

    std::shared_ptr<Robot> robot = std::move(previous);
    // A real robot that cannot bind becomes virtual; a virtual one that can bind (a type
    // is set) becomes real again. Two rounds settle it; the third is a guard.
    for (int round = 0; round < 3; ++round) {
        if (robot) robot->unbindAxisServoMap();
        robot.reset();
        const bool makeVirtual = !robotTypeChosen(config.robotType) || forceVirtual;
        robot = makeVirtual ? createVirtualRobot(config, slaves) : createRobot(config, slaves);
        bool bound = robot->setAxisServoMap(servoMap);
        bool driven = false;
        if (bound) driven = robot->setDrivenShaftServoMap(drivenMap);
        log_i("startup", "创建机器人对象(%d)(%d)(%d)", static_cast<int>(config.robotType), forceVirtual ? 1 : 0,
              driven ? 1 : 0);
        log_i("startup", "外部轴类型(%d)(%d)(%d)", config.syncType[0], config.syncType[1], config.syncType[2]);
        bound = bound && driven;
        if (robot->isVirtual() && bound && robotTypeChosen(config.robotType)) {
            forceVirtual = false;
            continue;
        }
        if (!robot->isVirtual() && !bound) {
            VirtualRobot::reportNoServoReason(*robot);
            forceVirtual = true;
            continue;
        }
        break;
    }
    if (setup.setUp) setUpRobot(*robot);
    return robot;
}
